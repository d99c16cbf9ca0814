// Edit controls: typing and keys through the test driver, EN_ notifications
// (also after a program's WM_SETTEXT), the style filters, the limit, the
// clipboard keys, multi-line text and the dialog codes.
#include "platform/ui/Clipboard.h"
#include "platform/ui/tests/support/ControlHarness.h"

namespace platform::ui::controls_test {
namespace {

using testing::kControl;
using testing::kShift;
using testing::PressKey;
using testing::PumpUntilIdle;
using testing::TypeText;

// Runs real edit windows under the harness's parent and watches them from outside, through their
// text, selection, styles and the notifications the parent gets. Keys go to whichever window has
// the focus, so a test calls Focus before it types. Focus also empties the recorded notifications,
// and TakeCodes removes the ones it returns, so each check sees just what happened since the last
// one. Direct messages and SetWindowTextA stand for the program, and several tests set that path
// against the user's keys.
class EditTest : public ControlHarness {
 protected:
  // The last digit of the id picks the row: 101 lands at y 40 and 102 at y 70. Single-line edits
  // used together need ids with different last digits so that they do not cover each other.
  HWND MakeEdit(DWORD style, int id = 100, int cx = 200, int cy = 24) {
    HWND e = Make(WC_EDITA, "", style | WS_TABSTOP, 10, 10 + (id % 10) * 30, cx, cy, id,
                  WS_EX_CLIENTEDGE);
    return e;
  }
  void Focus(HWND e) {
    SetFocus(e);
    // The queue is drained before the notes are cleared, so that EN_SETFOCUS doesn't turn up among
    // the codes a test counts.
    PumpUntilIdle();
    Notes().clear();
  }
  static std::pair<DWORD, DWORD> Sel(HWND e) {
    DWORD a = 0, b = 0;
    // Both ends are read through pointers because the packed return value has just 16 bits for
    // each.
    SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
};

TEST_F(EditTest, TypingChangesTheTextAndTellsEachChange) {
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  Focus(e);
  TypeText("ab");
  EXPECT_EQ(TextOf(e), "ab");
  // Each typed character gives its own pair, with EN_UPDATE before EN_CHANGE.
  EXPECT_EQ(TakeCodes(e), (std::vector<UINT>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
  EXPECT_EQ(SendMessageA(e, EM_GETMODIFY, 0, 0), TRUE);
}

TEST_F(EditTest, ProgramsTextSendsEnChangeToo) {
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  SetWindowTextA(e, "localhost");
  EXPECT_EQ(TextOf(e), "localhost");
  EXPECT_EQ(TakeCodes(e), (std::vector<UINT>{EN_UPDATE, EN_CHANGE}));
  // Text set by the program leaves the modify flag clear and the caret at 0, whereas typing sets
  // the flag.
  EXPECT_EQ(SendMessageA(e, EM_GETMODIFY, 0, 0), FALSE);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{0, 0}));
  // The range 0 to -1 selects everything, so "x" replaces the whole of "localhost" instead of
  // being put in front of it.
  SendMessageA(e, EM_SETSEL, 0, -1);
  SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("x"));
  EXPECT_EQ(TextOf(e), "x");
  EXPECT_EQ(TakeCodes(e), (std::vector<UINT>{EN_UPDATE, EN_CHANGE}));
}

TEST_F(EditTest, CaretKeysAndShiftSelection) {
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  SetWindowTextA(e, "hello world");
  Focus(e);
  // The steps share one control, and each starts from the selection the step before left, so their
  // order matters. For example, Shift+Left from 11 gives 10..11, Ctrl+Shift+Left stretches it to
  // 6..11, and a plain Right after Shift+Home drops 0..11 to its end at 11. EM_GETSEL gives the
  // lower offset first even when the caret is at that end.
  struct Step {
    int key;
    unsigned mods;
    DWORD sel_a, sel_b;
  } steps[] = {
      {VK_END, 0, 11, 11},        {VK_LEFT, kShift, 10, 11}, {VK_LEFT, kShift | kControl, 6, 11},
      {VK_HOME, kShift, 0, 11},   {VK_RIGHT, 0, 11, 11},     {VK_HOME, 0, 0, 0},
      {VK_RIGHT, kControl, 6, 6}, {VK_END, kShift, 6, 11},
  };
  for (const auto& s : steps) {
    PressKey(s.key, s.mods);
    EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{s.sel_a, s.sel_b})) << "key " << s.key;
  }
  // The last step left 6..11 selected, so Delete removes "world" and not a single character.
  PressKey(VK_DELETE);
  EXPECT_EQ(TextOf(e), "hello ");
  // Backspace takes the blank left at the end, then Delete at the start takes the "h".
  PressKey(VK_BACK);
  PressKey(VK_HOME);
  PressKey(VK_DELETE);
  EXPECT_EQ(TextOf(e), "ello");
}

