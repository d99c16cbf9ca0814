/*
 * Checks file handles, mappings, folder calls and name patterns against real files in a temporary
 * root. The helpers of the fixture read and write through standard streams, so what a handle wrote
 * is judged by other code than its own. The first test uses drive paths, which land under the
 * root; the others pass host paths directly. Reads and writes give a count of bytes, 0 at the end
 * of the file and -1 when the handle's mode forbids them.
 */
#include "platform/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/TempRoot.h"

namespace platform {
namespace {

class HostFileTest : public ::testing::Test {
 protected:
  std::string Slurp(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces what the file held. The temporary stream closes at the end of the statement, so the
  // bytes are in the file when the call returns.
  void Put(const std::string& host, const std::string& bytes) {
    std::ofstream(host, std::ios::binary) << bytes;
  }
  std::string Host(const std::string& name) const { return root_.path() + "/" + name; }
  // Made anew for each test, so names such as "a" or "log" cannot meet files of another test.
  TempRoot root_;
};

TEST_F(HostFileTest, SystemPathsReachTheHostFolderUnderTheDrive) {
  // The drive's own folder does not exist in a new root and must be made first, since a folder is
  // not created under a missing parent.
  ASSERT_TRUE(CreateDirectory("C:\\"));
  ASSERT_TRUE(CreateDirectory("C:\\notes"));
  FileHandle file;
  // The small drive letter must reach the same folder as the capital one used above.
  ASSERT_TRUE(file.Open("c:\\notes\\a.nts", FileHandle::Mode::kCreateNew));
  EXPECT_EQ(file.Write("xy", 2), 2);
  file.Close();
  EXPECT_EQ(Slurp(Host("drive_c/notes/a.nts")), "xy");
  EXPECT_EQ(GetFileKind("C:\\notes"), FileKind::kDirectory);
  EXPECT_EQ(GetFileKind("C:\\notes\\a.nts"), FileKind::kFile);
  EXPECT_EQ(GetFileKind("C:\\notes\\b.nts"), FileKind::kMissing);
}

TEST_F(HostFileTest, ExclusiveCreateClaimsANameOnce) {
  const std::string path = Host("claim");
  FileHandle first, second;
  EXPECT_TRUE(first.Open(path, FileHandle::Mode::kCreateNew));
  // The first handle is still open here, but it is the existing name that makes the second open
  // fail.
  EXPECT_FALSE(second.Open(path, FileHandle::Mode::kCreateNew));
  EXPECT_FALSE(second.IsOpen());
}

TEST_F(HostFileTest, OpenModesTable) {
  const std::string path = Host("modes");
  struct Case {
    FileHandle::Mode mode;
    bool opens_missing;
    bool keeps_content;
  } cases[] = {
      {FileHandle::Mode::kReadExisting, false, true},
      {FileHandle::Mode::kReadWriteExisting, false, true},
      {FileHandle::Mode::kOpenAlways, true, true},
      {FileHandle::Mode::kAppend, true, true},
      {FileHandle::Mode::kCreateAlways, true, false},
  };
  for (const Case& c : cases) {
    // Gives each mode a missing file to start from. On the first pass there is nothing to delete,
    // so the result is not checked.
    DeleteFile(path);
    FileHandle file;
    EXPECT_EQ(file.Open(path, c.mode), c.opens_missing) << static_cast<int>(c.mode);
    file.Close();
    // The same mode now meets a file of 3 bytes: a size of 3 means the content was kept, 0 that
    // the open emptied it.
    Put(path, "old");
    ASSERT_TRUE(file.Open(path, c.mode)) << static_cast<int>(c.mode);
    EXPECT_EQ(file.Size(), c.keeps_content ? 3 : 0) << static_cast<int>(c.mode);
  }
}

TEST_F(HostFileTest, AppendWritesAtTheEndWhateverThePosition) {
  const std::string path = Host("log");
  Put(path, "ab");
  FileHandle file;
  ASSERT_TRUE(file.Open(path, FileHandle::Mode::kAppend));
  // Moves to the start on purpose: a handle that honoured the position would leave "cd" instead of
  // "abcd".
  file.Seek(0, FileHandle::Origin::kBegin);
  EXPECT_EQ(file.Write("cd", 2), 2);
  char byte;
  EXPECT_EQ(file.Read(&byte, 1), -1);  // write only
  file.Close();
  EXPECT_EQ(Slurp(path), "abcd");
}

TEST_F(HostFileTest, PositionedIoLeavesThePositionAlone) {
  const std::string path = Host("blocks");
  FileHandle file;
  ASSERT_TRUE(file.Open(path, FileHandle::Mode::kCreateAlways));
  EXPECT_EQ(file.Write("0123456789", 10), 10);
  EXPECT_EQ(file.Seek(2, FileHandle::Origin::kBegin), 2);
  // Overwrites bytes 8 and 9 and adds byte 10, so the size goes from 10 to 11.
  EXPECT_EQ(file.WriteAt(8, "XYZ", 3), 3);  // grows the file
  char buffer[4] = {};
  // Bytes 7 to 10: the old 7 and then the three new ones.
  EXPECT_EQ(file.ReadAt(7, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "7XYZ");
  // Offset 11 is just behind the last byte, which counts as the end of the file and not as an
  // error.
  EXPECT_EQ(file.ReadAt(11, buffer, 4), 0);  // past the end
  EXPECT_EQ(file.Read(buffer, 2), 2);        // still at 2
  EXPECT_EQ(std::string(buffer, 2), "23");
  EXPECT_EQ(file.Size(), 11);
  EXPECT_TRUE(file.Flush());
}

TEST_F(HostFileTest, ReadStopsOnlyAtTheEnd) {
  const std::string path = Host("short");
  Put(path, "abc");
  FileHandle file;
  ASSERT_TRUE(file.Open(path, FileHandle::Mode::kReadExisting));
  char buffer[8];
  // Asks for 8 bytes of a 3-byte file: a short count is the normal result when the end comes
  // first.
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 3);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(file.Write("x", 1), -1);  // read only
}

TEST_F(HostFileTest, OwnerOnlyFilesAreMode0600) {
  const std::string path = Host("secret");
  FileHandle file;
  // The last argument asks for access by the owner only; the mode is then read from the file
  // system.
  ASSERT_TRUE(file.Open(path, FileHandle::Mode::kCreateNew, true));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HostFileTest, AFolderDoesNotOpenAsAFile) {
  FileHandle file;
  EXPECT_FALSE(file.Open(root_.path(), FileHandle::Mode::kReadExisting));
  // An empty path is refused even in the mode that would create a missing file.
  EXPECT_FALSE(file.Open("", FileHandle::Mode::kOpenAlways));
}

TEST_F(HostFileTest, LastWriteTimeRoundTrips) {
  const std::string path = Host("stamp");
  FileHandle file;
  ASSERT_TRUE(file.Open(path, FileHandle::Mode::kCreateNew));
  // The odd 123 ms shows that the time is kept to the millisecond and not cut to whole seconds.
  const int64_t when = 981'129'600'123;  // 2001-02-02 16:00:00.123 UTC
  ASSERT_TRUE(file.SetLastWriteTime(when));
  int64_t read_back = 0;
  ASSERT_TRUE(GetLastWriteTime(path, &read_back));
  EXPECT_EQ(read_back, when);
  EXPECT_FALSE(GetLastWriteTime(Host("missing"), &read_back));
}

TEST_F(HostFileTest, MappingShowsTheFileAndAnEmptyFileMapsToNothing) {
  const std::string path = Host("map");
  Put(path, "chunk");
  FileHandle file;
  ASSERT_TRUE(file.Open(path, FileHandle::Mode::kReadExisting));
  MappedFile view;
  // With nothing mapped, Unmap reports false.
  EXPECT_FALSE(view.Unmap());
  ASSERT_TRUE(view.Map(file));
  ASSERT_EQ(view.Size(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Data()), 5), "chunk");
  EXPECT_TRUE(view.Unmap());

