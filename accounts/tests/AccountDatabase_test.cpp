/*
 * Tests the account database over an in-memory storage, checking both what its calls return and
 * the bytes they leave behind. The fixture's storage outlives an open of the database, so a test
 * can close it, edit or cut the stored file, and open it again to see what is recovered. Fault
 * rules make chosen storage calls fail, which leaves the file as an interrupted operation would.
 * Block k starts at OffsetOf(k) = 1024 + 8192 * k, and many expectations are worked out from the
 * block in which a record must land.
 */
#include "accounts/AccountDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/TaggedRecord.h"
#include "support/DatabaseFiles.h"
#include "support/MemoryStorage.h"

using namespace dbtest;

namespace {

constexpr const char* kDir = "C:\\accounts\\";
const std::string kCurrent = std::string(kDir) + "vrnacc.dbx";
const std::string kTemporary = std::string(kDir) + "tmp_vrnacc.dbx";
const std::string kPrevious = std::string(kDir) + "old_vrnacc.dbx";

// Pairs one database with the storage under it. The helpers check for success themselves, so a
// test calls the database directly where it expects a failure or wants to look at the result.
class AccountDatabaseTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves this helper but not the test that called it, so later lines still run
  // and may fail as a consequence.
  void OpenDb() { ASSERT_EQ(db_.Open("vrnacc", kDir), 1) << db_.Status(); }
  // After this, what the database reports comes from the stored bytes and not from what it held in
  // memory, so tests use it to show that a change is in the file.
  void Reopen() {
    db_.Close();
    OpenDb();
  }
  std::vector<uint8_t> File() const { return storage_.Bytes(kCurrent); }

  // Every record in file order, as "name" or "name=comments".
  std::vector<std::string> Walk() {
    std::vector<std::string> names;
    TaggedRecord record;
    for (int ok = db_.ReadFirst(record); ok; ok = db_.ReadNext(record)) {
      std::string entry = Text(record, "UserName");
      if (record.Contains("Comments")) entry += "=" + Text(record, "Comments");
      names.push_back(entry);
    }
    // ReadNext returns 0 for a read error as well as at the end, and the status tells them apart.
    // ASSERT cannot be used here because the function returns a value.
    EXPECT_EQ(db_.Status(), AccountDatabase::kStatusNoMoreRecords);
    return names;
  }

  void Insert(const TaggedRecord& record) { ASSERT_EQ(db_.Insert(record), 1) << db_.Status(); }

  // Declared before db_, which is built on it and must be destroyed first.
  MemoryStorage storage_;
  AccountDatabase db_{storage_};
};

using Strings = std::vector<std::string>;

