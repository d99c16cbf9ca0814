/*
 * Prepares a root in order: settings key, saved settings, folders, then one stored account per
 * user; a failed check returns its text at once and leaves what earlier steps wrote in place.
 */
#include "server/tests/support/ServerRoot.h"

#include <filesystem>

#include "accounts/AccountDatabase.h"
#include "accounts/AccountEntry.h"
#include "foundation/ServerSettings.h"
#include "platform/Registry.h"

std::string PrepareServerRoot(const std::string& root, const std::vector<std::string>& users,
                              const std::string& password, int32_t logging_enabled) {
  platform::RegistryKey key;
  if (key.Create(platform::RegistryRoot::kLocalMachine, ServerSettings::kKeyPath,
                 platform::kRegistryReadWrite) != platform::RegistryStatus::kOk) {
    return "the settings key cannot be made";
  }
  // Fields not assigned below keep the values a new ServerSettings starts with.
  ServerSettings settings;
  settings.account_directory = String(root + "/accounts/");
  settings.log_directory = String(root + "/logs/");
  settings.root_password = "secret";
  settings.logging_enabled = logging_enabled;
  if (settings.Save() != 1) return "the settings cannot be saved";
  std::error_code error;
  std::filesystem::create_directories(root + "/logs", error);
  std::filesystem::create_directories(root + "/accounts", error);
  AccountDatabase database;
  // Takes the directory from the saved settings, so the accounts land where those settings point.
  if (database.Open("vrnacc", settings.account_directory) != 1)
    return "the account database cannot be opened";
  for (const std::string& user : users) {
    AccountEntry entry;
    entry.SetUserName(String(user));
    entry.SetPassword(String(password));
    TaggedRecord record;
    entry.ToTaggedRecord(record);
    if (database.Insert(record) != 1) return "the account " + user + " cannot be stored";
  }
  // The local database object is destroyed on return, before the caller can start a server on this
  // root.
  return "";
}
