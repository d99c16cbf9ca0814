// NetJob and NetJobArray: the batches of outbound work that the server sends
// on its own initiative (pushes to session connections, status forwards to
// peer servers), run by NetOutboundService on sender threads of its own.
//
// A NetJobArray holds a fixed number of jobs. StartSenders starts at most n
// sender threads (never more than there are jobs), each on its own first
// job; a sender that finishes a job asks NextJob for the next one no thread
// has taken, so every job runs exactly once, in index order of taking. When
// the last sender has no further job, the array's listeners are told once,
// with the array as argument, while that sender still holds the array's
// lock.
//
// Lifetime: the caller builds the array on the heap and hands it to
// NetOutboundService::MESSAGE_SUBMIT, which owns it from then on, also when
// the submit fails. The array is freed when its owner has let go of it and
// every sender thread has left it (each sender holds it while it runs), so
// a sender that is still returning from its last NextJob never touches a
// freed array.
//
// Thread contract: the jobs' fields are set by the builder before the
// submit and then belong to the sender that runs the job; the counters and
// the job states change only under the array's lock. Cancel may be called
// from any thread. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/Listener.h"
#include "foundation/Semaphore.h"
#include "foundation/Socket.h"
#include "foundation/String.h"
#include "foundation/TaggedRecord.h"
#include "foundation/ThreadLib.h"

class NetJobArray;
class NetOutboundService;

// The job types: the five pushes and the status forward to a peer server.
enum NetJobType : int32_t {
  kJobSystemMessageBroadcast = 1000,
  kJobStatusUpdateNotify = 1001,
  kJobOverrideNotify = 1002,
  kJobProxyCallForward = 1003,
  kJobPrivacyRequestForward = 1004,
  kJobStatusUpdateNotifyForward = 1005,
};

class NetJob {
 public:
  // Job states.
  static constexpr int32_t kWaiting = 0;
  static constexpr int32_t kRunning = 1;
  static constexpr int32_t kDone = 2;

  // Index -1, waiting, type 0 (does nothing), no target, no peer, an
  // unsignalled wake semaphore, empty content.
  NetJob();
  NetJob(const NetJob&) = delete;
  NetJob& operator=(const NetJob&) = delete;

  int32_t GetIndex() const { return index_; }
  void SetIndex(int32_t index) { index_ = index; }
  int32_t GetState() const { return state_.load(); }
  void SetState(int32_t state) { state_.store(state); }
  int32_t GetType() const { return type_; }
  void SetType(int32_t type) { type_ = type; }
  // The session key of the receiving session (pushes).
  uint32_t GetTarget() const { return target_; }
  void SetTarget(uint32_t key) { target_ = key; }
  // The peer server, a name or a dotted address, and its port (forwards).
  const String& GetPeerServer() const { return peer_server_; }
  void SetPeerServer(const String& server) { peer_server_ = server; }
  int32_t GetPeerPort() const { return peer_port_; }
  void SetPeerPort(int32_t port) { peer_port_ = port; }
  NetJobArray* GetOwner() const { return owner_; }
  void SetOwner(NetJobArray* owner) { owner_ = owner; }
  // The ThreadLib id of the sender that runs the job.
  uint32_t GetThread() const { return thread_.load(); }
  void SetThread(uint32_t thread) { thread_.store(thread); }

  // The push's "ProtocolData", or the forward's request body.
  TaggedRecord& Content() { return content_; }
  const TaggedRecord& Content() const { return content_; }
  // The forward's connection to the peer.
  Socket& GetSocket() { return socket_; }
  // Released by NetJobArray::Cancel to end the job's waits.
  Semaphore& Wake() { return wake_; }

  // Waits up to `ms` on the wake semaphore: true when the job is being
  // cancelled. The semaphore is released again, so that every later wait of
  // the job ends at once too.
  bool WaitForCancel(int64_t ms);

