// The status broadcasts and the database writer of DirectoryService.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "accounts/AccountDatabase.h"
#include "accounts/ContactAddress.h"
#include "accounts/PairList.h"
#include "accounts/tests/support/MemoryStorage.h"
#include "foundation/TaggedRecord.h"
#include "platform/testing/WaitUntil.h"
#include "server/directory/DirectoryService.h"
#include "server/testing/DirectoryTesting.h"

namespace {

// Starts the service with one account, ann, who has a single watcher. ChangeStatus() and
// WaitIdle() touch ann's broadcast state only between MESSAGE_WAITFORENTRYACCESS and
// MESSAGE_RELEASEENTRYACCESS.
class DirectoryBroadcastConcurrency : public DirectoryFixture {
 protected:
  void SetUp() override {
    DirectoryFixture::SetUp();
    Start();
    Add("ann");
    // The tests that hold broadcasts depend on this pair: as UserWithoutWatchersStaysIdle shows,
    // an account without watchers sends nothing to the host.
    Get("ann").GetWatcherList()->Insert(
        AddressPair(ContactAddress("ann", "here"), ContactAddress("bob", "here"), 0));
  }
  // What a status request does: under the gate, store the status and ask
  // for its broadcast.
  int ChangeStatus(int32_t status) {
    AccountEntry entry;
    // The -1 for a refused gate differs from the 1 and 0 of MESSAGE_NEWSTATUSUPDATE, so a test
    // cannot mistake one for the other.
    if (!directory_->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, Key("ann"), entry)) {
      return -1;
    }
    // The status must be stored before the broadcast is asked for, and both happen under one hold
    // of the gate, so no other holder of it can change the status in between.
    directory_->MESSAGE_MODIFY(AccountEntry::kUserName, Key("ann"), AccountEntry::kUserStatus,
                               SlotRecord::EncodeInt(status));
    const int result = directory_->MESSAGE_NEWSTATUSUPDATE("ann");
    directory_->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, Key("ann"));
    return result;
  }
  std::vector<int32_t> SentStatuses() {
    std::vector<int32_t> statuses;
    for (const SentBroadcast& sent : host_.Broadcasts()) statuses.push_back(sent.status);
    return statuses;
  }
  // Waits until ann's broadcast state (read under her gate) is idle again.
  bool WaitIdle() {
    // Each poll takes the gate and gives it back, so it is not held between polls. A refused gate
    // counts as not yet idle and is tried again.
    return platform::WaitUntil([&] {
      AccountEntry entry;
      if (!directory_->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, Key("ann"), entry)) {
        return false;
      }
      PairList* watchers = entry.GetWatcherList();
      const bool idle = watchers->GetInProgress() == 0 && watchers->GetPending() == 0;
      directory_->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, Key("ann"));
      return idle;
    });
  }
};

// Status 2 goes out and is held at the host. The changes to 3, 4 and 3 return 0 because a
// broadcast is running, and together they lead to one follow-up that carries the status stored
// last. So the host sees 2 and 3, and never 4.
TEST_F(DirectoryBroadcastConcurrency, ChangesDuringABroadcastAreCoalesced) {
  host_.HoldBroadcasts(true);  // a slow peer
  EXPECT_EQ(ChangeStatus(2), 1);
  // Waiting for the broadcast to reach the host fixes its status at 2 before the next change is
  // stored.
  ASSERT_TRUE(host_.WaitForBroadcasts(1));
  EXPECT_EQ(ChangeStatus(3), 0);
  EXPECT_EQ(ChangeStatus(4), 0);
  EXPECT_EQ(ChangeStatus(3), 0);
  host_.ReleaseOne();
  ASSERT_TRUE(host_.WaitForBroadcasts(2));
  host_.ReleaseOne();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(SentStatuses(), (std::vector<int32_t>{2, 3}));
}

