/*
 * Reports a fixed NT 5.0 platform and takes build and service pack from uname; if uname fails,
 * they stay 0 and empty.
 */
#include "platform/OsVersion.h"

#include <sys/utsname.h>

#include <cstdio>

namespace platform {
namespace {

constexpr uint32_t kReportedMajor = 5;
constexpr uint32_t kReportedMinor = 0;

}  // namespace

OsVersion GetOsVersion() {
  OsVersion version;
  version.platform_id = kPlatformNt;
  version.major = kReportedMajor;
  version.minor = kReportedMinor;
  utsname host{};
  if (uname(&host) == 0) {
    unsigned major = 0, minor = 0, patch = 0;
    if (std::sscanf(host.release, "%u.%u.%u", &major, &minor, &patch) >= 2) {
      // The cap at 99 keeps 5.10.200 at 51099, below the 51100 of 5.11.0.
      version.build = major * 10000 + minor * 100 + (patch < 100 ? patch : 99);
    }
    version.service_pack = std::string(host.sysname) + " " + host.release;
  }
  return version;
}

}  // namespace platform