TEST_F(EditTest, FocusNotifications) {
  HWND a = MakeEdit(ES_AUTOHSCROLL, 101);
  HWND b = MakeEdit(ES_AUTOHSCROLL, 102);
  // SetFocus is called directly because the fixture's Focus would clear the very notification
  // checked here.
  SetFocus(a);
  PumpUntilIdle();
  EXPECT_EQ(TakeCodes(a), std::vector<UINT>{EN_SETFOCUS});
  SetFocus(b);
  PumpUntilIdle();
  // The full list is read, not the codes of one window, to show the order across both: the old
  // edit loses the focus before the new one gets it.
  std::vector<Notification> notes = Notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].from, a);
  EXPECT_EQ(notes[0].code, EN_KILLFOCUS);
  EXPECT_EQ(notes[1].from, b);
  EXPECT_EQ(notes[1].code, EN_SETFOCUS);
}

TEST_F(EditTest, StyleFiltersOnTyping) {
  // Typing is filtered one character at a time, so a refused character does not stop those after
  // it: "12a3-4" leaves "1234".
  struct Case {
    DWORD style;
    const char* typed;
    const char* want;
  } cases[] = {
      {ES_NUMBER, "12a3-4", "1234"},
      {ES_UPPERCASE, "abC 1", "ABC 1"},
      {ES_LOWERCASE, "AbC", "abc"},
      {ES_READONLY, "abc", ""},
  };
  int id = 110;
  for (const auto& c : cases) {
    HWND e = MakeEdit(c.style | ES_AUTOHSCROLL, id++);
    Focus(e);
    TypeText(c.typed);
    EXPECT_EQ(TextOf(e), c.want) << c.style;
    DestroyWindow(e);
  }
}

TEST_F(EditTest, LimitStopsTypingAndSendsEnMaxText) {
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  SendMessageA(e, EM_LIMITTEXT, 3, 0);
  EXPECT_EQ(SendMessageA(e, EM_GETLIMITTEXT, 0, 0), 3);
  Focus(e);
  // Three characters fit and give three EN_CHANGE; the fourth gives the one EN_MAXTEXT and no
  // change.
  TypeText("abcd");
  EXPECT_EQ(TextOf(e), "abc");
  std::vector<UINT> codes = TakeCodes(e);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_MAXTEXT), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_CHANGE), 3);
  // A program's text is not limited.
  SetWindowTextA(e, "longer");
  EXPECT_EQ(TextOf(e), "longer");
}

