// Messages across threads: blocking sends that nest in both directions,
// sends to windows whose thread ends, the order of sent and posted
// messages, terminated GUI threads and sends from threads the layer did not
// start.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/Thread.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/UiDriver.h"
#include "platform/ui/tests/support/TestWindows.h"

namespace platform::ui {
namespace {

using testsupport::MakeWindow;
using testsupport::MessageLog;
using testsupport::TestWindow;

constexpr UINT kAsk = WM_USER + 10;   // answers wParam + 1, asking `peer` first when lParam > 0
constexpr UINT kStop = WM_USER + 11;  // destroys the window (the loop then ends)

// A GUI thread of the layer with one window, running a message loop.
class GuiThread {
 public:
  explicit GuiThread(TestWindow* state, DWORD style = WS_POPUP) : state_(state), style_(style) {
    thread_ = Thread::Create([this] { Run(); });
    thread_->Resume();
    EXPECT_TRUE(WaitUntil([this] { return window_.load() != nullptr; }));
  }
  ~GuiThread() {
    if (IsWindow(window_)) PostMessageA(window_, kStop, 0, 0);
    thread_->WaitEnded(kTestPatienceMs);
  }
  GuiThread(const GuiThread&) = delete;
  GuiThread& operator=(const GuiThread&) = delete;

  HWND window() const { return window_; }
  Thread& thread() { return *thread_; }
  bool unwound() const { return unwound_; }

 private:
  void Run() {
    HWND w = MakeWindow(state_, style_, 0, 0, 10, 10);
    window_ = w;
    try {
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0)) {
        if (msg.message == kStop) {
          DestroyWindow(msg.hwnd);
          PostQuitMessage(0);
          continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    } catch (const ThreadTerminated&) {
      unwound_ = true;
      throw;
    }
  }

