// MService: the base of every long-lived message service. One FrontDesk
// thread takes control commands and posted messages by ThreadLib's
// synchronous send; worker threads run the service's handler, the virtual
// Worker: either one new thread for every message, or a fixed pool of
// threads that ask the FrontDesk for work.
//
// A poster stays blocked until it is answered: by the worker (with
// ThreadLib::ReplyFor on the FrontDesk's behalf), by the FrontDesk when it
// refuses, or with 0 when the service stops under it. Workers by habit answer
// at once and then work, so most posts are asynchronous in effect. A post's
// argument words live in the poster's frame and are valid only until the
// poster is answered: a worker copies what it needs first.
//
// Control codes (the first word of a post): 0 start, 1 stop, 2 suspend. Every
// other code is a message for Worker; services use codes from 100.
//
// Threads: "MService::<name>::FrontDesk Thread" (512 KB stack) and
// "MService::<name>::Worker Thread" until a handler renames its worker.
//
// Thread contract: Post may be called from any ThreadLib thread; Start,
// StartWithWorkers, Stop and Suspend by one controlling thread at a time.
// The FrontDesk never runs a handler itself. Not copyable. The destructor
// does not stop a running service: stop it first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>

#include "foundation/IndexedTable.h"
#include "foundation/LockedQueue.h"
#include "foundation/SlotRecord.h"
#include "foundation/String.h"
#include "foundation/ThreadLib.h"

// Turns a post argument into an argument word: pointers and integers (a
// negative integer comes back from a word by a cast to its own type).
template <class T>
ArgumentWord ToArgumentWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<ArgumentWord>(value);
  } else if constexpr (std::is_null_pointer_v<T>) {
    return 0;
  } else {
    return static_cast<ArgumentWord>(value);
  }
}

// The words of a post or call, laid out in the caller's frame: the code (or
// message id) first, then the arguments.
template <class... Words>
struct ArgumentWords {
  ArgumentWord words[sizeof...(Words) + 1];
  // True when `count` words may be read from them.
  bool Hold(int32_t count) const {
    return count >= 0 && static_cast<size_t>(count) <= sizeof...(Words) + 1;
  }
};

class MService {
 public:
  // Control codes.
  static constexpr int32_t kStart = 0;
  static constexpr int32_t kStop = 1;
  static constexpr int32_t kSuspend = 2;

  // ThreadLib codes between the FrontDesk and its partners.
  static constexpr int32_t kCodeIgnored = 0;  // answered 0 at once
  static constexpr int32_t kCodeCommand = 1;  // poster's post, or work for a pooled worker
  static constexpr int32_t kCodeAskWork = 2;  // a pooled worker asks; to a worker: end

  static constexpr uint32_t kWorkerTableColumns = WorkerRecord::kSlotCount;
  // The rows of the worker table carry one slot more than a WorkerRecord:
  // the ThreadLib conversation of the post the worker serves, so that
  // KillWorkers answers that post and never a later one of the same poster.
  static constexpr uint32_t kConversationSlot = WorkerRecord::kSlotCount;
  static constexpr uint32_t kWorkerRowSlots = WorkerRecord::kSlotCount + 1;
  static constexpr uint32_t kWorkerTableBuckets = 1999;
  static constexpr uint32_t kFrontDeskStackKb = 512;

  // A stopped, unsuspended, unpooled service; a null name counts as empty.
  explicit MService(const char* name);
  MService();
  MService(const MService&) = delete;
  MService& operator=(const MService&) = delete;
  virtual ~MService();