TEST_F(AccountDatabaseTest, NewFileIsTheHeaderArea) {
  OpenDb();
  const std::vector<uint8_t> bytes = File();
  ASSERT_EQ(bytes.size(), 1024u);
  // The file starts with the header record's length in little-endian order: 0xB6 is 182, the size
  // parsed below from offset 4. Zeros fill the rest of the 1024 bytes.
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)),
            (std::vector<uint8_t>{0xB6, 0x00, 0x00, 0x00}));
  TaggedRecord header;
  ASSERT_EQ(header.Parse(bytes.data() + 4, 182), 1);
  std::vector<std::string> keys;
  for (const TaggedItem* item : header.Items()) keys.emplace_back(item->Name());
  EXPECT_EQ(keys, (Strings{"DBName", "Signature", "KeyTag", "DBOperation", "DBOpTimeStamp",
                           "MajorVersion", "MinorVersion"}));
  EXPECT_EQ(Text(header, "DBName"), "Vantrel Server Database");
  EXPECT_EQ(Text(header, "Signature"), "vantrel_account_db");
  EXPECT_EQ(Text(header, "KeyTag"), "UserName");
  // The key is in the list above, so a length of 0 means present with an empty value.
  EXPECT_EQ(header.GetValueLength("DBOperation"), 0u);
  EXPECT_EQ(header.GetInt("MajorVersion"), 3);
  EXPECT_EQ(header.GetInt("MinorVersion"), 0);
  EXPECT_TRUE(std::all_of(bytes.begin() + 4 + 182, bytes.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(Walk().empty());
}

TEST_F(AccountDatabaseTest, CreateEmptyReplacesAFile) {
  storage_.SetBytes(kDir + std::string("other.dbx"), std::vector<uint8_t>(5000, 7));
  ASSERT_EQ(db_.CreateEmpty("other", kDir), 1);
  EXPECT_EQ(storage_.Bytes(kDir + std::string("other.dbx")).size(), 1024u);
}

TEST_F(AccountDatabaseTest, RecordsAreCutIntoChainsOf8176BytePieces) {
  struct Case {
    uint32_t size;
    std::vector<uint32_t> pieces;
  };
  // A block is 16 bytes of header and 8176 of payload. The sizes sit on both sides of a boundary:
  // 8176 must fill one block without an empty continuation, while 8177 needs a second block for a
  // single byte.
  const Case cases[] = {
      {8176, {8176}}, {8177, {8176, 1}}, {16352, {8176, 8176}}, {16353, {8176, 8176, 1}}};
  for (const Case& c : cases) {
    // New storage for each case makes the chain start at block 0, which the offsets below rely on.
    MemoryStorage storage;
    AccountDatabase db(storage);
    ASSERT_EQ(db.Open("vrnacc", kDir), 1);
    ASSERT_EQ(db.Insert(AccountOfSize("a", c.size)), 1) << c.size;
    const std::vector<uint8_t> bytes = storage.Bytes(kCurrent);
    ASSERT_EQ(bytes.size(), 1024u + 8192u * c.pieces.size()) << c.size;
    for (uint32_t k = 0; k < c.pieces.size(); ++k) {
      // A block names its successor by file offset, and 0 ends the chain. For 16353 bytes the
      // links are 9216, 17408 and 0. The last header field is 1 in the first block and 0 in the
      // continuations, which is how the start of a record is told from its later pieces.
      const uint32_t next = k + 1 < c.pieces.size() ? OffsetOf(k + 1) : 0;
      EXPECT_EQ(HeaderOf(bytes, k), (Header{1, next, c.pieces[k], k == 0 ? 1u : 0u}))
          << c.size << " block " << k;
    }
    // The payload is the record's bytes, then zeros.
    ByteBuffer expected;
    AccountOfSize("a", c.size).Serialize(expected);
    std::vector<uint8_t> gathered;
    for (uint32_t k = 0; k < c.pieces.size(); ++k) {
      const auto at = bytes.begin() + OffsetOf(k) + 16;
      gathered.insert(gathered.end(), at, at + c.pieces[k]);
      EXPECT_TRUE(std::all_of(at + c.pieces[k], at + kPayload, [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(gathered, std::vector<uint8_t>(expected.Data(), expected.Data() + expected.Length()));
    EXPECT_EQ(db.Lookup("a"), 1024u);
    TaggedRecord back;
    ASSERT_EQ(db.ReadFirst(back), 1);
    EXPECT_EQ(back.Length(), c.size);
  }
}

// Names are compared without regard to case, and 64 characters is the longest name accepted. The
// walk at the end shows that the refused records left nothing in the file.
TEST_F(AccountDatabaseTest, InsertRefusals) {
  OpenDb();
  Insert(Account("Bob"));
  struct Case {
    TaggedRecord record;
    int32_t status;
  };
  TaggedRecord no_name;
  no_name.SetString("Comments", "x");
  const Case cases[] = {
      {Account("bob"), AccountDatabase::kStatusRecordExists},
      {Account("BOB"), AccountDatabase::kStatusRecordExists},
      {Account(std::string(65, 'n')), AccountDatabase::kStatusNameTooLong},
      {no_name, AccountDatabase::kStatusNoUserName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db_.Insert(c.record), 0);
    EXPECT_EQ(db_.Status(), c.status);
  }
  Insert(Account(std::string(64, 'n')));
  EXPECT_EQ(Walk(), (Strings{"Bob", std::string(64, 'n')}));
  EXPECT_EQ(db_.Lookup("BoB"), 1024u);
}

TEST_F(AccountDatabaseTest, DeleteFreesBlocksThatTheNextInsertReuses) {
  OpenDb();
  Insert(Account("a"));
  Insert(AccountOfSize("b", 9000));  // blocks 1 and 2
  Insert(Account("c"));
  const size_t size = File().size();
  // The name is given in the other case on purpose, as Delete must match names the way Insert
  // does.
  ASSERT_EQ(db_.Delete("B"), 1);
  EXPECT_EQ(File().size(), size);
  EXPECT_EQ(HeaderOf(File(), 1), (Header{0, 0, 0, 0}));
  EXPECT_EQ(HeaderOf(File(), 2), (Header{0, 0, 0, 0}));
  EXPECT_EQ(db_.Lookup("b"), 0u);
  EXPECT_EQ(Walk(), (Strings{"a", "c"}));
  EXPECT_EQ(db_.Delete("b"), 0);
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusNoSuchRecord);

  Insert(Account("d"));
  // The new record takes the first free block, 1, and not the end of the file. Reading follows
  // file order, so d comes between a and c although it was inserted last.
  EXPECT_EQ(db_.Lookup("d"), OffsetOf(1));
  EXPECT_EQ(File().size(), size);
  Reopen();
  EXPECT_EQ(Walk(), (Strings{"a", "d", "c"}));
}

// The new record goes to a higher offset than the old one, so if both are left in the file, the
// later one is the newer. Opening relies on this order to choose between them.
TEST_F(AccountDatabaseTest, ModifyWritesTheNewRecordAfterTheOldOneThenFreesIt) {
  OpenDb();
  Insert(Account("a", "one"));
  Insert(Account("b"));
  ASSERT_EQ(db_.Delete("b"), 1);  // block 1 is free again
  Insert(Account("c"));           // takes block 1
  Insert(Account("e"));           // block 2
  ASSERT_EQ(db_.Delete("e"), 1);  // block 2 free

  // A one-block record grows to three blocks: they are the free blocks after
  // the old first block, and the old block is freed afterwards.
  ASSERT_EQ(db_.Modify(AccountOfSize("A", 20000)), 1) << db_.Status();
  EXPECT_EQ(db_.Lookup("a"), OffsetOf(2));
  const std::vector<uint8_t> bytes = File();
  EXPECT_EQ(HeaderOf(bytes, 0), (Header{0, 0, 0, 0}));
  EXPECT_EQ(HeaderOf(bytes, 2).next, OffsetOf(3));
  EXPECT_EQ(HeaderOf(bytes, 3).next, OffsetOf(4));
  EXPECT_EQ(HeaderOf(bytes, 4), (Header{1, 0, 20000 - 2 * 8176, 0}));

  // Later inserts search from the old first block.
  Insert(Account("f"));
  // Block 0 became free when the modify finished, so f lands there, ahead of the record it was
  // freed from.
  EXPECT_EQ(db_.Lookup("f"), OffsetOf(0));
  Reopen();
  TaggedRecord record;
  ASSERT_EQ(db_.ReadFirst(record), 1);
  EXPECT_EQ(Text(record, "UserName"), "f");
  EXPECT_EQ(db_.Lookup("a"), OffsetOf(2));

  EXPECT_EQ(db_.Modify(Account("nobody")), 0);
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusNoSuchRecord);
}

TEST_F(AccountDatabaseTest, ModifyKeepsTheOldRecordWhenTheWriteFails) {
  OpenDb();
  Insert(Account("a", "old"));
  Insert(Account("b"));
  storage_.SetFaultRule([](const MemoryStorage::CallInfo& c) {
    // Records a and b hold blocks 0 and 1, so the 9000-byte record is written to blocks 2 and 3.
    // The rule lets a write at the start of block 2 pass and fails those beyond it, so the new
    // record cannot be completed.
    return c.call == MemoryStorage::Call::kWrite && c.offset > OffsetOf(2);
  });
  EXPECT_EQ(db_.Modify(AccountOfSize("a", 9000)), 0);
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusWriteFailed);
  storage_.SetFaultRule(nullptr);
  EXPECT_EQ(Walk(), (Strings{"a=old", "b"}));
  // The index in memory could hide a half-written record, so the walk is repeated from the file:
  // the pieces must not be taken for an account.
  Reopen();
  EXPECT_EQ(Walk(), (Strings{"a=old", "b"}));
  ASSERT_EQ(db_.Modify(Account("a", "new")), 1);
  Reopen();
  EXPECT_EQ(Walk(), (Strings{"b", "a=new"}));
}

TEST_F(AccountDatabaseTest, TheNewerOfTwoRecordsOfOneNameWinsAndTheOtherIsFreed) {
  OpenDb();
  Insert(Account("a", "v1"));
  Insert(Account("b"));
  // The old record cannot be freed: as after a crash between the two steps
  // of a modify, both stand in the file.
  storage_.SetFaultRule([](const MemoryStorage::CallInfo& c) {
    // The header of block 0 lies at exactly this offset, so the block cannot be marked free, while
    // the new record in block 2 is written normally. Modify still succeeds, because the new record
    // is already complete.
    return c.call == MemoryStorage::Call::kWrite && c.offset == OffsetOf(0);
  });
  ASSERT_EQ(db_.Modify(Account("A", "v2")), 1);
  storage_.SetFaultRule(nullptr);
  EXPECT_EQ(HeaderOf(File(), 0).in_use, 1u);
  EXPECT_EQ(Walk(), (Strings{"b", "A=v2"}));
  Reopen();
  EXPECT_EQ(Walk(), (Strings{"b", "A=v2"}));
  // Opening for writing finishes what the modify could not: it keeps the later record and clears
  // the header of the older one.
  EXPECT_EQ(HeaderOf(File(), 0), (Header{0, 0, 0, 0}));
}

TEST_F(AccountDatabaseTest, DeleteRemovesEveryRecordOfTheName) {
  OpenDb();
  Insert(Account("a", "v1"));
  storage_.SetFaultRule([](const MemoryStorage::CallInfo& c) {
    return c.call == MemoryStorage::Call::kWrite && c.offset == OffsetOf(0);
  });
  ASSERT_EQ(db_.Modify(Account("a", "v2")), 1);
  storage_.SetFaultRule(nullptr);
  // Two records of the name are in the file, v1 in block 0 and v2 in block 1. Freeing just the
  // current one would bring v1 back at the next open, which the walk after Reopen would show.
  ASSERT_EQ(db_.Delete("a"), 1);
  EXPECT_EQ(HeaderOf(File(), 0).in_use, 0u);
  EXPECT_EQ(HeaderOf(File(), 1).in_use, 0u);
  Reopen();
  EXPECT_TRUE(Walk().empty());
}

TEST_F(AccountDatabaseTest, AnInsertWaitsUntilAnOlderRecordOfTheNameIsFreed) {
  OpenDb();
  Insert(Account("a", "v1"));
  // Captured by reference, so the fault can be lifted later without replacing the rule.
  bool fail = true;
  storage_.SetFaultRule([&](const MemoryStorage::CallInfo& c) {
    return fail && c.call == MemoryStorage::Call::kWrite && c.offset == OffsetOf(0);
  });
  ASSERT_EQ(db_.Modify(Account("a", "v2")), 1);
  // The first block of v1 still cannot be freed, so v2 is deleted but v1
  // stands: the delete reports the failure, and so does an insert of the name.
  EXPECT_EQ(db_.Delete("a"), 0);
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusWriteFailed);
  EXPECT_EQ(db_.Insert(Account("a", "v3")), 0);
  // The status is a write failure and not an existing record: v2 is gone as an account, but the
  // name cannot be used again while v1 still stands in the file.
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusWriteFailed);
  fail = false;
  Insert(Account("a", "v3"));
  Reopen();
  EXPECT_EQ(Walk(), (Strings{"a=v3"}));
}

