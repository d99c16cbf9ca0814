/*
 * Checks how server settings travel between a ServerSettings object, the registry and a tagged
 * record. Load takes each stored value it can read, and writes the object's current value back
 * where one is missing or unreadable, so fields set beforehand act as defaults. Save writes the
 * fields out. The root password is enciphered in the registry but plain in the tagged form. Both
 * registry calls need the settings key to exist already, which is why the fixture creates it.
 */
#include "foundation/ServerSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/SlotRecord.h"
#include "foundation/TaggedRecord.h"
#include "platform/Registry.h"
#include "platform/testing/TempRoot.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStatus;
using platform::RegistryValue;

// A DWORD's stored bytes.
std::string Dword(uint32_t v) { return std::string(SlotRecord::EncodeUInt(v).View()); }

// Works out the expected stored form of a password with the cipher and key table directly, so the
// tests can compare it with what ServerSettings wrote.
std::string Encipher(const std::string& plain) {
  ByteBuffer key, out;
  Cipher cipher;
  CipherKeyTable().GetKey(key, CipherKeyTable::kStoredRootPassword);
  cipher.SetKey(key);
  cipher.Encrypt(out, reinterpret_cast<const uint8_t*>(plain.data()),
                 static_cast<uint32_t>(plain.size()));
  // Cipher text can contain zero bytes, so the result is taken with its length and not as a C
  // string.
  return std::string(out.View());
}

class ServerSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Load and Save don't create this key themselves, see LoadAndSaveFailAndCreateNothing.
    ASSERT_EQ(key_.Create(RegistryRoot::kLocalMachine, ServerSettings::kKeyPath,
                          platform::kRegistryReadWrite),
              RegistryStatus::kOk);
  }

  RegistryValue Stored(const char* name) {
    RegistryValue value;
    // A missing value fails the test but doesn't end it: the caller then gets an empty
    // RegistryValue.
    EXPECT_EQ(key_.Query(name, &value), RegistryStatus::kOk) << name;
    return value;
  }

  // Declared before key_, so it is set up first and destroyed last, and the key is opened and
  // closed within its lifetime.
  platform::TempRoot root_;
  RegistryKey key_;
};

TEST_F(ServerSettingsTest, FreshKeyGetsTheSeventeenDefaultsWithTheirTypes) {
  ServerSettings settings;
  ASSERT_EQ(settings.Load(), 1);
  // Order matters here: the loop below compares by position. The empty password is stored as an
  // empty text, with no cipher text for it.
  struct Expected {
    const char* name;
    uint32_t type;
    std::string data;
  } expected[] = {
      {"AccountDirectory", platform::kRegSz, "accounts\\"},
      {"MaxConcurrentUser", platform::kRegDword, Dword(500)},
      {"AllowUserCreateAccount", platform::kRegDword, Dword(1)},
      {"AllowExternalAccountSearch", platform::kRegDword, Dword(1)},
      {"RootPassword", platform::kRegSz, ""},
      {"RemoteAdministrationEnabled", platform::kRegDword, Dword(0)},
      {"ManageableIP1", platform::kRegSz, ""},
      {"ManageableIP2", platform::kRegSz, ""},
      {"ManageableIP3", platform::kRegSz, ""},
      {"LoggingEnabled", platform::kRegDword, Dword(0)},
      {"LogFileCreationDayOfWeek", platform::kRegDword, Dword(7)},
      {"LogFileCreationHour", platform::kRegDword, Dword(0)},
      {"LogFileCreationMinute", platform::kRegDword, Dword(0)},
      {"LogDirectory", platform::kRegSz, "logs\\"},
      {"IsDomainCoordinator", platform::kRegDword, Dword(0)},
      {"DomainCoordinatorIP", platform::kRegSz, "127.0.0.1"},
      {"DomainHostList", platform::kRegSz, "localhost"},
  };
  std::vector<RegistryValue> values;
  ASSERT_EQ(key_.ListValues(&values), RegistryStatus::kOk);
  ASSERT_EQ(values.size(), 17u);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, expected[i].name);  // written in the table's order
    EXPECT_EQ(values[i].type, expected[i].type) << expected[i].name;
    EXPECT_EQ(values[i].data, expected[i].data) << expected[i].name;
  }
  // The object holds the same defaults that were written to the registry.
  EXPECT_EQ(settings.max_concurrent_user, 500);
  EXPECT_EQ(settings.log_file_creation_day_of_week, 7);
  EXPECT_EQ(settings.domain_host_list, "localhost");
}

