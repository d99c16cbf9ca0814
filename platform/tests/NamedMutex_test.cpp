/*
 * Checks that a named mutex has one holder at a time and comes free on Close or when its process
 * dies. Each test works in its own temporary root, where a held name is a lock file under locks.
 * The second test holds the name in a forked child, because only another process can be killed
 * without ending the test.
 */
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/TempRoot.h"

namespace platform {
namespace {

class NamedMutexTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

TEST_F(NamedMutexTest, SecondHolderIsRefusedUntilTheFirstCloses) {
  const std::string name = "Vantrel Messaging and Presence Service";
  NamedMutex first, second, other;
  EXPECT_EQ(first.Create(name), NamedMutex::Result::kCreated);
  EXPECT_TRUE(first.Held());
  EXPECT_EQ(second.Create(name), NamedMutex::Result::kAlreadyExists);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(other.Create("vantrel messaging and presence service"), NamedMutex::Result::kCreated)
      << "names are compared exactly";
  first.Close();
  EXPECT_EQ(second.Create(name), NamedMutex::Result::kCreated);
  // Each space in the name is written as %20 in the lock file's name.
  EXPECT_TRUE(std::filesystem::exists(
      root_.path() + "/locks/Vantrel%20Messaging%20and%20Presence%20Service.lock"));
}

TEST_F(NamedMutexTest, MutexOfADeadProcessIsFree) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    NamedMutex mutex;
    char ok = mutex.Create("single") == NamedMutex::Result::kCreated ? 'y' : 'n';
    // This byte tells the parent that the child's Create is over, so the parent's first attempt
    // cannot come too early.
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  NamedMutex mutex;
  EXPECT_EQ(mutex.Create("single"), NamedMutex::Result::kAlreadyExists);
  kill(child, SIGKILL);
  // Waiting for the child makes sure it has ended, since kill returns before the process is gone.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(mutex.Create("single"), NamedMutex::Result::kCreated);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace platform
