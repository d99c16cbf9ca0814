/*
 * Exercises an account entry as a set of 27 numbered slots and as a source and target of tagged
 * records. Typed setters and slot access fill the entry, a writer turns it into a record in a
 * fixed key order, and reading that record into a second entry must give the same values back. The
 * lists take part through pointers to objects that the entry does not create itself, so a test has
 * to attach them before reading or writing. The last test covers the mask that keeps one flag for
 * each slot.
 */
#include "accounts/AccountEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/ContactSet.h"
#include "accounts/PairList.h"
#include "foundation/TaggedRecord.h"

namespace {

// Names come back in the record's own item order, so comparing the result with a list checks the
// order of the keys as well as their presence.
std::vector<std::string> Keys(const TaggedRecord& record) {
  std::vector<std::string> keys;
  for (const TaggedItem* item : record.Items()) keys.emplace_back(item->Name());
  return keys;
}

using Strings = std::vector<std::string>;

// The 25 keys of the full form in the order they are written. An entry has 27 slots; the gate and
// the watcher list have no key here, which makes up the difference.
const Strings kFullForm = {"UserName",
                           "Password",
                           "SessionKey",
                           "FirstName",
                           "LastName",
                           "Title",
                           "Telephone",
                           "Email",
                           "URL",
                           "Interests",
                           "Comments",
                           "HomeDirectory",
                           "UserStatus",
                           "IsBehindProxy",
                           "LastLoginTimeStamp",
                           "LastLogoutTimeStamp",
                           "LastLocalIPAddress",
                           "LastRemoteIPAddress",
                           "LastProxyIPAddress",
                           "StatusLabel",
                           "StatusDescription",
                           "PrivacyMode",
                           "AllowList",
                           "BlockList",
                           "PendingList"};

TEST(AccountEntry, NewEntryHoldsTheDefaults) {
  AccountEntry entry;
  ASSERT_EQ(entry.Count(), 27u);
  EXPECT_EQ(entry.GetLastLoginTimeStamp(), "Never logged in");
  EXPECT_EQ(entry.GetLastLogoutTimeStamp(), "Never logged in");
  EXPECT_EQ(entry.GetLastLocalIPAddress(), "0.0.0.0");
  EXPECT_EQ(entry.GetLastRemoteIPAddress(), "0.0.0.0");
  EXPECT_EQ(entry.GetLastProxyIPAddress(), "0.0.0.0");
  EXPECT_EQ(entry.GetPrivacyMode(), 2u);
  // These 13 empty texts, the five texts checked above, the privacy mode, and the three integers
  // and five pointers below add up to all 27 slots, so a new slot needs a place in one of the
  // groups.
  for (uint32_t slot : {0u, 1u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 20u, 21u}) {
    EXPECT_TRUE(entry.GetText(slot).IsEmpty()) << slot;
  }
  for (uint32_t slot : {2u, 13u, 14u}) EXPECT_EQ(entry.GetInt(slot), 0) << slot;
  for (uint32_t slot : {3u, 23u, 24u, 25u, 26u}) EXPECT_EQ(entry.GetPointer(slot), nullptr) << slot;

  entry.SetFirstName("Ann");
  entry.SetPrivacyMode(3);
  // Resetting has to undo earlier changes as well: the name becomes empty again and the mode goes
  // from 3 back to 2.
  ASSERT_EQ(entry.SetDefaults(), 1);
  EXPECT_TRUE(entry.GetFirstName().IsEmpty());
  EXPECT_EQ(entry.GetPrivacyMode(), 2u);
}

TEST(AccountEntry, FullFormRoundTripsEveryTaggedField) {
  // Declared before the entry that is given their addresses, so they are destroyed after it.
  ContactSet allow, block;
  PairList pending;
  AccountEntry entry;
  entry.SetAllowList(&allow);
  entry.SetBlockList(&block);
  entry.SetPendingList(&pending);
  for (uint32_t slot = 0; slot < AccountEntry::kSlotCount; ++slot) {
    const char* key = AccountEntry::TaggedKeyOf(slot);
    // Picks the text slots: those without a key are passed over, the three integers are set by
    // hand below, and everything from the privacy mode on is a number or a pointer. Each text
    // holds its own key, such as "v-Email", so two swapped fields would show up.
    if (key && slot != AccountEntry::kSessionKey && slot != AccountEntry::kUserStatus &&
        slot != AccountEntry::kIsBehindProxy && slot < AccountEntry::kPrivacyMode) {
      entry.SetText(slot, String(std::string("v-") + key));
    }
  }
  entry.SetSessionKey(-7);
  entry.SetUserStatus(3);
  entry.SetIsBehindProxy(1);
  entry.SetPrivacyMode(1);
  // The lists are filled after they were attached, and their contents still reach the record: the
  // entry keeps the pointer and reads the list when it writes.
  allow.Parse("Ann!Host|bob!x");
  block.Parse("eve!y");
  pending.Parse("me!h;Ann!Host");

  TaggedRecord record;
  ASSERT_EQ(entry.ToTaggedRecord(record), 1);
  EXPECT_EQ(Keys(record), kFullForm);
  // Integers travel as four bytes, not as digits.
  EXPECT_EQ(record.GetValueLength("SessionKey"), 4u);
  // List members are written by their lower-case key, so "Ann!Host" comes back as "ann!host".
  EXPECT_EQ(record.GetString("AllowList"), "ann!host|bob!x");
  EXPECT_EQ(record.GetString("PendingList"), "me!h;ann!host");

  // The second entry needs list objects of its own; reading fills the attached ones and creates
  // none.
  ContactSet allow2, block2;
  PairList pending2;
  AccountEntry copy;
  copy.SetAllowList(&allow2);
  copy.SetBlockList(&block2);
  copy.SetPendingList(&pending2);
  ASSERT_EQ(copy.FromTaggedRecord(record), 1);
  for (uint32_t slot = 0; slot < AccountEntry::kPrivacyMode; ++slot) {
    // The gate has no key in the record, so its slot is not carried over and is left out of the
    // comparison.
    if (slot != AccountEntry::kEntryGate) {
      EXPECT_EQ(copy.Get(slot), entry.Get(slot)) << slot;
    }
  }
  EXPECT_EQ(copy.GetPrivacyMode(), 1u);
  EXPECT_EQ(allow2.ToText(), "ann!host|bob!x");
  EXPECT_EQ(block2.ToText(), "eve!y");
  EXPECT_EQ(pending2.ToText(), "me!h;ann!host");
  // The watcher list is not part of the full form, so the copy still holds the null it started
  // with.
  EXPECT_EQ(copy.GetWatcherList(), nullptr);
}

TEST(AccountEntry, FullFormWithoutListObjectsCarriesEmptyLists) {
  AccountEntry entry;
  // Some text elsewhere in the entry, which must not turn up under the list keys.
  entry.SetComments("not a list");
  TaggedRecord record;
  entry.ToTaggedRecord(record);
  for (const char* key : {"AllowList", "BlockList", "PendingList"}) {
    // A missing list object is written as a present key with a value of length 0, so the key order
    // of the full form stays the same with or without lists.
    EXPECT_TRUE(record.Contains(key)) << key;
    EXPECT_EQ(record.GetValueLength(key), 0u) << key;
  }
  // Reading lists into an entry without list objects changes nothing.
  TaggedRecord lists;
  lists.SetString("AllowList", "a!b");
  AccountEntry other;
  other.FromTaggedRecord(lists);
  EXPECT_EQ(other.GetAllowList(), nullptr);
}

TEST(AccountEntry, AbsentKeysLeaveFieldsUnchanged) {
  AccountEntry entry;
  entry.SetFirstName("Ann");
  entry.SetUserStatus(4);
  TaggedRecord record;
  record.SetString("UserName", "bob");
  record.Set("UserStatus", "\x02\x00", 2);  // too short for an integer
  // A value of the wrong size counts as absent: the call still answers 1 and the status stays 4.
  ASSERT_EQ(entry.FromTaggedRecord(record), 1);
  EXPECT_EQ(entry.GetUserName(), "bob");
  EXPECT_EQ(entry.GetFirstName(), "Ann");
  EXPECT_EQ(entry.GetUserStatus(), 4);
  EXPECT_EQ(entry.GetLastLoginTimeStamp(), "Never logged in");
}

TEST(AccountEntry, PartialForms) {
  AccountEntry entry;
  entry.SetUserName("bob");
  // The password is set, yet none of the key lists below contains it.
  entry.SetPassword("secret");
  struct Case {
    const char* what;
    int (AccountEntry::*write)(TaggedRecord&) const;
    Strings keys;
  };
  // The forms overlap: the summary is the first nine keys of the public form and the status form
  // is its last eight, with HomeDirectory and UserStatus between them.
  const Case cases[] = {
      {"status",
       &AccountEntry::StatusToTaggedRecord,
       {"IsBehindProxy", "LastLoginTimeStamp", "LastLogoutTimeStamp", "LastLocalIPAddress",
        "LastRemoteIPAddress", "LastProxyIPAddress", "StatusLabel", "StatusDescription"}},
      {"public",
       &AccountEntry::PublicToTaggedRecord,
       {"UserName", "FirstName", "LastName", "Title", "Telephone", "Email", "URL", "Interests",
        "Comments", "HomeDirectory", "UserStatus", "IsBehindProxy", "LastLoginTimeStamp",
        "LastLogoutTimeStamp", "LastLocalIPAddress", "LastRemoteIPAddress", "LastProxyIPAddress",
        "StatusLabel", "StatusDescription"}},
      {"summary",
       &AccountEntry::SummaryToTaggedRecord,
       {"UserName", "FirstName", "LastName", "Title", "Telephone", "Email", "URL", "Interests",
        "Comments"}},
  };
  for (const Case& c : cases) {
    TaggedRecord record;
    // The parentheses around entry.*c.write are required, because a call binds more tightly than
    // the member pointer operator.
    ASSERT_EQ((entry.*c.write)(record), 1);
    EXPECT_EQ(Keys(record), c.keys) << c.what;
  }
}

TEST(AccountEntry, WritingIntoARecordReplacesItsItemsInPlace) {
  TaggedRecord record;
  record.SetString("Extra", "kept");
  // Item names match without regard to case, so this item is the one the entry replaces. It keeps
  // its second place and takes on the entry's spelling.
  record.SetString("FIRSTNAME", "old");
  AccountEntry entry;
  entry.SetFirstName("new");
  entry.ToTaggedRecord(record);
  const Strings keys = Keys(record);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], "Extra");
  EXPECT_EQ(keys[1], "FirstName");
  EXPECT_EQ(record.GetString("Extra"), "kept");
  EXPECT_EQ(record.GetString("FirstName"), "new");
  // The 25 keys of the full form plus "Extra"; a second first-name item would make it 27.
  EXPECT_EQ(keys.size(), 26u);
}

TEST(UpdateMask, FlagsAndTheSpare) {
  UpdateMask mask;
  for (uint32_t i = 0; i < 27; ++i) EXPECT_EQ(mask.At(i), 0);
  EXPECT_EQ(mask.Set(4, 1), 1);
  // A flag keeps the number it was given, here 5, and is not reduced to 1.
  EXPECT_EQ(mask.Set(26, 5), 1);
  // Flags run from 0 to 26, one for each entry slot. Index 27 is refused with 0 and reads as 0
  // afterwards.
  EXPECT_EQ(mask.Set(27, 9), 0);
  EXPECT_EQ(mask.At(27), 0);
  EXPECT_EQ(mask.At(40), 0);  // the spare integer, not a flag
  // The clone is a separate array owned by the caller and indexed by slot like the mask.
  const std::unique_ptr<int[]> copy = mask.Clone();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy[4], 1);
  EXPECT_EQ(copy[26], 5);
  EXPECT_EQ(copy[0], 0);
}

}  // namespace
