// NetOutboundService: runs the server's outbound batches (NetJobArray,
// server/outbound/NetJob.h) on sender threads of their own and frees each batch
// when its last job has ended.
//
// MESSAGE_SUBMIT registers the array in the running-array table (1 column,
// 1999 buckets, the array's address), listens to it and starts at most
// kSenderThreads senders (JobSender). When the array's last sender is done,
// the array tells this service, whose update worker (message 102) removes
// it from the table, lets go of it and, for a status broadcast that was not
// cancelled (an array with a text), completes the broadcast of that user.
// A stop cancels every running array and frees it.
//
// Each job runs by its type: 1000 to 1004 push to the target session, 1005
// forwards a status change to a peer server (server/outbound/PushJobs.h); any other
// type does nothing. A failed forward removes the remote watcher it was
// meant for from the watched user's watcher list.
//
// Thread contract: the MService operations as in foundation/MService.h;
// MESSAGE_SUBMIT from any thread; SetForwardTiming only before the start.
// Not copyable.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/IndexedTable.h"
#include "foundation/Listener.h"
#include "foundation/MService.h"
#include "server/outbound/PushJobs.h"

class NetJob;
class NetJobArray;
class OutboundHost;

class NetOutboundService : public MService, public Listener {
 public:
  static constexpr int32_t kMessageUpdate = 102;
  static constexpr uint32_t kSenderThreads = 3;
  static constexpr uint32_t kTableBuckets = 1999;
  // How long a stop waits for the senders of each array.
  static constexpr int64_t kCancelWaitMs = 500;
  // How long a stop waits for the senders to leave, and its step.
  static constexpr int64_t kSenderExitWaitMs = 5000;
  static constexpr int64_t kSenderExitStepMs = 5;

  // A service that reaches the server through `host`, which outlives it.
  explicit NetOutboundService(OutboundHost& host);
  ~NetOutboundService() override;
  NetOutboundService(const NetOutboundService&) = delete;
  NetOutboundService& operator=(const NetOutboundService&) = delete;

  // Takes the array over and starts its senders: the array when it runs;
  // null while the service stops or when it could not be started, and the
  // array has then been freed with nothing of it left behind.
  NetJobArray* MESSAGE_SUBMIT(NetJobArray* array);

  // The number of arrays running now.
  uint32_t RunningArrays() const;

  // The sender thread procedure; the argument is the sender's first job.
  static int32_t JobSender(void* first_job);

  OutboundHost& Host() { return host_; }
  const ForwardTiming& GetForwardTiming() const { return timing_; }
  void SetForwardTiming(const ForwardTiming& timing) { timing_ = timing; }

  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words) override;
  int32_t OnStart() override;
  int32_t OnStop() override;
  int OnUpdate(ListenerList* list, void* array) override;

 private:
  // Runs one job by its type; a failed forward removes its watcher.
  void RunJob(NetJob& job);
  int32_t Update(NetJobArray* array);
  static ByteBuffer ArrayKey(const NetJobArray* array);

  OutboundHost& host_;
  ForwardTiming timing_;
  std::atomic<IndexedTable*> table_{nullptr};
  // Sender threads inside JobSender.
  std::atomic<int32_t> senders_{0};
};