  // The handler of every message, on a worker thread: `poster` is the
  // posting thread, `words` its `count` argument words (code first). The
  // base answers nothing and returns 0; services override it.
  virtual int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words);
  // Run on the FrontDesk by the start command: non-zero means started.
  virtual int32_t OnStart();
  // Run on the FrontDesk by the stop command, after KillWorkers; its result
  // answers the stop.
  virtual int32_t OnStop();
  // Terminates every worker in the worker table, answering 0 to the poster
  // each one served. Returns 1.
  virtual int32_t KillWorkers();
  // Ends the idle pooled workers and suspends every other worker. True when
  // every suspension succeeded.
  virtual int32_t OnSuspend();
  // Inserts the record into the worker table: 1; 0 when there is no table.
  virtual int32_t AddWorker(const WorkerRecord& record);
  // Removes the row of the record's worker: 1; 0 when there is no table or
  // no such row. A worker calls it as its last step: once its row is gone
  // the service may be stopped and destroyed, so an override touches the
  // service no more after that.
  virtual int32_t RemoveWorker(const WorkerRecord& record);

  // Starts the FrontDesk and runs the start command; one new worker per
  // message. The start result (non-zero: started); 0 when already started
  // or the worker table or FrontDesk could not be made.
  int32_t Start();
  // As Start, with a pool of `workers` threads when it is above 0.
  int32_t StartWithWorkers(int32_t workers);
  // Stops workers and FrontDesk: 1 when not started, else the OnStop result
  // (0 when the FrontDesk was already gone). Accepted while suspended.
  int32_t Stop();
  // Suspends: every post but the stop is refused and the workers no longer
  // run. 0 when it suspended (the FrontDesk's answer), 1 when not started or
  // already suspended.
  int32_t Suspend();

  // Posts `count` words, the first being the code, and waits for the answer:
  // the code the message was answered with. 0 when count is 0 or larger than
  // the words given, when suspended (unless it is the stop), or when the
  // FrontDesk is gone or ends during the wait.
  template <class... Words>
  int32_t Post(int32_t count, int32_t code, Words... words) {
    ArgumentWords<Words...> all{{ToArgumentWord(code), ToArgumentWord(words)...}};
    return all.Hold(count) ? PostWords(count, all.words) : 0;
  }
  // The same over words that the caller laid out (code first).
  int32_t PostWords(int32_t count, ArgumentWord* words);

  uint32_t GetFrontDeskThread() const { return frontdesk_.load(); }
  const String& GetName() const { return name_; }
  int32_t IsStarted() const { return started_.load(); }
  int32_t IsSuspended() const { return suspended_.load(); }

  // The thread procedures, each with the service as argument.
  static int32_t FrontDesk(void* service);
  static int32_t WorkerThread(void* service);

 protected:
  // For direct entry points: names the calling thread `trace` (it keeps the
  // name) and tells whether the call may go on: false while suspended.
  bool EnterEntryPoint(const char* trace) const;

  // The worker table's key of a worker thread.
  static ByteBuffer WorkerKey(uint32_t worker);

  std::atomic<int32_t> started_{0};
  std::atomic<int32_t> suspended_{0};

 private:
  int32_t StartImpl(int32_t workers);
  // Creates, names, lists and resumes one worker: its id, 0 on failure.
  uint32_t SpawnWorker(const WorkerRecord& row);
  // Ends the pool and frees the table after a start that failed.
  void AbandonStart();
  // The FrontDesk's loop: 1 after a stop, 0 after a failed start.
  int32_t RunFrontDesk();
  // The FrontDesk's handling of one post; false ends the FrontDesk.
  bool HandlePost(const ThreadMessage& post, bool* stop);
  void HandleAskWork(uint32_t worker);
  String ThreadName(const char* role) const;

  std::atomic<uint32_t> frontdesk_{0};
  String name_;
  // The worker table, shared with the workers: one that has just taken its
  // own row out may still be inside the table when the stop frees it.
  std::shared_ptr<IndexedTable> Table() const;
  void SetTable(std::shared_ptr<IndexedTable> table);
  mutable std::mutex table_lock_;
  std::shared_ptr<IndexedTable> table_;
  std::atomic<int32_t> pooled_{0};
  IdleWorkerQueue idle_;
  PendingCommandQueue pending_;
};
