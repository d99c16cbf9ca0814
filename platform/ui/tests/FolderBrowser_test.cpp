// The shell's folder browser, answered as a person would.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/testing/TempRoot.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Shell.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/ScriptedAnswers.h"
#include "platform/ui/testing/UiDriver.h"

namespace platform::ui {
namespace {

// Opens the shell's folder browser with queued answers and checks the folder that comes back.
// BrowseFrom goes through the caller's whole sequence: it sets the initial folder from the
// callback, turns the returned item into a path and frees the item. The fixture lays out a small
// C: drive under a temporary folder, so one folder has both a host path and a "C:\" path, and the
// tests tell which form appears where. Answers are queued before the call because it blocks until
// the dialog closes.
constexpr int kPathField = 101;
constexpr int kFolderList = 102;

// What the console and the setup do: open on an initial folder, take the
// path, free the item.
struct Browsed {
  // Stays false, with both strings empty, when the browser is cancelled.
  bool chosen = false;
  std::string path;
  std::string name;
};

int OpenOnInitialFolder(HWND window, UINT message, LPARAM, LPARAM data) {
  // The folder can be set only once the dialog exists, hence the wait for BFFM_INITIALIZED. TRUE
  // says that data is a path string and not an item list; a null folder leaves the dialog on its
  // own starting place.
  if (message == BFFM_INITIALIZED && data) SendMessageA(window, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}

Browsed BrowseFrom(const char* initial_folder) {
  // The browser writes the folder's name here without being told a size; the interface expects
  // MAX_PATH characters.
  char display[MAX_PATH] = {};
  BROWSEINFOA info;
  info.pszDisplayName = display;
  info.lpszTitle = "Choose the destination folder";
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = OpenOnInitialFolder;
  info.lParam = reinterpret_cast<LPARAM>(initial_folder);
  Browsed result;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  if (!item) return result;
  char path[MAX_PATH] = {};
  result.chosen = SHGetPathFromIDListA(item, path) != FALSE;
  result.path = path;
  result.name = display;
  IMalloc* allocator = nullptr;
  // The item belongs to the caller and came from the shell's allocator, so it is freed through
  // that, after the path has been read from it.
  if (SUCCEEDED(SHGetMalloc(&allocator))) {
    allocator->Free(item);
    allocator->Release();
  }
  return result;
}

class FolderBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder :
         {"/drive_c", "/drive_c/Program Files", "/drive_c/Program Files/Vantrel",
          "/drive_c/Program Files/Vantrel/logs", "/drive_c/Program Files/.hidden"})
      ASSERT_EQ(mkdir((root_.path() + folder).c_str(), 0700), 0);
  }
  TempRoot root_;
  // Built from root_, so it must stay declared after it: members are initialised in the order of
  // declaration.
  std::string vantrel_ = root_.path() + "/drive_c/Program Files/Vantrel";
};

TEST_F(FolderBrowserTest, OpensOnTheInitialFolderAndReturnsIt) {
  testing::ScriptedAnswers answers;
  std::string listed;
  answers.WhenSeen([&](const testing::SeenModal& seen) {
    EXPECT_EQ(seen.caption, "Browse for Folder");
    char text[MAX_PATH] = {};
    GetDlgItemTextA(seen.window, kPathField, text, sizeof text);
    listed = text;
    testing::Snapshot(seen.window, "folder-browser");
  });
  answers.Click(IDOK);
  Browsed browsed = BrowseFrom("C:\\Program Files\\Vantrel");
  // The path field shows the host's form of the folder, while the result comes back in the "C:\"
  // form.
  EXPECT_EQ(listed, vantrel_);
  ASSERT_TRUE(browsed.chosen);
  EXPECT_EQ(browsed.path, "C:\\Program Files\\Vantrel") << "the system's form of the path";
  EXPECT_EQ(browsed.name, "Vantrel");
}

TEST_F(FolderBrowserTest, AMissingInitialFolderOpensItsNearestParent) {
  testing::ScriptedAnswers answers;
  answers.Click(IDOK);
  // Neither of the last two folders exists, so the browser climbs two levels to Vantrel.
  Browsed browsed = BrowseFrom("C:\\Program Files\\Vantrel\\not yet\\made");
  EXPECT_EQ(browsed.path, "C:\\Program Files\\Vantrel");
}

TEST_F(FolderBrowserTest, ATypedFolderIsTakenAndCancelTakesNothing) {
  testing::ScriptedAnswers answers;
  answers.Type(kPathField, "C:\\Program Files").Click(IDOK);
  // No initial folder is given, so the result can only come from the typed path.
  EXPECT_EQ(BrowseFrom(nullptr).path, "C:\\Program Files");
  answers.Click(IDCANCEL);
  // The host's form of the path is passed as the initial folder here, yet a cancel still returns
  // nothing chosen.
  EXPECT_FALSE(BrowseFrom(vantrel_.c_str()).chosen);
}

TEST_F(FolderBrowserTest, TheListShowsSubfoldersAndADoubleClickOpensOne) {
  testing::ScriptedAnswers answers;
  std::vector<std::string> entries;
  answers.WhenSeen([&](const testing::SeenModal& seen) {
    HWND list = GetDlgItem(seen.window, kFolderList);
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[MAX_PATH] = {};
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      entries.push_back(text);
    }
    // Choose "logs" and open it, as a double click on it does.
    SendMessageA(list, LB_SETCURSEL, 1, 0);
    SendMessageA(seen.window, WM_COMMAND, MAKEWPARAM(kFolderList, LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(list));
  });
  answers.Click(IDOK);
  Browsed browsed = BrowseFrom(vantrel_.c_str());
  EXPECT_EQ(entries, (std::vector<std::string>{"..", "logs"}));
  // The queued OK comes after the callback, so it takes the folder the double click opened and not
  // the initial one.
  EXPECT_EQ(browsed.path, "C:\\Program Files\\Vantrel\\logs");
}

TEST(FolderBrowserItemTest, ItemsAreCheckedBeforeUse) {
  char path[MAX_PATH];
  EXPECT_FALSE(SHGetPathFromIDListA(nullptr, path));
  // Sixteen bytes that the browser did not make must be turned down, not read as a path.
  uint32_t not_an_item[4] = {1, 2, 3, 4};
  EXPECT_FALSE(SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(not_an_item), path));
  EXPECT_EQ(SHBrowseForFolderA(nullptr), nullptr);
}

}  // namespace
}  // namespace platform::ui
