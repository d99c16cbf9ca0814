/*
 * Exercises menus at three depths: the menu model through plain calls, live pop-ups and menu bars
 * on a real window, and accelerator tables. Each group but the hand-built menu loads the templates
 * from MenuResources, registered under one made-up instance and unregistered at the end of each
 * test. Live tests prepare their picks or keys first, because a menu runs its own message loop
 * until it closes. The owner window's procedure writes what it receives to a log through a global
 * pointer, and the tests pump the queue before reading posted commands from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogInternal.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Host.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/MenuPick.h"

namespace platform::ui {
namespace {

// A fixed number used as a handle. Resources are registered and looked up under it, so it has to
// be the same in each call; nothing here reads memory through it.
HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(uintptr_t{0x62000}); }

constexpr WORD kMainMenu = 101;
constexpr WORD kUserMenu = 175;
constexpr WORD kAccelerators = 220;
constexpr WORD kConnectDialog = 178;

// Builds a fresh module on each call, so a test may change its loaded menus without affecting the
// next one. An empty entry in a menu is a separator, and it takes up a position like any other
// item.
ResourceModule MenuResources() {
  ResourceModule module;
  module.menus.push_back(
      {kMainMenu,
       {{"&Action",
         0,
         MF_POPUP,
         {{"&Connect...\tAlt-C", 40055}, {"&Disconnect All", 40056}, {}, {"E&xit\tAlt-F4", 40001}}},
        {"&Help", 0, MF_POPUP, {{"&About...", 40002}}}}});
  // Tests address this pop-up by position: 0 New User, 1 Delete User, 2 User Properties (grayed),
  // 3 separator, 4 the Send sub-menu, 5 Refresh (checked), 6 Import. Adding or moving an item
  // changes the position cases and the key sequences below.
  module.menus.push_back({kUserMenu,
                          {{"DirectoryServices",
                            0,
                            MF_POPUP,
                            {{"&New User...", 40028},
                             {"&Delete User", 40027},
                             {"&User Properties...", 40026, MF_GRAYED},
                             {},
                             {"&Send System Message to...",
                              0,
                              MF_POPUP,
                              {{"&Selected Users...\tAlt-Enter", 40012},
                               {"&Online Users...\tAlt-O", 40013},
                               {"&All Users...\tAlt-S", 40014}}},
                             {"&Refresh\tF5", 40080, MF_CHECKED},
                             {"&Import User Database...", 40031}}}}});
  // Enter and Tab each appear with and without a modifier under different commands, so a lookup
  // has to match the modifiers exactly and not just the key.
  module.accelerators.push_back({kAccelerators,
                                 {{FVIRTKEY | FCONTROL, 'A', 40071},
                                  {FVIRTKEY | FALT, 'C', 40072},
                                  {FVIRTKEY | FALT, 'O', 40078},
                                  {FVIRTKEY, VK_APPS, 40069},
                                  {FVIRTKEY, VK_DELETE, 40016},
                                  {FVIRTKEY | FSHIFT, VK_F10, 40068},
                                  {FVIRTKEY, VK_F5, 40079},
                                  {FVIRTKEY, VK_RETURN, 40017},
                                  {FVIRTKEY | FALT, VK_RETURN, 40075},
                                  {FVIRTKEY, VK_TAB, 40059},
                                  {FVIRTKEY | FSHIFT, VK_TAB, 40060}}});
  DialogTemplate connect;
  connect.id = kConnectDialog;
  connect.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
  connect.x = 20;
  connect.y = 20;
  connect.cx = 186;
  connect.cy = 95;
  connect.caption = "Connect...";
  // Gives the dialog the main menu as its bar, which the snapshot test opens.
  connect.menu_id = kMainMenu;
  connect.items = {
      {"BUTTON", "Connection Information", -1, 7, 7, 172, 60, WS_VISIBLE | BS_GROUPBOX},
      {"STATIC", "Server Name:", -1, 15, 22, 50, 8, WS_VISIBLE},
      {"EDIT", "localhost", 1073, 70, 20, 100, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
      {"STATIC", "Password:", -1, 15, 42, 50, 8, WS_VISIBLE},
      {"EDIT", "", 1032, 70, 40, 100, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_PASSWORD},
      {"BUTTON", "Connect", IDOK, 74, 74, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", "Cancel", IDCANCEL, 129, 74, 50, 14, WS_VISIBLE | WS_TABSTOP},
  };
  module.dialogs.push_back(connect);
  return module;
}

TEST(MenuModelTest, LoadsTheTemplate) {
  RegisterResourceModule(Instance(), MenuResources());
  HMENU menu = LoadMenuA(Instance(), MAKEINTRESOURCEA(kMainMenu));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  HMENU action = GetSubMenu(menu, 0);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(GetMenuItemCount(action), 4);
  // The ID is found by position, and the separator counts as one, so position 3 would be Exit.
  EXPECT_EQ(GetMenuItemID(action, 0), 40055u);
  EXPECT_EQ(GetMenuItemID(action, 2), 0u) << "a separator";
  EXPECT_EQ(GetMenuItemID(menu, 0), 0xFFFFFFFFu) << "a pop-up item";
  EXPECT_EQ(GetMenuState(action, 2, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
  UINT popup_state = GetMenuState(menu, 0, MF_BYPOSITION);
  EXPECT_EQ(popup_state & MF_POPUP, MF_POPUP);
  // For a pop-up item the state's high byte is a count: Connect, Disconnect All, the separator and
  // Exit make 4.
  EXPECT_EQ(popup_state >> 8, 4u) << "the pop-up's item count in the high byte";
  char text[64];
  // The length leaves out the terminator: five characters of "E&xit", one tab and six of "Alt-F4"
  // make 12. The ID is looked up from the bar and found inside its first pop-up.
  EXPECT_EQ(GetMenuStringA(menu, 40001, text, sizeof text, MF_BYCOMMAND), 12);
  EXPECT_STREQ(text, "E&xit\tAlt-F4");
  EXPECT_EQ(LoadMenuA(Instance(), MAKEINTRESOURCEA(999)), nullptr);
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_FALSE(IsMenu(action)) << "sub-menus go with their menu";
  // A destroyed handle gives -1, which differs from the 0 of an empty menu.
  EXPECT_EQ(GetMenuItemCount(action), -1);
  UnregisterResourceModule(Instance());
}

// Runs state changes on one loaded menu and reads each result back by position through the menu
// that really holds the item. The changes add up from case to case, and a later check depends on
// one of them.
TEST(MenuModelTest, EnableCheckAndModifyByCommandAndByPosition) {
  RegisterResourceModule(Instance(), MenuResources());
  HMENU menu = LoadMenuA(Instance(), MAKEINTRESOURCEA(kUserMenu));
  ASSERT_NE(menu, nullptr);
  HMENU popup = GetSubMenu(menu, 0);
  // Position 4 is the Send sub-menu; the separator at 3 is counted.
  HMENU send = GetSubMenu(popup, 4);
  ASSERT_NE(send, nullptr);
  enum class Op { kEnable, kCheck };
  struct Case {
    const char *name;
    Op op;
    HMENU target;
    UINT item;
    UINT flags;
    // The item's earlier state bits, so 0 means it was enabled or unchecked, and -1 means no such
    // item was found.
    LONG previous;  // the call's answer
    HMENU state_menu;
    UINT state_position;
    // For the two failing cases this is read from item 0, which no case touches, to show that a
    // failed call changed nothing.
    UINT state_bits;  // expected MF_GRAYED|MF_CHECKED bits afterwards
  } cases[] = {
      {"gray by command", Op::kEnable, menu, 40027, MF_BYCOMMAND | MF_GRAYED, 0, popup, 1,
       MF_GRAYED},
      {"enable a grayed item", Op::kEnable, popup, 40026, MF_BYCOMMAND | MF_ENABLED, MF_GRAYED,
       popup, 2, 0},
      {"into a sub-menu by command", Op::kEnable, menu, 40014, MF_BYCOMMAND | MF_GRAYED, 0, send, 2,
       MF_GRAYED},
      {"by position", Op::kEnable, send, 0, MF_BYPOSITION | MF_GRAYED, 0, send, 0, MF_GRAYED},
      {"check by command", Op::kCheck, menu, 40013, MF_BYCOMMAND | MF_CHECKED, 0, send, 1,
       MF_CHECKED},
      {"uncheck by position", Op::kCheck, popup, 5, MF_BYPOSITION | MF_UNCHECKED, MF_CHECKED, popup,
       5, 0},
      {"missing command", Op::kEnable, menu, 47000, MF_BYCOMMAND | MF_GRAYED, -1, popup, 0, 0},
      {"position out of range", Op::kCheck, popup, 40, MF_BYPOSITION | MF_CHECKED, -1, popup, 0, 0},
  };
  for (const Case &c : cases) {
    LONG answer = c.op == Op::kEnable ? EnableMenuItem(c.target, c.item, c.flags)
                                      : static_cast<LONG>(CheckMenuItem(c.target, c.item, c.flags));
    EXPECT_EQ(answer, c.previous) << c.name;
    // Other bits, such as the pop-up or separator type, are masked off so that only the two states
    // under test are compared.
    EXPECT_EQ(
        GetMenuState(c.state_menu, c.state_position, MF_BYPOSITION) & (MF_GRAYED | MF_CHECKED),
        c.state_bits)
        << c.name;
  }

  // Owner-drawn by command, as the command bar makes its icon items: the
  // item keeps its command and carries the data.
  EXPECT_TRUE(ModifyMenuA(menu, 40012, MF_BYCOMMAND | MF_OWNERDRAW, 40012,
                          reinterpret_cast<LPCSTR>(uintptr_t{3})));
  MENUITEMINFOA info;
  info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA;
  // TRUE makes the second argument a position; the item was changed by command through the outer
  // menu, but is read here in the sub-menu that holds it.
  ASSERT_TRUE(GetMenuItemInfoA(send, 0, TRUE, &info));
  EXPECT_EQ(info.fType & MFT_OWNERDRAW, MFT_OWNERDRAW);
  EXPECT_EQ(info.wID, 40012u);
  // With MF_OWNERDRAW the last argument of ModifyMenuA is a value for the owner, not a string, so
  // the 3 comes back as it was given.
  EXPECT_EQ(info.dwItemData, 3u);
  // The "by position" case above grayed this item. ModifyMenuA was called without MF_GRAYED, so
  // the item is enabled again.
  EXPECT_EQ(GetMenuState(send, 0, MF_BYPOSITION) & MF_GRAYED, 0u)
      << "ModifyMenuA sets the state its flags give";
  // The fourth argument is the new ID, so the item at position 0 stops being 40028.
  EXPECT_TRUE(ModifyMenuA(popup, 0, MF_BYPOSITION | MF_STRING, 40099, "&Create..."));
  EXPECT_EQ(GetMenuItemID(popup, 0), 40099u);
  char text[32];
  GetMenuStringA(popup, 0, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&Create...");
  EXPECT_FALSE(ModifyMenuA(popup, 47000, MF_BYCOMMAND, 1, "x"));

  // Checks position 1 and clears the rest of the range 0 to 1, as a group of radio items needs.
  EXPECT_TRUE(CheckMenuRadioItem(popup, 0, 1, 1, MF_BYPOSITION));
  EXPECT_EQ(GetMenuState(popup, 1, MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(GetMenuState(popup, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
  DestroyMenu(menu);
  UnregisterResourceModule(Instance());
}

// Builds a menu by hand and follows who owns the sub-menu: it belongs to the bar while attached,
// survives RemoveMenu and dies with DeleteMenu.
TEST(MenuModelTest, BuildInsertDeleteAndRemove) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(file, MF_STRING, 1, "&Open"));
  ASSERT_TRUE(AppendMenuA(file, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(file, MF_STRING | MF_GRAYED, 3, "&Close"));
  // With MF_BYCOMMAND the 3 is an ID and not a position: Save goes in before Close, which gives
  // the order 1, 0, 2, 3.
  ASSERT_TRUE(InsertMenuA(file, 3, MF_BYCOMMAND | MF_STRING, 2, "&Save"));
  ASSERT_TRUE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File"));
  std::vector<UINT> ids;
  for (int i = 0; i < GetMenuItemCount(file); ++i) ids.push_back(GetMenuItemID(file, i));
  EXPECT_EQ(ids, (std::vector<UINT>{1, 0, 2, 3}));
  EXPECT_TRUE(DeleteMenu(bar, 2, MF_BYCOMMAND)) << "by command through the sub-menu";
  // Open, the separator and Close are left.
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_TRUE(RemoveMenu(bar, 0, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(file)) << "RemoveMenu keeps the sub-menu";
  EXPECT_EQ(GetMenuItemCount(bar), 0);
  // Attached again so that the next line can show the other outcome for the same handle.
  ASSERT_TRUE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File"));
  EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(file)) << "DeleteMenu destroys it";
  // The handle is dead by now, so it is refused as a sub-menu.
  EXPECT_FALSE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File"));
  DestroyMenu(bar);
}

// ---------------------------------------------------------------------------
// Pop-up menus and the bar, on a window of the test's thread.

struct OwnerLog {
  std::vector<UINT> commands;
  // The whole wParam of each command. Its high word tells the source: 0 for a menu, 1 for an
  // accelerator.
  std::vector<WPARAM> command_words;
  int init_popups = 0;
  // Copies of the requests as they arrived, taken before the owner writes its sizes into them.
  std::vector<MEASUREITEMSTRUCT> measured;
  // Copies too; the device context inside them is good only during the message, so tests read just
  // the IDs, states and rectangles.
  std::vector<DRAWITEMSTRUCT> drawn;
  // When set, the next item drawn as selected makes the owner post Enter to the menu. It clears
  // itself after one use.
  bool post_enter_on_select = false;
};
// The window procedure is a plain function with no way to reach the fixture, so SetUp points this
// at the fixture's log before the window exists, and TearDown clears it only after the window is
// destroyed.
OwnerLog *g_log = nullptr;

// Logs the menu messages and answers them as an owner would. It writes through g_log without a
// check, so the pointer must be set as long as the window lives.
LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_COMMAND:
      g_log->commands.push_back(LOWORD(wparam));
      g_log->command_words.push_back(wparam);
      return 0;
    case WM_INITMENUPOPUP:
      ++g_log->init_popups;
      return 0;
    case WM_MEASUREITEM: {
      auto *mis = reinterpret_cast<MEASUREITEMSTRUCT *>(lparam);
      // Logged before the size is filled in, so the log shows what the menu asked and not the
      // answer.
      g_log->measured.push_back(*mis);
      mis->itemWidth = 120;
      mis->itemHeight = 20;
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto *dis = reinterpret_cast<DRAWITEMSTRUCT *>(lparam);
      g_log->drawn.push_back(*dis);
      FillRect(dis->hDC, &dis->rcItem,
               GetSysColorBrush(dis->itemState & ODS_SELECTED ? COLOR_HIGHLIGHT : COLOR_MENU));
      if (g_log->post_enter_on_select && dis->itemAction == ODA_SELECT &&
          (dis->itemState & ODS_SELECTED)) {
        // Cleared before the post, so drawing another selected item cannot send a second Enter.
        g_log->post_enter_on_select = false;
        // "#32768" is the system's class name for menu windows. The owner is not told the window's
        // handle, so it looks it up.
        HWND popup = FindWindowA("#32768", nullptr);
        // Posted and not sent: the menu is in the middle of drawing, and takes the key once it is
        // back in its own loop.
        PostMessageA(popup, WM_KEYDOWN, VK_RETURN, 1);
      }
      return TRUE;
    }
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterResourceModule(Instance(), MenuResources());
    g_log = &log_;
    WNDCLASSA wc;
    wc.lpfnWndProc = OwnerProc;
    // A window class may name a system colour in place of a brush, given as the colour's index
    // plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = "MenuTestOwner";
    RegisterClassA(&wc);
    owner_ = CreateWindowExA(0, "MenuTestOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                             400, 300, nullptr, nullptr, Instance(), nullptr);
    ASSERT_NE(owner_, nullptr);
    menu_ = LoadMenuA(Instance(), MAKEINTRESOURCEA(kUserMenu));
    // Belongs to menu_ and goes when menu_ is destroyed, so TearDown does not destroy it
    // separately.
    popup_ = GetSubMenu(menu_, 0);
  }
  void TearDown() override {
    DestroyMenu(menu_);
    if (IsWindow(owner_)) DestroyWindow(owner_);
    g_log = nullptr;
    UnregisterResourceModule(Instance());
  }
  // Handles what is queued until nothing is left, and does not wait for more.
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  OwnerLog log_;
  HWND owner_ = nullptr;
  HMENU menu_ = nullptr;
  HMENU popup_ = nullptr;
};

TEST_F(PopupMenuTest, PickedItemArrivesAsCommandAfterTheMenuCloses) {
  // Set up before the menu opens, because TrackPopupMenuEx does not return until the menu has
  // closed and no line of the test runs in between.
  testing::ScriptedMenuPicks picks;
  picks.PickText("Delete User");
  EXPECT_TRUE(TrackPopupMenuEx(popup_, TPM_LEFTBUTTON, 100, 100, owner_, nullptr));
  EXPECT_TRUE(log_.commands.empty()) << "the command is posted, not sent";
  EXPECT_EQ(log_.init_popups, 1);
  // The command sits in the queue until this call hands it to OwnerProc.
  Pump();
  EXPECT_EQ(log_.commands, std::vector<UINT>{40027});
  EXPECT_EQ(HIWORD(log_.command_words[0]), 0) << "a menu's command has 0 in the high word";
  ASSERT_EQ(picks.Seen().size(), 1u);
  // The recorded text lacks the "&" that marks the mnemonic; index 1 is the item's position.
  EXPECT_EQ(picks.Seen()[0].texts[1], "Delete User");
  EXPECT_EQ(picks.Failures(), 0);
}

// With TPM_RETURNCMD the chosen ID is the return value itself, and 0 stands for no choice. Each
// case opens the same pop-up and also checks that no command reached the owner.
TEST_F(PopupMenuTest, ReturnCmdGivesTheCommandAndPostsNothing) {
  struct Case {
    const char *name;
    int kind;  // 0 by command (sub-menu), 1 keys, 2 dismiss, 3 a grayed item by
               // keys
    UINT expected;
  } cases[] = {
      {"by command inside a sub-menu", 0, 40014},
      {"keys: Down skips the separator, Right opens, Enter picks", 1, 40013},
      {"Esc", 2, 0},
      {"Enter on a grayed item picks nothing", 3, 0},
  };
  for (const Case &c : cases) {
    // A new script for each case, so no pick or key from an earlier one is left over.
    testing::ScriptedMenuPicks picks;
    switch (c.kind) {
      case 0:
        picks.PickCommand(40014);
        break;
      case 1:
        // Up with nothing selected starts at the bottom: Import, Refresh, then Send. Right opens
        // the sub-menu on its first item, Down moves to Online Users, and Enter returns 40013.
        picks.Keys({VK_UP, VK_UP, VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN});
        break;
      case 2:
        picks.Dismiss();
        break;
      default:
        // Three times Down reaches User Properties, which is grayed. Enter then leaves the menu
        // open, so Escape is needed to end it with 0.
        picks.Keys({VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE});
        break;
    }
    log_.commands.clear();
    BOOL answer =
        TrackPopupMenuEx(popup_, TPM_RETURNCMD | TPM_RIGHTBUTTON, 120, 80, owner_, nullptr);
    Pump();
    EXPECT_EQ(static_cast<UINT>(answer), c.expected) << c.name;
    EXPECT_TRUE(log_.commands.empty()) << c.name;
    EXPECT_TRUE(picks.WaitAllPicked(1000)) << c.name;
  }
}

// Checks which messages an owner gets for items it draws itself, and in what order: sizes first,
// then each item in full, then the newly selected one.
TEST_F(PopupMenuTest, OwnerDrawnItemsAreMeasuredAndDrawnWithTheirStates) {
  ModifyMenuA(popup_, 40028, MF_BYCOMMAND | MF_OWNERDRAW, 40028,
              reinterpret_cast<LPCSTR>(uintptr_t{0}));
  ModifyMenuA(popup_, 40027, MF_BYCOMMAND | MF_OWNERDRAW, 40027,
              reinterpret_cast<LPCSTR>(uintptr_t{1}));
  ModifyMenuA(popup_, 40026, MF_BYCOMMAND | MF_OWNERDRAW, 40026,
              reinterpret_cast<LPCSTR>(uintptr_t{2}));
  // The states have to be set after ModifyMenuA, which resets them to what its flags say. That is
  // also why 40026, grayed in the template, is expected below as checked only.
  EnableMenuItem(popup_, 40027, MF_BYCOMMAND | MF_GRAYED);
  CheckMenuItem(popup_, 40026, MF_BYCOMMAND | MF_CHECKED);
  testing::ScriptedMenuPicks picks;
  picks.Keys({VK_DOWN});  // the first item becomes selected; the owner then
                          // presses Enter
  log_.post_enter_on_select = true;
  // Down selects the first item, the redraw makes OwnerProc post Enter, and Enter returns that
  // item's ID, 40028.
  BOOL answer = TrackPopupMenuEx(popup_, TPM_RETURNCMD, 100, 100, owner_, nullptr);
  EXPECT_EQ(static_cast<UINT>(answer), 40028u);

  // Only the three owner-drawn items are measured through the owner; the other items of the pop-up
  // cause no message.
  ASSERT_EQ(log_.measured.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log_.measured[i].CtlType, ODT_MENU);
    // A menu has no control ID, so the member is 0 and itemID tells the items apart.
    EXPECT_EQ(log_.measured[i].CtlID, 0u);
    EXPECT_EQ(log_.measured[i].itemData, i);
  }
  EXPECT_EQ(log_.measured[0].itemID, 40028u);
  // The first painting goes from top to bottom with nothing selected; the fourth message is the
  // selection moving onto the first item.
  struct Expected {
    UINT id;
    UINT action;
    UINT state;
  } expected[] = {
      {40028, ODA_DRAWENTIRE, 0},
      {40027, ODA_DRAWENTIRE, ODS_GRAYED},
      {40026, ODA_DRAWENTIRE, ODS_CHECKED},
      {40028, ODA_SELECT, ODS_SELECTED},
  };
  // At least four: any drawing after the selection is not part of this check.
  ASSERT_GE(log_.drawn.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(log_.drawn[i].CtlType, ODT_MENU);
    EXPECT_EQ(log_.drawn[i].itemID, expected[i].id) << i;
    EXPECT_EQ(log_.drawn[i].itemAction, expected[i].action) << i;
    EXPECT_EQ(log_.drawn[i].itemState & (ODS_SELECTED | ODS_GRAYED | ODS_CHECKED),
              expected[i].state)
        << i;
    // Every item of a menu column is as wide as the widest.
    EXPECT_GE(log_.drawn[i].rcItem.right - log_.drawn[i].rcItem.left, 120) << i;
    // The height is exactly what the owner answered, whereas the width may grow to that of the
    // widest item in the column.
    EXPECT_EQ(log_.drawn[i].rcItem.bottom - log_.drawn[i].rcItem.top, 20) << i;
  }
}

TEST_F(PopupMenuTest, MenuBarOpensByClickAndByAltMnemonic) {
  HMENU bar = LoadMenuA(Instance(), MAKEINTRESOURCEA(kMainMenu));
  ASSERT_TRUE(SetMenu(owner_, bar));
  EXPECT_EQ(GetMenu(owner_), bar);
  Pump();
  {
    // Each part has its own scope, so the first script is gone before the second one is set up.
    testing::ScriptedMenuPicks picks;
    picks.PickText("Connect...");
    ASSERT_TRUE(testing::ClickMenuBarItem(owner_, "&Action"));
    Pump();
    EXPECT_TRUE(picks.WaitAllPicked(2000));
    Pump();
    EXPECT_EQ(log_.commands, std::vector<UINT>{40055});
  }
  {
    log_.commands.clear();
    testing::ScriptedMenuPicks picks;
    picks.PickText("About...");
    SetFocus(owner_);
    // Two passes make one Alt+H: the first presses Alt and then H, the second releases H and then
    // Alt. Alt must be down while H arrives, or H would be an ordinary letter.
    for (bool down : {true, false}) {
      detail::KeyInput key;
      key.virtual_key = VK_MENU;
      key.down = true;
      if (down) detail::DeliverKeyInput(key);
      key.virtual_key = 'H';
      key.down = down;
      detail::DeliverKeyInput(key);
      if (!down) {
        key.virtual_key = VK_MENU;
        detail::DeliverKeyInput(key);
      }
    }
    Pump();
    Pump();
    EXPECT_EQ(log_.commands, std::vector<UINT>{40002});
  }
  // Taken off the window before it is destroyed, so the window is not left with a dead menu
  // handle.
  SetMenu(owner_, nullptr);
  DestroyMenu(bar);
}

// Drives the bar with keys only. After F10, Right moves from Action to Help, Down opens it on
// About, and Enter sends 40002. After Alt, Enter opens Action on its first item and Up goes round
// to Exit, 40001.
TEST_F(PopupMenuTest, MenuBarByKeys) {
  HMENU bar = LoadMenuA(Instance(), MAKEINTRESOURCEA(kMainMenu));
  ASSERT_TRUE(SetMenu(owner_, bar));
  SetFocus(owner_);
  Pump();
  struct Case {
    const char *name;
    std::vector<int> keys;
    // 0 means that the keys must leave the menu without a command.
    UINT command;
  } cases[] = {
      {"F10, Right, Down, Enter", {VK_F10, VK_RIGHT, VK_DOWN, VK_RETURN}, 40002},
      {"Alt alone, Enter, Up, Enter", {VK_MENU, VK_RETURN, VK_UP, VK_RETURN}, 40001},
      {"F10, Esc", {VK_F10, VK_ESCAPE}, 0},
      {"Alt, Down, Esc, Esc", {VK_MENU, VK_DOWN, VK_ESCAPE, VK_ESCAPE}, 0},
  };
  for (const Case &c : cases) {
    log_.commands.clear();
    // Each key goes down and up again before the next one, so Alt counts as pressed alone and not
    // as a modifier of the key after it.
    for (int key : c.keys) {
      detail::KeyInput input;
      input.virtual_key = key;
      detail::DeliverKeyInput(input);
      input.down = false;
      detail::DeliverKeyInput(input);
    }
    Pump();
    Pump();
    if (c.command == 0) {
      EXPECT_TRUE(log_.commands.empty()) << c.name;
    } else {
      EXPECT_EQ(log_.commands, std::vector<UINT>{c.command}) << c.name;
    }
    // No case may leave a menu window open, or the next one would begin inside it.
    EXPECT_EQ(FindWindowA("#32768", nullptr), nullptr) << c.name;
  }
  SetMenu(owner_, nullptr);
  DestroyMenu(bar);
}

// Takes a picture of a dialog while its menu is open. The click starts the menu's loop, so the
// later steps have to come from inside it: the hook posts a key when the menu appears, and a timer
// takes the picture and closes the menu.
TEST_F(PopupMenuTest, SnapshotOfADialogWithItsMenuBarOpen) {
  HWND dialog = CreateDialogParamA(
      Instance(), MAKEINTRESOURCEA(kConnectDialog), nullptr,
      [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG ? TRUE : FALSE; },
      0);
  ASSERT_NE(dialog, nullptr);
  HMENU bar = GetMenu(dialog);
  ASSERT_NE(bar, nullptr) << "the template's menu";
  EnableMenuItem(bar, 40056, MF_BYCOMMAND | MF_GRAYED);
  // The bar is redrawn after a change to its menu, so the window shows the present state.
  DrawMenuBar(dialog);
  Pump();
  bool shown = false;
  // The hook refers to a local of this test, so it is removed below before the test ends.
  detail::SetMenuHook([&](const detail::MenuAppearance &menu) {
    shown = true;
    // The first item highlighted, as when the mouse rests on it.
    PostMessageA(menu.window, WM_KEYDOWN, VK_DOWN, 1);
  });
  ASSERT_TRUE(testing::ClickMenuBarItem(dialog, "&Action"));
  // The snapshot is taken inside the menu's loop: a timer of the dialog
  // fires there once the menu has been drawn.
  SetTimer(dialog, 77, 50, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
    // Stopped first, so the timer cannot fire again while the picture is being taken.
    KillTimer(hwnd, id);
    // A timer callback is a plain function and can capture nothing, so the menu's window is found
    // by its class.
    HWND popup = FindWindowA("#32768", nullptr);
    EXPECT_TRUE(
        testing::SnapshotWindows({hwnd, popup}, VANTREL_SNAPSHOT_DIR "/dialog_menu_bar_open.png"));
    // Two Escapes: the first closes the pop-up, the second leaves the bar.
    PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 1);
  });
  Pump();
  detail::SetMenuHook(nullptr);
  EXPECT_TRUE(shown);
  EXPECT_EQ(FindWindowA("#32768", nullptr), nullptr) << "the menu has closed";
  DestroyWindow(dialog);
}

// ---------------------------------------------------------------------------
// Accelerators.

TEST_F(PopupMenuTest, AcceleratorsTurnKeysIntoCommandsWithTheAcceleratorFlag) {
  // The table is used twice: for real key input through a message loop, and then for one hand-made
  // message against a menu with a grayed item.
  HACCEL table = LoadAcceleratorsA(Instance(), MAKEINTRESOURCEA(kAccelerators));
  ASSERT_NE(table, nullptr);
  SetFocus(owner_);
  // The last two cases must give nothing. Plain A lacks the Ctrl its entry asks for, and
  // Ctrl+Shift+A has a Shift too many, so extra modifiers spoil a match as much as missing ones.
  struct Case {
    const char *name;
    std::vector<int> modifiers;
    int key;
    UINT command;  // 0: none
  } cases[] = {
      {"Ctrl+A", {VK_CONTROL}, 'A', 40071},
      {"Alt+C", {VK_MENU}, 'C', 40072},
      {"Delete", {}, VK_DELETE, 40016},
      {"Shift+F10", {VK_SHIFT}, VK_F10, 40068},
      {"F5", {}, VK_F5, 40079},
      {"Enter", {}, VK_RETURN, 40017},
      {"Alt+Enter", {VK_MENU}, VK_RETURN, 40075},
      {"Tab", {}, VK_TAB, 40059},
      {"Shift+Tab", {VK_SHIFT}, VK_TAB, 40060},
      {"Apps", {}, VK_APPS, 40069},
      {"A alone", {}, 'A', 0},
      {"Ctrl+Shift+A", {VK_CONTROL, VK_SHIFT}, 'A', 0},
  };
  for (const Case &c : cases) {
    log_.commands.clear();
    log_.command_words.clear();
    detail::KeyInput input;
    // Modifiers go down before the key and come up after it in reverse order, as on a keyboard, so
    // they are held at the moment the key is translated.
    for (int modifier : c.modifiers) {
      input.virtual_key = modifier;
      input.down = true;
      detail::DeliverKeyInput(input);
    }
    input.virtual_key = c.key;
    input.down = true;
    detail::DeliverKeyInput(input);
    input.down = false;
    detail::DeliverKeyInput(input);
    for (auto it = c.modifiers.rbegin(); it != c.modifiers.rend(); ++it) {
      input.virtual_key = *it;
      detail::DeliverKeyInput(input);
    }
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Has to come before the normal dispatch. A message that became a command must not reach the
      // window as a key as well.
      if (!TranslateAcceleratorA(owner_, table, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    if (c.command == 0) {
      EXPECT_TRUE(log_.commands.empty()) << c.name;
    } else {
      // Exactly one command: the key's release must not fire it a second time.
      ASSERT_EQ(log_.commands.size(), 1u) << c.name;
      EXPECT_EQ(log_.commands[0], c.command) << c.name;
      // The 1 in the high word marks an accelerator; the same command picked from a menu has 0
      // there.
      EXPECT_EQ(HIWORD(log_.command_words[0]), 1) << c.name;
    }
  }
  // A command whose menu item is grayed is taken but not sent.
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  // Uses the ID that the table gives to the Delete key, so the accelerator finds this grayed item
  // on the window's bar.
  AppendMenuA(popup, MF_STRING | MF_GRAYED, 40016, "&Delete");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "&Edit");
  SetMenu(owner_, bar);
  log_.commands.clear();
  MSG msg;
  // Filled in by hand and passed straight to the translator, so this check does not depend on the
  // message queue.
  msg.hwnd = owner_;
  msg.message = WM_KEYDOWN;
  msg.wParam = VK_DELETE;
  msg.lParam = 1;
  // Nonzero means the key is used up: the caller must not dispatch it, although the grayed item
  // keeps the command from being sent.
  EXPECT_NE(TranslateAcceleratorA(owner_, table, &msg), 0);
  EXPECT_TRUE(log_.commands.empty());
  SetMenu(owner_, nullptr);
  DestroyMenu(bar);
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  // The same message matched just before, so the 0 comes from the table being gone.
  EXPECT_EQ(TranslateAcceleratorA(owner_, table, &msg), 0) << "a destroyed table";
}

}  // namespace
}  // namespace platform::ui
