// A window with every standard control in its usual states, snapshotted to
// demo-dialog.png (the open drop-down list composited over it where it lies
// on the screen), so that a person can judge the classic look at a glance.
#include <cairo.h>

#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowInternal.h"
#include "platform/ui/tests/support/ControlHarness.h"

namespace platform::ui::controls_test {
namespace {

using testing::PumpUntilIdle;

// A small picture for the bitmap static: stripes and a frame.
HBITMAP MakePicture(HWND window, int cx, int cy) {
  // The bitmap must be made from the window's context: a fresh memory context holds a one-pixel
  // monochrome bitmap, and one made to match it would have no colours.
  HDC screen = GetDC(window);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, cx, cy);
  // The former bitmap is kept to be put back before the context is deleted, so that the new one is
  // free for a control to draw.
  HGDIOBJ old = SelectObject(mem, bitmap);
  // Bands of 8 rows that grow lighter. For a height of 36 the last starts at 32 and would end at
  // 40; what lies past the edge is clipped. Its colour has green 64 + 64 = 128 and blue 128 + 32 =
  // 160.
  for (int i = 0; i < cy; i += 8) {
    RECT band = {0, i, cx, i + 8};
    HBRUSH b = CreateSolidBrush(RGB(0, static_cast<BYTE>(64 + i * 2), static_cast<BYTE>(128 + i)));
    FillRect(mem, &band, b);
    DeleteObject(b);
  }
  RECT all = {0, 0, cx, cy};
  FrameRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(window, screen);
  // The caller takes over the bitmap; this function keeps no hold on it.
  return bitmap;
}

// Writes `top` with `popup` drawn over it at its place on the screen.
cairo_surface_t* SurfaceOf(HWND top) {
  // The surface is borrowed from the window, so callers must not destroy it. A window without one
  // gives null.
  detail::SurfacePlace place;
  return detail::GetSurfacePlace(top, &place) ? place.surface : nullptr;
}

// Returns false if the main window has no surface or the file cannot be written. A popup that is
// null, hidden or without a surface is left out, and the picture is still written.
bool WriteComposite(HWND top, HWND popup, const std::string& path) {
  cairo_surface_t* base = SurfaceOf(top);
  if (base == nullptr) return false;
  RECT tr, pr;
  GetWindowRect(top, &tr);
  cairo_surface_t* out =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tr.right - tr.left, tr.bottom - tr.top);
  cairo_t* cr = cairo_create(out);
  // Finishes pending drawing on the window's surface before it is read as a source; the popup's
  // gets the same below.
  cairo_surface_flush(base);
  cairo_set_source_surface(cr, base, 0, 0);
  cairo_paint(cr);
  cairo_surface_t* over = popup != nullptr ? SurfaceOf(popup) : nullptr;
  if (over != nullptr && IsWindowVisible(popup) && GetWindowRect(popup, &pr)) {
    cairo_surface_flush(over);
    // Both rectangles are in screen coordinates, so their difference is the place within the
    // picture: a popup at (450, 360) over a window at (40, 40) is drawn at (410, 320).
    cairo_set_source_surface(cr, over, pr.left - tr.left, pr.top - tr.top);
    cairo_paint(cr);
  }
  // The context is released before the file is written, and `out` is destroyed whether or not
  // writing worked.
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

class DemoDialogTest : public ControlHarness {};

TEST_F(DemoDialogTest, EveryControlDrawnInTheClassicLook) {
  SetWindowTextA(parent_, "Standard Controls");
  // The controls reach to x 596 and y 425, so this size leaves room for the caption and borders
  // around them.
  SetWindowPos(parent_, nullptr, 40, 40, 620, 470, SWP_NOZORDER);
  PumpUntilIdle();

  // Left column: labels and edits.
  Make(WC_STATICA, "&Server Name:", SS_LEFT, 12, 14, 100, 16, 1);
  HWND server = Make(WC_EDITA, "localhost", ES_AUTOHSCROLL | WS_TABSTOP, 120, 10, 170, 22, 2,
                     WS_EX_CLIENTEDGE);
  Make(WC_STATICA, "&Password:", SS_LEFT, 12, 42, 100, 16, 3);
  Make(WC_EDITA, "secret", ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP, 120, 38, 170, 22, 4,
       WS_EX_CLIENTEDGE);
  Make(WC_STATICA, "Maximum &Users:", SS_LEFT, 12, 70, 100, 16, 5);
  Make(WC_EDITA, "250", ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP, 120, 66, 60, 22, 6,
       WS_EX_CLIENTEDGE);
  Make(WC_STATICA, "Read-only:", SS_LEFT, 12, 98, 100, 16, 7);
  Make(WC_EDITA, "C:\\Vantrel\\accounts\\", ES_READONLY | ES_AUTOHSCROLL, 120, 94, 170, 22, 8,
       WS_EX_CLIENTEDGE);
  Make(WC_STATICA, "Comments:", SS_LEFT, 12, 124, 100, 16, 9);
  HWND multi = Make(WC_EDITA, "", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL, 12,
                    142, 278, 70, 10, WS_EX_CLIENTEDGE);
  SetWindowTextA(multi,
                 "A multi-line edit wraps its long lines at the blanks between words.\r\n"
                 "Second paragraph.\r\nThird.\r\nFourth.\r\nFifth.");
  Make(WC_STATICA, "", SS_ETCHEDHORZ, 12, 222, 278, 2, 11);

  // A radio group in a group box, and check boxes.
  Make(WC_BUTTONA, "Connection Information", BS_GROUPBOX, 12, 232, 278, 92, 12);
  // WS_GROUP opens the group that the next two radio buttons join, so checking this one concerns
  // those three.
  HWND r1 = Make(WC_BUTTONA, "&Typical", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 24, 252, 120,
                 18, 13);
  Make(WC_BUTTONA, "&Custom", BS_AUTORADIOBUTTON, 24, 272, 120, 18, 14);
  Make(WC_BUTTONA, "Co&mpact (disabled)", BS_AUTORADIOBUTTON | WS_DISABLED, 24, 292, 140, 18, 15);
  SendMessageA(r1, BM_SETCHECK, BST_CHECKED, 0);
  HWND c1 =
      Make(WC_BUTTONA, "Enable &Logging", BS_AUTOCHECKBOX | WS_TABSTOP, 170, 252, 116, 18, 16);
  SendMessageA(c1, BM_SETCHECK, BST_CHECKED, 0);
  Make(WC_BUTTONA, "Allow &Search", BS_AUTOCHECKBOX, 170, 272, 116, 18, 17);
  HWND c3 =
      Make(WC_BUTTONA, "Is Behind Proxy", BS_AUTOCHECKBOX | WS_DISABLED, 170, 292, 116, 18, 18);
  // Checked as well as disabled, so that the picture shows the greyed mark too.
  SendMessageA(c3, BM_SETCHECK, BST_CHECKED, 0);

  // Icon, bitmap, progress bars and a scroll bar.
  HWND icon = Make(WC_STATICA, "", SS_ICON, 12, 336, 32, 32, 19);
  SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_INFORMATION)), 0);
  HWND picture = Make(WC_STATICA, "", SS_BITMAP | SS_SUNKEN | SS_CENTERIMAGE, 52, 334, 60, 40, 20);
  // At 56 by 36 the picture is a little smaller than its 60 by 40 control, so the sunken edge and
  // the centring can be seen.
  SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(MakePicture(parent_, 56, 36)));
  HWND progress = Make(PROGRESS_CLASSA, "", 0, 122, 336, 168, 16, 21);
  // A progress bar runs from 0 to 100 unless told otherwise, so 60 fills three fifths of it.
  SendMessageA(progress, PBM_SETPOS, 60, 0);
  HWND smooth = Make(PROGRESS_CLASSA, "", PBS_SMOOTH, 122, 358, 168, 16, 22);
  SendMessageA(smooth, PBM_SETPOS, 37, 0);
  HWND bar = Make(WC_SCROLLBARA, "", SBS_HORZ, 12, 384, 278, 17, 23);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMin = 0;
  si.nMax = 99;
  // A page of 20 in the range 0 to 99 sizes the thumb to a fifth and makes 80 the highest
  // position, as 99 - 20 + 1 = 80; 30 is well within that.
  si.nPage = 20;
  si.nPos = 30;
  SetScrollInfo(bar, SB_CTL, &si, TRUE);

  // Right column: list box, the three kinds of combo box, buttons.
  Make(WC_STATICA, "Authorized IP Addresses (Maximum 3)", SS_LEFT, 306, 14, 290, 16, 30);
  HWND list = Make(WC_LISTBOXA, "", LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, 306, 32, 180,
                   92, 31, WS_EX_CLIENTEDGE);
  for (const char* ip : {"192.168.0.10", "10.0.0.2", "172.16.4.1", "10.0.0.1", "127.0.0.1",
                         "192.168.0.11", "10.1.1.1", "8.8.8.8"}) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ip));
  }
  // LBS_SORT orders the entries as text, so index 2 counts in the sorted list and is not the third
  // one added.
  SendMessageA(list, LB_SETCURSEL, 2, 0);
  HWND add = Make(WC_BUTTONA, "&Add", BS_PUSHBUTTON | WS_TABSTOP, 496, 32, 100, 23, 32);
  Make(WC_BUTTONA, "E&dit", BS_PUSHBUTTON | WS_TABSTOP, 496, 60, 100, 23, 33);
  Make(WC_BUTTONA, "&Remove", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 496, 88, 100, 23, 34);
  (void)add;

  Make(WC_STATICA, "Day of Week:", SS_LEFT, 306, 140, 90, 16, 40);
  HWND day =
      Make(WC_COMBOBOXA, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 400, 136, 140, 200, 41);
  for (const char* d :
       {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Everyday"}) {
    SendMessageA(day, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d));
  }
  SendMessageA(day, CB_SETCURSEL, 1, 0);
  Make(WC_STATICA, "Hour:", SS_LEFT, 306, 170, 90, 16, 42);
  HWND hour = Make(WC_COMBOBOXA, "", CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, 400, 166, 80, 200, 43);
  for (int h = 0; h < 24; ++h) {
    // The temporary string lives until the end of the full expression, so its characters stay
    // valid while the message is being handled.
    SendMessageA(hour, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(h).c_str()));
  }
  // The hours were added from 0 upwards without sorting, so the index equals the number shown; the
  // minutes below work alike.
  SendMessageA(hour, CB_SETCURSEL, 9, 0);
  Make(WC_STATICA, "Server:", SS_LEFT, 306, 200, 90, 16, 44);
  HWND simple = Make(WC_COMBOBOXA, "", CBS_SIMPLE | WS_TABSTOP, 400, 196, 140, 90, 45);
  for (const char* s : {"alpha", "bravo", "charlie", "delta"}) {
    SendMessageA(simple, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  SendMessageA(simple, CB_SETCURSEL, 1, 0);
  Make(WC_STATICA, "Minute (open):", SS_LEFT, 306, 300, 90, 16, 46);
  HWND minute =
      Make(WC_COMBOBOXA, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 400, 296, 80, 120, 47);
  for (int m = 0; m < 60; ++m) {
    SendMessageA(minute, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(m).c_str()));
  }
  SendMessageA(minute, CB_SETCURSEL, 15, 0);

  HWND ok = Make(WC_BUTTONA, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 406, 400, 90, 25, 1);
  Make(WC_BUTTONA, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 504, 400, 90, 25, 2);
  (void)ok;
  (void)server;

  // The focus in the open combo box, whose list is dropped.
  SetFocus(minute);
  SendMessageA(minute, CB_SHOWDROPDOWN, TRUE, 0);
  // The dropped list and the controls have to be painted before their surfaces are copied.
  ASSERT_TRUE(PumpUntilIdle());
  EXPECT_TRUE(SendMessageA(minute, CB_GETDROPPEDSTATE, 0, 0));
  HWND drop = nullptr;
  // Several combo boxes stand in this window. Closed lists are hidden and the simple box's list is
  // a child, so the visible popup is the one that belongs to the minutes.
  for (HWND w : testing::FindAllByClass(WC_COMBOLBOXA)) {
    if (IsWindowVisible(w) && (StyleOf(w) & WS_POPUP)) drop = w;
  }
  // WriteComposite() accepts a null popup and would write a picture without the list, so a missing
  // one has to stop the test here.
  ASSERT_NE(drop, nullptr);

  std::string path = testing::SnapshotDirectory() + "/demo-dialog.png";
  ASSERT_TRUE(WriteComposite(parent_, drop, path));

  // What the picture shows, as the window tree says it.
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 8);
  EXPECT_EQ(TextOf(day), "Monday");
  EXPECT_EQ(TextOf(hour), "9");
  EXPECT_EQ(TextOf(simple), "bravo");
  // Closes the popup before the fixture takes the window down, and the pump lets that take effect.
  SendMessageA(minute, CB_SHOWDROPDOWN, FALSE, 0);
  PumpUntilIdle();
}