TEST_F(ServerSettingsTest, DirectoryDefaultsSetBeforeLoadAreWhatMissingValuesGet) {
  ServerSettings settings;
  // The field's value at the time of the call is the default, so a program that wants its own
  // directory has to set it before Load.
  settings.account_directory = "C:\\Vantrel\\accounts\\";
  ASSERT_EQ(settings.Load(), 1);
  EXPECT_EQ(Stored("AccountDirectory").data, "C:\\Vantrel\\accounts\\");
}

// Doesn't use the fixture, whose SetUp would create the key.
TEST(ServerSettingsMissingKey, LoadAndSaveFailAndCreateNothing) {
  platform::TempRoot root;
  ServerSettings settings;
  settings.max_concurrent_user = 9;
  EXPECT_EQ(settings.Load(), 0);
  // A failed Load leaves the fields as they were.
  EXPECT_EQ(settings.max_concurrent_user, 9);
  EXPECT_EQ(settings.Save(), 0);
  RegistryKey product;
  // Even the product's key is absent, so neither call made part of the path.
  EXPECT_EQ(product.Open(RegistryRoot::kLocalMachine, kProductRegistryKey, platform::kRegistryRead),
            RegistryStatus::kNotFound);
}

TEST_F(ServerSettingsTest, StoredValuesWinAndUnreadableOnesAreHealed) {
  // A value counts only if its type fits: LoggingEnabled holds a good 1 as binary and still goes
  // back to 0. Text may have up to 2047 bytes, and at 2048 it is replaced by the default. The 13
  // bytes of ManageableIP3 stay in the registry unchanged, though the field takes only the 8
  // before the zero.
  struct Case {
    const char* name;
    uint32_t type;
    std::string stored;
    std::string healed;  // what the value holds after the load
  } cases[] = {
      {"MaxConcurrentUser", platform::kRegDword, Dword(25), Dword(25)},
      // A text of more than 4 bytes and one of exactly 4: both read as
      // missing, never as the bytes of a number.
      {"AllowUserCreateAccount", platform::kRegSz, "0000000", Dword(1)},
      {"AllowExternalAccountSearch", platform::kRegSz, std::string("\0\0\0\0", 4), Dword(1)},
      {"LoggingEnabled", platform::kRegBinary, Dword(1), Dword(0)},
      {"LogDirectory", platform::kRegDword, Dword(0x41414141), "logs\\"},
      {"ManageableIP1", platform::kRegSz, std::string(2047, 'a'), std::string(2047, 'a')},
      {"ManageableIP2", platform::kRegSz, std::string(2048, 'b'), ""},  // oversize
      {"ManageableIP3", platform::kRegSz, std::string("10.0.0.1\0junk", 13),
       std::string("10.0.0.1\0junk", 13)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(key_.Set(c.name, c.type, c.stored.data(), static_cast<uint32_t>(c.stored.size())),
              RegistryStatus::kOk);
  }
  ServerSettings settings;
  ASSERT_EQ(settings.Load(), 1);
  // Looks at the registry after the load, the checks below at the fields: the two can differ, as
  // for ManageableIP3.
  for (const Case& c : cases) EXPECT_EQ(Stored(c.name).data, c.healed) << c.name;
  EXPECT_EQ(settings.max_concurrent_user, 25);
  EXPECT_EQ(settings.allow_user_create_account, 1);
  EXPECT_EQ(settings.allow_external_account_search, 1);
  EXPECT_EQ(settings.logging_enabled, 0);
  // Healing replaces the type as well as the data.
  EXPECT_EQ(Stored("LoggingEnabled").type, platform::kRegDword);
  EXPECT_EQ(settings.log_directory, "logs\\");
  EXPECT_EQ(settings.manageable_ip1.View(), std::string(2047, 'a'));
  EXPECT_EQ(settings.manageable_ip2, "");
  EXPECT_EQ(settings.manageable_ip3.View(), "10.0.0.1");  // the text before the first zero
}

// A password whose cipher text under key 4 holds a zero byte.
std::string PasswordWithZeroInCipherText() {
  // Tries secret0, secret1 and so on until the cipher text has a zero byte. Such a password shows
  // that it is stored and read by length, since reading up to the first zero would cut it short.
  // If none is found, the empty result stops the calling test at its first assertion.
  for (int i = 0; i < 100000; ++i) {
    std::string candidate = "secret" + std::to_string(i);
    if (Encipher(candidate).find('\0') != std::string::npos) return candidate;
  }
  return "";
}

TEST_F(ServerSettingsTest, RootPasswordIsStoredEncipheredAndRoundTrips) {
  std::string password = PasswordWithZeroInCipherText();
  ASSERT_FALSE(password.empty());
  ServerSettings saved;
  saved.root_password = password;
  ASSERT_EQ(saved.Save(), 1);
  RegistryValue stored = Stored("RootPassword");
  EXPECT_EQ(stored.type, platform::kRegSz);
  EXPECT_EQ(stored.data, Encipher(password));
  // The plain password must not appear anywhere in the stored bytes.
  EXPECT_EQ(stored.data.find(password), std::string::npos);

  ServerSettings loaded;
  ASSERT_EQ(loaded.Load(), 1);
  EXPECT_EQ(loaded.root_password.View(), password);

  // An empty password is an empty value and reads back empty.
  loaded.root_password = "";
  ASSERT_EQ(loaded.Save(), 1);
  EXPECT_EQ(Stored("RootPassword").data, "");
  ServerSettings empty;
  // Shows that an empty stored value is a value: it replaces the field and is not treated as
  // missing.
  empty.root_password = "not this";
  ASSERT_EQ(empty.Load(), 1);
  EXPECT_EQ(empty.root_password, "");
}

TEST_F(ServerSettingsTest, RootPasswordThatDoesNotDecipherIsEmpty) {
  std::string too_long_prefix = Encipher("abcd");
  too_long_prefix[0] ^= 0x55;  // the deciphered length prefix becomes garbage
  // Unlike the other settings, the password is also read from a binary value. What can't be
  // deciphered gives an empty password, and Load still returns 1.
  struct Case {
    const char* what;
    uint32_t type;
    std::string stored;
    const char* password;
  } cases[] = {
      {"seven bytes", platform::kRegSz, "1234567", ""},
      {"damaged block", platform::kRegSz, too_long_prefix, ""},
      {"binary value", platform::kRegBinary, Encipher("pw"), "pw"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(
        key_.Set("RootPassword", c.type, c.stored.data(), static_cast<uint32_t>(c.stored.size())),
        RegistryStatus::kOk);
    ServerSettings settings;
    // Must not survive the load. Only a missing value keeps the field, as the next test shows.
    settings.root_password = "before";
    ASSERT_EQ(settings.Load(), 1);
    EXPECT_EQ(settings.root_password, c.password) << c.what;
  }
}

TEST_F(ServerSettingsTest, MissingRootPasswordIsWrittenBackEnciphered) {
  ServerSettings settings;
  // With no stored value, the field is the default as for other settings, but it goes through the
  // cipher on its way to the registry.
  settings.root_password = "current";
  ASSERT_EQ(settings.Load(), 1);
  EXPECT_EQ(Stored("RootPassword").data, Encipher("current"));
  EXPECT_EQ(settings.root_password, "current");
}

TEST_F(ServerSettingsTest, SaveReportsAValueThatCouldNotBeWritten) {
  ServerSettings settings;
  settings.max_concurrent_user = 77;
  // One byte more than a registry value can hold, so this single write fails.
  settings.log_directory = std::string(platform::kRegistryMaxValueBytes + 1, 'x');
  EXPECT_EQ(settings.Save(), 0);
  EXPECT_EQ(Stored("MaxConcurrentUser").data, Dword(77));  // the others are written
  // DomainHostList comes after LogDirectory in the table, so finding it shows that Save went on
  // past the failure and reported it only in its result.
  EXPECT_EQ(Stored("DomainHostList").data, "localhost");
  RegistryValue value;
  EXPECT_EQ(key_.Query("LogDirectory", &value), RegistryStatus::kNotFound);
}

TEST(ServerSettingsTagged, FormHasTheSeventeenItemsInOrderWithPlainPassword) {
  ServerSettings settings;
  settings.root_password = "pw";
  // 258 is 1 * 256 + 2: its two low bytes differ, so swapped bytes would be noticed.
  settings.max_concurrent_user = 258;
  TaggedRecord record;
  ASSERT_EQ(settings.ToTaggedRecord(record), 1);
  std::vector<std::string> names;
  for (const TaggedItem* item : record.Items()) names.emplace_back(item->Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "AccountDirectory", "MaxConcurrentUser", "AllowUserCreateAccount",
                "AllowExternalAccountSearch", "RootPassword", "RemoteAdministrationEnabled",
                "ManageableIP1", "ManageableIP2", "ManageableIP3", "LoggingEnabled",
                "LogFileCreationDayOfWeek", "LogFileCreationHour", "LogFileCreationMinute",
                "LogDirectory", "IsDomainCoordinator", "DomainCoordinatorIP", "DomainHostList"}));
  // The password is readable in this form, so whoever sends or stores the record has to protect
  // it.
  EXPECT_EQ(record.GetString("RootPassword"), "pw");
  uint32_t length = 0;
  const uint8_t* value = record.Find("MaxConcurrentUser", length);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), length), Dword(258));

  // A second object filled from the record must produce the same bytes, which covers the seventeen
  // items without naming them.
  ServerSettings copy;
  copy.FromTaggedRecord(record);
  TaggedRecord again;
  copy.ToTaggedRecord(again);
  EXPECT_EQ(again.ToBuffer(), record.ToBuffer());
}

