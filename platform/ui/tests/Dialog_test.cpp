/*
 * Exercises dialogs and message boxes through their Win32-style calls and checks focus, commands,
 * return values and looks. The fixture registers templates built in memory and publishes a record
 * that the free dialog procedures write into, since they have no other way to reach the test. Keys
 * are delivered through the host and then served by a message pump, so a check on focus or
 * commands has to follow the pump. The modal tests block inside the dialog or box call instead;
 * another thread, a script or posted keys must end it, and results from other threads are read
 * after a join or through atomics.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/WaitUntil.h"
#include "platform/ui/Artwork.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Host.h"
#include "platform/ui/Kernel.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/ScriptedAnswers.h"

namespace platform::ui {
namespace {

// The handle is a plain number, not one obtained from a loaded module. Registering, creating and
// unregistering must all use this same value, because it is what ties a template id to the test's
// module.
HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(uintptr_t{0x61000}); }

constexpr WORD kKeysDialog = 100;
constexpr WORD kTextDialog = 101;
constexpr int kLabel = 9;
constexpr int kEdit = 10;
constexpr int kRadio1 = 20;
constexpr int kRadio2 = 21;
constexpr int kRadio3 = 22;
constexpr int kCheck = 30;
constexpr int kApply = 40;
constexpr WORD kFrameDialog = 105;
constexpr WORD kPageDialog = 106;
constexpr int kPlaceholder = 1000;
constexpr int kBack = 1001;
constexpr int kNext = 1002;
constexpr WORD kPicturesDialog = 107;

// Item order is part of the test data: Tab, the arrow groups and a label's mnemonic follow it, so
// moving an entry changes the sequences the tests expect.
ResourceModule TestResources() {
  ResourceModule module;
  DialogTemplate keys;
  keys.id = kKeysDialog;
  keys.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  keys.cx = 200;
  keys.cy = 120;
  keys.caption = "Keys";
  // A group runs from one WS_GROUP item to the next, so the three radio buttons form one group and
  // kCheck ends it. Only the first radio button is a tab stop; the other two are reached by arrows
  // or mnemonics.
  keys.items = {
      {"STATIC", "&Name:", kLabel, 7, 7, 40, 8, WS_VISIBLE | SS_LEFT},
      {"EDIT", "", kEdit, 50, 7, 100, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
      {"BUTTON", "&One", kRadio1, 7, 25, 50, 10,
       WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
      {"BUTTON", "&Two", kRadio2, 7, 37, 50, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
      {"BUTTON", "T&hree", kRadio3, 7, 49, 50, 10, WS_VISIBLE | BS_AUTORADIOBUTTON},
      {"BUTTON", "&Check", kCheck, 7, 64, 60, 10,
       WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX},
      {"BUTTON", "OK", IDOK, 30, 99, 50, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
      {"BUTTON", "Cancel", IDCANCEL, 85, 99, 50, 14, WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", "&Apply", kApply, 140, 99, 50, 14, WS_VISIBLE | WS_TABSTOP},
  };
  module.dialogs.push_back(keys);
  DialogTemplate text;
  text.id = kTextDialog;
  text.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  text.cx = 100;
  text.cy = 40;
  text.caption = "Number";
  // There is no button here, so the modal test that also uses this template ends its dialog with a
  // message instead of a click.
  text.items = {{"EDIT", "", kEdit, 7, 7, 80, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER}};
  module.dialogs.push_back(text);
  DialogTemplate frame;
  frame.id = kFrameDialog;
  frame.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  frame.cx = 345;
  frame.cy = 230;
  // No button has BS_DEFPUSHBUTTON; the page test gives kNext the default look at run time. The
  // placeholder measures 221 by 185, the same as the page template.
  frame.items = {
      {"STATIC", "", kPlaceholder, 117, 7, 221, 185, WS_VISIBLE | SS_ETCHEDFRAME},
      {"BUTTON", "< &Back", kBack, 180, 209, 50, 14, WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", "&Next >", kNext, 230, 209, 50, 14, WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", "Cancel", IDCANCEL, 288, 209, 50, 14, WS_VISIBLE | WS_TABSTOP},
  };
  module.dialogs.push_back(frame);
  DialogTemplate page;
  page.id = kPageDialog;
  // Without WS_VISIBLE the page stays hidden until the test shows it.
  page.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
  page.cx = 221;
  page.cy = 185;
  page.items = {
      {"STATIC", "&Folder:", kLabel, 7, 7, 60, 8, WS_VISIBLE},
      {"EDIT", "", kEdit, 7, 20, 150, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
  };
  module.dialogs.push_back(page);
  DialogTemplate pictures;
  pictures.id = kPicturesDialog;
  pictures.style = WS_POPUP | DS_SETFONT | DS_CENTER;
  pictures.cx = 120;
  pictures.cy = 80;
  // The last number of each item is the id of its picture, looked up among the module's images, so
  // 106 and 120 must exist there and 4321 must not.
  pictures.items = {
      {"STATIC", "", 50, 7, 7, 21, 20, WS_VISIBLE | SS_ICON, 0, 106},
      {"STATIC", "", 51, 40, 7, 60, 40, WS_VISIBLE | SS_BITMAP, 0, 120},
      {"STATIC", "", 52, 7, 60, 21, 20, WS_VISIBLE | SS_ICON, 0, 4321},  // no such picture
  };
  module.dialogs.push_back(pictures);
  module.images = ConsoleArtwork();
  return module;
}

// What the dialog procedures of these tests saw.
struct Seen {
  // Control ids in the order their commands arrived. Tests compare the whole vector, so a command
  // sent twice fails as well as a wrong one.
  std::vector<int> commands;
  BOOL init_answer = TRUE;
  int init_focus_id = 0;  // a control the procedure focuses itself
  // The control offered for the focus with WM_INITDIALOG.
  HWND init_wparam = nullptr;
};
// Valid only between SetUp and TearDown. The procedures use it without a null check, so no dialog
// of theirs may outlive it.
Seen *g_seen = nullptr;

INT_PTR RecordingProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM /*lparam*/) {
  switch (msg) {
    case WM_INITDIALOG:
      g_seen->init_wparam = reinterpret_cast<HWND>(wparam);
      // This runs before the answer is returned, so the answer decides whether the choice
      // survives: FALSE keeps it, TRUE lets the manager move the focus to the wParam control.
      if (g_seen->init_focus_id != 0) SetFocus(GetDlgItem(dialog, g_seen->init_focus_id));
      return g_seen->init_answer;
    case WM_COMMAND:
      // BN_CLICKED is 0, so commands the dialog manager makes for Enter and Esc pass this test
      // too, while an edit's notifications, which have nonzero codes, are dropped. Nothing closes
      // the dialog here, so a test can still inspect it after OK or Cancel.
      if (HIWORD(wparam) == BN_CLICKED) g_seen->commands.push_back(LOWORD(wparam));
      return TRUE;
    default:
      return FALSE;
  }
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterResourceModule(Instance(), TestResources());
    g_seen = &seen_;
  }
  void TearDown() override {
    // The window goes first, while the record and the templates still exist, because destruction
    // can still send messages to the dialog procedure. Tests that destroy their own dialog set the
    // member to null.
    if (dialog_ != nullptr && IsWindow(dialog_)) DestroyWindow(dialog_);
    g_seen = nullptr;
    UnregisterResourceModule(Instance());
  }

  HWND OpenKeysDialog() {
    dialog_ =
        CreateDialogParamA(Instance(), MAKEINTRESOURCEA(kKeysDialog), nullptr, RecordingProc, 0);
    // A fatal gtest assertion returns without a value and cannot be used in a function that
    // returns a handle, so this check is nonfatal and the caller carries on.
    EXPECT_NE(dialog_, nullptr);
    // The template lacks WS_VISIBLE, so the dialog must be shown, and it is brought to the
    // foreground to receive the keys. The pump then clears what this queued before the test
    // starts.
    ShowWindow(dialog_, SW_SHOW);
    SetForegroundWindow(dialog_);
    Pump();
    return dialog_;
  }

  // Serves the thread's messages through the dialog, as a program's loop
  // with a modeless dialog does.
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A TRUE from IsDialogMessageA means the message has already been dealt with; dispatching it
      // again would make one key act twice.
      if (dialog_ == nullptr || !IsDialogMessageA(dialog_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
  }

  // Presses keys through the host, as the keyboard does; a negative key is
  // held down until its positive self comes again (modifiers).
  void Press(std::initializer_list<int> keys) {
    // Modifiers are released after the whole list, last pressed first. For {-VK_SHIFT, VK_TAB} the
    // host gets Shift down, Tab down, Tab up, Shift up.
    std::vector<int> held;
    for (int key : keys) {
      detail::KeyInput input;
      if (key < 0) {
        input.virtual_key = -key;
        input.down = true;
        detail::DeliverKeyInput(input);
        held.push_back(-key);
        continue;
      }
      input.virtual_key = key;
      input.down = true;
      detail::DeliverKeyInput(input);
      input.down = false;
      detail::DeliverKeyInput(input);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      detail::KeyInput input;
      input.virtual_key = *it;
      input.down = false;
      detail::DeliverKeyInput(input);
    }
    // Messages are served only after every key has been delivered, including the release of the
    // modifiers. Shift+Tab therefore relies on the key state that belongs to each message, not on
    // what is held at this moment.
    Pump();
  }

  // Gives 0 when nothing has the focus, an id no template item uses. The id does not tell which
  // dialog the control is in: kEdit occurs in several templates, so the page test compares handles
  // as well.
  int FocusId() { return GetFocus() != nullptr ? GetDlgCtrlID(GetFocus()) : 0; }

  // Asks the button itself, which reports DLGC_DEFPUSHBUTTON while it is drawn as the default.
  // This can differ from the id DM_GETDEFID gives, because the look moves with the focus while the
  // id stays.
  bool IsDefaultLook(int id) {
    return (SendMessageA(GetDlgItem(dialog_, id), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
  }

  Seen seen_;
  HWND dialog_ = nullptr;
};

TEST_F(DialogTest, TabAndShiftTabFollowTheTabStopsAndWrap) {
  OpenKeysDialog();
  ASSERT_EQ(FocusId(), kEdit) << "WM_INITDIALOG's TRUE focuses the first tab stop";
  std::vector<int> forward;
  for (int i = 0; i < 6; ++i) {
    Press({VK_TAB});
    forward.push_back(FocusId());
  }
  // The label, kRadio2 and kRadio3 have no WS_TABSTOP and are skipped. Five steps visit the other
  // stops and the sixth wraps to the edit.
  EXPECT_EQ(forward, (std::vector<int>{kRadio1, kCheck, IDOK, IDCANCEL, kApply, kEdit}));
  std::vector<int> backward;
  for (int i = 0; i < 3; ++i) {
    Press({-VK_SHIFT, VK_TAB});
    backward.push_back(FocusId());
  }
  // The forward round ended on the first stop, so the very first step back already has to wrap to
  // the last one.
  EXPECT_EQ(backward, (std::vector<int>{kApply, IDCANCEL, IDOK}));
}

TEST_F(DialogTest, ArrowsMoveWithinTheRadioGroupAndCheckTheButton) {
  OpenKeysDialog();
  // Checking a button does not move the focus, so the two are set separately to give the steps a
  // known start.
  CheckRadioButton(dialog_, kRadio1, kRadio3, kRadio1);
  SetFocus(GetDlgItem(dialog_, kRadio1));
  // Each step starts where the last one ended. Down from the third button wraps to the first and
  // Up from the first wraps to the third; Right acts as Down and Left as Up, so Right from kRadio3
  // gives kRadio1.
  struct Step {
    int key;
    int focus;
  } steps[] = {{VK_DOWN, kRadio2}, {VK_DOWN, kRadio3},  {VK_DOWN, kRadio1},
               {VK_UP, kRadio3},   {VK_RIGHT, kRadio1}, {VK_LEFT, kRadio3}};
  for (const Step &step : steps) {
    Press({step.key});
    EXPECT_EQ(FocusId(), step.focus) << "key " << step.key;
    EXPECT_EQ(IsDlgButtonChecked(dialog_, step.focus), BST_CHECKED);
    for (int id : {kRadio1, kRadio2, kRadio3}) {
      if (id != step.focus) {
        EXPECT_EQ(IsDlgButtonChecked(dialog_, id), BST_UNCHECKED) << id;
      }
    }
  }
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheck), BST_UNCHECKED) << "the group ends at WS_GROUP";
}

