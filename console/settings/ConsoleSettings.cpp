/*
 * Keeps the server name in step with one registry value. Load creates its key on demand but Save
 * only opens it, so Save fails until a Load or another writer has created the key.
 */
#include "console/settings/ConsoleSettings.h"

#include "foundation/ServerSettings.h"
#include "platform/Registry.h"

ConsoleSettings::ConsoleSettings() : server_name(kDefaultServerName) { SetKeyPath(kKeyPath); }

int ConsoleSettings::Load() {
  platform::RegistryKey key;
  if (key.Create(platform::RegistryRoot::kLocalMachine, KeyPath().View(),
                 platform::kRegistryReadWrite) != platform::RegistryStatus::kOk) {
    return 0;
  }
  // The literal default, not the current name, stands in for an unreadable
  // value.
  ServerSettings::ReadString(key, "ServerName", server_name, kDefaultServerName);
  key.Flush();
  return 1;
}

int ConsoleSettings::Save() {
  platform::RegistryKey key;
  if (key.Open(platform::RegistryRoot::kLocalMachine, KeyPath().View(), platform::kRegistryWrite) !=
      platform::RegistryStatus::kOk) {
    return 0;
  }
  bool written = ServerSettings::WriteString(key, "ServerName", server_name);
  // Flush runs only after a successful write, and a failure of either step turns the result into
  // 0.
  return written && key.Flush() == platform::RegistryStatus::kOk ? 1 : 0;
}
