/*
 * Drives the directory service through its message entry points and checks what each call leaves
 * behind: the returned entry copies, the folders and files, the updates gathered by the recorder,
 * and the broadcasts and events gathered by the host. Accounts are made either by inserts after
 * Start or by a hand-written database file, which has to exist before Start because the load reads
 * it there. Several tests start a second thread to show who waits at an entry's gate. The file
 * tests run on a hand-set clock, since stored files are named after the current second.
 */
#include "server/directory/DirectoryService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "accounts/AccountDatabase.h"
#include "accounts/ContactAddress.h"
#include "accounts/ContactSet.h"
#include "accounts/PairList.h"
#include "foundation/IFFIO.h"
#include "foundation/TaggedRecord.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/testing/WaitUntil.h"
#include "server/testing/DirectoryTesting.h"

namespace {

using DirectoryServiceTest = DirectoryFixture;

// --- Names and home folders --------------------------------------------

TEST_F(DirectoryServiceTest, InsertMakesTheHomeFolders) {
  Start();
  // A home path is built from the name in lower case, trimmed, with runs of blanks made one: a
  // folder for each of its first four characters at most, then the whole name. "  Mary   Ann "
  // becomes "mary ann" and so m\a\r\y\mary ann\, while "ab" has two levels.
  const struct {
    const char* name;
    const char* home;
  } cases[] = {
      {"Jones", "C:\\accounts\\j\\o\\n\\e\\jones\\"},
      {"ab", "C:\\accounts\\a\\b\\ab\\"},
      {"abc", "C:\\accounts\\a\\b\\c\\abc\\"},
      {"abcd", "C:\\accounts\\a\\b\\c\\d\\abcd\\"},
      {"  Mary   Ann ", "C:\\accounts\\m\\a\\r\\y\\mary ann\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountEntry entry;
    entry.SetUserName(c.name);
    // The session fields go in with values other than their defaults, so that the zeros and the
    // empty label checked after the insert prove a reset.
    entry.SetSessionKey(99);
    entry.SetUserStatus(3);
    entry.SetStatusLabel("away");
    ASSERT_EQ(directory_->MESSAGE_INSERT(entry), 1);
    // The caller's entry is the stored one: session fields reset, its home
    // path and its own lists and gate.
    EXPECT_EQ(entry.GetHomeDirectory(), c.home);
    EXPECT_EQ(entry.GetSessionKey(), 0);
    EXPECT_EQ(entry.GetUserStatus(), 0);
    EXPECT_EQ(entry.GetStatusLabel(), "");
    EXPECT_NE(entry.GetEntryGate(), nullptr);
    EXPECT_NE(entry.GetWatcherList(), nullptr);
    EXPECT_TRUE(IsFolder(std::string(c.home) + "notes\\"));
    EXPECT_TRUE(IsFolder(std::string(c.home) + "systemmessages\\"));
    // A fresh lookup shows that the stored entry has the same home as the caller's copy.
    EXPECT_EQ(Get(c.name).GetHomeDirectory(), c.home);
  }
}

// The refused names fall into four groups: nothing but blanks or dots after trimming, a character
// that a Windows file name cannot hold, more than 64 characters, and a home that another account
// already has.
TEST_F(DirectoryServiceTest, RefusesNamesThatCannotNameAHomeOfTheirOwn) {
  Start();
  Add("jones");
  // The length limit is tried from both sides: 65 characters are among the refused names, 64 are
  // added at the end of the test.
  const std::string longest(64, 'x');
  const std::string too_long(65, 'y');
  // The literal with \x1f is written in two pieces because b is a hex digit and would otherwise be
  // read as part of the escape.
  const char* refused[] = {
      "",
      " ",
      "   ",
      ".",
      "..",
      " .. ",
      "  .  ",
      "a\\b",
      "a/b",
      "a:b",
      "a\"b",
      "a*b",
      "a?b",
      "a<b",
      "a>b",
      "a|b",
      "a\tb",
      "a\x1f"
      "b",
      too_long.c_str(),
      "jones",   // exists
      "JONES",   // the home of jones
      " jones",  // the home of jones
  };
  for (const char* name : refused) {
    SCOPED_TRACE(std::string("[") + name + "]");
    AccountEntry entry;
    entry.SetUserName(name);
    EXPECT_EQ(directory_->MESSAGE_INSERT(entry), 0);
  }
  // Nothing but the levels of jones was made.
  std::vector<platform::DirectoryEntry> top;
  ASSERT_TRUE(platform::ListDirectory(kAccountDirectory, "*", &top));
  ASSERT_EQ(top.size(), 2u);  // j\ and the database
  Add(longest.c_str());
  Add("jo  nes");                          // its home is "jo nes"
  // The count covers jones, the 64-character name and "jo  nes"; a refused insert must not
  // announce an update.
  EXPECT_EQ(recorder_.Take().size(), 3u);  // the three insertions only
}

TEST_F(DirectoryServiceTest, AControlByteAnywhereInANameIsRefused) {
  Start();
  // A 0 byte ends the home name early: "victim\0" would take the folder of
  // "victim", and nobody could type the name to remove the account.
  for (const std::string& name :
       {std::string("victim\0", 7), std::string("vic\0tim", 7), std::string("\0victim", 7),
        std::string("victim\0\0", 8), std::string("victim\x7", 7)}) {
    // The strings above are built with explicit lengths, as a plain literal would be cut at its
    // first 0 byte and the test would then try "victim" itself.
    AccountEntry entry;
    entry.SetUserName(String(name));
    EXPECT_EQ(directory_->MESSAGE_INSERT(entry), 0) << name.size();
  }
  EXPECT_TRUE(recorder_.Take().empty());
  // The plain name must still be free, which shows that the refused inserts took neither the name
  // nor its folder.
  Add("victim");
  EXPECT_EQ(Get("victim").GetHomeDirectory(), "C:\\accounts\\v\\i\\c\\t\\victim\\");
}

TEST(DirectoryServicePaths, HomeFoldersResolveInsideTheAccountDirectory) {
  const String base("C:\\accounts\\");
  // The check follows the path's parts and does not just compare its beginning with the base. A
  // part that merely starts with a dot, or is a single dot, stays inside.
  EXPECT_TRUE(DirectoryService::ResolvesInside("C:\\accounts\\a\\a\\", base));
  EXPECT_TRUE(DirectoryService::ResolvesInside("C:\\accounts\\.\\x\\.x\\", base));
  EXPECT_FALSE(DirectoryService::ResolvesInside("C:\\accounts\\..\\x\\", base));
  // One step down and two up: a, back to accounts, then C:\, which is outside although the text
  // begins with the base.
  EXPECT_FALSE(DirectoryService::ResolvesInside("C:\\accounts\\a\\..\\..\\", base));
  // The account directory itself does not count as inside, so no account can have it as its home.
  EXPECT_FALSE(DirectoryService::ResolvesInside("C:\\accounts\\", base));
  EXPECT_FALSE(DirectoryService::ResolvesInside("C:\\other\\a\\", base));
  // The name is trimmed and its two inner blanks become one, giving "a b". Its three characters
  // make three levels, the middle one being a folder named by a blank.
  EXPECT_EQ(DirectoryService::HomePath(base, " A  B "), "C:\\accounts\\a\\ \\b\\a b\\");
}

// --- Load -----------------------------------------------------------------

// Writes a database file in the stored format with the records in this
// order, one block each, so that the test controls what the load meets.
void WriteDatabaseFile(const std::vector<TaggedRecord>& records) {
  // The file is built in memory as 1024 zero bytes followed by one block of 8192 bytes for each
  // record, in the order given.
  std::vector<uint8_t> bytes(1024, 0);  // a header area holding an empty header
  for (const TaggedRecord& record : records) {
    std::vector<uint8_t> block(8192, 0);
    // The four words are stored with the lowest byte first. The record's length is the third, at
    // bytes 8 to 11: a length of 300 is written there as 2C 01 00 00.
    const uint32_t words[4] = {1, 0, record.Length(), 1};
    for (int w = 0; w < 4; ++w) {
      for (int b = 0; b < 4; ++b) block[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    }
    // The record starts right after the 16 bytes of words, so it may be at most 8192 - 16 = 8176
    // bytes long.
    std::copy(record.Data(), record.Data() + record.Length(), block.begin() + 16);
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  platform::FileHandle file;
  // A fatal assertion leaves just the function it stands in, so after a failure here the calling
  // test still runs on.
  ASSERT_TRUE(file.Open("C:\\accounts\\vrnacc.dbx", platform::FileHandle::Mode::kCreateAlways));
  ASSERT_EQ(file.Write(bytes.data(), bytes.size()), static_cast<int64_t>(bytes.size()));
}

TEST_F(DirectoryServiceTest, LoadKeepsListsResetsSessionFieldsAndSkipsDuplicates) {
  // Two records of one name (in two letter cases), both with lists and a
  // session that the load must reset.
  std::vector<TaggedRecord> records;
  // The two records differ in nothing but the letter case of the name, so the checks below hold
  // whichever of them the load keeps.
  for (const char* name : {"Bob", "bob"}) {
    TaggedRecord record;
    record.SetString("UserName", name);
    record.SetInt("SessionKey", 77);
    record.SetInt("UserStatus", 3);
    record.SetInt("IsBehindProxy", 1);
    record.SetString("StatusLabel", "label");
    record.SetString("StatusDescription", "description");
    // The load must not take over this path: the home is worked out again from the name and the
    // account directory.
    record.SetString("HomeDirectory", "D:\\elsewhere\\");
    // A privacy mode of 7 is out of range on purpose; the account is expected to come out of the
    // load with 2.
    record.SetInt("PrivacyMode", 7);
    record.SetString("AllowList", "a!x|b!y");
    record.SetString("BlockList", "c!z");
    record.SetString("PendingList", "bob!s;d!w");
    records.push_back(record);
  }
  TaggedRecord dots;
  dots.SetString("UserName", "..");
  records.push_back(dots);
  // A stored record under the built-in account's name does not shadow it.
  TaggedRecord built_in;
  built_in.SetString("UserName", "#vdq");
  built_in.SetString("Password", "x");
  records.push_back(built_in);
  WriteDatabaseFile(records);
  Start();

  EntryArray all;
  // Four records were written, but Bob and bob make one account and #vdq adds none, since the
  // built-in account is there already.
  EXPECT_EQ(directory_->MESSAGE_GETALL(all), 3);  // #VDQ, bob, ..
  // An empty password shows that the stored record's "x" did not reach the built-in account.
  EXPECT_EQ(Get("#VDQ").GetPassword(), "");
  const AccountEntry loaded = Get("bob");
  EXPECT_EQ(loaded.GetSessionKey(), 0);
  EXPECT_EQ(loaded.GetUserStatus(), 0);
  EXPECT_EQ(loaded.GetIsBehindProxy(), 0);
  EXPECT_EQ(loaded.GetStatusLabel(), "");
  EXPECT_EQ(loaded.GetStatusDescription(), "");
  EXPECT_EQ(loaded.GetHomeDirectory(), "C:\\accounts\\b\\o\\b\\bob\\");
  EXPECT_EQ(loaded.GetPrivacyMode(), 2u);
  ASSERT_NE(loaded.GetAllowList(), nullptr);
  EXPECT_EQ(loaded.GetAllowList()->ToText(), "a!x|b!y");
  EXPECT_EQ(loaded.GetBlockList()->ToText(), "c!z");
  // Text with semicolons comes back with semicolons, whereas the two lists above use a bar between
  // their entries.
  EXPECT_EQ(loaded.GetPendingList()->ToText(), "bob!s;d!w");
  // A stored name that cannot name a folder is loaded without a home.
  EXPECT_EQ(Get("..").GetHomeDirectory(), "");
  EXPECT_TRUE(recorder_.Take().empty());  // the load announces nothing
}

TEST_F(DirectoryServiceTest, LoadSkipsAStoredNameWithAControlByteAndSaysSo) {
  std::vector<TaggedRecord> records;
  // The length of 7 keeps the 0 byte at the end of the first name. The last name is split after
  // \x1b so that its b is not read as a hex digit of the escape.
  for (const std::string& name : {std::string("Victim\0", 7), std::string("carol"),
                                  std::string("bo\x1b"
                                              "b")}) {
    TaggedRecord record;
    record.SetString("UserName", String(name));
    records.push_back(record);
  }
  WriteDatabaseFile(records);
  Start();
  EntryArray all;
  EXPECT_EQ(directory_->MESSAGE_GETALL(all), 2);  // #VDQ, carol
  // The events follow the order of the records in the file. Each name is reported in lower case
  // with its control byte shown as a question mark, so "Victim" with a 0 byte reads "victim?".
  EXPECT_EQ(host_.Events(),
            (std::vector<std::string>{
                "DirectoryService::LoadAccounts::Skipped the account \"victim?\": its name "
                "holds a control character",
                "DirectoryService::LoadAccounts::Skipped the account \"bo?b\": its name holds "
                "a control character"}));
  // The folder of the shorter name is free.
  Add("victim");
  EXPECT_EQ(Get("victim").GetHomeDirectory(), "C:\\accounts\\v\\i\\c\\t\\victim\\");
}

TEST_F(DirectoryServiceTest, ALoadedAccountGetsItsFoldersWithItsFirstFile) {
  std::vector<TaggedRecord> records(3);
  records[0].SetString("UserName", "bob");
  records[1].SetString("UserName", "carl");
  records[2].SetString("UserName", "dora");
  WriteDatabaseFile(records);
  Start();
  // Before its first file an account's folders may be missing; they list
  // nothing, as empty ones do.
  uint32_t notes = 9, messages = 9;
  // Both counts start at 9, so the zeros checked next prove that the call wrote them.
  ASSERT_EQ(directory_->MESSAGE_GETFILECOUNTS("bob", notes, messages), 1);
  EXPECT_EQ(notes, 0u);
  EXPECT_EQ(messages, 0u);
  const struct {
    const char* user;
    int kind;
    const char* home;
  } cases[] = {
      {"bob", DirectoryService::kNoteFile, "C:\\accounts\\b\\o\\b\\bob\\"},
      {"carl", DirectoryService::kSystemMessageFile, "C:\\accounts\\c\\a\\r\\l\\carl\\"},
  };
  // One account gets a note and the other a system message, to show that a first file of either
  // kind makes both folders.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    IFFIO file;
    ASSERT_EQ(directory_->MESSAGE_CREATEFILE(c.kind, c.user, file), 1);
    ASSERT_EQ(file.WriteChunk("x", 1), 1);
    ASSERT_EQ(directory_->MESSAGE_COMMITFILE(c.kind, file), 1);
    EXPECT_TRUE(IsFolder(std::string(c.home) + "notes\\"));
    EXPECT_TRUE(IsFolder(std::string(c.home) + "systemmessages\\"));
    ASSERT_EQ(directory_->MESSAGE_GETFILECOUNTS(c.user, notes, messages), 1);
    // The sum is checked because the one file is a note for bob and a system message for carl.
    EXPECT_EQ(notes + messages, 1u);
  }
  // A deleted account's folders are not made again.
  AccountEntry removed;
  // The load gave dora no folders, and after her deletion a file request must fail without making
  // them.
  ASSERT_EQ(directory_->MESSAGE_DELETE(AccountEntry::kUserName, Key("dora"), removed), 1);
  IFFIO file;
  EXPECT_EQ(directory_->MESSAGE_CREATEFILE(DirectoryService::kNoteFile, "dora", file), 0);
  EXPECT_FALSE(IsFolder("C:\\accounts\\d\\o\\r\\a\\dora\\"));
}

TEST_F(DirectoryServiceTest, RestartKeepsEveryAccountWithItsLists) {
  Start();
  Add("alice", "Alice");
  AccountEntry held;
  // The copy taken under the gate names the account's live lists, so the two edits that follow
  // change the account itself and not a private copy.
  ASSERT_EQ(directory_->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, Key("alice"), held), 1);
  ContactAddress friend_address("bob", "host");
  held.GetAllowList()->Insert(friend_address);
  held.GetPendingList()->Parse("alice!here;carol!there");
  // The edit in place is unknown to the database writer until a modify names the column. The value
  // is empty because the list keeps its own content; the call just announces the change.
  ASSERT_EQ(directory_->MESSAGE_MODIFY(AccountEntry::kUserName, Key("alice"),
                                       AccountEntry::kAllowList, ByteBuffer()),
            1);
  ASSERT_EQ(directory_->MESSAGE_MODIFY(AccountEntry::kUserName, Key("alice"),
                                       AccountEntry::kPendingList, ByteBuffer()),
            1);
  ASSERT_EQ(directory_->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, Key("alice")), 1);
  // The second service can know these lists only from the database file, so the checks below
  // depend on the first one having stored the changes before it ended.
  Stop();
  Start();
  const AccountEntry alice = Get("alice");
  EXPECT_EQ(alice.GetFirstName(), "Alice");
  EXPECT_EQ(alice.GetAllowList()->ToText(), "bob!host");
  EXPECT_EQ(alice.GetPendingList()->ToText(), "alice!here;carol!there");
}

// --- Changes and their update levels ------------------------------------

TEST_F(DirectoryServiceTest, ChangesAnnounceTheirUpdateLevels) {
  Start();
  Add("bob");
  EXPECT_EQ(recorder_.Take()[0].operation, DirectoryUpdate::kInsert);
  // The level decides what happens to a modify in the database writer: level 0, as for the session
  // key and the watcher list, is left out of the file, any other level is stored.
  const struct {
    uint32_t column;
    int32_t level;
  } single[] = {
      {AccountEntry::kPassword, 2}, {AccountEntry::kSessionKey, 0}, {AccountEntry::kUserStatus, 1},
      {AccountEntry::kTitle, 1},    {AccountEntry::kAllowList, 2},  {AccountEntry::kWatcherList, 0},
  };
  for (const auto& c : single) {
    SCOPED_TRACE(c.column);
    // The same encoded integer is sent to every column, list columns included, because this loop
    // is about the announced level and not about the value.
    ASSERT_EQ(directory_->MESSAGE_MODIFY(AccountEntry::kUserName, Key("bob"), c.column,
                                         SlotRecord::EncodeInt(1)),
              1);
    const auto seen = recorder_.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].operation, DirectoryUpdate::kModify);
    EXPECT_EQ(seen[0].level, c.level);
  }
  // Naming a list slot never replaces the list.
  EXPECT_NE(Get("bob").GetAllowList(), nullptr);
  EXPECT_NE(Get("bob").GetWatcherList(), nullptr);

  // The level of a multiple modify is not simply taken from its slots one by one. The session key
  // by itself gives 2 here but 0 in a single modify, and adding the first name to password and
  // privacy mode lowers 2 to 1.
  const struct {
    std::vector<uint32_t> slots;
    int32_t level;
  } multiple[] = {
      {{AccountEntry::kSessionKey, AccountEntry::kUserStatus}, 1},
      {{AccountEntry::kSessionKey}, 2},
      {{}, 2},
      {{AccountEntry::kPassword, AccountEntry::kPrivacyMode}, 2},
      {{AccountEntry::kPassword, AccountEntry::kPrivacyMode, AccountEntry::kFirstName}, 1},
  };
  for (const auto& c : multiple) {
    UpdateMask mask;
    for (uint32_t slot : c.slots) mask.Set(slot, 1);
    AccountEntry values;
    values.SetFirstName("Robert");
    ASSERT_EQ(directory_->MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, Key("bob"), values, mask),
              1);
    const auto seen = recorder_.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].level, c.level) << c.slots.size();
  }
  // Just the last of the five masks names the first name, so this value comes from that round.
  EXPECT_EQ(Get("bob").GetFirstName(), "Robert");
  // A modify of an unknown name returns 0 and must not announce anything, as the writer would
  // otherwise be handed a change without an account.
  EXPECT_EQ(directory_->MESSAGE_MODIFY(AccountEntry::kUserName, Key("nobody"), AccountEntry::kTitle,
                                       ByteBuffer()),
            0);
  EXPECT_TRUE(recorder_.Take().empty());
}