TEST_F(DialogTest, EnterGoesToTheDefaultButtonAndEscToCancel) {
  struct Case {
    const char *name;
    int focus;
    int set_default;  // DM_SETDEFID first; 0: none
    int key;
    int command;
  } cases[] = {
      {"Enter in an edit: the template's default button", kEdit, 0, VK_RETURN, IDOK},
      {"Enter on a push button: that button", IDCANCEL, 0, VK_RETURN, IDCANCEL},
      {"Enter after DM_SETDEFID", kEdit, kApply, VK_RETURN, kApply},
      {"Esc anywhere", kCheck, 0, VK_ESCAPE, IDCANCEL},
  };
  for (const Case &c : cases) {
    // Every case gets a fresh dialog and an empty record, since a default id set by DM_SETDEFID or
    // an earlier command would otherwise leak into the next case.
    seen_.commands.clear();
    OpenKeysDialog();
    if (c.set_default != 0)
      SendMessageA(dialog_, DM_SETDEFID, static_cast<WPARAM>(c.set_default), 0);
    SetFocus(GetDlgItem(dialog_, c.focus));
    Press({c.key});
    EXPECT_EQ(seen_.commands, std::vector<int>{c.command}) << c.name;
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

TEST_F(DialogTest, DefaultButtonLookFollowsTheFocusAmongButtons) {
  OpenKeysDialog();
  // The answer holds the id in its low word and a flag in its high word, so the flag is cut off
  // before comparing.
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(SendMessageA(dialog_, DM_GETDEFID, 0, 0))), IDOK);
  EXPECT_TRUE(IsDefaultLook(IDOK));
  SetFocus(GetDlgItem(dialog_, IDOK));
  Press({VK_TAB});  // to Cancel
  EXPECT_TRUE(IsDefaultLook(IDCANCEL));
  EXPECT_FALSE(IsDefaultLook(IDOK));
  Press({VK_TAB, VK_TAB});  // Apply, then the edit
  EXPECT_EQ(FocusId(), kEdit);
  EXPECT_TRUE(IsDefaultLook(IDOK)) << "the dialog's default button takes the look back";
  EXPECT_FALSE(IsDefaultLook(kApply));
}

