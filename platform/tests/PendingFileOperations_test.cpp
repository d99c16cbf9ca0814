// Moves and deletions put off until the next restart, and `vantrel-svc
// boot` carrying them out.
#include "platform/PendingFileOperations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/testing/ShellQuote.h"
#include "platform/testing/TempRoot.h"

namespace platform {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

class PendingFileOperationsTest : public ::testing::Test {
 protected:
  // Leaves kind at its default, which the tests count on being a deletion.
  PendingFileOperation Delete(const std::string& path) {
    PendingFileOperation operation;
    operation.from = path;
    return operation;
  }
  PendingFileOperation Move(const std::string& from, const std::string& to, bool replace) {
    PendingFileOperation operation;
    operation.kind = PendingFileOperation::Kind::kMove;
    operation.from = from;
    operation.to = to;
    operation.replace = replace;
    return operation;
  }
  // Runs the real service program through a shell, with VANTREL_ROOT set for that command alone,
  // so boot works in a process of its own on the test's root. Its error output goes to a file that
  // each run overwrites. The result is the exit status, or -1 if a signal ended the shell.
  int Boot(std::string* err) {
    std::string command = "VANTREL_ROOT=" + ShellQuote(root_.path()) + " " +
                          ShellQuote(VANTREL_SVC_PROGRAM) + " boot 2>" +
                          ShellQuote(root_.path() + "/err");
    int status = std::system(command.c_str());
    *err = ReadFile(root_.path() + "/err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempRoot root_;
};

TEST_F(PendingFileOperationsTest, BootCarriesThemOutInOrderAndForgetsThem) {
  // The record is a text file of lines with tabs between fields, so a folder name holding a tab, a
  // line break and a percent sign would break it if written as it is.
  const std::string dir = root_.path() + "/a folder\twith\nodd 100% names";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  WriteFile(dir + "/setup.exe", "old program");
  WriteFile(dir + "/update.new", "new");
  WriteFile(dir + "/update.exe", "old");
  WriteFile(dir + "/keep", "kept");
  WriteFile(dir + "/taken", "taken");
  ASSERT_EQ(mkdir((dir + "/empty").c_str(), 0700), 0);
  ASSERT_TRUE(RecordPendingFileOperation(Delete(dir + "/setup.exe")));
  ASSERT_TRUE(RecordPendingFileOperation(Move(dir + "/update.new", dir + "/update.exe", true)));
  // The target exists and replace is false, so boot has to refuse this move and still go on to the
  // operations after it.
  ASSERT_TRUE(RecordPendingFileOperation(Move(dir + "/keep", dir + "/taken", false)));
  ASSERT_TRUE(RecordPendingFileOperation(Delete(dir + "/empty")));
  ASSERT_TRUE(RecordPendingFileOperation(Delete(dir + "/never-there")));
  // A move made later in the same record sees the result of an earlier one.
  ASSERT_TRUE(RecordPendingFileOperation(Move(dir + "/update.exe", dir + "/moved.exe", false)));

  std::vector<PendingFileOperation> recorded;
  ASSERT_TRUE(ReadPendingFileOperations(&recorded));
  ASSERT_EQ(recorded.size(), 6u);
  EXPECT_EQ(recorded[0].from, dir + "/setup.exe") << "odd bytes survive the record";
  // Recording alone touches nothing; the file goes only at boot.
  EXPECT_TRUE(Exists(dir + "/setup.exe"));

  std::string err;
  // Boot returns 0 although one move was refused and one deletion named a file that never existed.
  // Neither counts as a failure of the start.
  EXPECT_EQ(Boot(&err), 0) << err;
  EXPECT_FALSE(Exists(dir + "/setup.exe"));
  EXPECT_FALSE(Exists(dir + "/update.new"));
  EXPECT_FALSE(Exists(dir + "/update.exe"));
  // The text "new" went from update.new over update.exe and then on to moved.exe. Carried out in
  // any other order, the two moves would not end with this text here.
  EXPECT_EQ(ReadFile(dir + "/moved.exe"), "new");
  EXPECT_EQ(ReadFile(dir + "/keep"), "kept")
      << "a move that would replace without the flag is dropped";
  EXPECT_EQ(ReadFile(dir + "/taken"), "taken");
  EXPECT_FALSE(Exists(dir + "/empty"));
  EXPECT_NE(err.find("cannot move"), std::string::npos) << err;

  ASSERT_TRUE(ReadPendingFileOperations(&recorded));
  // The refused move is forgotten too; it is not kept for another start.
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(Boot(&err), 0) << "a second start finds nothing to do: " << err;
  EXPECT_EQ(ReadFile(dir + "/moved.exe"), "new");
}

TEST_F(PendingFileOperationsTest, RecordsAreOwnersOnlyAndRelativePathsBecomeAbsolute) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The path is made absolute when it is recorded, because boot may run from another folder, where
  // the same relative path would name another file.
  ASSERT_TRUE(RecordPendingFileOperation(Delete("relative.txt")));
  EXPECT_FALSE(RecordPendingFileOperation(Delete("")));
  EXPECT_FALSE(RecordPendingFileOperation(Move("a", "", false)));
  std::vector<PendingFileOperation> recorded;
  ASSERT_TRUE(ReadPendingFileOperations(&recorded));
  // The two calls with an empty path were refused before anything was written, so just the first
  // record is there.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].from, std::string(cwd) + "/relative.txt");
  struct stat info;
  ASSERT_EQ(stat(PendingFileOperationsPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PendingFileOperationsTest, ALineCutShortByACrashLosesOnlyItself) {
  const std::string file = root_.path() + "/doomed";
  WriteFile(file, "x");
  WriteFile(PendingFileOperationsPath(), "delete\t/nonexistent/half");  // no line break
  // This record has to start on a line of its own. Joined to the cut line, its path would become
  // part of the path before it and the file would stay.
  ASSERT_TRUE(RecordPendingFileOperation(Delete(file)));
  std::vector<PendingFileOutcome> outcomes;
  ASSERT_TRUE(CarryOutPendingFileOperations(&outcomes));
  // The cut line still takes outcome 0, whose result is not checked here. The whole record after
  // it is outcome 1.
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[1].done);
  EXPECT_FALSE(Exists(file));
}

}  // namespace
}  // namespace platform
