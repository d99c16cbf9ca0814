// Test helpers for code that runs on ThreadLib threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "foundation/ThreadLib.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"
#include "platform/testing/TempRoot.h"

namespace testing_support {

// Far longer than any hand-over between threads takes.
inline constexpr int64_t kPrompt = 5000;

// A ThreadLib thread that runs a lambda and lets the test reach its platform
// thread, to wait until it has parked or ended. Must outlive the thread.
class ThreadBody {
 public:
  explicit ThreadBody(std::function<int32_t()> fn) : fn_(std::move(fn)) {}
  ThreadBody(const ThreadBody&) = delete;
  ThreadBody& operator=(const ThreadBody&) = delete;

  // The entry of a ThreadLib thread whose argument is a ThreadBody.
  static int32_t Run(void* self);

  // Creates, names (when `name` is given) and resumes the thread: its id.
  uint32_t Start(const char* name = nullptr);
  uint32_t id() const { return id_; }

  // The platform thread, once the body has begun (null if it never does).
  std::shared_ptr<platform::Thread> Handle();
  // True once the thread has ended, false after kPrompt.
  bool WaitEnded();

 private:
  std::function<int32_t()> fn_;
  uint32_t id_ = 0;
  std::shared_ptr<platform::Thread> handle_;
  platform::Semaphore began_{0, 1};
};

// Waits until ThreadLib records `state` for the thread: true, false after
// kPrompt.
bool WaitForThreadState(uint32_t id, ThreadLib::State state);

// A fixture for tests on ThreadLib threads: its own machine root (for the
// event log) and a ThreadLib table from SetUp to TearDown, with the test's
// own thread registered as `main_id_`.
class ThreadLibTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  platform::TempRoot root_;
  uint32_t main_id_ = 0;
};

}  // namespace testing_support