TEST_F(EditTest, PasswordEditShowsStarsAndKeepsTheText) {
  HWND e = MakeEdit(ES_PASSWORD | ES_AUTOHSCROLL);
  // No mask character was set: ES_PASSWORD alone brings the '*'.
  EXPECT_EQ(SendMessageA(e, EM_GETPASSWORDCHAR, 0, 0), '*');
  Focus(e);
  TypeText("s3cret");
  EXPECT_EQ(TextOf(e), "s3cret");
  // What a window-tree dump shows is what a person sees.
  std::string dump = testing::DumpWindowTree(parent_);
  EXPECT_EQ(dump.find("s3cret"), std::string::npos) << dump;
  EXPECT_NE(dump.find("******"), std::string::npos) << dump;
  // Copying a password is refused.
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard is emptied first, so that any CF_TEXT found below could only come from this
  // edit.
  EmptyClipboard();
  CloseClipboard();
  // Everything is selected before the copy, so it is not an empty selection that keeps the
  // clipboard empty.
  PressKey('A', kControl);
  PressKey('C', kControl);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  // A mask character of 0 ends the masking: the style bit goes and the dump shows the real text.
  SendMessageA(e, EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_FALSE(StyleOf(e) & ES_PASSWORD);
  EXPECT_NE(testing::DumpWindowTree(parent_).find("s3cret"), std::string::npos);
}

TEST_F(EditTest, ClipboardRoundTripBetweenTwoEdits) {
  HWND from = MakeEdit(ES_AUTOHSCROLL, 121);
  HWND to = MakeEdit(ES_AUTOHSCROLL, 122);
  SetWindowTextA(from, "hello world");
  Focus(from);
  PressKey('A', kControl);
  EXPECT_EQ(Sel(from), (std::pair<DWORD, DWORD>{0, 11}));
  PressKey('C', kControl);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  Focus(to);
  // The typed character moves the caret to 1, which shows that the paste goes in at the caret and
  // not at the start.
  TypeText(">");
  PressKey('V', kControl);
  EXPECT_EQ(TextOf(to), ">hello world");
  // Ctrl+X takes the selection out and onto the clipboard.
  Focus(from);
  PressKey(VK_END);
  // Ctrl+Shift+Left from the end selects 6..11, the word "world" without the blank before it.
  PressKey(VK_LEFT, kShift | kControl);
  PressKey('X', kControl);
  EXPECT_EQ(TextOf(from), "hello ");
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard owns this memory, so it is compared before CloseClipboard.
  const char* data = static_cast<const char*>(GetClipboardData(CF_TEXT));
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data, "world");
  CloseClipboard();
  // Shift+Insert pastes as well.
  Focus(to);
  // The edit kept its caret at the end while the focus was elsewhere, so the second paste is added
  // after the first.
  PressKey(VK_INSERT, kShift);
  EXPECT_EQ(TextOf(to), ">hello worldworld");
}

TEST_F(EditTest, ReadOnlyRefusesTheUserButNotTheProgram) {
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  SendMessageA(e, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(StyleOf(e) & ES_READONLY);
  SetWindowTextA(e, "fixed");
  Focus(e);
  // The caret is moved to the end so that Backspace has a character it could take. It is still
  // there when the edit becomes writable, which is why "!" is added at the end.
  PressKey(VK_END);
  PressKey(VK_BACK);
  TypeText("x");
  PressKey('V', kControl);
  EXPECT_EQ(TextOf(e), "fixed");
  SendMessageA(e, EM_SETREADONLY, FALSE, 0);
  TypeText("!");
  EXPECT_EQ(TextOf(e), "fixed!");
}

TEST_F(EditTest, MultiLineTakesEnterWrapsAndCountsLines) {
  HWND e = MakeEdit(ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL, 130, 120, 80);
  Focus(e);
  // The typed "\n" acts as Enter and is stored as two characters, so the second line starts at 3 +
  // 2 = 5.
  TypeText("one\ntwo");
  EXPECT_EQ(TextOf(e), "one\r\ntwo");
  EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 1, 0), 5);
  // EM_LINELENGTH takes a character offset, not a line number: 5 is the first character of "two".
  EXPECT_EQ(SendMessageA(e, EM_LINELENGTH, 5, 0), 3);
  // EM_GETLINE reads the buffer's capacity from its first WORD and adds no terminating null, so
  // the result is built from the returned count.
  char buffer[16] = {};
  *reinterpret_cast<WORD*>(buffer) = sizeof(buffer);
  EXPECT_EQ(SendMessageA(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buffer)), 3);
  EXPECT_EQ(std::string(buffer, 3), "two");
  PressKey(VK_UP);
  // An index of -1 asks for the line the caret is on, which Up has moved from 1 to 0.
  EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 0);
  // A long line wraps inside the control's width.
  SetWindowTextA(e, "the quick brown fox jumps over the lazy dog again and again");
  // The exact count depends on the width of the font's characters, so only a lower bound is
  // checked.
  EXPECT_GT(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 2);
  // A program's "\n" line ends are kept as "\r\n".
  SetWindowTextA(e, "a\nb");
  EXPECT_EQ(TextOf(e), "a\r\nb");
}