// --- Searches ---------------------------------------------------------------

TEST_F(DirectoryServiceTest, SearchesLeaveTheBuiltInAccountOut) {
  Start();
  Add("smith", "John", "Smith");
  Add("jones", "Ann", "Jones", "works as a blacksmith");
  Add("anderson", "Per", "ANDERSON");
  Add("bob");
  // The search functions return the number of hits, and the helper reads that many entries in the
  // order found, so the comparisons below check the order as well.
  auto names = [](EntryArray& entries, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(entries.At(i).GetUserName().Str());
    return out;
  };
  {
    EntryArray found;
    // An empty text matches every account except the built-in one. The result is sorted by name
    // although smith was added first.
    const int count = directory_->MESSAGE_SEARCHSIMPLE("", found);
    EXPECT_EQ(names(found, count), (std::vector<std::string>{"anderson", "bob", "jones", "smith"}));
  }
  {
    EntryArray found;
    // The text is matched in any case and anywhere in a field: smith is found by its name, jones
    // by the "blacksmith" in the last text given to Add.
    const int count = directory_->MESSAGE_SEARCHSIMPLE("SMI", found);
    EXPECT_EQ(names(found, count), (std::vector<std::string>{"jones", "smith"}));
  }
  {
    EntryArray found;
    EXPECT_EQ(directory_->MESSAGE_SEARCHSIMPLE("vdq", found), 0);
  }
  {
    AccountEntry criteria;
    // The part "son" must be found within "ANDERSON", whatever the case. Criteria left empty do
    // not narrow the search.
    criteria.SetLastName("son");
    EntryArray found;
    const int count = directory_->MESSAGE_SEARCHADVANCED(criteria, found);
    EXPECT_EQ(names(found, count), (std::vector<std::string>{"anderson"}));
  }
  {
    AccountEntry criteria;  // all empty: every account but #VDQ
    EntryArray found;
    EXPECT_EQ(directory_->MESSAGE_SEARCHADVANCED(criteria, found), 4);
  }
  EntryArray all;
  // Unlike the searches, this call includes the built-in account: four added accounts and #VDQ
  // make 5, with #VDQ first.
  EXPECT_EQ(directory_->MESSAGE_GETALL(all), 5);
  EXPECT_EQ(all.At(0).GetUserName(), "#VDQ");
  EXPECT_EQ(all.At(0).GetFirstName(), "Build-in account for administration");
  EXPECT_EQ(all.At(0).GetPrivacyMode(), 1u);
}

