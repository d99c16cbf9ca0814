// The console's folder browser over a machine root of its own, answered as
// a person would.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "console/common/ConsoleHelpers.h"
#include "platform/testing/TempRoot.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Shell.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/ScriptedAnswers.h"

namespace {

using namespace platform::ui;

// The browser's path field.
constexpr int kPathField = 101;

// Gives each test a small drive C under its own root, and selects the headless interface before a
// browser is opened.
class BrowseForFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANTREL_UI", "headless", 1);
    // mkdir makes one level at a time, so parents stand before their children in the list.
    for (const char* folder :
         {"/drive_c", "/drive_c/Program Files", "/drive_c/Program Files/Vantrel", "/drive_c/Users"})
      ASSERT_EQ(mkdir((root_.path() + folder).c_str(), 0700), 0);
  }
  platform::TempRoot root_;
};

// The second case has runs of two and three backslashes, also at both ends, and must open the same
// folder as the plain path. The field shows the host's path below the root, while the returned
// path is in drive form, so the two are compared with different texts.
TEST_F(BrowseForFolderTest, OpensOnTheNormalisedInitialFolderAndReturnsTheChoice) {
  const std::string vantrel = root_.path() + "/drive_c/Program Files/Vantrel";
  struct Case {
    const char* initial;
    UINT flags;
    int button;
    const char* returned;
  } cases[] = {
      {"C:\\Program Files\\Vantrel", BIF_RETURNONLYFSDIRS, IDOK, "C:\\Program Files\\Vantrel"},
      {"\\\\C:\\\\Program Files\\\\\\Vantrel\\\\", 0, IDOK, "C:\\Program Files\\Vantrel"},
      {"C:\\Program Files\\Vantrel", BIF_RETURNONLYFSDIRS, IDCANCEL, ""},
  };
  for (const Case& c : cases) {
    platform::ui::testing::ScriptedAnswers answers;
    std::string opened_on;
    // The field is read while the browser is still open, as its window cannot be asked once the
    // call has returned.
    answers.WhenSeen([&](const platform::ui::testing::SeenModal& seen) {
      char text[MAX_PATH] = {};
      GetDlgItemTextA(seen.window, kPathField, text, sizeof text);
      opened_on = text;
    });
    // The click is arranged beforehand, because BrowseForFolder blocks until the dialog is closed.
    answers.Click(c.button);
    const String path = BrowseForFolder(nullptr, "Choose a folder", c.initial, c.flags);
    // The answers must be through before opened_on is compared, since the hook fills it.
    EXPECT_TRUE(answers.WaitAllAnswered(5000)) << c.initial;
    EXPECT_EQ(opened_on, vantrel) << c.initial;
    EXPECT_STREQ(path.CStr(), c.returned) << c.initial;
  }
}

// The typed folder differs from the initial one, so a browser that merely gave back its starting
// point would fail here.
TEST_F(BrowseForFolderTest, ReturnsTheFolderTypedIntoTheBrowser) {
  platform::ui::testing::ScriptedAnswers answers;
  answers.Type(kPathField, "C:\\Users").Click(IDOK);
  const String path =
      BrowseForFolder(nullptr, "Choose a folder", "C:\\Program Files", BIF_RETURNONLYFSDIRS);
  EXPECT_STREQ(path.CStr(), "C:\\Users");
}

}  // namespace