TEST_F(DialogTest, MnemonicsFocusOrClick) {
  OpenKeysDialog();
  SetFocus(GetDlgItem(dialog_, kCheck));
  Press({-VK_MENU, 'N'});  // the label's mnemonic goes to the edit after it
  EXPECT_EQ(FocusId(), kEdit);
  Press({-VK_MENU, 'T'});  // Alt+T: the radio button "&Two"
  EXPECT_EQ(FocusId(), kRadio2);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadio2), BST_CHECKED);
  // Alt+T clicked a radio button, and that click may have been recorded; clearing leaves only what
  // the next key causes.
  seen_.commands.clear();
  // This works because the focus is on a radio button, which takes no text. In the edit the same
  // key would be typed as a character.
  Press({'A'});  // plain mnemonic while a button has the focus: "&Apply"
  EXPECT_EQ(seen_.commands, std::vector<int>{kApply});
}

TEST_F(DialogTest, InitDialogAnswerDecidesTheFocus) {
  struct Case {
    BOOL answer;
    int own_focus;
    int expected;
  } cases[] = {
      {TRUE, 0, kEdit},             // the manager focuses the first tab stop
      {FALSE, IDCANCEL, IDCANCEL},  // the procedure's own choice stays
      {TRUE, IDCANCEL, kEdit},      // TRUE overrides it with wParam's control
  };
  for (const Case &c : cases) {
    // WM_INITDIALOG arrives while the dialog is being created, so both settings must be in place
    // before it is opened.
    seen_.init_answer = c.answer;
    seen_.init_focus_id = c.own_focus;
    OpenKeysDialog();
    EXPECT_EQ(GetDlgCtrlID(seen_.init_wparam), kEdit) << "wParam is the first tab stop";
    EXPECT_EQ(FocusId(), c.expected) << "answer " << c.answer << " own " << c.own_focus;
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

// For most messages a dialog procedure's return value only says whether it handled the message.
// The result the sender sees is what was stored in DWL_MSGRESULT: here 1 for code 7 and 0 for
// other codes.
INT_PTR NotifyProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_NOTIFY:
      // A page keeping itself active answers TRUE through DWL_MSGRESULT.
      SetWindowLongPtrA(dialog, DWL_MSGRESULT,
                        reinterpret_cast<NMHDR *>(lparam)->code == 7 ? 1 : 0);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) g_seen->commands.push_back(LOWORD(wparam));
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogTest, DefaultProcedureAnswersCloseNotifyAndColours) {
  dialog_ = CreateDialogParamA(Instance(), MAKEINTRESOURCEA(kKeysDialog), nullptr, NotifyProc, 0);
  ASSERT_NE(dialog_, nullptr);
  NMHDR header;
  header.hwndFrom = dialog_;
  header.code = 7;
  EXPECT_EQ(SendMessageA(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)), 1);
  header.code = 8;
  EXPECT_EQ(SendMessageA(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)), 0);

  SendMessageA(dialog_, WM_CLOSE, 0, 0);
  // Serves the Cancel command in case closing posted it instead of sending it directly.
  Pump();
  EXPECT_EQ(seen_.commands, std::vector<int>{IDCANCEL}) << "WM_CLOSE is a Cancel";
  EXPECT_TRUE(IsWindow(dialog_)) << "which the procedure decides about";

  // The colour messages carry a device context in wParam and answer with a brush. System colour
  // brushes are shared, so comparing handles is enough to tell that the right one came back.
  HDC dc = GetDC(dialog_);
  EXPECT_EQ(SendMessageA(dialog_, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                         reinterpret_cast<LPARAM>(dialog_)),
            reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)));
  EXPECT_EQ(SendMessageA(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog_, kLabel))),
            reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)));
  // Handling WM_CTLCOLORSTATIC also sets the background colour in the device context, so this must
  // be read after that message and before the context is released.
  EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE));
  ReleaseDC(dialog_, dc);
  EXPECT_NE(SendMessageA(dialog_, WM_GETFONT, 0, 0), 0) << "the template's font";
}