TEST_F(AccountDatabaseTest, CaseDuplicatesInAFileKeepTheLaterRecord) {
  // Two records whose names differ in case only, as another writer might
  // leave them: the later one is the account.
  OpenDb();
  Insert(Account("Bob", "first"));
  Insert(Account("x"));
  db_.Close();
  MemoryStorage scratch;
  {
    AccountDatabase writer(scratch);
    ASSERT_EQ(writer.Open("vrnacc", kDir), 1);
    ASSERT_EQ(writer.Insert(Account("BOB", "second")), 1);
  }
  std::vector<uint8_t> bytes = File();
  const std::vector<uint8_t> block = scratch.Bytes(kCurrent);
  // Copies one whole block out of the scratch file and appends it as block 2. The record fits in
  // one block, so its header links to no other offset and stays valid in the new place.
  bytes.insert(bytes.end(), block.begin() + OffsetOf(0), block.begin() + OffsetOf(1));
  storage_.SetBytes(kCurrent, bytes);

  OpenDb();
  EXPECT_EQ(Walk(), (Strings{"x", "BOB=second"}));
  EXPECT_EQ(db_.Lookup("bob"), OffsetOf(2));
  EXPECT_EQ(HeaderOf(File(), 0).in_use, 0u);
}

TEST_F(AccountDatabaseTest, ReadNextAfterTheLastRecordAndCloseWhenClosed) {
  OpenDb();
  Insert(Account("a"));
  TaggedRecord record;
  ASSERT_EQ(db_.ReadFirst(record), 1);
  EXPECT_EQ(db_.ReadNext(record), 0);
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusNoMoreRecords);
  EXPECT_EQ(db_.Close(), 1);
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusSuccess);
  EXPECT_EQ(db_.Close(), 1);
  // Closing twice still returns 1; the status alone shows that nothing was open. Likewise Lookup
  // returns 0 both for an unknown name and on a closed database.
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusNotOpen);
  EXPECT_EQ(db_.Insert(Account("b")), 0);
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusNotOpen);
  EXPECT_EQ(db_.Lookup("a"), 0u);
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusNotOpen);
}