TEST(ServerSettingsTagged, PartialRecordChangesOnlyItsOwnItems) {
  ServerSettings settings;
  settings.root_password = "kept";
  // Taken before the change, for comparison with the record made at the end.
  TaggedRecord before;
  settings.ToTaggedRecord(before);

  TaggedRecord partial;
  partial.SetInt("loggingenabled", 1);              // names ignore case
  partial.Set("MaxConcurrentUser", "\x05\x00", 2);  // too short: ignored
  // The text has a zero byte in the middle. It keeps its three characters here, while Load would
  // cut it at the zero.
  partial.SetString("DomainHostList", String("a\0b", 3));
  ASSERT_EQ(settings.FromTaggedRecord(partial), 1);
  EXPECT_EQ(settings.logging_enabled, 1);
  EXPECT_EQ(settings.max_concurrent_user, 500);
  EXPECT_EQ(settings.domain_host_list.Length(), 3u);

  // Puts the two changed fields back to their defaults. If the records then match, the partial one
  // touched nothing else, the password included.
  settings.logging_enabled = 0;
  settings.domain_host_list = "localhost";
  TaggedRecord after;
  settings.ToTaggedRecord(after);
  EXPECT_EQ(after.ToBuffer(), before.ToBuffer());
}

}  // namespace
