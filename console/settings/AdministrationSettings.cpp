/*
 * Moves two integers between the registry, the object's members and a tagged record. Load and Save
 * go through the key path that the constructor sets, while the two record methods touch only the
 * members. Values taken from a record therefore reach the registry only through a later Save. Both
 * forms share the same two names, so renaming one changes the stored values and the record alike.
 */
#include "console/settings/AdministrationSettings.h"

#include "foundation/ServerSettings.h"
#include "platform/Registry.h"

namespace {

constexpr char kAttemptsBeforeAction[] = "AttemptsBeforeAction";
constexpr char kRebootActionEnabled[] = "RebootActionEnabled";

}  // namespace

AdministrationSettings::AdministrationSettings()
    : attempts_before_action(kDefaultAttemptsBeforeAction),
      reboot_action_enabled(kDefaultRebootActionEnabled) {
  SetKeyPath(kKeyPath);
}

int AdministrationSettings::Load() {
  platform::RegistryKey key;
  if (key.Create(platform::RegistryRoot::kLocalMachine, KeyPath().View(),
                 platform::kRegistryReadWrite) != platform::RegistryStatus::kOk) {
    return 1;
  }
  // The member is passed as the destination and also as the fallback, so a member set to 0 before
  // the call stays 0 on an unreadable value.
  ServerSettings::ReadDword(key, kAttemptsBeforeAction, attempts_before_action,
                            attempts_before_action);
  ServerSettings::ReadDword(key, kRebootActionEnabled, reboot_action_enabled,
                            reboot_action_enabled);
  return 1;
}

int AdministrationSettings::Save() {
  platform::RegistryKey key;
  if (key.Open(platform::RegistryRoot::kLocalMachine, KeyPath().View(), platform::kRegistryWrite) ==
      platform::RegistryStatus::kOk) {
    ServerSettings::WriteDword(key, kAttemptsBeforeAction, attempts_before_action);
    ServerSettings::WriteDword(key, kRebootActionEnabled, reboot_action_enabled);
    key.Flush();
  }
  return 1;
}

int AdministrationSettings::ToTaggedRecord(TaggedRecord& record) const {
  record.SetInt(kAttemptsBeforeAction, attempts_before_action);
  record.SetInt(kRebootActionEnabled, reboot_action_enabled);
  return 1;
}

int AdministrationSettings::FromTaggedRecord(const TaggedRecord& record) {
  record.FindInt(kAttemptsBeforeAction, attempts_before_action);
  record.FindInt(kRebootActionEnabled, reboot_action_enabled);
  return 1;
}