TEST_F(DialogTest, DlgItemIntReadsAndWritesNumbers) {
  dialog_ =
      CreateDialogParamA(Instance(), MAKEINTRESOURCEA(kTextDialog), nullptr, RecordingProc, 0);
  ASSERT_NE(dialog_, nullptr);
  // A failed conversion gives 0 with translated FALSE, which sets it apart from a real 0. The
  // cases touch both ends of each range: 4294967295 fits unsigned and 4294967296 does not;
  // 2147483647 fits signed and 2147483648 does not, while -2147483648 comes back as the bits
  // 0x80000000.
  struct Case {
    const char *text;
    BOOL is_signed;
    UINT value;
    BOOL translated;
  } cases[] = {
      {"123", FALSE, 123, TRUE},
      {"  42  ", FALSE, 42, TRUE},
      {"-5", TRUE, static_cast<UINT>(-5), TRUE},
      {"-5", FALSE, 0, FALSE},
      {"", FALSE, 0, FALSE},
      {"12a", TRUE, 0, FALSE},
      {"4294967295", FALSE, 4294967295u, TRUE},
      {"4294967296", FALSE, 0, FALSE},
      {"2147483647", TRUE, 2147483647u, TRUE},
      {"2147483648", TRUE, 0, FALSE},
      {"-2147483648", TRUE, 0x80000000u, TRUE},
  };
  for (const Case &c : cases) {
    SetDlgItemTextA(dialog_, kEdit, c.text);
    // 7 is neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the comparison
    // in every case.
    BOOL translated = 7;
    EXPECT_EQ(GetDlgItemInt(dialog_, kEdit, &translated, c.is_signed), c.value) << c.text;
    EXPECT_EQ(translated, c.translated) << c.text;
  }
  // The first two rows write the same 32 bits and differ only in how they are read: as unsigned,
  // -7 is 4294967296 - 7 = 4294967289.
  struct Written {
    UINT value;
    BOOL is_signed;
    const char *text;
  } written[] = {{static_cast<UINT>(-7), TRUE, "-7"},
                 {static_cast<UINT>(-7), FALSE, "4294967289"},
                 {0, TRUE, "0"}};
  for (const Written &w : written) {
    ASSERT_TRUE(SetDlgItemInt(dialog_, kEdit, w.value, w.is_signed));
    char buffer[32];
    GetDlgItemTextA(dialog_, kEdit, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, w.text);
  }
  // Starts as TRUE so that the FALSE expected below must have been written by the call.
  BOOL translated = TRUE;
  EXPECT_EQ(GetDlgItemInt(dialog_, 999, &translated, FALSE), 0u);
  EXPECT_FALSE(translated) << "a missing item";
}