TEST_F(AccountDatabaseTest, AFileCutInsideABlockIsCompactedAtOpen) {
  OpenDb();
  Insert(Account("a"));
  Insert(AccountOfSize("b", 9000));
  Insert(Account("c"));
  db_.Close();
  std::vector<uint8_t> bytes = File();
  // Record b takes blocks 1 and 2, so c is in block 3, of which 100 bytes remain. Opening must
  // drop c, keep the three whole blocks, and save the cut file under the previous name.
  bytes.resize(OffsetOf(3) + 100);  // c is cut
  storage_.SetBytes(kCurrent, bytes);

  OpenDb();
  EXPECT_EQ(Walk(), (Strings{"a", "b=" + std::string(9000 - 33, 'c')}));
  EXPECT_EQ(File().size(), OffsetOf(3));
  EXPECT_EQ(storage_.Bytes(kPrevious), bytes);
  EXPECT_FALSE(storage_.Has(kTemporary));
}

// Damage done to the middle record b of the file a, b (two blocks), c.
struct Damage {
  const char* what;
  // Changes the file's bytes in place; the entries below capture nothing, so they convert to plain
  // function pointers.
  void (*apply)(std::vector<uint8_t>&);
};

// Blocks 1 and 2 belong to b and block 3 to c. Within a block, the link is at +4, the payload
// length at +8 and the payload at +16. The limits are chosen closely: 8177 is one more than a
// block holds, and 0xFFFFE000 + 8192 is exactly 2^32, so the end of such a block would wrap to 0
// in 32 bits.
const Damage kDamages[] = {
    {"continuation freed",
     [](std::vector<uint8_t>& f) {
       SetHeader(f, 2, {0, 0, 0, 0});
     }},
    {"next points back to itself",
     [](std::vector<uint8_t>& f) { PutU32(f, OffsetOf(1) + 4, OffsetOf(1)); }},
    {"next points backwards",
     [](std::vector<uint8_t>& f) { PutU32(f, OffsetOf(1) + 4, OffsetOf(0)); }},
    {"loop through the continuation",
     [](std::vector<uint8_t>& f) { PutU32(f, OffsetOf(2) + 4, OffsetOf(1)); }},
    {"next off a block boundary",
     [](std::vector<uint8_t>& f) { PutU32(f, OffsetOf(1) + 4, OffsetOf(2) + 16); }},
    {"next past the end", [](std::vector<uint8_t>& f) { PutU32(f, OffsetOf(1) + 4, OffsetOf(9)); }},
    {"next near 4 GiB", [](std::vector<uint8_t>& f) { PutU32(f, OffsetOf(1) + 4, 0xFFFFE000u); }},
    {"next is a first block",
     [](std::vector<uint8_t>& f) { PutU32(f, OffsetOf(1) + 4, OffsetOf(3)); }},
    {"payload length too long", [](std::vector<uint8_t>& f) { PutU32(f, OffsetOf(2) + 8, 8177); }},
    {"payload does not parse",
     [](std::vector<uint8_t>& f) { PutU32(f, OffsetOf(1) + 16, 0x7FFFFFFF); }},
};