TEST_F(DirectoryServiceTest, NamesFindTheirAccountsInAnyCase) {
  Start();
  AccountEntry mixed;
  mixed.SetUserName("Carol");
  ASSERT_EQ(directory_->MESSAGE_INSERT(mixed), 1);
  // The insert writes the stored form of the name back into the caller's entry.
  EXPECT_EQ(mixed.GetUserName(), "carol");
  Add("bob");
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {{"BOB", "bob"}, {"Bob", "bob"}, {"cAROL", "carol"}, {"#vdq", "#VDQ"}};
  // Added accounts are stored in lower case, while the built-in account keeps its capitals; a
  // lookup has to reach both from any spelling.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    AccountEntry found;
    ASSERT_EQ(directory_->MESSAGE_SEARCH(AccountEntry::kUserName, Key(c.given), found), 1);
    EXPECT_EQ(found.GetUserName(), c.stored);
  }
  // A second account whose name differs only in case is refused.
  AccountEntry again;
  again.SetUserName("BOB");
  EXPECT_EQ(directory_->MESSAGE_INSERT(again), 0);
  // Files are reached through any spelling of the name.
  IFFIO note;
  // The note is stored under "Bob" and counted under "BOB", so both calls must arrive at the same
  // folder.
  ASSERT_EQ(directory_->MESSAGE_CREATEFILE(DirectoryService::kNoteFile, "Bob", note), 1);
  note.WriteChunk("x", 1);
  EXPECT_EQ(directory_->MESSAGE_COMMITFILE(DirectoryService::kNoteFile, note), 1);
  uint32_t notes = 0;
  uint32_t system_messages = 0;
  ASSERT_EQ(directory_->MESSAGE_GETFILECOUNTS("BOB", notes, system_messages), 1);
  EXPECT_EQ(notes, 1u);
}