TEST_F(DialogTest, MissingTemplateGivesMinusOneAndLeavesTheOwnerEnabled) {
  WNDCLASSA wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "DialogTestOwner";
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(0, "DialogTestOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  // Cleared so that the code read after the call can only come from that call.
  SetLastError(0);
  EXPECT_EQ(DialogBoxParamA(Instance(), MAKEINTRESOURCEA(4242), owner, RecordingProc, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // A modal dialog disables its owner while it runs. After a failed start there is no dialog whose
  // end would enable it again, so a disabled owner would stay that way.
  EXPECT_TRUE(IsWindowEnabled(owner));
  SetLastError(0);
  // The modeless call reports the same failure with a null handle, since it returns a window and
  // not a result.
  EXPECT_EQ(CreateDialogParamA(Instance(), MAKEINTRESOURCEA(4242), owner, RecordingProc, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND)
      << "the number a wizard's error box shows for a missing page";
  DestroyWindow(owner);
}

TEST_F(DialogTest, TemplatesPlaceInDialogUnitsCentreAndShowTheirPictures) {
  dialog_ =
      CreateDialogParamA(Instance(), MAKEINTRESOURCEA(kPicturesDialog), nullptr, RecordingProc, 0);
  ASSERT_NE(dialog_, nullptr);
  // Every control's rectangle is its template's, through the dialog font.
  RECT units{40, 7, 40 + 60, 7 + 40};
  // The rectangle holds item 51's position (40, 7) and size (60 by 40) in dialog units; the call
  // turns it into pixels in place.
  ASSERT_TRUE(MapDialogRect(dialog_, &units));
  RECT placed;
  GetWindowRect(GetDlgItem(dialog_, 51), &placed);
  // GetWindowRect answers in screen coordinates while template positions are relative to the
  // client area, so the corner is converted before comparing.
  POINT corner{placed.left, placed.top};
  ScreenToClient(dialog_, &corner);
  EXPECT_EQ(corner.x, units.left);
  EXPECT_EQ(corner.y, units.top);
  LONG base = GetDialogBaseUnits();
  EXPECT_GT(units.right - units.left, 0);
  EXPECT_NE(LOWORD(static_cast<uintptr_t>(base)), 0);
  // DS_CENTER: in the middle of the screen.
  RECT window;
  GetWindowRect(dialog_, &window);
  int screen_width = GetSystemMetrics(SM_CXSCREEN);
  // The sum of both edges minus the screen width is twice the distance between the centres, so 2
  // allows one pixel of rounding. A window 301 wide on a screen 1024 wide may span 361 to 662,
  // which gives -1.
  EXPECT_LE(std::abs(window.left + window.right - screen_width), 2);
  EXPECT_NE(SendDlgItemMessageA(dialog_, 50, STM_GETIMAGE, IMAGE_ICON, 0), 0) << "icon 106";
  EXPECT_NE(SendDlgItemMessageA(dialog_, 51, STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << "bitmap 120";
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 52, STM_GETIMAGE, IMAGE_ICON, 0), 0)
      << "a missing picture leaves the control empty";
}

// A wizard's frame with a child page (DS_CONTROL): the keys of the page's
// controls reach the frame's buttons, and Enter goes to the button the
// program gave the default look.
TEST_F(DialogTest, ChildDialogPageSharesTheFramesKeys) {
  dialog_ =
      CreateDialogParamA(Instance(), MAKEINTRESOURCEA(kFrameDialog), nullptr, RecordingProc, 0);
  ASSERT_NE(dialog_, nullptr);
  HWND page = CreateDialogParamA(
      Instance(), MAKEINTRESOURCEA(kPageDialog), dialog_,
      [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG ? TRUE : FALSE; },
      0);
  ASSERT_NE(page, nullptr);
  // This extended style is what lets the Tab search go down into the page and treat its controls
  // as part of the frame.
  EXPECT_TRUE(GetWindowLongPtrA(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  ShowWindow(page, SW_SHOW);
  ShowWindow(dialog_, SW_SHOW);
  SetForegroundWindow(dialog_);
  // Only the button's style changes; DM_SETDEFID is not sent. Enter therefore has to find the
  // button by its look and not by a default id stored in the frame.
  SendMessageA(GetDlgItem(dialog_, kNext), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  HWND edit = GetDlgItem(page, kEdit);
  SetFocus(edit);
  // The wizard's loop: the page first, then the frame.
  auto pump = [&] {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A message handled by either dialog must go no further, or the same key would be acted on
      // twice.
      if (IsDialogMessageA(page, &msg)) continue;
      if (IsDialogMessageA(dialog_, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  };
  auto press = [&](int key) {
    detail::KeyInput input;
    input.virtual_key = key;
    detail::DeliverKeyInput(input);
    input.down = false;
    detail::DeliverKeyInput(input);
    pump();
  };
  press(VK_RETURN);
  EXPECT_EQ(seen_.commands, std::vector<int>{kNext}) << "Enter in the page's edit";
  press(VK_TAB);
  EXPECT_EQ(FocusId(), kBack) << "Tab leaves the page for the frame's buttons";
  // From kBack the three steps go to kNext, to Cancel and then round into the page's edit, its
  // only tab stop.
  press(VK_TAB);
  press(VK_TAB);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), edit) << "and comes back into the page";
  // The focus has just passed over Back and Cancel, which take the look while focused; it has to
  // return to kNext once an edit has the focus again.
  EXPECT_TRUE(IsDefaultLook(kNext)) << "the program's default look stays";
}

// ---------------------------------------------------------------------------
// Modal loops and other threads.

constexpr UINT kAsk = WM_APP + 1;
// Messages from WM_APP upwards are left to applications, so they cannot be mistaken for system
// ones. wParam carries the result to end the dialog with.
constexpr UINT kFinish = WM_APP + 2;

// Shared by the modal test and ModalProc. The procedure starts the helper and the test joins it
// after the dialog returns; destroying a thread object that is still joinable would terminate the
// program.
struct ModalRun {
  HWND owner = nullptr;
  std::atomic<bool> owner_was_disabled{false};
  std::thread helper;
};
// Must point to a run whose owner is already set before the dialog opens, because the procedure
// uses it without a check.
ModalRun *g_run = nullptr;

// The helper sends kAsk with 20 and gets 21 back through DWL_MSGRESULT, then sends kFinish with
// 42, which EndDialog turns into the return value of DialogBoxParamA.
INT_PTR ModalProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM /*lparam*/) {
  switch (msg) {
    case WM_INITDIALOG:
      // Another thread talks to the dialog while its modal loop runs.
      g_run->helper = std::thread([dialog] {
        LRESULT answer = SendMessageA(dialog, kAsk, 20, 0);
        EXPECT_EQ(answer, 21) << "the answer comes through DWL_MSGRESULT";
        SendMessageA(dialog, kFinish, 42, 0);
      });
      // The helper must not be waited for here. Its first send is answered only when this thread
      // serves messages again, so a join would block both threads.
      return TRUE;
    case kAsk:
      // Sampled while the modal loop is running, as the owner is enabled again by the time the
      // test gets control back.
      g_run->owner_was_disabled = !IsWindowEnabled(g_run->owner);
      SetWindowLongPtrA(dialog, DWL_MSGRESULT, static_cast<LONG_PTR>(wparam + 1));
      return TRUE;
    case kFinish:
      EndDialog(dialog, static_cast<INT_PTR>(wparam));
      return TRUE;
    default:
      return FALSE;
  }
}

// Adds nothing to the fixture; the separate class gives the modal test a suite name of its own.
class ModalDialogConcurrency : public DialogTest {};

TEST_F(ModalDialogConcurrency, ServesMessagesSentFromAnotherThreadAndReturnsEndDialogsResult) {
  WNDCLASSA wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "ModalOwner";
  RegisterClassA(&wc);
  ModalRun run;
  g_run = &run;
  run.owner = CreateWindowExA(0, "ModalOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                              200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(run.owner, nullptr);
  INT_PTR result =
      DialogBoxParamA(Instance(), MAKEINTRESOURCEA(kTextDialog), run.owner, ModalProc, 0);
  run.helper.join();
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(run.owner_was_disabled) << "the owner is disabled while the dialog runs";
  EXPECT_TRUE(IsWindowEnabled(run.owner)) << "and enabled again afterwards";
  DestroyWindow(run.owner);
  g_run = nullptr;
}

TEST(MessageBoxConcurrency, ScriptAnswersABoxRaisedOnAWorkerThread) {
  testing::ScriptedAnswers answers;
  answers.Click(IDNO);
  // A plain int is enough, because the join orders the worker's write before the read below.
  int result = 0;
  std::thread worker([&result] {
    result = MessageBoxA(nullptr, "Are you sure you want to stop this Messaging Server?",
                         "Warning!", MB_ICONWARNING | MB_YESNO);
  });
  worker.join();
  EXPECT_EQ(result, IDNO);
  std::vector<testing::SeenModal> seen = answers.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].message_box);
  EXPECT_EQ(seen[0].caption, "Warning!");
  EXPECT_EQ(seen[0].text, "Are you sure you want to stop this Messaging Server?");
}

TEST(MessageBoxConcurrency, WorkerBoxDisablesAnOwnerOfAnotherThread) {
  WNDCLASSA wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "HiddenOwner";
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(0, "HiddenOwner", "GUIService", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  testing::ScriptedAnswers answers;
  std::atomic<bool> owner_disabled{false};
  // The owner's state is only of interest while the box is up, so it is taken from the callback.
  // The flag is atomic because the callback need not run on the test thread.
  answers.WhenSeen([&](const testing::SeenModal &) { owner_disabled = !IsWindowEnabled(owner); });
  answers.Click(IDOK);
  // -1 is no button's id and marks the box as still open. It is atomic because this thread polls
  // it while the worker writes it.
  std::atomic<int> result{-1};
  std::thread worker([&] {
    result = MessageBoxA(owner, "Unable to send System Message.", "Warning", MB_ICONWARNING);
  });
  // The owner's thread keeps serving its messages meanwhile.
  EXPECT_TRUE(WaitUntil([&] {
    // Disabling a window of another thread sends messages to that thread, so the worker could hang
    // if this loop stopped serving them. PeekMessageA lets such sent messages in even when the
    // queue has nothing to return.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    return result.load() != -1;
  }));
  worker.join();
  EXPECT_EQ(result.load(), IDOK);
  EXPECT_TRUE(owner_disabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].caption, "Warning");
  DestroyWindow(owner);
}

TEST(MessageBoxConcurrency, BoxServesSentMessagesAndDisablesItsOwner) {
  WNDCLASSA wc;
  // Answers kAsk with twice its wParam, so 21 must come back as 42; DefWindowProcA alone would not
  // give that.
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (msg == kAsk) return static_cast<LRESULT>(wparam) * 2;
    return DefWindowProcA(hwnd, msg, wparam, lparam);
  };
  wc.lpszClassName = "BoxOwner";
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(0, "BoxOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                               200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  std::atomic<LRESULT> answer{0};
  std::atomic<bool> disabled{false};
  std::thread helper([&] {
    HWND box = nullptr;
    // The helper may start before the box exists, so it keeps looking until a dialog with this
    // caption is visible.
    ASSERT_TRUE(WaitUntil([&] {
      box = FindWindowA(WC_DIALOG, "Connection Error");
      return box != nullptr && IsWindowVisible(box);
    }));
    // The owner's thread is inside MessageBoxA at this point, so an answer proves that the box's
    // own loop serves sent messages. Both observations must precede the click, which ends the box
    // and enables the owner.
    answer = SendMessageA(owner, kAsk, 21, 0);
    disabled = !IsWindowEnabled(owner);
    // Posted, so the helper does not have to wait while the click closes the box.
    PostMessageA(GetDlgItem(box, IDRETRY), BM_CLICK, 0, 0);
  });
  int result = MessageBoxA(owner, "The server you are trying to connect to is\nunavailable.",
                           "Connection Error", MB_RETRYCANCEL | MB_ICONINFORMATION | MB_TOPMOST);
  helper.join();
  EXPECT_EQ(result, IDRETRY);
  EXPECT_EQ(answer.load(), 42);
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST(MessageBoxTest, ButtonsDefaultsAndEscapeFollowTheType) {
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int enter;   // what Enter answers
    int escape;  // what Esc answers; 0: Esc does nothing (then Enter ends it)
  } cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL, IDCANCEL},
      {MB_YESNO, {IDYES, IDNO}, IDYES, 0},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY, 0},
  };
  for (const Case &c : cases) {
    for (int key : {VK_ESCAPE, VK_RETURN}) {
      testing::ScriptedAnswers answers;
      std::vector<int> present;
      answers.WhenSeen([&](const testing::SeenModal &box) {
        // All seven ids are tried, not just the expected ones, so an extra button is noticed too.
        for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
          if (GetDlgItem(box.window, id) != nullptr) present.push_back(id);
        }
        // The keys a person presses, through the dialog's own loop.
        HWND focus = GetFocus();
        PostMessageA(focus, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
        // Some boxes ignore Esc, and without a second key they would stay open. If Esc did end the
        // box, the result is already settled and this Enter changes nothing.
        if (key == VK_ESCAPE) PostMessageA(focus, WM_KEYDOWN, VK_RETURN, 1);
      });
      int result = MessageBoxA(nullptr, "text", "caption", c.type);
      std::vector<int> expected_buttons = c.buttons;
      // The buttons are listed in display order and found in probe order, so both lists are sorted
      // before comparing.
      std::sort(expected_buttons.begin(), expected_buttons.end());
      std::sort(present.begin(), present.end());
      EXPECT_EQ(present, expected_buttons) << c.type;
      // MB_YESNO has escape 0, so its Esc run is ended by the Enter that follows and expects
      // IDYES; MB_RETRYCANCEL expects IDCANCEL from Esc and IDRETRY from Enter.
      int expected = key == VK_RETURN ? c.enter : (c.escape != 0 ? c.escape : c.enter);
      EXPECT_EQ(result, expected) << "type " << c.type << " key " << key;
    }
  }
}

TEST(MessageBoxTest, SnapshotOfABoxWithAnIcon) {
  testing::ScriptedAnswers answers;
  bool written = false;
  answers.WhenSeen([&](const testing::SeenModal &box) {
    // Serves pending messages, paint messages among them, so that the picture shows the finished
    // box.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    written = SnapshotWindow(box.window, VANTREL_SNAPSHOT_DIR "/message_box_warning.png");
  });
  answers.Click(IDNO);
  int result = MessageBoxA(nullptr,
                           "The passwords entered don't match.\n\nPlease verify by typing them in "
                           "again, and make sure that the Caps Lock key is off.",
                           "Password Error", MB_ICONWARNING | MB_YESNO);
  EXPECT_EQ(result, IDNO);
  // Also fails if the callback never ran, since the flag starts as false.
  EXPECT_TRUE(written);
}

}  // namespace
}  // namespace platform::ui
