/*
 * Checks how the console's server name is loaded, replaced by the default and saved. The helpers
 * open the key for the length of one call, so the tests compare what is in the registry with the
 * member separately. Store creates the key, while Stored only opens it and so can report that it
 * is missing.
 */
#include "console/settings/ConsoleSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Registry.h"
#include "platform/testing/TempRoot.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStatus;
using platform::RegistryValue;

class ConsoleSettingsTest : public ::testing::Test {
 protected:
  // Passes on the status of the failed open when there is no key, so kNotFound can mean a missing
  // key or a missing value.
  RegistryStatus Stored(const char* name, RegistryValue* value) {
    RegistryKey key;
    RegistryStatus status =
        key.Open(RegistryRoot::kLocalMachine, ConsoleSettings::kKeyPath, platform::kRegistryRead);
    return status == RegistryStatus::kOk ? key.Query(name, value) : status;
  }

  // A failed ASSERT in here ends only this helper; the test that called it runs on.
  void Store(const char* name, const std::string& text) {
    RegistryKey key;
    ASSERT_EQ(key.Create(RegistryRoot::kLocalMachine, ConsoleSettings::kKeyPath,
                         platform::kRegistryWrite),
              RegistryStatus::kOk);
    ASSERT_EQ(key.SetString(name, text), RegistryStatus::kOk);
  }

  platform::TempRoot root_;
};

TEST_F(ConsoleSettingsTest, LoadCreatesTheKeyWithLocalhost) {
  ConsoleSettings settings;
  EXPECT_EQ(settings.KeyPath(),
            "Software\\Tavik Systems\\Vantrel Messaging Server\\ConsoleSettings");
  settings.server_name = "elsewhere";
  ASSERT_EQ(settings.Load(), 1);
  EXPECT_EQ(settings.server_name, "localhost");  // the literal default, not the member
  RegistryValue value;
  ASSERT_EQ(Stored("ServerName", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.type, platform::kRegSz);
  EXPECT_EQ(value.data, "localhost");
}

TEST_F(ConsoleSettingsTest, StoredNameIsReadAndOversizeFallsBack) {
  // A null `loaded` means that the stored name is expected back unchanged. The lengths 2047 and
  // 2048 sit on either side of the limit.
  struct Case {
    std::string stored;
    const char* loaded;
  } cases[] = {
      {"chat.example", "chat.example"},
      {std::string(2047, 'n'), nullptr},  // the longest readable name
      {std::string(2048, 'n'), "localhost"},
      {std::string(5000, 'n'), "localhost"},
  };
  for (const Case& c : cases) {
    Store("ServerName", c.stored);
    ConsoleSettings settings;
    ASSERT_EQ(settings.Load(), 1);
    std::string expected = c.loaded ? c.loaded : c.stored;
    EXPECT_EQ(settings.server_name.View(), expected) << c.stored.size();
    // Looks at the registry too: after a load of 2048 characters it must hold "localhost" and no
    // longer the long text.
    RegistryValue value;
    ASSERT_EQ(Stored("ServerName", &value), RegistryStatus::kOk);
    EXPECT_EQ(value.data, expected);
  }
}

TEST_F(ConsoleSettingsTest, SaveWritesOnlyTheServerNameToAnExistingKey) {
  ConsoleSettings settings;
  settings.server_name = "first";
  EXPECT_EQ(settings.Save(), 0);  // no key: nothing is created
  RegistryValue value;
  EXPECT_EQ(Stored("ServerName", &value), RegistryStatus::kNotFound);

  // These two values stand in the key beside the server name to show that Save leaves them alone;
  // storing the first also creates the key that Save needs.
  Store("UserName", "Administrator");
  Store("Password", "setup's");
  ASSERT_EQ(settings.Save(), 1);
  ASSERT_EQ(Stored("ServerName", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.data, "first");
  ASSERT_EQ(Stored("UserName", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.data, "Administrator");

  // The reload comes before the password is checked, so that check covers Load as well as Save.
  ConsoleSettings reloaded;
  ASSERT_EQ(reloaded.Load(), 1);
  EXPECT_EQ(reloaded.server_name, "first");
  ASSERT_EQ(Stored("Password", &value), RegistryStatus::kOk);
  EXPECT_EQ(value.data, "setup's");
}

}  // namespace