// --- Delete -------------------------------------------------------------------

TEST_F(DirectoryServiceTest, DeleteRemovesTheFilesAndOnlyEmptyLevelFolders) {
  Start();
  Add("jones");
  Add("jonas");
  // The home of "a" is a\a\, and the home of "aab" is a\a\b\aab\, which lies within it. Removing
  // the first as a whole tree would destroy the second.
  Add("a");
  Add("aab");
  IFFIO note;
  ASSERT_EQ(directory_->MESSAGE_CREATEFILE(DirectoryService::kNoteFile, "aab", note), 1);
  ASSERT_EQ(directory_->MESSAGE_COMMITFILE(DirectoryService::kNoteFile, note), 1);
  // Empties the recorder of the four insertions, so that the two deletions are the first updates
  // seen below.
  recorder_.Take();

  AccountEntry removed;
  ASSERT_EQ(directory_->MESSAGE_DELETE(AccountEntry::kUserName, Key("jones"), removed), 1);
  EXPECT_EQ(removed.GetUserName(), "jones");
  EXPECT_FALSE(IsFolder("C:\\accounts\\j\\o\\n\\e\\"));
  EXPECT_TRUE(IsFolder("C:\\accounts\\j\\o\\n\\a\\jonas\\notes\\"));
  // The home of "a" holds the levels of "aab", whose note stays.
  ASSERT_EQ(directory_->MESSAGE_DELETE(AccountEntry::kUserName, Key("a"), removed), 1);
  uint32_t notes = 0, messages = 0;
  ASSERT_EQ(directory_->MESSAGE_GETFILECOUNTS("aab", notes, messages), 1);
  EXPECT_EQ(notes, 1u);
  // The account's own notes folder is gone, although its home folder has to remain as a level of
  // "aab".
  EXPECT_FALSE(IsFolder("C:\\accounts\\a\\a\\notes\\"));
  const auto seen = recorder_.Take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].operation, DirectoryUpdate::kDelete);
  // Level 0 does not keep a delete out of the database: the writer looks at the level of a modify
  // only.
  EXPECT_EQ(seen[0].level, 0);
  // A missing name: nothing removed, nothing announced.
  EXPECT_EQ(directory_->MESSAGE_DELETE(AccountEntry::kUserName, Key("jones"), removed), 0);
  EXPECT_TRUE(recorder_.Take().empty());
  // The name can be used again, with fresh folders.
  Add("jones");
  EXPECT_TRUE(IsFolder("C:\\accounts\\j\\o\\n\\e\\jones\\notes\\"));
}