TEST_F(EditTest, MultiLineScrollsWithTheCaret) {
  HWND e = MakeEdit(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, 131, 160, 60);
  std::string text;
  // Each of the twenty lines ends in "\r\n", which leaves an empty line after the last one for
  // Ctrl+End to reach.
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\r\n";
  SetWindowTextA(e, text.c_str());
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  Focus(e);
  PressKey(VK_END, kControl);
  EXPECT_GT(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 10);
  // The scroll bar counts in lines, so its position equals the first visible line.
  EXPECT_EQ(GetScrollPos(e, SB_VERT), SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0));
  PressKey(VK_HOME, kControl);
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  EXPECT_TRUE(SendMessageA(e, EM_LINESCROLL, 0, 3));
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
}

TEST_F(EditTest, DialogCodes) {
  HWND single = MakeEdit(ES_AUTOHSCROLL, 141);
  HWND multi = MakeEdit(ES_MULTILINE, 142, 100, 60);
  HWND wants = MakeEdit(ES_MULTILINE | ES_WANTRETURN, 143, 100, 60);
  const LRESULT base = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  EXPECT_EQ(SendMessageA(single, WM_GETDLGCODE, 0, 0), base);
  // Asked without a message, a multi-line edit claims all keys. Given the key in a MSG, as below,
  // it decides for that key: Tab and Escape stay with the dialog, and Return does too unless
  // ES_WANTRETURN is set.
  EXPECT_EQ(SendMessageA(multi, WM_GETDLGCODE, 0, 0), base | DLGC_WANTALLKEYS);
  struct Case {
    HWND edit;
    int key;
    bool wants_all;
  } cases[] = {
      {multi, VK_RETURN, false}, {wants, VK_RETURN, true}, {multi, VK_TAB, false},
      {multi, VK_ESCAPE, false}, {multi, 'A', true},
  };
  for (const auto& c : cases) {
    MSG m;
    m.hwnd = c.edit;
    m.message = WM_KEYDOWN;
    m.wParam = static_cast<WPARAM>(c.key);
    // The key travels twice, in wParam and in the MSG that lParam points to.
    LRESULT code = SendMessageA(c.edit, WM_GETDLGCODE, m.wParam, reinterpret_cast<LPARAM>(&m));
    EXPECT_EQ((code & DLGC_WANTALLKEYS) != 0, c.wants_all) << c.key;
  }
}

TEST_F(EditTest, MouseSelectsAndDoubleClickTakesAWord) {
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  SetWindowTextA(e, "alpha beta");
  ASSERT_TRUE(testing::Click(e, POINT{1, 10}));
  EXPECT_EQ(GetFocus(), e);
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{0, 0}));
  // The double click takes the word alone, 0..5, without the blank that a word move with the keys
  // would include.
  ASSERT_TRUE(testing::DoubleClick(e, POINT{8, 10}));
  EXPECT_EQ(Sel(e), (std::pair<DWORD, DWORD>{0, 5}));
}

TEST_F(EditTest, UndoTakesBackTheLastEditAndRedoes) {
  HWND e = MakeEdit(ES_AUTOHSCROLL);
  SetWindowTextA(e, "base");
  EXPECT_EQ(SendMessageA(e, EM_CANUNDO, 0, 0), FALSE);
  Focus(e);
  PressKey(VK_END);
  TypeText("123");  // one run of typing is one edit
  EXPECT_EQ(SendMessageA(e, EM_CANUNDO, 0, 0), TRUE);
  // The three characters form one undo step, so a single Ctrl+Z goes straight back to "base".
  PressKey('Z', kControl);
  EXPECT_EQ(TextOf(e), "base");
  EXPECT_EQ(TakeCodes(e).back(), EN_CHANGE);
  PressKey('Z', kControl);  // a second undo redoes
  EXPECT_EQ(TextOf(e), "base123");
  // Backspace after the redo starts a new step, and EM_UNDO then brings back only the "3" it
  // removed.
  PressKey(VK_BACK);
  EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), TRUE);
  EXPECT_EQ(TextOf(e), "base123");
  // A program's text forgets what could be undone.
  SetWindowTextA(e, "fresh");
  EXPECT_EQ(SendMessageA(e, EM_CANUNDO, 0, 0), FALSE);
  EXPECT_EQ(SendMessageA(e, EM_UNDO, 0, 0), FALSE);
  EXPECT_EQ(TextOf(e), "fresh");
}

}  // namespace
}  // namespace platform::ui::controls_test
