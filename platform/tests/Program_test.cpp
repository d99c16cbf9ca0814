/*
 * Checks how a program finds its own path, changes its current folder and raises its descriptor
 * limit. The folder and the limit belong to the whole process, so each test that changes one puts
 * the old value back for the tests that follow.
 */
#include "platform/Program.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/TempRoot.h"

namespace platform {
namespace {

TEST(ProgramTest, ProgramPathNamesThisTestProgram) {
  std::string path = ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
}

TEST(ProgramTest, SetCurrentFolderTakesSystemPaths) {
  TempRoot root;
  std::string before = std::filesystem::current_path();
  ASSERT_TRUE(std::filesystem::create_directories(root.path() + "/drive_c/Vantrel"));
  EXPECT_TRUE(SetCurrentFolder("C:\\Vantrel\\"));
  EXPECT_EQ(std::filesystem::current_path(),
            std::filesystem::path(root.path() + "/drive_c/Vantrel"));
  EXPECT_FALSE(SetCurrentFolder("C:\\Missing\\"));
  EXPECT_TRUE(SetCurrentFolder(before));
}

TEST(ProgramTest, RaiseDescriptorLimitLiftsTheSoftLimitToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max < 64) GTEST_SKIP() << "hard limit too low to lower the soft one";
  rlimit lowered = before;
  // Lowering the soft limit to 32 gives the call something to raise even where the two limits
  // started out equal.
  lowered.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(RaiseDescriptorLimit(), static_cast<uint64_t>(before.rlim_max));
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  // Already at the hard limit: nothing changes.
  EXPECT_EQ(RaiseDescriptorLimit(), static_cast<uint64_t>(before.rlim_max));
  setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
}  // namespace platform