TEST_F(DirectoryServiceTest, DeleteOfAnAccountWithWatchersTellsThemOnce) {
  Start();
  Add("bob");
  AccountEntry bob = Get("bob");
  // The returned copy names the live watcher list, so this insert is seen by the delete that
  // follows.
  bob.GetWatcherList()->Insert(
      AddressPair(ContactAddress("bob", "here"), ContactAddress("carol", "here"), 0));
  AccountEntry removed;
  ASSERT_EQ(directory_->MESSAGE_DELETE(AccountEntry::kUserName, Key("bob"), removed), 1);
  // The broadcast goes through a queue to a thread of its own and may arrive after the delete has
  // returned, hence the wait.
  ASSERT_TRUE(host_.WaitForBroadcasts(1));
  const auto sent = host_.Broadcasts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, StatusBroadcast::kAccountDeleted);
  EXPECT_EQ(sent[0].watchers, 1u);
}

// --- Entry locking ------------------------------------------------------------

TEST_F(DirectoryServiceTest, TheNextHolderGetsWhatTheLastHolderLeft) {
  Start();
  Add("bob", "Bob");
  AccountEntry first;
  ASSERT_EQ(directory_->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, Key("bob"), first), 1);
  // The gate is held by the test's own thread, so the second thread has to wait inside the call.
  // Its copy of the entry is filled when it gets in, not when it starts to wait.
  auto second = std::async(std::launch::async, [&] {
    AccountEntry copy;
    const int entered =
        directory_->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, Key("bob"), copy);
    directory_->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, Key("bob"));
    return std::make_pair(entered, copy.GetFirstName().Str());
  });
  // A timeout is the expected result: it shows that the second thread is still kept out after 100
  // ms.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // The change is made while the second thread waits. If that thread had copied the entry before
  // waiting, it would report "Bob" instead of "Robert".
  ASSERT_EQ(
      directory_->MESSAGE_MODIFY(AccountEntry::kUserName, Key("bob"), AccountEntry::kFirstName,
                                 ByteBuffer(std::string_view("Robert"))),
      1);
  ASSERT_EQ(directory_->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, Key("bob")), 1);
  // Getting the result also waits for the second thread to release the gate, which the last check
  // of this test relies on.
  const auto [entered, first_name] = second.get();
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(first_name, "Robert");
  // Nothing is held now.
  EXPECT_EQ(directory_->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, Key("bob")), 0);
}

