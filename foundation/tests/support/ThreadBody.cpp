/*
 * Runs a test's function on a ThreadLib thread and hands its platform thread to the test. Run
 * stores the handle before it signals `began_`, and Handle reads it only after that signal.
 */
#include "foundation/tests/support/ThreadBody.h"

#include <chrono>
#include <thread>

namespace testing_support {

int32_t ThreadBody::Run(void* self) {
  ThreadBody* b = static_cast<ThreadBody*>(self);
  b->handle_ = platform::Thread::Current();
  b->began_.Release();
  return b->fn_();
}

uint32_t ThreadBody::Start(const char* name) {
  id_ = ThreadLib::CreateThread(&ThreadBody::Run, this);
  // Named before the resume, so that the body starts under its name.
  if (id_ != 0 && name) ThreadLib::SetThreadName(id_, name);
  if (id_ != 0) ThreadLib::ResumeThread(id_);
  return id_;
}

std::shared_ptr<platform::Thread> ThreadBody::Handle() {
  if (!began_.Wait(kPrompt)) return nullptr;
  // Puts the signal back, or a second call, such as WaitEnded after Handle, would wait out kPrompt
  // and fail.
  began_.Release();
  return handle_;
}

bool ThreadBody::WaitEnded() {
  auto h = Handle();
  return h && h->WaitEnded(kPrompt);
}

bool WaitForThreadState(uint32_t id, ThreadLib::State state) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPrompt);
  while (ThreadLib::GetThreadState(id) != state) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void ThreadLibTest::SetUp() {
  main_id_ = ThreadLib::Init(97);
  ASSERT_NE(main_id_, 0u);
}

void ThreadLibTest::TearDown() { ThreadLib::Shutdown(); }

}  // namespace testing_support
