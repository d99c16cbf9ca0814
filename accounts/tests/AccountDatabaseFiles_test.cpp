// The account database over the real file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "accounts/AccountDatabase.h"
#include "platform/testing/TempRoot.h"
#include "support/DatabaseFiles.h"

using namespace dbtest;
namespace fs = std::filesystem;

namespace {

// Gives each test a fresh directory of its own, and lets it read, write and check the access of
// files there without going through the database.
class AccountDatabaseFilesTest : public ::testing::Test {
 protected:
  AccountDatabaseFilesTest() : dir_(root_.path() + "/accounts/") { fs::create_directory(dir_); }

  // A file that is missing or cannot be opened reads as an empty vector, so comparisons should
  // expect known bytes.
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(dir_ + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(dir_ + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  fs::perms Permissions(const std::string& name) const {
    return fs::status(dir_ + name).permissions() & fs::perms::all;
  }

  // Declared before dir_, whose initializer takes the path from it; members are built in this
  // order.
  platform::TempRoot root_;
  const std::string dir_;
};

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

TEST_F(AccountDatabaseFilesTest, FilesThatHoldPasswordsAreTheOwnersOnly) {
  // A file of wider access replaced by a new one is narrowed too.
  Write("tmp_vrnacc.dbx", {1, 2, 3});
  // Sets the mode outright, where a mode given at creation would be narrowed by the process's
  // umask.
  fs::permissions(dir_ + "tmp_vrnacc.dbx", fs::perms::all);
  AccountDatabase db;
  ASSERT_EQ(db.Open("vrnacc", dir_), 1);
  EXPECT_EQ(Permissions("vrnacc.dbx"), kOwnerOnly);
  TaggedRecord account = Account("ann");
  account.SetString("Password", "secret");
  ASSERT_EQ(db.Insert(account), 1);
  ASSERT_EQ(db.Compress(), 1) << db.Status();
  EXPECT_EQ(Permissions("vrnacc.dbx"), kOwnerOnly);
  EXPECT_EQ(Permissions("old_vrnacc.dbx"), kOwnerOnly);
  EXPECT_FALSE(fs::exists(dir_ + "tmp_vrnacc.dbx"));
  EXPECT_NE(db.Lookup("ann"), 0u);
}

TEST_F(AccountDatabaseFilesTest, CompactionKeepsThePreviousFileUnderItsOwnName) {
  AccountDatabase db;
  ASSERT_EQ(db.Open("vrnacc", dir_), 1);
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(db.Insert(Account(name)), 1);
  ASSERT_EQ(db.Delete("b"), 1);
  const std::vector<uint8_t> before = Read("vrnacc.dbx");
  ASSERT_EQ(db.Compress(), 1) << db.Status();
  EXPECT_EQ(Read("old_vrnacc.dbx"), before);
  // Three blocks were in use and the middle one was freed, so two remain: 1024 + 2 * 8192 = 17408
  // bytes.
  EXPECT_EQ(Read("vrnacc.dbx").size(), OffsetOf(2));
  ASSERT_EQ(db.Insert(Account("d")), 1);
  // The previous file is a copy of its own, not a name of the current one.
  EXPECT_EQ(Read("old_vrnacc.dbx"), before);
  db.Close();
  ASSERT_EQ(db.Open("vrnacc", dir_), 1);
  EXPECT_EQ(db.Lookup("d"), OffsetOf(2));
}

TEST_F(AccountDatabaseFilesTest, OneWriterAtATime) {
  AccountDatabase first;
  ASSERT_EQ(first.Open("vrnacc", dir_), 1);
  AccountDatabase second;
  EXPECT_EQ(second.Open("vrnacc", dir_), 0);
  EXPECT_EQ(second.Status(), AccountDatabase::kStatusCannotOpenFile);
  AccountDatabase reader;
  EXPECT_EQ(reader.OpenReadOnly("vrnacc", dir_), 1);
  first.Close();
  // The reader is still open here, so an open reader does not keep a writer out, and an object
  // whose Open failed can be opened again.
  EXPECT_EQ(second.Open("vrnacc", dir_), 1);
}

TEST_F(AccountDatabaseFilesTest, ACutFileIsCompactedAndTheCutOneKept) {
  {
    AccountDatabase db;
    ASSERT_EQ(db.Open("vrnacc", dir_), 1);
    ASSERT_EQ(db.Insert(AccountOfSize("a", 9000)), 1);
    ASSERT_EQ(db.Insert(Account("b")), 1);
  }
  std::vector<uint8_t> cut = Read("vrnacc.dbx");
  // Record a fills block 0 and puts its last 9000 - 8176 = 824 bytes in block 1. Those bytes
  // survive the cut at 4000, but the block is no longer whole, so a is dropped along with b, which
  // lay in block 2.
  cut.resize(OffsetOf(1) + 4000);
  Write("vrnacc.dbx", cut);
  AccountDatabase db;
  ASSERT_EQ(db.Open("vrnacc", dir_), 1) << db.Status();
  EXPECT_EQ(Read("old_vrnacc.dbx"), cut);
  // Whole blocks after the header area leave this remainder, however many blocks there are.
  EXPECT_EQ(Read("vrnacc.dbx").size() % kBlock, kHeaderArea);
  EXPECT_EQ(db.Lookup("a"), 0u);
  EXPECT_EQ(db.Lookup("b"), 0u);
  ASSERT_EQ(db.Insert(Account("c")), 1);
}

TEST_F(AccountDatabaseFilesTest, ReadOnlyOpenOfAMissingFileCreatesNothing) {
  AccountDatabase db;
  EXPECT_EQ(db.OpenReadOnly("import", dir_), 0);
  EXPECT_EQ(db.Status(), AccountDatabase::kStatusCannotOpenFile);
  // An empty directory rules out a new database as well as any side file left by the attempt.
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