  TestWindow* state_;
  DWORD style_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> unwound_{false};
  std::shared_ptr<Thread> thread_;
};

// Answers kAsk with wParam + 1; with lParam > 0 it first asks the window
// in `*peer` with lParam - 1, so sends nest back and forth.
testsupport::Handler Asker(std::atomic<HWND>* peer) {
  return [peer](HWND, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (msg != kAsk) return std::nullopt;
    LRESULT r = static_cast<LRESULT>(wp) + 1;
    if (lp > 0) r += SendMessageA(peer->load(), kAsk, 0, lp - 1);
    return r;
  };
}

TEST(UiSendConcurrency, SendsBlockAndNestBackAndForthWithoutDeadlock) {
  std::atomic<HWND> to_b{nullptr};
  std::atomic<HWND> to_a{nullptr};
  TestWindow a{"a", nullptr, Asker(&to_b)};
  TestWindow b{"b", nullptr, Asker(&to_a)};
  GuiThread ta(&a);
  GuiThread tb(&b);
  to_a = ta.window();
  to_b = tb.window();
  // From the test thread to A, A to B, B to A, ... six levels deep: each
  // answers 1 more than asked, so the sum counts the levels.
  EXPECT_EQ(SendMessageA(ta.window(), kAsk, 0, 5), 6);

  // Two threads ask A and B at the same time, each ask nesting into the
  // other GUI thread, many times over.
  std::atomic<int> done{0};
  constexpr int kRounds = 200;
  auto asker = [&](HWND to) {
    return std::thread([&done, to] {
      for (int i = 0; i < kRounds; ++i) {
        if (SendMessageA(to, kAsk, static_cast<WPARAM>(i), 2) != i + 3) return;
      }
      done++;
    });
  };
  std::thread one = asker(ta.window());
  std::thread two = asker(tb.window());
  std::thread three = asker(ta.window());
  one.join();
  two.join();
  three.join();
  EXPECT_EQ(done.load(), 3);
}

TEST(UiSendConcurrency, SendToAWindowWhoseThreadEndedReturnsZero) {
  TestWindow s{"s", nullptr, [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 if (msg == kAsk) return 5;
                 return std::nullopt;
               }};
  HWND orphan = nullptr;
  std::thread t([&] { orphan = MakeWindow(&s, WS_POPUP, 0, 0, 1, 1); });
  t.join();
  EXPECT_FALSE(IsWindow(orphan)) << "a thread's windows go when it ends";
  EXPECT_EQ(SendMessageA(orphan, kAsk, 0, 0), 0);
  DWORD_PTR result = 9;
  EXPECT_EQ(SendMessageTimeoutA(orphan, kAsk, 0, 0, SMTO_NORMAL, 1000, &result), 0);
  EXPECT_EQ(result, 0u);
}

TEST(UiSendConcurrency, SendPendingWhenTheTargetThreadEndsReturnsZero) {
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> release{false};
  TestWindow s{"s", nullptr, nullptr};
  // The target makes a window, then never serves its queue and ends.
  std::thread target([&] {
    window = MakeWindow(&s, WS_POPUP, 0, 0, 1, 1);
    WaitUntil([&] { return release.load(); });
  });
  ASSERT_TRUE(WaitUntil([&] { return window.load() != nullptr; }));
  std::atomic<bool> returned{false};
  LRESULT answer = -1;
  std::thread sender([&] {
    answer = SendMessageA(window, kAsk, 0, 0);
    returned = true;
  });
  // The send waits as long as the target lives...
  EXPECT_FALSE(WaitUntil([&] { return returned.load(); }, 100));
  release = true;
  target.join();
  // ...and ends with 0 when it is gone.
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  sender.join();
  EXPECT_EQ(answer, 0);
}

TEST(UiSendConcurrency, SentMessagesComeBeforePostedOnesAndPostedKeepTheirOrder) {
  MessageLog log;
  std::atomic<bool> inside{false};
  TestWindow s{"s", &log, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 // The first posted message holds the thread until a send
                 // waits behind the other posted ones.
                 if (msg == WM_USER + 1) {
                   inside = true;
                   WaitUntil([] { return GetQueueStatus(QS_SENDMESSAGE) != 0; });
                 }
                 return std::nullopt;
               }};
  GuiThread t(&s);
  HWND w = t.window();
  PostMessageA(w, WM_USER + 1, 0, 0);
  PostMessageA(w, WM_USER + 2, 0, 0);
  PostMessageA(w, WM_USER + 3, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  std::thread sender([&] { SendMessageA(w, WM_USER + 9, 0, 0); });
  sender.join();
  ASSERT_TRUE(testing::PumpUntilIdle());
  auto lines = log.Only({std::to_string(WM_USER + 1), std::to_string(WM_USER + 2),
                         std::to_string(WM_USER + 3), std::to_string(WM_USER + 9)});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "s:" + std::to_string(WM_USER + 1));
  EXPECT_EQ(lines[1], "s:" + std::to_string(WM_USER + 9)) << "the send overtakes the posts";
  EXPECT_EQ(lines[2], "s:" + std::to_string(WM_USER + 2));
  EXPECT_EQ(lines[3], "s:" + std::to_string(WM_USER + 3));
}

TEST(UiSendConcurrency, MoveWindowFromAnotherThreadSizesOnTheOwnersThread) {
  std::atomic<DWORD> sized_on{0};
  std::atomic<int> width{0};
  TestWindow s{"s", nullptr, [&](HWND, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
                 if (msg == WM_SIZE) {
                   sized_on = GetCurrentThreadId();
                   width = LOWORD(static_cast<uintptr_t>(lp));
                 }
                 return std::nullopt;
               }};
  GuiThread t(&s);
  DWORD owner = GetWindowThreadProcessId(t.window(), nullptr);
  ASSERT_NE(owner, GetCurrentThreadId());
  MoveWindow(t.window(), 0, 0, 123, 45, TRUE);
  // Sent, not posted: done when MoveWindow returns.
  EXPECT_EQ(width.load(), 123);
  EXPECT_EQ(sized_on.load(), owner);
}

TEST(UiThreadsConcurrency, TheDriverClicksAndTypesIntoAnotherGuiThreadsWindows) {
  MessageLog log;
  std::string typed;
  TestWindow s{"s", &log, [&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
                 if (msg == WM_CHAR) typed += static_cast<char>(wp);
                 return std::nullopt;
               }};
  GuiThread t(&s, WS_POPUP | WS_VISIBLE);
  ASSERT_TRUE(testing::PumpUntil([&] { return IsWindowVisible(t.window()) != FALSE; }));
  ASSERT_TRUE(testing::Click(t.window()));
  EXPECT_EQ(log.Only({"WM_LBUTTONDOWN", "WM_LBUTTONUP"}),
            (std::vector<std::string>{"s:WM_LBUTTONDOWN", "s:WM_LBUTTONUP"}))
      << "the click is handled when Click returns";
  EXPECT_EQ(GetFocus(), t.window()) << "activated by the click";
  testing::TypeText("ok");
  EXPECT_EQ(typed, "ok");
}

TEST(UiThreadsConcurrency, ATerminatedGuiThreadUnwindsOutOfGetMessage) {
  TestWindow s{"s", nullptr, nullptr};
  GuiThread t(&s);
  HWND w = t.window();
  ASSERT_TRUE(testing::PumpUntilIdle());
  ASSERT_TRUE(t.thread().Terminate());
  ASSERT_TRUE(t.thread().WaitEnded(kTestPatienceMs));
  EXPECT_TRUE(t.unwound());
  // The thread's last clean-up (its thread-local state) follows its end.
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(w); })) << "its windows are gone with it";
  EXPECT_EQ(SendMessageA(w, kAsk, 0, 0), 0);
}

