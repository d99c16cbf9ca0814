// WService and the GUIService on the headless host: the call table, the
// suspended service, calls from the GUI thread and from workers, and the
// GUIService's splash and "Please wait..." dialog.
#include "console/gui/GUIService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "console/gui/GuiConsoleWindows.h"
#include "console/resources/ConsoleResources.h"
#include "foundation/Semaphore.h"
#include "foundation/ThreadLib.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"

namespace {

using namespace platform::ui;

// A service with one call code for each behaviour under test: a plain answer, an exception, a
// nested call and a handler that holds the GUI thread. Its counters are atomic because the
// handlers run on the GUI thread while the test thread reads them.
class TestService : public WService {
 public:
  static constexpr int32_t kAnswer = 200;
  static constexpr int32_t kThrow = 201;
  static constexpr int32_t kNested = 202;
  static constexpr int32_t kBlock = 203;

  TestService() : WService("TestService") {}
  // The base destructor stops a running service only after this class's members are gone, so the
  // tests call Stop while the object is still whole.
  ~TestService() override = default;

  std::atomic<int> dispatched{0};
  std::atomic<bool> blocked{false};
  Semaphore release;

 protected:
  int32_t Dispatch(int32_t count, ArgumentWord* words) override {
    // Counted before the switch, so a handler that throws and an unknown code count too. A call
    // that leaves the number unchanged never reached the GUI thread's Dispatch.
    ++dispatched;
    switch (static_cast<int32_t>(words[0])) {
      case kAnswer:
        // The count includes the code, so words[1] exists only from a count of 2: Call(1, kAnswer)
        // gives 7, Call(2, kAnswer, 41) gives 41.
        return count > 1 ? static_cast<int32_t>(words[1]) : 7;
      case kThrow:
        throw std::runtime_error("a faulty handler");
      // The inner call answers 41 and this one 42. A result of -1 would show that the handler ran
      // on some other thread.
      case kNested:
        // Runs at once on the GUI thread, inside this call.
        return OnGuiThread() ? Call(2, kAnswer, 41) + 1 : -1;
      case kBlock:
        // Set before the wait: the test releases the semaphore only after it has seen this flag,
        // so in the other order both sides would wait for each other.
        blocked = true;
        release.Wait();
        return 5;
      default:
        return 0;
    }
  }
};

class WServiceTest : public ::testing::Test {
 protected:
  // The variable is set, over any value from the shell, before the first window call. The
  // resources must be registered before a service opens its splash or dialog, which are loaded by
  // id.
  void SetUp() override {
    setenv("VANTREL_UI", "headless", 1);
    ThreadLib::Init(97);
    instance_ = GetModuleHandleA(nullptr);
    RegisterResourceModule(instance_, ConsoleResources());
  }
  HINSTANCE instance_ = nullptr;
};

TEST_F(WServiceTest, CallTable) {
  TestService service;
  // The handler would answer 7 here, so a 0 can only come from the refusal.
  EXPECT_EQ(service.Call(1, TestService::kAnswer), 0) << "not running: nothing is sent";
  ASSERT_EQ(service.Start(instance_), 1);
  const uint32_t thread = service.GetThreadId();
  EXPECT_EQ(service.Start(instance_), 1) << "already running";
  EXPECT_EQ(service.GetThreadId(), thread) << "no second thread";
  EXPECT_EQ(ThreadLib::GetThreadName(thread), "WService::FrontDeskFunc()");
  EXPECT_TRUE(IsWindow(service.GetWindow()));
  EXPECT_FALSE(IsWindowVisible(service.GetWindow()));

  struct Case {
    const char* what;
    int32_t count;
    int32_t code;
    int32_t result;
  } cases[] = {
      {"count 0", 0, TestService::kAnswer, 0},
      {"a handler's answer", 1, TestService::kAnswer, 7},
      {"a throwing handler", 1, TestService::kThrow, 0},
      {"an unknown code", 1, 999, 0},
      {"a nested call from the GUI thread", 1, TestService::kNested, 42},
  };
  for (const Case& c : cases) {
    // Three of the cases answer 0, for different reasons. Only this count tells a call that was
    // refused from one whose handler threw or did not know the code.
    const int before = service.dispatched.load();
    EXPECT_EQ(service.Call(c.count, c.code), c.result) << c.what;
    if (c.count == 0) {
      EXPECT_EQ(service.dispatched.load(), before) << "nothing was sent";
    }
  }
  EXPECT_TRUE(service.IsRunning()) << "a throwing handler does not end the service";
  EXPECT_EQ(service.Stop(), 1);
  EXPECT_FALSE(service.IsRunning());
  EXPECT_EQ(service.Call(1, TestService::kAnswer), 0);
}

TEST_F(WServiceTest, SuspendedServiceRefusesAllButTheStop) {
  GUIService gui;
  ASSERT_EQ(gui.Start(instance_), 1);
  ASSERT_EQ(gui.CreateMainWindow(), 1);
  // The same call answers 1 before the suspension, which ties the 0 below to Suspend and not to a
  // missing window.
  EXPECT_EQ(gui.RefreshStatusBar(), 1);
  gui.Suspend();
  EXPECT_TRUE(gui.IsStopping());
  EXPECT_EQ(gui.RefreshStatusBar(), 0);
  EXPECT_EQ(gui.ShowSplash(), 0);
  // Read before Stop, so that the check of the thread's end does not depend on what the service
  // keeps afterwards.
  const uint32_t thread = gui.GetThreadId();
  EXPECT_EQ(gui.Stop(), 1) << "the stop is still carried out";
  EXPECT_FALSE(gui.IsRunning());
  EXPECT_TRUE(platform::WaitUntil([&] {
    return ThreadLib::GetThreadState(thread) != ThreadLib::Running;
  })) << "the GUI thread ends";
}

// The 0 is GUIService's own answer: the base Dispatch would return 1 for these codes.
TEST_F(WServiceTest, GuiServiceAnswersZeroForCodesItDoesNotKnow) {
  GUIService gui;
  ASSERT_EQ(gui.Start(instance_), 1);
  EXPECT_EQ(gui.Call(1, 100), 0);
  EXPECT_EQ(gui.Call(1, 109), 0);
  EXPECT_EQ(gui.Stop(), 1);
}

// Works without the fixture and its resources, since TestService opens no dialog of its own.
TEST(WServiceConcurrency, ACallFromAWorkerBlocksUntilTheGuiThreadHasRunIt) {
  setenv("VANTREL_UI", "headless", 1);
  ThreadLib::Init(97);
  TestService service;
  ASSERT_EQ(service.Start(GetModuleHandleA(nullptr)), 1);
  std::atomic<bool> returned{false};
  std::atomic<int32_t> result{0};
  std::thread worker([&] {
    result = service.Call(1, TestService::kBlock);
    returned = true;
  });
  // Only once the handler is known to be waiting does the next check mean anything; earlier, the
  // worker might not have made its call yet.
  ASSERT_TRUE(platform::WaitUntil([&] { return service.blocked.load(); }));
  EXPECT_FALSE(returned.load()) << "the caller waits for the GUI thread";
  service.release.Release();
  // After the join both values are final, so they can be read without polling.
  worker.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(result.load(), 5);
  EXPECT_EQ(service.Stop(), 1);
}

TEST_F(WServiceTest, SplashIsDestroyedWhenClosed) {
  GUIService gui;
  ASSERT_EQ(gui.Start(instance_), 1);
  ASSERT_EQ(gui.ShowSplash(), 1);
  // Kept in a local so that the window can still be asked about after CloseSplash.
  HWND splash = gui.GetSplashWindow();
  ASSERT_TRUE(IsWindow(splash));
  EXPECT_TRUE(IsWindowVisible(splash));
  EXPECT_TRUE(SnapshotWindow(splash, VANTREL_SNAPSHOT_DIR "/console-splash.png"));
  EXPECT_EQ(GetWindowThreadProcessId(splash, nullptr),
            GetWindowThreadProcessId(gui.GetWindow(), nullptr))
      << "made on the GUI thread";
  EXPECT_EQ(gui.CloseSplash(), 1);
  EXPECT_FALSE(IsWindow(splash)) << "destroyed, not only hidden";
  EXPECT_EQ(gui.Stop(), 1);
}

TEST_F(WServiceTest, WaitDialogIsMadeOnTheGuiThreadWithTheActionsText) {
  GUIService gui;
  ASSERT_EQ(gui.Start(instance_), 1);
  GuiConsoleWindows windows(gui);
  struct Case {
    int32_t action;
    const char* text;
  } cases[] = {{1, "Rebooting the Server..."},
               {2, "Starting the Server..."},
               {3, "Stopping the Server..."},
               {9, "Processing request..."}};
  // Action 9 is none of the three server actions and stands for any other value, which gets the
  // general text.
  for (const Case& c : cases) {
    // From a worker, as the administration requests show it.
    uintptr_t handle = 0;
    std::thread worker([&] { handle = windows.ShowWaitDialog(c.action); });
    // The join also makes the worker's write to the plain variable `handle` visible here.
    worker.join();
    HWND dialog = reinterpret_cast<HWND>(handle);
    ASSERT_TRUE(IsWindow(dialog)) << c.action;
    EXPECT_EQ(GetWindowThreadProcessId(dialog, nullptr),
              GetWindowThreadProcessId(gui.GetWindow(), nullptr));
    EXPECT_EQ(GetParent(dialog), gui.GetWindow()) << "owned by the hidden window";
    char text[64] = {};
    GetDlgItemTextA(dialog, GUIService::kWaitText, text, sizeof text);
    EXPECT_STREQ(text, c.text);
    HWND animation = GetDlgItem(dialog, GUIService::kWaitAnimationControl);
    char class_name[32] = {};
    GetClassNameA(animation, class_name, sizeof class_name);
    EXPECT_STREQ(class_name, ANIMATE_CLASS);
    EXPECT_TRUE(Animate_IsPlaying(animation)) << "the clip plays as soon as the dialog shows";
    if (c.action == 3) {
      EXPECT_TRUE(SnapshotWindow(dialog, VANTREL_SNAPSHOT_DIR "/console-wait-dialog.png"));
    }
    // Closed from a different worker than the one that showed it: the handle is all that the two
    // calls share.
    std::thread closer([&] { windows.CloseWaitDialog(handle); });
    closer.join();
    EXPECT_FALSE(IsWindow(dialog));
  }
  EXPECT_EQ(gui.Stop(), 1);
}

TEST_F(WServiceTest, MainWindowsEndCallsTheHook) {
  GUIService gui;
  std::atomic<int> ended{0};
  // Set before Start, so the GUI thread is not yet running when the hook changes.
  gui.SetOnMainWindowDestroyed([&] { ++ended; });
  ASSERT_EQ(gui.Start(instance_), 1);
  ASSERT_EQ(gui.CreateMainWindow(), 1);
  HWND main = gui.GetMainWindow();
  char title[64] = {};
  GetWindowTextA(main, title, sizeof title);
  EXPECT_STREQ(title, "Vantrel Management Console");
  EXPECT_TRUE(IsWindowVisible(main));
  // The call returns only when the GUI thread has carried it out, so the hook's count and the
  // window can be checked at once. A count of exactly 1 also rules out a second run of the hook.
  EXPECT_EQ(gui.Call(1, GUIService::kDestroyMainWindow), 1);
  EXPECT_EQ(ended.load(), 1);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(gui.Stop(), 1);
}

}  // namespace