// A dialog from a template, driven by the dialog manager's keys: the edits
// take the focus with their text selected, a label's mnemonic moves to its
// edit, Enter presses the default button.
constexpr WORD kConnectDialog = 178;
// These ids tie the template's items to the dialog procedure and to the checks, which find the
// edits by them.
constexpr int kServerEdit = 1073;
constexpr int kPasswordEdit = 1032;

HINSTANCE DemoInstance() { return reinterpret_cast<HINSTANCE>(uintptr_t{0x63000}); }

// The pump filter and the dialog procedure are plain functions without a context argument for the
// test, so they share the dialog and the recorded commands through globals.
HWND g_dialog = nullptr;
std::vector<int> g_commands;

INT_PTR ConnectProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, kServerEdit, "localhost");
    // TRUE leaves the focus to the dialog manager, which gives it to the first tab stop and
    // selects its text. The text set just above is thus already there to be selected.
    return TRUE;
  }
  // Edits send WM_COMMAND too, with other codes in the high word; without this test their ids
  // would end up among the clicks.
  if (msg == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    g_commands.push_back(LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

// IsDialogMessageA returns true for a message it has dealt with, such as Tab or Enter. The null
// check covers pumping while no dialog exists.
bool DialogKeys(MSG* msg) { return g_dialog != nullptr && IsDialogMessageA(g_dialog, msg); }

TEST(DemoDialogKeysTest, DialogManagerDrivesTheControls) {
  ResourceModule module;
  DialogTemplate connect;
  connect.id = kConnectDialog;
  connect.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
  connect.cx = 186;
  connect.cy = 94;
  connect.caption = "Connect...";
  // The order of the items matters: Tab follows it, and a label's mnemonic goes on to the next
  // control that can take the focus, so each label stands right before its edit. Items with id -1
  // are not looked up.
  connect.items = {
      {"BUTTON", "Connection Information", -1, 7, 7, 172, 58, WS_VISIBLE | BS_GROUPBOX},
      {"STATIC", "&Server Name:", -1, 14, 22, 50, 8, WS_VISIBLE | SS_LEFT},
      {"EDIT", "", kServerEdit, 68, 20, 104, 12, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
       WS_EX_CLIENTEDGE},
      {"STATIC", "&Password:", -1, 14, 42, 50, 8, WS_VISIBLE | SS_LEFT},
      {"EDIT", "", kPasswordEdit, 68, 40, 104, 12,
       WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, WS_EX_CLIENTEDGE},
      {"BUTTON", "Connect", IDOK, 70, 73, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"BUTTON", "Cancel", IDCANCEL, 129, 73, 50, 14, WS_VISIBLE | WS_TABSTOP},
  };
  module.dialogs.push_back(connect);
  // Must come before the dialog is created, since the template is found through this handle.
  RegisterResourceModule(DemoInstance(), module);
  g_commands.clear();
  g_dialog =
      CreateDialogParamA(DemoInstance(), MAKEINTRESOURCEA(kConnectDialog), nullptr, ConnectProc, 0);
  ASSERT_NE(g_dialog, nullptr);
  // Without the filter, Tab, Alt+S and Enter would go to the edit as ordinary keys instead of
  // driving the dialog.
  testing::SetPumpFilter(DialogKeys);
  ASSERT_TRUE(PumpUntilIdle());
  HWND server = GetDlgItem(g_dialog, kServerEdit);
  HWND password = GetDlgItem(g_dialog, kPasswordEdit);
  auto sel = [](HWND e) {
    DWORD a = 0, b = 0;
    SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return std::pair<DWORD, DWORD>(a, b);
  };
  EXPECT_EQ(GetFocus(), server);
  // The initial text has nine characters, so 0 to 9 is a full selection and the typing that
  // follows replaces it.
  EXPECT_EQ(sel(server), (std::pair<DWORD, DWORD>{0, 9}));
  testing::TypeText("vantrel1");
  testing::PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), password);
  testing::TypeText("pass");
  ASSERT_TRUE(testing::Snapshot(g_dialog, "demo-connect"));
  testing::PressKey('S', testing::kAlt);  // the label's mnemonic: its edit, all selected
  EXPECT_EQ(GetFocus(), server);
  // Now eight characters are there, those typed before; coming back by mnemonic selects them
  // again.
  EXPECT_EQ(sel(server), (std::pair<DWORD, DWORD>{0, 8}));
  testing::PressKey(VK_RETURN);
  // Enter is pressed with the focus in an edit, yet reaches the default button. A single entry
  // also shows that none of the earlier keys clicked anything.
  EXPECT_EQ(g_commands, std::vector<int>{IDOK});
  char text[64] = {};
  GetDlgItemTextA(g_dialog, kServerEdit, text, sizeof(text));
  EXPECT_STREQ(text, "vantrel1");
  GetDlgItemTextA(g_dialog, kPasswordEdit, text, sizeof(text));
  EXPECT_STREQ(text, "pass");
  // The filter goes first, so that no later message is offered to a dialog on its way out.
  testing::SetPumpFilter(nullptr);
  DestroyWindow(g_dialog);
  g_dialog = nullptr;
  PumpUntilIdle();
  // Comes last, after the dialog is gone and its remaining messages are pumped, so the resources
  // outlive their user.
  UnregisterResourceModule(DemoInstance());
}

}  // namespace
}  // namespace platform::ui::controls_test