TEST_F(DirectoryServiceTest, DeleteNeverWaitsForTheHolderWhoCanStillRelease) {
  Start();
  Add("bob");
  AccountEntry held;
  ASSERT_EQ(directory_->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, Key("bob"), held), 1);
  auto waiter = std::async(std::launch::async, [&] {
    AccountEntry copy;
    return directory_->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, Key("bob"), copy);
  });
  // The waiter must still be outside the gate before the delete starts, or the test would not show
  // what a delete does to a waiting thread.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Declared before the future below, whose destructor waits for its thread; the entry thus
  // outlives the thread that writes to it.
  AccountEntry removed;
  auto deleted = std::async(std::launch::async, [&] {
    return directory_->MESSAGE_DELETE(AccountEntry::kUserName, Key("bob"), removed);
  });
  // The delete runs on its own thread so that a delete blocked by the holder shows up here as a
  // missed limit of 5 seconds.
  ASSERT_EQ(deleted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(deleted.get(), 1);
  EXPECT_EQ(waiter.get(), 0);  // the closed gate sends the waiter away
  // The holder's copy still names live lists until it lets go.
  EXPECT_EQ(held.GetWatcherList()->Count(), 0u);
  // The holder can still leave the gate of a deleted entry. This comes before the new bob is
  // added, as the release goes by name.
  EXPECT_EQ(directory_->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, Key("bob")), 1);
  EXPECT_EQ(directory_->RemovedEntryCount(), 1u);  // kept for the grace period
  // A new bob is a new entry with a gate of its own.
  Add("bob");
  AccountEntry fresh;
  ASSERT_EQ(directory_->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, Key("bob"), fresh), 1);
  // Different gates mean that a thread holding the old entry cannot keep anyone out of the new
  // one.
  EXPECT_NE(fresh.GetEntryGate(), held.GetEntryGate());
  EXPECT_EQ(directory_->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, Key("bob")), 1);
}

