#include "foundation/SystemHelpers.h"

#include <cstdint>

#include "platform/MachineSecret.h"

namespace {

constexpr uint32_t kWindows95Minor = 0;
constexpr uint32_t kWindows98Minor = 10;
constexpr uint32_t kNt4Major = 4;
constexpr uint32_t kNt5Major = 5;
// Mixes the high word of the secret into the second group of the
// identifier; the odd multiplier keeps the map from the secret to the
// identifier one-to-one.
constexpr uint32_t kIdentifierMix = 0x9E3779B1u;

}  // namespace

int ClassifyWindowsVersion(const platform::OsVersion& version, int& os_kind) {
  if (version.platform_id == platform::kPlatformWindows) {
    os_kind = version.minor == kWindows95Minor   ? kOsKindWindows95
              : version.minor == kWindows98Minor ? kOsKindWindows98
                                                 : kOsKindOther;
    return 0;
  }
  if (version.platform_id == platform::kPlatformNt && version.major >= kNt4Major) {
    os_kind = version.major >= kNt5Major ? kOsKindNt5OrLater : kOsKindNt4;
    return 1;
  }
  os_kind = kOsKindOther;
  return 0;
}

int CheckWindowsVersion(int& os_kind) {
  return ClassifyWindowsVersion(platform::GetOsVersion(), os_kind);
}

int AppendBackslash(String& path) {
  if (path.Length() == 0 || path.CharAt(path.Length() - 1) != '\\') path = path + "\\";
  return 1;
}

void GetMachineIdentifier(String& identifier) {
  uint64_t secret = 0;
  if (!platform::ReadMachineSecret(&secret)) {
    identifier = String();
    return;
  }
  // The secret stands in for the volume serial number: its high word is
  // the first group, without leading zeros, and the second group of eight
  // digits is derived from the whole of it.
  const uint32_t high = static_cast<uint32_t>(secret >> 32);
  const uint32_t low = static_cast<uint32_t>(secret);
  identifier = String::Format("%x%08x", high, low ^ (high * kIdentifierMix));
}

int SplitKeyValue(const String& text, char separator, String& key, String& value) {
  const std::string_view line = text.Text();
  const size_t at = line.find(separator);
  if (at == std::string_view::npos) return 0;
  key = String(line.substr(0, at)).Normalize(' ');
  value = String(line.substr(at + 1)).Normalize(' ');
  return 1;
}
