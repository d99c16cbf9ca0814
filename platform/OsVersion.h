// The operating-system version as the system's start-up checks read it.
//
// This layer offers the facilities of the Windows NT family that the
// programs were written against, so it reports that platform: platform id
// kPlatformNt, major version 5, minor version 0. The build number is the
// host kernel's (major * 10000 + minor * 100 + patch level, e.g. 60100 for
// Linux 6.1.0), and the service-pack text names the host kernel
// ("Linux 6.1.0-18-amd64"). Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint32_t kPlatformWin32s = 0;
inline constexpr uint32_t kPlatformWindows = 1;  // the 95/98 family
inline constexpr uint32_t kPlatformNt = 2;

struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platform_id = 0;
  std::string service_pack;
};

OsVersion GetOsVersion();

}  // namespace platform