TEST_F(DirectoryServiceTest, PostedWatcherRemovalRunsUnderTheGate) {
  Start();
  Add("bob");
  const ContactAddress carol("carol", "here");
  Get("bob").GetWatcherList()->Insert(AddressPair(ContactAddress("bob", "here"), carol, 0));
  ASSERT_EQ(directory_->PostDeleteWatcher("bob", carol), 1);
  // Posting succeeds for an unknown name too: the return value says that the request was taken,
  // not that an account was found.
  ASSERT_EQ(directory_->PostDeleteWatcher("nobody", carol), 1);
  // The removal happens later on another thread, so the list is polled until carol is gone.
  EXPECT_TRUE(
      platform::WaitUntil([&] { return Get("bob").GetWatcherList()->Contains(carol) == 0; }));
}

TEST_F(DirectoryServiceTest, SuspendedEntryPointsRefuse) {
  Start();
  Add("bob");
  ASSERT_EQ(directory_->Suspend(), 0);
  AccountEntry entry;
  EXPECT_EQ(directory_->MESSAGE_SEARCH(AccountEntry::kUserName, Key("bob"), entry), 0);
  entry.SetUserName("carol");
  EXPECT_EQ(directory_->MESSAGE_INSERT(entry), 0);
  uint32_t notes = 1, messages = 1;
  // The return value matters here: for a user without folders the call returns 1 with zero counts,
  // so 0 tells a refusal apart from an empty account.
  EXPECT_EQ(directory_->MESSAGE_GETFILECOUNTS("bob", notes, messages), 0);
}

// --- Files ----------------------------------------------------------------

class DirectoryFilesTest : public DirectoryFixture {
 protected:
  // The clock and the zone are installed before Start, so the service runs on them from its
  // beginning and file names can be written out as constants.
  void SetUp() override {
    DirectoryFixture::SetUp();
    // 14 February 2001 09:30:05 UTC, in UTC.
    clock_ = std::make_unique<platform::ManualClock>(982143005000);
    zone_ = std::make_unique<platform::FixedTimeZone>(0, platform::ZoneState::kStandard, "UTC");
    platform::InstallClock(clock_.get());
    platform::InstallTimeZone(zone_.get());
    Start();
    Add("bob");
  }
  // The base class tears down first, while clock and zone are still installed. Both are then
  // uninstalled before the members that own them are destroyed.
  void TearDown() override {
    DirectoryFixture::TearDown();
    platform::InstallClock(nullptr);
    platform::InstallTimeZone(nullptr);
  }
  // Stores one finished file of a single data byte: create, write, commit. Returns 0 when the
  // create is refused, else the result of the commit.
  int Store(int kind, const char* user) {
    IFFIO file;
    if (!directory_->MESSAGE_CREATEFILE(kind, user, file)) return 0;
    file.WriteChunk("x", 1);
    return directory_->MESSAGE_COMMITFILE(kind, file);
  }
  static constexpr char kNotes[] = "C:\\accounts\\b\\o\\b\\bob\\notes\\";

  std::unique_ptr<platform::ManualClock> clock_;
  std::unique_ptr<platform::FixedTimeZone> zone_;
};

TEST_F(DirectoryFilesTest, FilesOfOneSecondGetSuffixes) {
  // The first note of a second has the plain time as its name and the next one gets _1. The system
  // message needs no suffix, because names are counted separately in its own folder.
  ASSERT_EQ(Store(DirectoryService::kNoteFile, "bob"), 1);
  ASSERT_EQ(Store(DirectoryService::kNoteFile, "bob"), 1);
  ASSERT_EQ(Store(DirectoryService::kSystemMessageFile, "bob"), 1);
  EXPECT_TRUE(IsFile(std::string(kNotes) + "20010214093005.nts"));
  EXPECT_TRUE(IsFile(std::string(kNotes) + "20010214093005_1.nts"));
  EXPECT_TRUE(IsFile("C:\\accounts\\b\\o\\b\\bob\\systemmessages\\20010214093005.sms"));
  // With every suffix of the second taken, no further file.
  for (int i = 2; i <= DirectoryService::kMaxFileSuffix; ++i) {
    platform::FileHandle taken;
    // Suffix 1 was used by the second note, so the loop starts at 2. The files are made directly,
    // without the service, which must notice them on disk.
    ASSERT_TRUE(taken.Open(std::string(kNotes) + "20010214093005_" + std::to_string(i) + ".nts",
                           platform::FileHandle::Mode::kCreateNew));
  }
  IFFIO file;
  EXPECT_EQ(directory_->MESSAGE_CREATEFILE(DirectoryService::kNoteFile, "bob", file), 0);
  // The clock moves on by 1000 ms, from 09:30:05 to 09:30:06, and the plain name of the new second
  // is free.
  clock_->Set(982143006000);
  EXPECT_EQ(Store(DirectoryService::kNoteFile, "bob"), 1);
  EXPECT_TRUE(IsFile(std::string(kNotes) + "20010214093006.nts"));
}