TEST_F(DirectoryBroadcastConcurrency, OfflineIsNeverOvertakenByAnOlderStatus) {
  host_.HoldBroadcasts(true);
  EXPECT_EQ(ChangeStatus(2), 1);
  ASSERT_TRUE(host_.WaitForBroadcasts(1));
  EXPECT_EQ(ChangeStatus(0), 0);  // goes out after the running broadcast
  // The test expects nothing to happen here, so there is no condition to wait for. The pause gives
  // a broadcast that failed to queue behind the held one time to show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(host_.Broadcasts().size(), 1u);
  host_.ReleaseOne();
  ASSERT_TRUE(host_.WaitForBroadcasts(2));
  host_.ReleaseOne();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(SentStatuses(), (std::vector<int32_t>{2, 0}));
}

// Asking for a broadcast succeeds with 1 even without watchers, but nothing is marked as in
// progress, so a completion finds nothing to complete and returns 0. An unknown name also gets 0
// from MESSAGE_NEWSTATUSUPDATE, the same answer as a change made during a running broadcast.
TEST_F(DirectoryBroadcastConcurrency, UserWithoutWatchersStaysIdle) {
  Add("loner");
  AccountEntry entry;
  ASSERT_EQ(directory_->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, Key("loner"), entry),
            1);
  EXPECT_EQ(directory_->MESSAGE_NEWSTATUSUPDATE("loner"), 1);
  EXPECT_EQ(entry.GetWatcherList()->GetInProgress(), 0);
  EXPECT_EQ(directory_->MESSAGE_BROADCASTCOMPLETED("loner"), 0);
  directory_->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, Key("loner"));
  EXPECT_EQ(directory_->MESSAGE_NEWSTATUSUPDATE("nobody"), 0);
  EXPECT_TRUE(host_.Broadcasts().empty());
}

// --- The database writer --------------------------------------------------

class DirectoryWriterTest : public DirectoryFixture {
 protected:
  void SetUp() override {
    DirectoryFixture::SetUp();
    // Done before a test calls Start(), so that the writer works on the memory storage from its
    // first write.
    host_.UseStorage(&storage_);
  }
  void Modify(const char* name, uint32_t column, const char* value) {
    // A fatal gtest assertion leaves only this helper; the calling test goes on after a failed
    // change.
    ASSERT_EQ(directory_->MESSAGE_MODIFY(AccountEntry::kUserName, Key(name), column,
                                         ByteBuffer(std::string_view(value))),
              1);
  }
  // The records of the database file, by name.
  std::map<std::string, TaggedRecord> Stored() {
    // Reads the file through a database object of its own. The tests call this after Stop(), when
    // the writer has finished its queue.
    std::map<std::string, TaggedRecord> records;
    AccountDatabase database(storage_);
    // This is EXPECT because gtest's fatal assertions cannot be used in a function that returns a
    // value.
    EXPECT_EQ(database.Open(AccountDatabase::kServerBaseName, kAccountDirectory), 1);
    TaggedRecord record;
    for (int more = database.ReadFirst(record); more; more = database.ReadNext(record)) {
      // A name stored twice would appear once, with the record read last.
      records[record.GetString("UserName").Str()] = record;
    }
    database.Close();
    return records;
  }

  // Keeps the database file across Stop() and a second Start(), which lets Stored() read it after
  // the service has stopped.
  MemoryStorage storage_;
};

TEST_F(DirectoryWriterTest, ChangesReachTheDatabaseInOrder) {
  Start();
  Add("bob", "Bob");
  Add("carol");
  // The values run from 0 to 49, so a Title of 49 in the file shows that the last change was also
  // the last one written.
  for (int i = 0; i < 50; ++i) Modify("bob", AccountEntry::kTitle, std::to_string(i).c_str());
  Modify("bob", AccountEntry::kSessionKey, "\x05\0\0\0");  // level 0: not stored
  AccountEntry removed;
  ASSERT_EQ(directory_->MESSAGE_DELETE(AccountEntry::kUserName, Key("carol"), removed), 1);
  Stop();
  const auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  const TaggedRecord& bob = stored.at("bob");
  EXPECT_EQ(bob.GetString("Title"), "49");
  EXPECT_EQ(bob.GetString("FirstName"), "Bob");
  EXPECT_EQ(bob.GetInt("SessionKey", -1), 0);
  EXPECT_EQ(bob.GetString("HomeDirectory"), "C:\\accounts\\b\\o\\b\\bob\\");
  EXPECT_TRUE(host_.Compactions().empty());
}

