// StatusBroadcast: a status-broadcast job for the server's broadcast thread;
// BroadcastQueue: the blocking queue that carries such jobs to that one
// thread.
//
// A job holds a copy of the account whose status changed (its references
// point at the server's live objects), a snapshot of its watcher list and the
// kind of the job.
//
// Thread contract: a job is a value, one thread at a time; the queue as
// ConsumerQueue says (it wakes its consumer only when it was empty).
#pragma once

#include <cstdint>

#include "accounts/AccountEntry.h"
#include "accounts/AddressPair.h"
#include "accounts/ConsumerQueue.h"

class StatusBroadcast {
 public:
  static constexpr int32_t kAccountDeleted = 1;
  static constexpr int32_t kStatusUpdate = 2;

  // A default entry, no watchers, kind 0.
  StatusBroadcast() = default;

  AccountEntry entry;
  AddressPairArray watchers;
  int32_t kind = 0;
};

class BroadcastQueue {
 public:
  BroadcastQueue() : jobs_(ConsumerQueue<StatusBroadcast>::Wake::kWhenEmpty) {}
  BroadcastQueue(const BroadcastQueue&) = delete;
  BroadcastQueue& operator=(const BroadcastQueue&) = delete;

  // Queues a copy of the job: 1, or 0 when the copy cannot be made.
  int Enqueue(const StatusBroadcast& job) { return jobs_.Push(job); }
  // Closes the queue: its consumer drains what is queued and then ends.
  // Returns 1.
  int Close() { return jobs_.Close(); }
  // The oldest job: 1; waits while none is queued; 0 once the queue is
  // closed and empty.
  int Dequeue(StatusBroadcast& job) { return jobs_.Pop(job); }
  uint32_t Count() { return jobs_.Count(); }

 private:
  ConsumerQueue<StatusBroadcast> jobs_;
};
