// The console's windows as the request services reach them.
#include "console/gui/GuiConsoleWindows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "console/resources/ConsoleResources.h"
#include "console/services/ConsoleMessages.h"
#include "foundation/ThreadLib.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"

namespace {

using namespace platform::ui;

// A GUI service that runs a test's job on its GUI thread.
class JobService : public GUIService {
 public:
  static constexpr int32_t kRunJob = 300;
  ~JobService() override { Stop(); }
  std::function<void()> job;

 protected:
  int32_t Dispatch(int32_t count, ArgumentWord* words) override {
    if (static_cast<int32_t>(words[0]) == kRunJob) {
      job();
      return 1;
    }
    return GUIService::Dispatch(count, words);
  }
};

class GuiConsoleWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANTREL_UI", "headless", 1);
    ThreadLib::Init(97);
    RegisterResourceModule(GetModuleHandleA(nullptr), ConsoleResources());
    ASSERT_EQ(gui_.Start(GetModuleHandleA(nullptr)), 1);
  }
  JobService gui_;
  GuiConsoleWindows windows_{gui_};
};

using GuiConsoleWindowsConcurrency = GuiConsoleWindowsTest;

// Removing a server waits on the GUI thread for the live list's worker,
// which may be sending to the GUI thread's windows at that moment: the
// wait serves those sends, or neither would ever go on.
TEST_F(GuiConsoleWindowsConcurrency, AWaitOnTheGuiThreadServesWhatWorkersSendIt) {
  std::atomic<bool> served{false};
  gui_.job = [&] {
    std::thread worker([&] {
      gui_.RefreshStatusBar();  // a call is a message sent to the GUI thread
      served = true;
    });
    windows_.WaitFor([&] { return served.load(); });
    worker.join();
  };
  EXPECT_EQ(gui_.Call(1, JobService::kRunJob), 1);
  EXPECT_TRUE(served.load());
}

TEST_F(GuiConsoleWindowsTest, WithoutAServerTreeNothingIsPostedOrSent) {
  String* name = new String("alpha");
  EXPECT_FALSE(windows_.PostToServerTree(console_messages::kRemoveServer,
                                         reinterpret_cast<uintptr_t>(name), 0));
  delete name;  // a refused post leaves the name to the poster
  String other("beta");
  EXPECT_EQ(windows_.SendToServerTree(console_messages::kActionFailed,
                                      reinterpret_cast<uintptr_t>(&other), 0),
            0);
}

TEST_F(GuiConsoleWindowsTest, TheServerTreeGetsTheLinksMessages) {
  static std::atomic<int> received{0};
  static std::string last_name;
  WNDCLASSA wc;
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == console_messages::kRemoveServer) {
      auto* name = reinterpret_cast<String*>(wparam);
      last_name = name->Str();
      delete name;  // the receiver frees it
      ++received;
      return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
  };
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "FakeServerTree";
  HWND tree = nullptr;
  gui_.job = [&] {
    RegisterClassA(&wc);
    tree = CreateWindowExA(0, "FakeServerTree", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           wc.hInstance, nullptr);
  };
  ASSERT_EQ(gui_.Call(1, JobService::kRunJob), 1);
  ASSERT_NE(tree, nullptr);
  gui_.SetServerTreeWindow(tree);
  EXPECT_TRUE(windows_.PostToServerTree(console_messages::kRemoveServer,
                                        reinterpret_cast<uintptr_t>(new String("gamma")), 1));
  // A call after the post: the GUI thread has handled the post by then.
  gui_.job = [] {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  };
  gui_.Call(1, JobService::kRunJob);
  EXPECT_EQ(received.load(), 1);
  EXPECT_EQ(last_name, "gamma");
  gui_.job = [&] { DestroyWindow(tree); };
  gui_.Call(1, JobService::kRunJob);
}

}  // namespace