// Each damage is opened twice. The read-only open must pass over b and leave the bytes alone; the
// writing open must then free both of b's blocks, including a continuation that the broken link no
// longer reaches.
TEST_F(AccountDatabaseTest, DamagedChainsAreSkippedAndTheirBlocksFreed) {
  for (const Damage& damage : kDamages) {
    MemoryStorage storage;
    {
      AccountDatabase db(storage);
      ASSERT_EQ(db.Open("vrnacc", kDir), 1);
      ASSERT_EQ(db.Insert(Account("a")), 1);
      ASSERT_EQ(db.Insert(AccountOfSize("b", 9000)), 1);
      ASSERT_EQ(db.Insert(Account("c")), 1);
    }
    std::vector<uint8_t> bytes = storage.Bytes(kCurrent);
    damage.apply(bytes);
    storage.SetBytes(kCurrent, bytes);

    AccountDatabase reader(storage);
    ASSERT_EQ(reader.OpenReadOnly("vrnacc", kDir), 1) << damage.what;
    TaggedRecord record;
    std::vector<std::string> names;
    for (int ok = reader.ReadFirst(record); ok; ok = reader.ReadNext(record)) {
      names.push_back(Text(record, "UserName"));
    }
    EXPECT_EQ(names, (Strings{"a", "c"})) << damage.what;
    EXPECT_EQ(reader.Lookup("b"), 0u) << damage.what;
    reader.Close();
    EXPECT_EQ(storage.Bytes(kCurrent), bytes) << damage.what;

    AccountDatabase db(storage);
    ASSERT_EQ(db.Open("vrnacc", kDir), 1) << damage.what;
    const std::vector<uint8_t> opened = storage.Bytes(kCurrent);
    EXPECT_EQ(HeaderOf(opened, 1).in_use, 0u) << damage.what;
    EXPECT_EQ(HeaderOf(opened, 2).in_use, 0u) << damage.what;
    ASSERT_EQ(db.Insert(AccountOfSize("d", 9000)), 1) << damage.what;
    EXPECT_EQ(db.Lookup("d"), OffsetOf(1)) << damage.what;
    // Record c must keep block 3 even when b's damaged link pointed at it, so freeing a bad chain
    // may not follow the link into another record.
    EXPECT_EQ(db.Lookup("c"), OffsetOf(3)) << damage.what;
  }
}

