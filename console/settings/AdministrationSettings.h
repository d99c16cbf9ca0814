// AdministrationSettings: the two settings of the administration service's
// server monitor: how many consecutive failed checks it tolerates, and
// whether the machine is then rebooted. The administration service keeps
// them in its registry key; the console carries one record per managed
// server, filled from the service's answer, edited and sent back.
//
// Registry key HKEY_LOCAL_MACHINE
// "Software\Tavik Systems\Vantrel Messaging Server\AdministrationSettings":
//   "AttemptsBeforeAction"  dword  default 5
//   "RebootActionEnabled"   dword  default 1 (0 or 1)
//
// Tagged form, in this order (request 20100 with InformationType 1 and
// request 20101 of the administration protocol):
//   "AttemptsBeforeAction"  4-byte little-endian integer
//   "RebootActionEnabled"   4-byte little-endian integer
//
// A value; no lock (see RegistrySettings).
#pragma once

#include <cstdint>

#include "console/settings/RegistrySettings.h"
#include "foundation/TaggedRecord.h"

class AdministrationSettings : public RegistrySettings {
 public:
  static constexpr char kKeyPath[] =
      "Software\\Tavik Systems\\Vantrel Messaging Server\\AdministrationSettings";
  static constexpr int32_t kDefaultAttemptsBeforeAction = 5;
  static constexpr int32_t kDefaultRebootActionEnabled = 1;

  // Attempts 5, reboot action 1, the key path above.
  AdministrationSettings();
  AdministrationSettings(const AdministrationSettings&) = default;
  AdministrationSettings& operator=(const AdministrationSettings&) = default;
  ~AdministrationSettings() override = default;

  // Opens the key, creating it when missing, and reads both values; a
  // value that cannot be read (missing, not a DWORD) keeps the member's
  // current value, which is written back. Returns 1, also when the key
  // cannot be opened (the members then stay as they are).
  int Load() override;
  // Writes both values to the existing key. Returns 1, also when the key
  // does not exist (nothing is created or written).
  int Save() override;

  // Sets both items as integers, replacing existing ones in place: 1.
  int ToTaggedRecord(TaggedRecord& record) const;
  // Each of the two items that is present with at least 4 bytes sets its
  // member from its first 4 bytes; the others stay. Returns 1.
  int FromTaggedRecord(const TaggedRecord& record);

  int32_t attempts_before_action;
  int32_t reboot_action_enabled;
};
