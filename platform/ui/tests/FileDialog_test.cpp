// The file dialogs, answered as a person would, the way the console and the
// account converter choose a database file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/testing/TempRoot.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/ScriptedAnswers.h"
#include "platform/ui/testing/UiDriver.h"

namespace platform::ui {
namespace {

// Runs the open and save dialogs with their answers queued beforehand, since the dialog call does
// not return until the dialog is closed. The fixture builds a small C: drive under a temporary
// folder and fills in the request structure, whose text buffers are the fixture's own members.
// Tests then check the returned path, the error code and how many modal windows were shown. These
// numbers are the ids of the dialog's controls, used to read its list and to type a name.
constexpr int kFileList = 1102;
constexpr int kFileName = 1103;

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() + "/drive_c/Vantrel/accounts";
    // mkdir makes one level at a time, so each parent has to come before its children.
    for (const char* sub : {"/drive_c", "/drive_c/Vantrel", "/drive_c/Vantrel/accounts",
                            "/drive_c/Vantrel/accounts/old"})
      ASSERT_EQ(mkdir((root_.path() + sub).c_str(), 0700), 0);
    // One file matches the filter and one does not. Each temporary stream is closed at the end of
    // its statement, so the files are complete before a dialog lists them.
    std::ofstream(folder_ + "/ntacc.dbx") << "db";
    std::ofstream(folder_ + "/notes.txt") << "text";
  }

  // ChooseDatabaseFile's structure.
  OPENFILENAMEA DatabaseChoice(bool new_file) {
    OPENFILENAMEA info;
    info.lStructSize = kOpenFileNameSize32;
    // The filter is a list of label and pattern pairs that ends with an empty string; the
    // literal's own terminator supplies the second null.
    info.lpstrFilter = "Database files (*.dbx)\0*.dbx\0";
    info.nFilterIndex = 1;
    // The structure only points at these buffers, so it can be returned by value but must not
    // outlive the fixture.
    info.lpstrFile = file_;
    info.nMaxFile = sizeof file_;
    info.lpstrFileTitle = title_;
    info.nMaxFileTitle = sizeof title_;
    info.lpstrInitialDir = initial_.c_str();
    info.lpstrTitle = "Choose DB file";
    info.Flags = OFN_HIDEREADONLY | (new_file ? OFN_OVERWRITEPROMPT : 0);
    info.lpstrDefExt = "dbx";
    return info;
  }

  TempRoot root_;
  std::string folder_;
  std::string initial_ = "C:\\Vantrel\\accounts";
  char file_[1024] = {};
  char title_[1024] = {};
};

TEST_F(FileDialogTest, ANewNameGetsTheDefaultExtensionInTheSystemsForm) {
  testing::ScriptedAnswers answers;
  std::vector<std::string> entries;
  // This runs while the dialog is open, the only time its window can be read; the entries are
  // copied out and compared after the call returns.
  answers.WhenSeen([&](const testing::SeenModal& seen) {
    EXPECT_EQ(seen.caption, "Choose DB file");
    HWND list = GetDlgItem(seen.window, kFileList);
    for (LRESULT i = 0; i < SendMessageA(list, LB_GETCOUNT, 0, 0); ++i) {
      char text[256] = {};
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      entries.push_back(text);
    }
    testing::Snapshot(seen.window, "file-dialog-save");
  });
  answers.Type(kFileName, "converted").Click(IDOK);
  OPENFILENAMEA info = DatabaseChoice(true);
  ASSERT_TRUE(GetSaveFileNameA(&info));
  EXPECT_EQ(entries, (std::vector<std::string>{"..", "[old]", "ntacc.dbx"}))
      << "only the filter's files";
  EXPECT_EQ(std::string(file_), "C:\\Vantrel\\accounts\\converted.dbx");
  EXPECT_EQ(std::string(title_), "converted.dbx");
  // Both offsets index into the returned path: "C:\Vantrel\accounts\" is 20 characters long, so
  // the name starts at 20 and the extension, after "converted.", at 30.
  EXPECT_EQ(std::string(file_ + info.nFileOffset), "converted.dbx");
  EXPECT_EQ(std::string(file_ + info.nFileExtension), "dbx");
}

TEST_F(FileDialogTest, ReplacingAnExistingFileIsAskedFirst) {
  testing::ScriptedAnswers answers;
  // The second click answers the question box. The default extension is added before the check for
  // an existing file, so a typed "ntacc" still meets ntacc.dbx.
  answers.Type(kFileName, "ntacc").Click(IDOK).Click(IDYES);
  OPENFILENAMEA info = DatabaseChoice(true);
  ASSERT_TRUE(GetSaveFileNameA(&info));
  EXPECT_EQ(std::string(file_), "C:\\Vantrel\\accounts\\ntacc.dbx");
  auto seen = answers.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].message_box);
  EXPECT_NE(seen[1].text.find("ntacc.dbx already exists."), std::string::npos) << seen[1].text;
}

TEST_F(FileDialogTest, AnExistingFileIsTakenWithoutAQuestionForTheImport) {
  testing::ScriptedAnswers answers;
  answers.Type(kFileName, "ntacc.dbx").Click(IDOK);
  OPENFILENAMEA info = DatabaseChoice(false);
  ASSERT_TRUE(GetSaveFileNameA(&info));
  // A single modal window means that no question followed, as this request lacks
  // OFN_OVERWRITEPROMPT.
  EXPECT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(std::string(title_), "ntacc.dbx");
}

TEST_F(FileDialogTest, CancelAndErrorsLeaveTheBufferAlone) {
  testing::ScriptedAnswers answers;
  answers.Click(IDCANCEL);
  OPENFILENAMEA info = DatabaseChoice(true);
  EXPECT_FALSE(GetSaveFileNameA(&info));
  // Cancel and failure both return FALSE; an extended error of 0 is what marks a cancel.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(file_[0], '\0');
  // A wrong structure size is refused before any dialog opens, so no answer is queued for this
  // call.
  info.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameA(&info));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);

  answers.Type(kFileName, "ntacc").Click(IDOK);
  info = DatabaseChoice(false);
  // The full path has 29 characters and needs 30 bytes with its null, so 8 cannot hold it.
  info.nMaxFile = 8;
  EXPECT_FALSE(GetOpenFileNameA(&info));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
}

}  // namespace
}  // namespace platform::ui