TEST_F(AccountDatabaseTest, BlocksOfAnInterruptedWriteAreNeverAdopted) {
  // A write stopped before the first block's header: its continuation block
  // is there, its first block is not. The next open frees the piece, and a
  // later record that reuses the blocks reads back as itself.
  OpenDb();
  Insert(Account("a"));
  storage_.SetFaultRule([](const MemoryStorage::CallInfo& c) {
    // Fails the write of the first block's header. Without that header the continuation in block 2
    // belongs to no record, and the next open has to free it.
    return c.call == MemoryStorage::Call::kWrite && c.offset == OffsetOf(1);
  });
  EXPECT_EQ(db_.Insert(AccountOfSize("b", 9000)), 0);
  storage_.SetFaultRule(nullptr);
  Reopen();
  EXPECT_EQ(HeaderOf(File(), 2).in_use, 0u);
  Insert(Account("c"));
  Insert(Account("d"));
  EXPECT_EQ(Walk(), (Strings{"a", "c", "d"}));
}

TEST_F(AccountDatabaseTest, CompressKeepsEveryRecordAndThePreviousFile) {
  OpenDb();
  for (const char* name : {"a", "b", "c", "d"}) Insert(Account(name, name));
  ASSERT_EQ(db_.Delete("b"), 1);
  ASSERT_EQ(db_.Modify(AccountOfSize("c", 9000)), 1);
  const std::vector<uint8_t> before = File();
  ASSERT_EQ(db_.Compress(), 1) << db_.Status();
  EXPECT_TRUE(db_.IsOpen());
  EXPECT_EQ(storage_.Bytes(kPrevious), before);
  EXPECT_FALSE(storage_.Has(kTemporary));
  // Records a and d take one block each and c takes two, so four blocks remain. Compaction keeps
  // file order: c comes last because its modify moved it behind d.
  EXPECT_EQ(File().size(), OffsetOf(4));
  EXPECT_EQ(Walk(), (Strings{"a=a", "d=d", "c=" + std::string(9000 - 33, 'c')}));
  Insert(Account("e"));
  Reopen();
  EXPECT_EQ(Walk().size(), 4u);
}

