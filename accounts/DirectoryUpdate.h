// DirectoryUpdate: one change of an account, as the server's directory
// announces it to its listeners (the database writer, each console watching
// the live user list); UpdateQueue: the listener that queues copies of the
// events for one consumer thread.
//
// An event holds the account's full form (AccountEntry::ToTaggedRecord) as it
// stands after the change (before a delete: as it stood), the operation and
// the update level (the field class of the change, see UpdateLevelOf).
//
// Stream record, the body of each item of the live user list, in this order:
//
//   key            kind     content
//   "Operation"    integer  the event's operation
//   "UpdateLevel"  integer  the event's update level
//   "EntryInfo"    bytes    the serialised public part of the account
//                           (AccountEntry::PublicToTaggedRecord)
//
// The stream never carries the password, the session key, the privacy mode
// or the lists.
//
// Thread contract: an event is a value, one thread at a time; the queue as
// ConsumerQueue says.
#pragma once

#include <cstdint>

#include "accounts/ConsumerQueue.h"
#include "foundation/Listener.h"
#include "foundation/TaggedRecord.h"

class UpdateMask;

class DirectoryUpdate {
 public:
  static constexpr int32_t kInsert = 1;
  static constexpr int32_t kDelete = 2;
  static constexpr int32_t kModify = 3;
  // Update levels: the field classes of AccountEntry.
  static constexpr int32_t kRuntime = 0;
  static constexpr int32_t kPublic = 1;
  static constexpr int32_t kPrivate = 2;

  // Empty record, operation 0, update level 0.
  DirectoryUpdate() = default;

  // Copy in and out. Return 1.
  int Set(const TaggedRecord& entry, int32_t operation, int32_t update_level);
  int Get(TaggedRecord& entry, int32_t& operation, int32_t& update_level) const;

  // Writes the stream record. Returns 1.
  int ToTaggedRecord(TaggedRecord& record) const;
  // Reads a stream record: the entry becomes the "EntryInfo" record; a key
  // that is absent leaves its field unchanged. Returns 1.
  int FromTaggedRecord(const TaggedRecord& record);

  // The field classes: public are slots 4 to 21; persistent (written to the
  // account database) slots 1 and 4 to 25. The level of a slot is 1 when it
  // is public, else 2 when it is persistent, else 0.
  static bool IsPublicField(uint32_t slot);
  static bool IsPersistentField(uint32_t slot);
  static int32_t UpdateLevelOf(uint32_t slot);
  // The level of a multiple-field change: 1 when a flagged field is public,
  // else 2.
  static int32_t UpdateLevelOf(const UpdateMask& mask);

  const TaggedRecord& Entry() const { return entry_; }
  int32_t Operation() const { return operation_; }
  int32_t UpdateLevel() const { return update_level_; }

 private:
  TaggedRecord entry_;
  int32_t operation_ = 0;
  int32_t update_level_ = 0;
};

class UpdateQueue : public Listener {
 public:
  UpdateQueue() : events_(ConsumerQueue<DirectoryUpdate>::Wake::kEveryItem) {}
  UpdateQueue(const UpdateQueue&) = delete;
  UpdateQueue& operator=(const UpdateQueue&) = delete;
  // Frees what is still queued.
  ~UpdateQueue() = default;

  // The listener callback; `argument` is the DirectoryUpdate. A null event
  // closes the queue: 1. Otherwise a copy is queued and the consumer woken:
  // 1, or 0 when the copy cannot be made.
  int OnUpdate(ListenerList* list, void* argument) override;
  // Closes the queue: its consumer drains what is queued and then ends.
  // Returns 1.
  int Close() { return events_.Close(); }
  // The oldest event: 1; waits while none is queued; 0 once the queue is
  // closed and empty.
  int Dequeue(DirectoryUpdate& event) { return events_.Pop(event); }
  uint32_t Count() { return events_.Count(); }

 private:
  ConsumerQueue<DirectoryUpdate> events_;
};
