/*
 * Checks the settings against stored registry bytes and against the exact bytes of the tagged
 * form. The registry tests share a fixture whose Key() creates the settings key on first use, so a
 * test that needs the key to be missing must not call Key() or Stored() beforehand. The tagged
 * tests use no registry and run without the fixture.
 */
#include "console/settings/AdministrationSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/ByteBuffer.h"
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

class AdministrationSettingsTest : public ::testing::Test {
 protected:
  // Creates the key on the first call and returns the same open handle afterwards. It uses EXPECT
  // because ASSERT needs a function that returns void.
  RegistryKey& Key() {
    if (!key_.IsOpen()) {
      EXPECT_EQ(key_.Create(RegistryRoot::kLocalMachine, AdministrationSettings::kKeyPath,
                            platform::kRegistryReadWrite),
                RegistryStatus::kOk);
    }
    return key_;
  }
  std::string Stored(const char* name) {
    RegistryValue value;
    EXPECT_EQ(Key().Query(name, &value), RegistryStatus::kOk) << name;
    EXPECT_EQ(value.type, platform::kRegDword) << name;
    return value.data;
  }

  // Declared before key_, so it is constructed first and destroyed after the handle is gone.
  platform::TempRoot root_;
  RegistryKey key_;
};

TEST_F(AdministrationSettingsTest, FirstLoadCreatesTheKeyWithTheDefaults) {
  AdministrationSettings settings;
  ASSERT_EQ(settings.Load(), 1);
  EXPECT_EQ(settings.attempts_before_action, 5);
  EXPECT_EQ(settings.reboot_action_enabled, 1);
  EXPECT_EQ(Stored("AttemptsBeforeAction"), Dword(5));
  EXPECT_EQ(Stored("RebootActionEnabled"), Dword(1));
}

TEST_F(AdministrationSettingsTest, OnlyTheUnreadableValueIsWrittenBackWithTheMember) {
  ASSERT_EQ(Key().SetDword("AttemptsBeforeAction", 9), RegistryStatus::kOk);
  ASSERT_EQ(Key().SetString("RebootActionEnabled", "0"), RegistryStatus::kOk);  // not a DWORD
  AdministrationSettings settings;
  // Neither 9 nor 0 is a default, so the checks below can tell a stored value, a kept member and
  // the defaults 5 and 1 apart.
  settings.reboot_action_enabled = 0;
  ASSERT_EQ(settings.Load(), 1);
  EXPECT_EQ(settings.attempts_before_action, 9);
  EXPECT_EQ(settings.reboot_action_enabled, 0);
  EXPECT_EQ(Stored("AttemptsBeforeAction"), Dword(9));
  EXPECT_EQ(Stored("RebootActionEnabled"), Dword(0));
}

TEST_F(AdministrationSettingsTest, SaveWritesBothAndNeverCreatesTheKey) {
  AdministrationSettings settings;
  settings.attempts_before_action = 3;
  EXPECT_EQ(settings.Save(), 1);
  // A separate handle opens the key for reading, since Key() would create what this check expects
  // to be missing.
  RegistryKey missing;
  EXPECT_EQ(missing.Open(RegistryRoot::kLocalMachine, AdministrationSettings::kKeyPath,
                         platform::kRegistryRead),
            RegistryStatus::kNotFound);

  // Called for its side effect: the key now exists and the second Save can open it.
  Key();
  ASSERT_EQ(settings.Save(), 1);
  EXPECT_EQ(Stored("AttemptsBeforeAction"), Dword(3));
  EXPECT_EQ(Stored("RebootActionEnabled"), Dword(1));
  AdministrationSettings loaded;
  ASSERT_EQ(loaded.Load(), 1);
  EXPECT_EQ(loaded.attempts_before_action, 3);
}

TEST(AdministrationSettingsTagged, ExactBytesInOrder) {
  AdministrationSettings settings;
  TaggedRecord record;
  ASSERT_EQ(settings.ToTaggedRecord(record), 1);
  // 0x14 is 20, the length of the first name, and 0x13 is 19, that of the second; the 4 after a
  // name is the size of its value. The explicit string lengths 4 and 8 are needed because a plain
  // literal would end at its first zero byte.
  const std::string expected = std::string("\x14\0\0\0", 4) + "AttemptsBeforeAction" +
                               std::string("\x04\0\0\0\x05\0\0\0", 8) +
                               std::string("\x13\0\0\0", 4) + "RebootActionEnabled" +
                               std::string("\x04\0\0\0\x01\0\0\0", 8);
  EXPECT_EQ(record.ToBuffer().View(), expected);

  // Existing items are replaced in place.
  TaggedRecord existing;
  // Differs from the settings' own name in case only and stands before "Other", so the checks show
  // whether it is found and keeps its place.
  existing.SetInt("REBOOTACTIONENABLED", 7);
  existing.SetInt("Other", 1);
  settings.ToTaggedRecord(existing);
  EXPECT_EQ(existing.GetInt("RebootActionEnabled"), 1);
  EXPECT_EQ((*existing.Items().begin())->Name(), "RebootActionEnabled");
}

TEST(AdministrationSettingsTagged, FromRecordTakesPresentFourByteItemsOnly) {
  AdministrationSettings source;
  // 12 and 0 differ from the defaults, so the copy can match only if both items were really
  // carried over.
  source.attempts_before_action = 12;
  source.reboot_action_enabled = 0;
  TaggedRecord record;
  source.ToTaggedRecord(record);
  AdministrationSettings copy;
  ASSERT_EQ(copy.FromTaggedRecord(record), 1);
  EXPECT_EQ(copy.attempts_before_action, 12);
  EXPECT_EQ(copy.reboot_action_enabled, 0);

  AdministrationSettings untouched;
  TaggedRecord odd;
  odd.Set("AttemptsBeforeAction", "\x09\x00", 2);  // too short: ignored
  ASSERT_EQ(untouched.FromTaggedRecord(odd), 1);
  ASSERT_EQ(untouched.FromTaggedRecord(TaggedRecord()), 1);
  EXPECT_EQ(untouched.attempts_before_action, 5);
  EXPECT_EQ(untouched.reboot_action_enabled, 1);
}

}  // namespace