TEST_F(AccountDatabaseTest, ACompactionThatFailsKeepsTheCurrentFileOpen) {
  struct Case {
    const char* what;
    MemoryStorage::FaultRule rule;
  };
  const Case cases[] = {
      {"a record cannot be copied",
       [](const MemoryStorage::CallInfo& c) {
         // In the new file b goes to block 0 and c to block 1, so the fault strikes after one
         // record has already been copied.
         return c.call == MemoryStorage::Call::kWrite && c.path == kTemporary &&
                c.offset > OffsetOf(1);
       }},
      {"the new file cannot be flushed",
       [](const MemoryStorage::CallInfo& c) {
         return c.call == MemoryStorage::Call::kFlush && c.path == kTemporary;
       }},
      {"the current file cannot be read",
       [failed = false](const MemoryStorage::CallInfo& c) mutable {
         // Fails just the first read of b's payload. The flag lives in the lambda, which is why it
         // is mutable, and later reads succeed, so the current file stays usable.
         if (failed || c.call != MemoryStorage::Call::kRead || c.offset != OffsetOf(1) + 16) {
           return false;
         }
         return failed = true;
       }},
      {"the new file cannot be made",
       [](const MemoryStorage::CallInfo& c) { return c.call == MemoryStorage::Call::kCreate; }},
      {"the new file cannot be renamed",
       [](const MemoryStorage::CallInfo& c) {
         // By this step the new file is complete and the previous name is being dealt with, so
         // this case shows that the current file is still in place, or put back, when the last
         // move fails.
         return c.call == MemoryStorage::Call::kRename && c.path == kTemporary;
       }},
  };
  for (const Case& c : cases) {
    MemoryStorage storage;
    AccountDatabase db(storage);
    ASSERT_EQ(db.Open("vrnacc", kDir), 1);
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(db.Insert(Account(name)), 1);
    ASSERT_EQ(db.Delete("a"), 1);
    const std::vector<uint8_t> before = storage.Bytes(kCurrent);
    storage.SetFaultRule(c.rule);
    EXPECT_EQ(db.Compress(), 0) << c.what;
    storage.SetFaultRule(nullptr);
    EXPECT_EQ(db.Status(), AccountDatabase::kStatusCompactionFailed) << c.what;
    EXPECT_TRUE(db.IsOpen()) << c.what;
    EXPECT_EQ(storage.Bytes(kCurrent), before) << c.what;
    EXPECT_FALSE(storage.Has(kTemporary)) << c.what;
    EXPECT_EQ(db.Insert(Account("d")), 1) << c.what;
    // The compacted file would have held c in block 1. Finding it in block 2 shows that the index
    // still describes the old file.
    EXPECT_EQ(db.Lookup("c"), OffsetOf(2)) << c.what;
  }
}

TEST_F(AccountDatabaseTest, WithoutLinksTheCurrentFileIsMovedAndAnOpenRecovers) {
  // Without links the current file cannot keep its name while it also gets the previous one, so it
  // has to be moved away first. For a moment no current file exists.
  storage_.SetLinksSupported(false);
  OpenDb();
  Insert(Account("a"));
  Insert(Account("b"));
  ASSERT_EQ(db_.Delete("a"), 1);
  ASSERT_EQ(db_.Compress(), 1);
  EXPECT_EQ(Walk(), (Strings{"b"}));
  EXPECT_TRUE(storage_.Has(kPrevious));

  // Stopped between the two moves: no current file.
  db_.Close();
  storage_.SetBytes(kTemporary, File());
  // The compaction above also left a previous file, so both copies are there. Either one gives b,
  // so this checks that the account survives, not which copy is chosen.
  ASSERT_TRUE(storage_.Remove(kCurrent));
  OpenDb();
  EXPECT_EQ(Walk(), (Strings{"b"}));
}

TEST_F(AccountDatabaseTest, AMissingCurrentFileIsRecoveredFromItsCopies) {
  struct Case {
    const char* what;
    bool previous;
    bool temporary;
  };
  for (const Case& c : {Case{"previous file", true, false}, Case{"compacted file", false, true},
                        Case{"both", true, true}}) {
    MemoryStorage storage;
    {
      AccountDatabase db(storage);
      ASSERT_EQ(db.Open("vrnacc", kDir), 1);
      ASSERT_EQ(db.Insert(Account("kept")), 1);
    }
    const std::vector<uint8_t> bytes = storage.Bytes(kCurrent);
    // With the current file gone, an open that simply made a new one would succeed too; the lookup
    // of the kept account is what tells recovery from a fresh start.
    ASSERT_TRUE(storage.Remove(kCurrent));
    if (c.previous) storage.SetBytes(kPrevious, bytes);
    if (c.temporary) storage.SetBytes(kTemporary, bytes);
    AccountDatabase db(storage);
    ASSERT_EQ(db.Open("vrnacc", kDir), 1) << c.what;
    EXPECT_NE(db.Lookup("kept"), 0u) << c.what;
  }
  // Other files of the format do not take the server's copies.
  storage_.SetBytes(kPrevious, File());
  ASSERT_EQ(db_.Open("ntacc", kDir), 1);
  EXPECT_EQ(storage_.Bytes(std::string(kDir) + "ntacc.dbx").size(), 1024u);
}