TEST(UiThreadsConcurrency, ASenderBlockedOnAGuiThreadCanBeTerminated) {
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  TestWindow s{"s", nullptr, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 if (msg == kAsk) {
                   inside = true;
                   WaitUntil([&] { return release.load(); });
                 }
                 return std::nullopt;
               }};
  GuiThread target(&s);
  std::atomic<bool> unwound{false};
  auto sender = Thread::Create([&] {
    try {
      SendMessageA(target.window(), kAsk, 0, 0);
    } catch (const ThreadTerminated&) {
      unwound = true;
      throw;
    }
  });
  sender->Resume();
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  sender->Terminate();
  ASSERT_TRUE(sender->WaitEnded(kTestPatienceMs));
  EXPECT_TRUE(unwound.load());
  release = true;
}

TEST(UiThreadsConcurrency, PostThreadMessageAndTheDriverWaitForOtherGuiThreads) {
  std::atomic<int> seen{0};
  std::atomic<DWORD> id{0};
  auto t = Thread::Create([&] {
    id = GetCurrentThreadId();
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
      if (!msg.hwnd && msg.message == WM_USER) seen++;
    }
  });
  t->Resume();
  ASSERT_TRUE(WaitUntil([&] { return id.load() != 0; }));
  ASSERT_TRUE(testing::PumpUntilIdle());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(PostThreadMessageA(id, WM_USER, 0, 0));
  ASSERT_TRUE(testing::PumpUntilIdle());
  EXPECT_EQ(seen.load(), 5) << "idle means the thread has taken everything";
  PostThreadMessageA(id, WM_QUIT, 0, 0);
  ASSERT_TRUE(t->WaitEnded(kTestPatienceMs));
  // The thread's queue goes with its thread-local state, just after its end.
  EXPECT_TRUE(WaitUntil([&] { return !PostThreadMessageA(id, WM_NULL, 0, 0); }))
      << "the thread is gone";
}

TEST(UiThreadsConcurrency, AThreadInSleepKeepsItsSentMessagesWaiting) {
  std::atomic<bool> sleeping{false};
  TestWindow s{"s", nullptr, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 if (msg == kAsk) {
                   sleeping = true;
                   platform::Sleep(200);
                   sleeping = false;
                   return 1;
                 }
                 if (msg == kAsk + 1) return 3;
                 return std::nullopt;
               }};
  GuiThread t(&s);
  PostMessageA(t.window(), kAsk, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return sleeping.load(); }));
  // Sent while the target sleeps: answered only once it wakes.
  LRESULT r = SendMessageA(t.window(), kAsk + 1, 0, 0);
  EXPECT_FALSE(sleeping.load());
  EXPECT_EQ(r, 3);
}

}  // namespace
}  // namespace platform::ui