TEST_F(DirectoryFilesTest, AFileBeingWrittenIsNotListed) {
  IFFIO writing;
  // The file stays open and uncommitted up to the commit near the end of the test; in between it
  // must be invisible to counting and loading.
  ASSERT_EQ(directory_->MESSAGE_CREATEFILE(DirectoryService::kNoteFile, "bob", writing), 1);
  ASSERT_EQ(writing.WriteChunk("half", 4), 1);
  uint32_t notes = 9, messages = 9;
  ASSERT_EQ(directory_->MESSAGE_GETFILECOUNTS("bob", notes, messages), 1);
  EXPECT_EQ(notes, 0u);
  EXPECT_EQ(messages, 0u);
  IFFIO* files = nullptr;
  uint32_t count = 9, total = 9;
  ASSERT_EQ(directory_->MESSAGE_LOADFILES(DirectoryService::kNoteFile, "bob", files, count, total),
            1);
  // With nothing to load the call still succeeds, and it sets the array to null and both numbers
  // to 0 rather than leaving the old values.
  EXPECT_EQ(files, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(total, 0u);
  // Another note of the same second does not take the name being written.
  ASSERT_EQ(Store(DirectoryService::kNoteFile, "bob"), 1);
  EXPECT_TRUE(IsFile(std::string(kNotes) + "20010214093005_1.nts"));
  // The commit makes the first note visible. Together with the one stored in the meantime that
  // makes 2.
  ASSERT_EQ(directory_->MESSAGE_COMMITFILE(DirectoryService::kNoteFile, writing), 1);
  ASSERT_EQ(directory_->MESSAGE_GETFILECOUNTS("bob", notes, messages), 1);
  EXPECT_EQ(notes, 2u);
}

TEST_F(DirectoryFilesTest, LoadFilesOpensTheStoredFilesInNameOrder) {
  ASSERT_EQ(Store(DirectoryService::kNoteFile, "bob"), 1);
  ASSERT_EQ(Store(DirectoryService::kNoteFile, "bob"), 1);
  {
    // A file without the chunk file's tag is counted, not loaded.
    platform::FileHandle bad;
    // Its name sorts before the two notes, so if it were loaded it would appear as the first file
    // and shift the others.
    ASSERT_TRUE(bad.Open(std::string(kNotes) + "00000000000000.nts",
                         platform::FileHandle::Mode::kCreateNew));
    ASSERT_EQ(bad.Write("garbage!!", 9), 9);
  }
  uint32_t notes = 0, messages = 0;
  ASSERT_EQ(directory_->MESSAGE_GETFILECOUNTS("bob", notes, messages), 1);
  EXPECT_EQ(notes, 3u);
  IFFIO* files = nullptr;
  uint32_t count = 0, total = 0;
  ASSERT_EQ(directory_->MESSAGE_LOADFILES(DirectoryService::kNoteFile, "bob", files, count, total),
            1);
  ASSERT_EQ(count, 2u);
  // Each stored note takes 9 + 4 + 1 = 14 bytes, its one data byte included, which makes 28. The 9
  // bytes of the bad file are not in the total.
  EXPECT_EQ(total, 2u * (9 + 4 + 1));
  EXPECT_EQ(files[0].GetPath(), std::string(kNotes) + "20010214093005.nts");
  EXPECT_EQ(files[1].GetPath(), std::string(kNotes) + "20010214093005_1.nts");
  // Removes the first note from the disk. The bad file and the note with suffix _1 remain, hence
  // the count of 2 below.
  ASSERT_EQ(directory_->MESSAGE_DESTORYFILE(DirectoryService::kNoteFile, files[0]), 1);
  // The array belongs to the caller, who frees it with delete[].
  delete[] files;
  ASSERT_EQ(directory_->MESSAGE_GETFILECOUNTS("bob", notes, messages), 1);
  EXPECT_EQ(notes, 2u);
  // A user without folders has nothing.
  AccountEntry removed;
  ASSERT_EQ(directory_->MESSAGE_DELETE(AccountEntry::kUserName, Key("bob"), removed), 1);
  // For a deleted user the count succeeds with zeros, whereas creating a file is refused.
  ASSERT_EQ(directory_->MESSAGE_GETFILECOUNTS("bob", notes, messages), 1);
  EXPECT_EQ(notes, 0u);
  IFFIO file;
  EXPECT_EQ(directory_->MESSAGE_CREATEFILE(DirectoryService::kNoteFile, "bob", file), 0);
}

}  // namespace