  // The view was unmapped first: shrinking a file under a live mapping makes access to the lost
  // pages fatal.
  Put(path, "");
  ASSERT_TRUE(file.Open(path, FileHandle::Mode::kReadExisting));
  // The system cannot map zero bytes, yet an empty file is no failure: the view counts as mapped,
  // with null data and size 0, so callers must check the size before they use the pointer.
  ASSERT_TRUE(view.Map(file));
  EXPECT_TRUE(view.IsMapped());
  EXPECT_EQ(view.Data(), nullptr);
  EXPECT_EQ(view.Size(), 0u);
  EXPECT_TRUE(view.Unmap());

  // A handle that was never opened has nothing to map.
  FileHandle closed;
  EXPECT_FALSE(view.Map(closed));
}

TEST_F(HostFileTest, ListingIsSortedFilteredAndMarksFolders) {
  for (const char* name : {"b.nts", "A.nts", "c.sms", "a_1.nts", "10.nts", "2.nts"})
    Put(Host(name), "");
  ASSERT_TRUE(CreateDirectory(Host("d.nts")));
  std::vector<DirectoryEntry> entries;
  // The capital pattern must match the small endings, and c.sms must drop out.
  ASSERT_TRUE(ListDirectory(root_.path(), "*.NTS", &entries));
  std::vector<std::string> names;
  // The slash marks folders, so a single comparison covers names, order and kind. Names sort as
  // text, which puts 10 before 2.
  for (const DirectoryEntry& e : entries) names.push_back(e.name + (e.is_directory ? "/" : ""));
  EXPECT_EQ(names,
            (std::vector<std::string>{"10.nts", "2.nts", "A.nts", "a_1.nts", "b.nts", "d.nts/"}));
  // The list still holds the six entries from above; a failed listing must empty it, so that no
  // caller takes old names for new ones.
  EXPECT_FALSE(ListDirectory(Host("missing"), "*", &entries));
  EXPECT_TRUE(entries.empty());
}

TEST_F(HostFileTest, PatternTable) {
  // Matching covers the whole name and ignores case. In "abcabd" against "*abd" the star has to
  // try again: "ab" fits at 0 but fails at 'c', and the match is found from 3.
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"x.nts", "*", true},       {"x.nts", "*.nts", true},
      {"x.ntsx", "*.nts", false}, {"X.NTS", "x*.nts", true},
      {"ab", "a?", true},         {"a", "a?", false},
      {"abcabd", "*abd", true},   {"", "*", true},
      {"a.b.c", "*.c", true},     {"20010214_1.sms", "2001*.sms", true},
      {"abc", "abc", true},       {"abc", "ab", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

TEST_F(HostFileTest, DeleteMoveAndFolders) {
  const std::string a = Host("a"), b = Host("b");
  Put(a, "new");
  Put(b, "old");
  // The target exists with other content, which the move must replace without a separate delete.
  EXPECT_TRUE(MoveFileReplace(a, b));
  EXPECT_EQ(Slurp(b), "new");
  EXPECT_EQ(GetFileKind(a), FileKind::kMissing);
  EXPECT_TRUE(DeleteFile(b));
  EXPECT_FALSE(DeleteFile(b));

  const std::string folder = Host("f");
  EXPECT_TRUE(CreateDirectory(folder));
  EXPECT_FALSE(CreateDirectory(folder));
  // Files and folders have separate calls, and deleting a folder as a file is refused.
  EXPECT_FALSE(DeleteFile(folder));
  Put(folder + "/x", "");
  // The folder must survive with its content: removal does not reach into it, so the file has to
  // be deleted first.
  EXPECT_FALSE(RemoveDirectory(folder));  // not empty
  EXPECT_TRUE(DeleteFile(folder + "/x"));
  EXPECT_TRUE(RemoveDirectory(folder));
  EXPECT_FALSE(CreateDirectory(Host("no/parent")));
}

}  // namespace
}  // namespace platform