TEST_F(AccountDatabaseTest, ReadOnlyOpenChangesNothing) {
  AccountDatabase reader(storage_);
  EXPECT_EQ(reader.OpenReadOnly("import", kDir), 0);
  EXPECT_EQ(reader.Status(), AccountDatabase::kStatusCannotOpenFile);
  EXPECT_TRUE(storage_.Paths().empty());

  OpenDb();
  Insert(Account("a"));
  Insert(Account("b"));
  db_.Close();
  std::vector<uint8_t> bytes = File();
  // Cuts the last 10 bytes of block 1, which leaves a intact but makes b's block incomplete. That
  // is why the walk below ends after one record.
  bytes.resize(bytes.size() - 10);  // damaged: would be compacted by Open
  PutU32(bytes, 0, 5000);           // and so would its header
  storage_.SetBytes(kCurrent, bytes);

  ASSERT_EQ(reader.OpenReadOnly("vrnacc", kDir), 1);
  EXPECT_TRUE(reader.IsReadOnly());
  TaggedRecord record;
  ASSERT_EQ(reader.ReadFirst(record), 1);
  EXPECT_EQ(Text(record, "UserName"), "a");
  EXPECT_EQ(reader.ReadNext(record), 0);
  EXPECT_EQ(reader.Insert(Account("c")), 0);
  EXPECT_EQ(reader.Status(), AccountDatabase::kStatusReadOnly);
  EXPECT_EQ(reader.Modify(Account("a")), 0);
  EXPECT_EQ(reader.Delete("a"), 0);
  EXPECT_EQ(reader.Compress(), 0);
  EXPECT_EQ(reader.Status(), AccountDatabase::kStatusReadOnly);
  reader.Close();
  EXPECT_EQ(storage_.Bytes(kCurrent), bytes);
  // The list of paths shows that no previous or temporary file was made either, as a repair would
  // have done.
  EXPECT_EQ(storage_.Paths(), (Strings{kCurrent}));
}

TEST_F(AccountDatabaseTest, AFileHeldByAnotherWriterIsRefused) {
  OpenDb();
  AccountDatabase second(storage_);
  EXPECT_EQ(second.Open("vrnacc", kDir), 0);
  EXPECT_EQ(second.Status(), AccountDatabase::kStatusCannotOpenFile);
  // The first database still has the file open for writing: a second writer is refused, a reader
  // is not.
  EXPECT_EQ(second.OpenReadOnly("vrnacc", kDir), 1);
}

TEST_F(AccountDatabaseTest, AReadErrorIsNotTheEndOfTheRecords) {
  OpenDb();
  Insert(Account("a"));
  Insert(Account("b"));
  storage_.SetFaultRule([](const MemoryStorage::CallInfo& c) {
    // This is where b's payload starts, so a can be read and the fault appears at the second
    // record.
    return c.call == MemoryStorage::Call::kRead && c.offset == OffsetOf(1) + 16;
  });
  TaggedRecord record;
  ASSERT_EQ(db_.ReadFirst(record), 1);
  EXPECT_EQ(db_.ReadNext(record), 0);
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusReadFailed);
  db_.Close();
  EXPECT_EQ(db_.Open("vrnacc", kDir), 0);
  // Opening reads the records to index them and meets the same fault. It refuses the file, unlike
  // with a damaged chain, which it skips and frees: b may be intact, and freeing its block after a
  // failed read would lose it.
  EXPECT_EQ(db_.Status(), AccountDatabase::kStatusIndexingFailed);
}

TEST_F(AccountDatabaseTest, TheDirectoryGetsASeparatorWhenItHasNone) {
  // kDir ends in a backslash and this path does not. Joined as it stands, the name would run into
  // the directory's, and the file would not be found at kCurrent.
  ASSERT_EQ(db_.Open("vrnacc", "C:\\accounts"), 1);
  EXPECT_TRUE(storage_.Has(kCurrent));
}

}  // namespace
