#include "platform/ConsoleControl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/Semaphore.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::vector<uint32_t> g_events;
Semaphore g_seen(0, 100);

bool Record(uint32_t event) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back(event);
  }
  g_seen.Release();
  return true;
}

bool Decline(uint32_t) { return false; }

// The signals come from outside the process, as from a terminal; the
// handler runs on the layer's own thread, never in a signal handler.
TEST(ConsoleControlTest, CtrlCAndCtrlBreakReachTheHandler) {
  ASSERT_TRUE(SetConsoleControlHandler(Record, true));
  ASSERT_TRUE(SetConsoleControlHandler(Decline, true));  // newest first, declines, passes on
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  ASSERT_TRUE(g_seen.Wait(5000));
  ASSERT_EQ(kill(getpid(), SIGQUIT), 0);
  ASSERT_TRUE(g_seen.Wait(5000));
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_EQ(g_events, (std::vector<uint32_t>{kCtrlCEvent, kCtrlBreakEvent}));
  EXPECT_TRUE(SetConsoleControlHandler(Decline, false));
  EXPECT_FALSE(SetConsoleControlHandler(Decline, false));
}

TEST(ConsoleControlDeathTest, UnhandledCtrlCEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetConsoleControlHandler(Decline, true);
        kill(getpid(), SIGINT);
        for (;;) pause();
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace platform
