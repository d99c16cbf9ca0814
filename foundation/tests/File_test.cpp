/*
 * Checks File, which opens a path for either reading or appending, together with two free
 * functions that create empty files and cut a path down to its folder. Each test works in its own
 * temporary root: files are prepared and inspected with standard streams, so File is not used to
 * verify itself. Counts of 0 stand for refusal as well as for the end of the data.
 */
#include "foundation/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Clock.h"
#include "platform/testing/TempRoot.h"

namespace {

class FileTest : public ::testing::Test {
 protected:
  std::string Host(const std::string& name) const { return root_.path() + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // test opens the file.
    std::ofstream(Host(name), std::ios::binary) << bytes;
  }
  std::string Slurp(const std::string& name) {
    std::ifstream in(Host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  platform::TempRoot root_;
};

TEST_F(FileTest, ReadUntilKeepsTheDelimiterAndStopsAtTheEnd) {
  Put("cfg", "ab\ncd");
  File file(Host("cfg").c_str(), File::kRead);
  ASSERT_EQ(file.IsOpen(), 1);
  char buffer[16];
  // The count includes the delimiter. Tests build strings from the count and do not expect a
  // terminator in the buffer.
  EXPECT_EQ(file.ReadUntil(buffer, sizeof buffer, '\n'), 3u);
  EXPECT_EQ(std::string(buffer, 3), "ab\n");
  EXPECT_EQ(file.ReadUntil(buffer, sizeof buffer, '\n'), 2u);
  EXPECT_EQ(std::string(buffer, 2), "cd");
  EXPECT_EQ(file.ReadUntil(buffer, sizeof buffer, '\n'), 0u);
}

TEST_F(FileTest, ReadUntilStopsWhenTheBufferIsFull) {
  Put("cfg", "abcdef\n");
  File file(Host("cfg").c_str(), File::kRead);
  char buffer[4];
  // "abcd" fills all four bytes with no room kept for a terminator. The next call goes on at "e"
  // and returns "ef" plus the newline.
  EXPECT_EQ(file.ReadUntil(buffer, 4, '\n'), 4u);
  EXPECT_EQ(file.ReadUntil(buffer, 4, '\n'), 3u);
  EXPECT_EQ(std::string(buffer, 3), "ef\n");
}

TEST_F(FileTest, ModesRefuseTheOtherDirection) {
  Put("both", "xyz");
  File reader(Host("both").c_str(), File::kRead);
  File appender(Host("both").c_str(), File::kAppend);
  char buffer[4];
  EXPECT_EQ(appender.Read(buffer, 3), 0u);
  EXPECT_EQ(appender.ReadUntil(buffer, 3, 'z'), 0u);
  EXPECT_EQ(reader.Write("a", 1), 0u);
  EXPECT_EQ(reader.Read(buffer, 0), 0u);
  EXPECT_EQ(reader.Read(nullptr, 3), 0u);
  EXPECT_EQ(appender.Write(nullptr, 1), 0u);
  EXPECT_EQ(appender.Write("a", 0), 0u);
  // The refused calls above have not moved the read position, so all three bytes still arrive.
  // Asking for 4 gives a short count, not a failure.
  EXPECT_EQ(reader.Read(buffer, 4), 3u);
  EXPECT_EQ(reader.BytesRead(), 3u);
}

TEST_F(FileTest, AppendCreatesAndAddsAtTheEnd) {
  File log;
  ASSERT_EQ(log.Open(Host("VTRL20010214.log").c_str(), File::kAppend), 1);
  EXPECT_EQ(log.Write("line 1\r\n", 8), 8u);
  log.Close();
  ASSERT_EQ(log.Open(Host("VTRL20010214.log").c_str(), File::kAppend), 1);
  EXPECT_EQ(log.Write("line 2\r\n", 8), 8u);
  // After reopening, the write count covers only the second line, while Size covers both: 8 + 8 =
  // 16.
  EXPECT_EQ(log.BytesWritten(), 8u);
  EXPECT_EQ(log.Size(), 16u);
  log.Close();
  EXPECT_EQ(Slurp("VTRL20010214.log"), "line 1\r\nline 2\r\n");
}

TEST_F(FileTest, FailedOpenKeepsThePathAndCloseEmptiesIt) {
  File file;
  EXPECT_EQ(file.Open(Host("missing").c_str(), File::kRead), 0);
  EXPECT_EQ(file.IsOpen(), 0);
  EXPECT_EQ(file.Path(), Host("missing").c_str());
  EXPECT_EQ(file.Size(), 0u);
  EXPECT_EQ(file.Open(Host("other-mode").c_str(), 1), 0);
  // Close succeeds even though nothing was opened, and again on the second call.
  EXPECT_EQ(file.Close(), 1);
  EXPECT_EQ(file.Path(), "");
  EXPECT_EQ(file.Close(), 1);
}

TEST_F(FileTest, SystemPathsWithADriveLetterLandUnderTheRoot) {
  std::filesystem::create_directories(Host("drive_c/upgrade"));
  Put("drive_c/upgrade/upgrade.cfg", "Version=2");
  // The drive letter maps to the folder "drive_c" below the root, and backslashes separate
  // folders.
  File file("C:\\upgrade\\upgrade.cfg", File::kRead);
  ASSERT_EQ(file.IsOpen(), 1);
  EXPECT_EQ(file.Size(), 9u);
}

TEST_F(FileTest, CreateEmptyFileClaimsANameOnceAndStampsIt) {
  // This is 14:30:05 UTC on 2001-02-14, in milliseconds. The clock must be installed before the
  // file is created, because the file's write time is taken from it.
  platform::ManualClock clock(982'161'005'000);
  platform::InstallClock(&clock);
  EXPECT_EQ(CreateEmptyFile(Host("20010214143005.nts").c_str()), 1);
  int64_t stamp = 0;
  ASSERT_TRUE(platform::GetLastWriteTime(Host("20010214143005.nts"), &stamp));
  EXPECT_EQ(stamp, 982'161'005'000);
  platform::InstallClock(nullptr);

  Put("taken.nts", "keep");
  // An existing name is refused and its content kept, so of several callers wanting one name only
  // the creator gets 1.
  EXPECT_EQ(CreateEmptyFile(Host("taken.nts").c_str()), 0);
  EXPECT_EQ(Slurp("taken.nts"), "keep");
  EXPECT_EQ(CreateEmptyFile(Host("no/such/folder.nts").c_str()), 0);
}

TEST(ExtractDirectoryTest, Table) {
  // The path is cut at its last backslash, which is dropped too. A trailing backslash therefore
  // loses only itself, and a path without one has no folder.
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"c:\\a\\b.txt", "c:\\a"},
      {"b.txt", ""},
      {"accounts\\j\\", "accounts\\j"},
      {"\\x", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractDirectory(c.path), c.folder) << c.path;
}

}  // namespace
