#include "platform/Program.h"

#include <gtest/gtest.h>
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
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(root.path() + "/drive_c/Vantrel"));
  EXPECT_FALSE(SetCurrentFolder("C:\\Missing\\"));
  EXPECT_TRUE(SetCurrentFolder(before));
}

}  // namespace
}  // namespace platform
