// vlk run as a program: without a display, and a headless run that holds
// the single-instance mutex while it runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/application/ConsoleApplication.h"
#include "platform/NamedMutex.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"

namespace {

// GoogleTest builds a new fixture for each test, so each run of the program gets a root_ of its
// own.
class VlkProgram : public ::testing::Test {
 protected:
  platform::TempRoot root_;
};

TEST_F(VlkProgram, WithoutADisplayItSaysSoAndEnds) {
  // Both variables go before Start, since a child process takes its environment from its parent at
  // its start.
  unsetenv("DISPLAY");
  unsetenv("VANTREL_UI");
  platform::ChildProcess vlk;
  ASSERT_TRUE(vlk.Start(VLK_PROGRAM, {"vlk"}));
  EXPECT_EQ(vlk.Wait(platform::kTestPatienceMs), 1);
  // Searching backwards from position 0 can match only at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(vlk.Output().rfind("vlk: ", 0), 0u) << vlk.Output();
}

TEST_F(VlkProgram, AHeadlessRunHoldsTheSingleInstanceMutex) {
  setenv("VANTREL_UI", "headless", 1);
  platform::ChildProcess vlk;
  ASSERT_TRUE(vlk.Start(VLK_PROGRAM, {"vlk"}));
  // The child takes the mutex some time after Start returns, so the test polls, with a new probe
  // each time.
  EXPECT_TRUE(platform::WaitUntil([] {
    platform::NamedMutex probe;
    return probe.Create(ConsoleApplication::kApplicationName) ==
           platform::NamedMutex::Result::kAlreadyExists;
  }));
  // A wait of 0 only asks for the state. It has to come before Kill, to show that the program was
  // still running by itself.
  EXPECT_EQ(vlk.Wait(0), platform::ChildProcess::kStillRunning) << vlk.Output();
  vlk.Kill();
  // The process must be gone before the name is tried again, or its mutex could still be found.
  vlk.Wait(platform::kTestPatienceMs);
  platform::NamedMutex after;
  EXPECT_EQ(after.Create(ConsoleApplication::kApplicationName),
            platform::NamedMutex::Result::kCreated)
      << "the mutex frees itself with its process";
}

}  // namespace