 private:
  int32_t index_ = -1;
  std::atomic<int32_t> state_{kWaiting};
  int32_t type_ = 0;
  uint32_t target_ = 0;
  String peer_server_;
  int32_t peer_port_ = 0;
  NetJobArray* owner_ = nullptr;
  std::atomic<uint32_t> thread_{0};
  Socket socket_;
  Semaphore wake_{0, 1};
  TaggedRecord content_;
};

class NetJobArray {
 public:
  // The name of every sender thread, numbered across the process from 0.
  static constexpr char kSenderThreadName[] = "NetJob Sender Thread::%d";
  // A sender runs one push or peer forward at a time: a small stack is
  // plenty, and small stacks are made much faster than the default one
  // (every array makes its own senders).
  static constexpr uint32_t kSenderStackKb = 256;

  // `count` jobs, job i with index i; `text` (null: empty) is the array's
  // completion text. With no jobs the array's lock stays taken: such an
  // array is never submitted.
  NetJobArray(uint32_t count, const char* text);
  // The array of one push: a job of `type` for the session of
  // `session_key` with `content`; null when it could not be made.
  static std::unique_ptr<NetJobArray> MakePush(int32_t type, uint32_t session_key,
                                               const TaggedRecord& content);
  NetJobArray(const NetJobArray&) = delete;
  NetJobArray& operator=(const NetJobArray&) = delete;
  virtual ~NetJobArray();

  // The job at `index`; the empty job (index -1, type 0) when out of range.
  NetJob& At(uint32_t index);
  uint32_t Count() const { return count_; }

  // Under the lock: starts min(n, jobs) threads of `procedure`, each with
  // its first job as argument, named kSenderThreadName, created suspended
  // and then resumed in order. 1 when the array runs; 0 when a thread could
  // not be made (the threads made are ended, nothing runs) or none could be
  // resumed. A sender that could not be resumed leaves its job to the
  // others.
  int StartSenders(uint32_t n, ThreadLib::Entry procedure);

  // Under the lock: marks job `finished` done and gives the calling thread
  // the next job nobody has taken, or null when the array is cancelled or
  // every job is taken. The last sender to get null releases the done
  // semaphore when the array is cancelled, then tells the listeners.
  virtual NetJob* NextJob(int32_t finished);

  // Cancels: every job's wake is released and its socket closed; then,
  // unless no sender runs any more, waits up to `timeout_ms` for the
  // senders to leave, and when they do not, suspends and terminates those
  // still inside a job and tells the listeners. It never waits for the
  // array's lock, which the last sender holds while it tells the listeners.
  // Returns 1.
  virtual int Cancel(int64_t timeout_ms);

  ListenerList& Listeners() { return listeners_; }
  const String& GetText() const { return text_; }
  int32_t IsCancelled() const { return cancelled_.load(); }
  // Sender threads still working.
  uint32_t Running() const;

  // The service that runs the array (set by the submit).
  NetOutboundService* GetOutbound() const { return outbound_; }
  void SetOutbound(NetOutboundService* outbound) { outbound_ = outbound; }

  // Lets go of one hold of the array: the owner's (after a submit) or a
  // sender's. The array is freed by the last one.
  static void Drop(NetJobArray* array);

  // Sender threads made in this process so far.
  static uint32_t SendersMade() { return senders_made_.load(); }

 protected:
  // Ends (never resumed) threads of jobs [from, to) and forgets them.
  void EndUnstartedSenders(uint32_t from, uint32_t to);

  ListenerList listeners_;
  uint32_t count_ = 0;
  uint32_t next_ = 0;
  std::atomic<uint32_t> running_{0};
  NetJob* jobs_ = nullptr;
  NetJob empty_;
  Semaphore done_{0, 1};
  Semaphore lock_;
  String text_;
  std::atomic<int32_t> cancelled_{0};
  NetOutboundService* outbound_ = nullptr;
  // The owner's hold and one per running sender.
  std::atomic<int32_t> holds_{1};

  static std::atomic<uint32_t> senders_made_;
};
