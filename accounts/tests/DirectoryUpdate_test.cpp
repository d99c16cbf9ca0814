/*
 * Covers how a change to an account is classed, written to a stream and passed between threads. A
 * slot or a mask of slots gives an update level, an event pairs that level with an operation and a
 * record, and the stream form reduces the record to its public fields. Events reach a queue
 * through a listener list, status broadcasts are queued directly, and both queues hand out what
 * they still hold before they report their end.
 */
#include "accounts/DirectoryUpdate.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "accounts/AccountEntry.h"
#include "accounts/EntryArray.h"
#include "accounts/StatusBroadcast.h"
#include "foundation/TaggedRecord.h"

namespace {

TEST(DirectoryUpdate, FieldClasses) {
  // Goes past the last slot, 26, to show that numbers outside the entry belong to no class.
  for (uint32_t slot = 0; slot < 30; ++slot) {
    const bool is_public = slot >= 4 && slot <= 21;
    const bool persistent = slot == 1 || (slot >= 4 && slot <= 25);
    EXPECT_EQ(DirectoryUpdate::IsPublicField(slot), is_public) << slot;
    EXPECT_EQ(DirectoryUpdate::IsPersistentField(slot), persistent) << slot;
    // Public is tested first because the public slots are persistent too: slot 4 is both and gives
    // 1, slot 22 is only persistent and gives 2, slot 2 is neither and gives 0.
    EXPECT_EQ(DirectoryUpdate::UpdateLevelOf(slot), is_public ? 1 : persistent ? 2 : 0) << slot;
  }
  EXPECT_EQ(DirectoryUpdate::UpdateLevelOf(AccountEntry::kFirstName), DirectoryUpdate::kPublic);
  EXPECT_EQ(DirectoryUpdate::UpdateLevelOf(AccountEntry::kPassword), DirectoryUpdate::kPrivate);
  EXPECT_EQ(DirectoryUpdate::UpdateLevelOf(AccountEntry::kSessionKey), DirectoryUpdate::kRuntime);
}

TEST(DirectoryUpdate, LevelOfAMultipleFieldChange) {
  UpdateMask mask;
  mask.Set(AccountEntry::kPassword, 1);
  mask.Set(AccountEntry::kPrivacyMode, 1);
  EXPECT_EQ(DirectoryUpdate::UpdateLevelOf(mask), DirectoryUpdate::kPrivate);
  mask.Set(AccountEntry::kFirstName, 1);
  // Public wins over private although its number is smaller, so the level of a mask is not the
  // maximum of its fields: adding the first name moves it from 2 to 1.
  EXPECT_EQ(DirectoryUpdate::UpdateLevelOf(mask), DirectoryUpdate::kPublic);
}

TEST(DirectoryUpdate, StreamRecordCarriesOnlyThePublicPart) {
  AccountEntry entry;
  entry.SetUserName("bob");
  entry.SetPassword("secret");
  entry.SetSessionKey(99);
  entry.SetFirstName("Bob");
  entry.SetPrivacyMode(3);
  TaggedRecord full;
  entry.ToTaggedRecord(full);
  // Puts a contact into the list, which the entry itself wrote as empty, so there is private
  // content that could leak into the stream.
  full.SetString("AllowList", "a!b");
  DirectoryUpdate event;
  ASSERT_EQ(event.Set(full, DirectoryUpdate::kModify, DirectoryUpdate::kPublic), 1);

  TaggedRecord stream;
  ASSERT_EQ(event.ToTaggedRecord(stream), 1);
  std::vector<std::string> keys;
  for (const TaggedItem* item : stream.Items()) keys.emplace_back(item->Name());
  EXPECT_EQ(keys, (std::vector<std::string>{"Operation", "UpdateLevel", "EntryInfo"}));
  EXPECT_EQ(stream.GetInt("Operation"), 3);
  EXPECT_EQ(stream.GetInt("UpdateLevel"), 1);
  TaggedRecord info;
  ASSERT_EQ(stream.GetRecord("EntryInfo", info), 1);
  TaggedRecord expected;
  entry.PublicToTaggedRecord(expected);
  // Comparing the serialised bytes covers keys, values and order together: the nested record must
  // equal the entry's own public form.
  EXPECT_EQ(info.ToBuffer(), expected.ToBuffer());
  for (const char* key :
       {"Password", "SessionKey", "PrivacyMode", "AllowList", "BlockList", "PendingList"}) {
    EXPECT_FALSE(info.Contains(key)) << key;
  }

  DirectoryUpdate read;
  // The nines are marks. A record with only a level must leave the operation at 9, while the level
  // changes to 2.
  read.Set(TaggedRecord(), 9, 9);
  TaggedRecord only_level;
  only_level.SetInt("UpdateLevel", 2);
  ASSERT_EQ(read.FromTaggedRecord(only_level), 1);
  EXPECT_EQ(read.Operation(), 9);
  EXPECT_EQ(read.UpdateLevel(), 2);
  ASSERT_EQ(read.FromTaggedRecord(stream), 1);
  EXPECT_EQ(read.Operation(), 3);
  EXPECT_EQ(read.Entry().GetString("FirstName"), "Bob");
}

// Makes a small event for the queue tests; the operation number doubles as a tag that identifies
// the event when it comes out.
DirectoryUpdate EventOf(const char* name, int32_t operation) {
  TaggedRecord record;
  record.SetString("UserName", name);
  DirectoryUpdate event;
  event.Set(record, operation, 0);
  return event;
}

TEST(UpdateQueue, DeliversInOrderThenEndsAfterTheClose) {
  UpdateQueue queue;
  ListenerList list;
  DirectoryUpdate a = EventOf("a", 1), b = EventOf("b", 2);
  ASSERT_EQ(queue.OnUpdate(&list, &a), 1);
  ASSERT_EQ(queue.OnUpdate(&list, &b), 1);
  ASSERT_EQ(queue.OnUpdate(&list, nullptr), 1);  // a null event closes
  DirectoryUpdate out;
  ASSERT_EQ(queue.Dequeue(out), 1);
  EXPECT_EQ(out.Entry().GetString("UserName"), "a");
  ASSERT_EQ(queue.Dequeue(out), 1);
  EXPECT_EQ(out.Operation(), 2);
  // The two events queued before the close were still delivered. The end is lasting, so asking
  // again gives 0 again.
  EXPECT_EQ(queue.Dequeue(out), 0);
  EXPECT_EQ(queue.Dequeue(out), 0);
}

TEST(DirectoryUpdateQueuesConcurrency, ConsumersWaitAndDrainBeforeTheyEnd) {
  constexpr int kEvents = 2000;
  UpdateQueue updates;
  BroadcastQueue broadcasts;
  ListenerList list;
  ASSERT_EQ(list.Add(&updates), 1);
  std::vector<int32_t> seen_updates;
  std::vector<int32_t> seen_broadcasts;
  // Each consumer is the only thread that touches its vector until it has been joined, so the
  // vectors need no lock.
  std::thread update_consumer([&] {
    DirectoryUpdate event;
    while (updates.Dequeue(event)) seen_updates.push_back(event.Operation());
  });
  std::thread broadcast_consumer([&] {
    StatusBroadcast job;
    while (broadcasts.Dequeue(job)) seen_broadcasts.push_back(job.kind);
  });
  for (int i = 0; i < kEvents; ++i) {
    DirectoryUpdate event = EventOf("u", i);
    // The event is a local that is gone after this round, so the queue cannot rely on its address.
    list.NotifyAll(&event);
    StatusBroadcast job;
    job.kind = i;
    job.watchers.Allocate(1);
    ASSERT_EQ(broadcasts.Enqueue(job), 1);
  }
  // Both closes are needed before the joins: the null event ends the update queue and Close the
  // other. A consumer whose queue stayed open would go on waiting and its join would not return.
  list.NotifyAll(nullptr);
  broadcasts.Close();
  update_consumer.join();
  broadcast_consumer.join();
  // The sizes are asserted first because the loop below indexes both vectors up to kEvents.
  ASSERT_EQ(seen_updates.size(), static_cast<size_t>(kEvents));
  ASSERT_EQ(seen_broadcasts.size(), static_cast<size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) {
    EXPECT_EQ(seen_updates[i], i);
    EXPECT_EQ(seen_broadcasts[i], i);
  }
}

TEST(BroadcastQueue, AJobIsACopy) {
  BroadcastQueue queue;
  StatusBroadcast job;
  job.entry.SetUserName("ann");
  job.watchers.Allocate(2);
  job.watchers.At(1).second.SetUser("w");
  job.kind = StatusBroadcast::kStatusUpdate;
  ASSERT_EQ(queue.Enqueue(job), 1);
  // Changing the producer's job after it was queued must not reach the consumer, which still gets
  // "ann" and the second watcher's name.
  job.entry.SetUserName("changed");
  queue.Close();
  StatusBroadcast out;
  ASSERT_EQ(queue.Dequeue(out), 1);
  EXPECT_EQ(out.entry.GetUserName(), "ann");
  EXPECT_EQ(out.watchers.At(1).second.GetUser(), "w");
  EXPECT_EQ(out.kind, StatusBroadcast::kStatusUpdate);
  EXPECT_EQ(queue.Dequeue(out), 0);
}

TEST(EntryArray, DefaultsAndBounds) {
  EntryArray entries;
  // A refused size of 0 leaves the array unallocated, so the next call can still succeed. After
  // that the size is fixed and a second allocation is refused.
  EXPECT_EQ(entries.Allocate(0), 0);
  ASSERT_EQ(entries.Allocate(3), 1);
  EXPECT_EQ(entries.Allocate(2), 0);
  EXPECT_EQ(entries.At(2).GetPrivacyMode(), 2u);
  entries.At(1).SetUserName("x");
  EXPECT_EQ(entries.At(1).GetUserName(), "x");
  // Index 3 is one past the end of three entries and reads as an entry with default values.
  EXPECT_TRUE(entries.At(3).GetUserName().IsEmpty());
  EXPECT_EQ(entries.At(3).GetLastLoginTimeStamp(), "Never logged in");
}

}  // namespace