// An insertion is answered only once the writer has stored it: a process
// killed right after the answer keeps the account.
TEST_F(DirectoryWriterTest, InsertReturnsWithTheAccountInTheFile) {
  Start();
  for (int i = 0; i < 20; ++i) {
    const std::string name = "user" + std::to_string(i);
    Add(name.c_str(), "First");
    // The service is still running and no Stop() has drained the writer, so Lookup() can find the
    // account only if it was written before Add() returned.
    AccountDatabase database(storage_);
    ASSERT_EQ(database.OpenReadOnly(AccountDatabase::kServerBaseName, kAccountDirectory), 1);
    EXPECT_NE(database.Lookup(String(name)), 0) << name;
  }
}

TEST_F(DirectoryWriterTest, ConcurrentChangesOfOneAccountKeepTheLastOne) {
  Start();
  Add("bob");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        const std::string value = std::to_string(t) + ":" + std::to_string(i);
        directory_->MESSAGE_MODIFY(AccountEntry::kUserName, Key("bob"), AccountEntry::kComments,
                                   ByteBuffer(std::string_view(value)));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // Which thread writes last differs from run to run, so the expected value is taken from the
  // service itself, after the joins and before the stop.
  const String last = Get("bob").GetComments();
  Stop();
  EXPECT_EQ(Stored().at("bob").GetString("Comments"), last);
}

TEST_F(DirectoryWriterTest, TheFiveThousandthWriteCompactsOnce) {
  Start();
  Add("bob");  // write 1
  // The loop makes the writes 2 to 4999, which with the insertion is one short of a compaction. If
  // the session key change below were counted, it would be the 5000th and the check for no
  // compactions would fail.
  for (uint32_t i = 2; i < DirectoryService::kWritesPerCompaction; ++i) {
    Modify("bob", AccountEntry::kTitle, "t");
  }
  Modify("bob", AccountEntry::kSessionKey, "\x01\0\0\0");  // neither written nor counted
  Stop();                                                  // drains the writer
  EXPECT_TRUE(host_.Compactions().empty());
  EXPECT_FALSE(storage_.Has("C:\\accounts\\old_vrnacc.dbx"));

  // The counter starts again with the writer; 5000 writes compact once.
  Start();
  // No insertion adds to the count this time, so the loop makes all 5000 writes itself.
  for (uint32_t i = 0; i < DirectoryService::kWritesPerCompaction; ++i) {
    Modify("bob", AccountEntry::kTitle, "u");
  }
  Stop();
  EXPECT_EQ(host_.Compactions(), (std::vector<bool>{true}));
  EXPECT_TRUE(storage_.Has("C:\\accounts\\old_vrnacc.dbx"));
  EXPECT_EQ(Stored().at("bob").GetString("Title"), "u");
}

TEST_F(DirectoryWriterTest, AFailedWriteIsReportedAndTriedAgainOnTheReopenedDatabase) {
  // The first write of a record (bob's insertion) fails once.
  std::atomic<int> failures{1};
  storage_.SetFaultRule([&](const MemoryStorage::CallInfo& call) {
    // The order of the tests matters: the counter is touched only by writes at offset 1024 or
    // beyond, so other calls do not use up the failure. The first such write sees 1 > 0 and fails;
    // the next sees 0 > 0 and passes.
    return call.call == MemoryStorage::Call::kWrite && call.offset >= 1024 && failures-- > 0;
  });
  Start();
  Add("bob", "Bob");
  Modify("bob", AccountEntry::kTitle, "later");
  Stop();
  // The rule refers to the local counter, so it is removed before the file is read back and before
  // the counter goes out of scope.
  storage_.SetFaultRule(nullptr);
  const std::vector<std::string> events = host_.Events();
  ASSERT_EQ(events.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(events[0].rfind("DirectoryService::DatabaseWriter::Insert failed", 0), 0u) << events[0];
  // FirstName comes from the failed insertion and Title from the change after it, so finding both
  // shows that the retry lost neither.
  const TaggedRecord bob = Stored().at("bob");
  EXPECT_EQ(bob.GetString("FirstName"), "Bob");
  EXPECT_EQ(bob.GetString("Title"), "later");
}

}  // namespace
