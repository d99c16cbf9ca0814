// Service: the single-threaded sibling of MService. One FrontDesk thread
// ("Service::FrontDesk Thread") takes every call by ThreadLib's synchronous
// send and runs it itself while the caller waits for the result, so the
// calls of one service never overlap.
//
// A call is a list of words: the message id first, then its arguments. Ids
// 0 (start), 1 (stop) and 2 (suspend) are commands; every other id is a
// message for HandleMessage. Words are pointer-sized, so they carry
// pointers as well as integers, and so does the result.
//
// Thread contract: Call may be used from any ThreadLib thread; Start, Stop
// and Suspend by one controlling thread at a time. Subclasses use the
// suspended flag as their stop flag. Not copyable; the destructor does not
// stop a running service.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/MService.h"
#include "foundation/SlotRecord.h"

class Service {
 public:
  // Command ids.
  static constexpr int32_t kStart = 0;
  static constexpr int32_t kStop = 1;
  static constexpr int32_t kSuspend = 2;

  Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  virtual ~Service();

  // Runs one message on the FrontDesk: `caller` is the calling thread,
  // `words` its `count` words (id first). The base returns 0.
  virtual intptr_t HandleMessage(uint32_t caller, int32_t count, ArgumentWord* words);
  // Run on the FrontDesk by the start command: non-zero means started (0
  // ends the FrontDesk).
  virtual intptr_t OnStart();
  // Run on the FrontDesk by the stop command; its result answers the stop.
  virtual intptr_t OnStop();

  // Starts the FrontDesk and runs the start command: its result, kept as
  // the started flag. 0 when already started or the FrontDesk cannot be
  // made.
  intptr_t Start();
  // Runs the stop command (the FrontDesk then ends): its result; 1 when not
  // started. Clears the started and suspended flags.
  intptr_t Stop();
  // Suspends: every call but a stop is refused afterwards. 1.
  intptr_t Suspend();

  // Calls the FrontDesk with `count` words, the first being the id, and
  // waits for the result. 0 when count is 0 or larger than the words given,
  // when suspended and the id is not the stop, or when the FrontDesk is gone.
  template <class... Words>
  intptr_t Call(int32_t count, int32_t id, Words... words) {
    ArgumentWords<Words...> all{{ToArgumentWord(id), ToArgumentWord(words)...}};
    return all.Hold(count) ? CallWords(count, all.words) : 0;
  }
  // The same over words that the caller laid out (id first).
  intptr_t CallWords(int32_t count, ArgumentWord* words);

  uint32_t GetFrontDeskThread() const { return frontdesk_.load(); }
  intptr_t IsStarted() const { return started_.load(); }
  int32_t IsSuspended() const { return suspended_.load(); }

  // The FrontDesk thread procedure, with the service as argument.
  static int32_t FrontDesk(void* service);

  static constexpr const char* kFrontDeskName = "Service::FrontDesk Thread";

 protected:
  std::atomic<intptr_t> started_{0};
  std::atomic<int32_t> suspended_{0};

 private:
  std::atomic<uint32_t> frontdesk_{0};
};
