// The toolbar common control (TOOLBARCLASSNAMEA, "ToolbarWindow32"): a row
// of buttons with pictures from image lists (normal, hot, disabled) and
// optional text labels, separators, check buttons and drop-down buttons; the
// CCS_* styles that the bars share; the documented Windows values of its
// messages, notifications and structures.
//
// What it promises: a click on an enabled button sends WM_COMMAND (the
// button's command in the low word, code 0, the toolbar in lParam) to the
// parent; a press on a drop-down button's arrow (or on the whole of a
// BTNS_DROPDOWN button without TBSTYLE_EX_DRAWDDARROWS) sends TBN_DROPDOWN
// (an NMTOOLBARA) as WM_NOTIFY inside the press; with TBSTYLE_FLAT the button
// under the mouse is drawn hot; with TBSTYLE_TOOLTIPS the toolbar makes a
// tooltip window (Tooltip.h) that asks the parent for each button's text with
// TTN_NEEDTEXTA (idFrom the button's command). TB_BUTTONSTRUCTSIZE is
// recorded but not relied on: TBBUTTON is always this header's layout.
//
// Thread contract: a toolbar belongs to the thread that created it; messages
// from another thread are carried over by the core.
#pragma once

#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui {

inline constexpr char TOOLBARCLASSNAMEA[] = "ToolbarWindow32";
inline constexpr char TOOLBARCLASSNAME[] = "ToolbarWindow32";

// Styles shared by the bars (toolbar, rebar, status bar).
inline constexpr DWORD CCS_TOP = 0x00000001;
inline constexpr DWORD CCS_NOMOVEY = 0x00000002;
inline constexpr DWORD CCS_BOTTOM = 0x00000003;
inline constexpr DWORD CCS_NORESIZE = 0x00000004;
inline constexpr DWORD CCS_NOPARENTALIGN = 0x00000008;
inline constexpr DWORD CCS_ADJUSTABLE = 0x00000020;
inline constexpr DWORD CCS_NODIVIDER = 0x00000040;
inline constexpr DWORD CCS_VERT = 0x00000080;

// Toolbar window styles.
inline constexpr DWORD TBSTYLE_TOOLTIPS = 0x0100;
inline constexpr DWORD TBSTYLE_WRAPABLE = 0x0200;
inline constexpr DWORD TBSTYLE_ALTDRAG = 0x0400;
inline constexpr DWORD TBSTYLE_FLAT = 0x0800;
inline constexpr DWORD TBSTYLE_LIST = 0x1000;
inline constexpr DWORD TBSTYLE_CUSTOMERASE = 0x2000;
inline constexpr DWORD TBSTYLE_REGISTERDROP = 0x4000;
inline constexpr DWORD TBSTYLE_TRANSPARENT = 0x8000;
inline constexpr DWORD TBSTYLE_EX_DRAWDDARROWS = 0x00000001;

// Button styles (TBBUTTON::fsStyle).
inline constexpr BYTE TBSTYLE_BUTTON = 0x00;
inline constexpr BYTE TBSTYLE_SEP = 0x01;
inline constexpr BYTE TBSTYLE_CHECK = 0x02;
inline constexpr BYTE TBSTYLE_GROUP = 0x04;
inline constexpr BYTE TBSTYLE_CHECKGROUP = TBSTYLE_GROUP | TBSTYLE_CHECK;
inline constexpr BYTE TBSTYLE_DROPDOWN = 0x08;
inline constexpr BYTE TBSTYLE_AUTOSIZE = 0x10;
inline constexpr BYTE TBSTYLE_NOPREFIX = 0x20;
inline constexpr BYTE BTNS_BUTTON = TBSTYLE_BUTTON;
inline constexpr BYTE BTNS_SEP = TBSTYLE_SEP;
inline constexpr BYTE BTNS_CHECK = TBSTYLE_CHECK;
inline constexpr BYTE BTNS_GROUP = TBSTYLE_GROUP;
inline constexpr BYTE BTNS_CHECKGROUP = TBSTYLE_CHECKGROUP;
inline constexpr BYTE BTNS_DROPDOWN = TBSTYLE_DROPDOWN;
inline constexpr BYTE BTNS_AUTOSIZE = TBSTYLE_AUTOSIZE;
inline constexpr BYTE BTNS_NOPREFIX = TBSTYLE_NOPREFIX;
inline constexpr BYTE BTNS_SHOWTEXT = 0x40;
inline constexpr BYTE BTNS_WHOLEDROPDOWN = 0x80;

// Button states (TBBUTTON::fsState).
inline constexpr BYTE TBSTATE_CHECKED = 0x01;
inline constexpr BYTE TBSTATE_PRESSED = 0x02;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE TBSTATE_HIDDEN = 0x08;
inline constexpr BYTE TBSTATE_INDETERMINATE = 0x10;
inline constexpr BYTE TBSTATE_WRAP = 0x20;
inline constexpr BYTE TBSTATE_ELLIPSES = 0x40;
inline constexpr BYTE TBSTATE_MARKED = 0x80;

// Messages.
inline constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;
inline constexpr UINT TB_CHECKBUTTON = WM_USER + 2;
inline constexpr UINT TB_PRESSBUTTON = WM_USER + 3;
inline constexpr UINT TB_HIDEBUTTON = WM_USER + 4;
inline constexpr UINT TB_INDETERMINATE = WM_USER + 5;
inline constexpr UINT TB_ISBUTTONENABLED = WM_USER + 9;
inline constexpr UINT TB_ISBUTTONCHECKED = WM_USER + 10;
inline constexpr UINT TB_ISBUTTONPRESSED = WM_USER + 11;
inline constexpr UINT TB_ISBUTTONHIDDEN = WM_USER + 12;
inline constexpr UINT TB_SETSTATE = WM_USER + 17;
inline constexpr UINT TB_GETSTATE = WM_USER + 18;
inline constexpr UINT TB_ADDBUTTONSA = WM_USER + 20;
inline constexpr UINT TB_INSERTBUTTONA = WM_USER + 21;
inline constexpr UINT TB_DELETEBUTTON = WM_USER + 22;
inline constexpr UINT TB_GETBUTTON = WM_USER + 23;
inline constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
inline constexpr UINT TB_COMMANDTOINDEX = WM_USER + 25;
inline constexpr UINT TB_ADDSTRINGA = WM_USER + 28;
inline constexpr UINT TB_GETITEMRECT = WM_USER + 29;
inline constexpr UINT TB_BUTTONSTRUCTSIZE = WM_USER + 30;
inline constexpr UINT TB_SETBUTTONSIZE = WM_USER + 31;
inline constexpr UINT TB_SETBITMAPSIZE = WM_USER + 32;
inline constexpr UINT TB_AUTOSIZE = WM_USER + 33;
inline constexpr UINT TB_GETTOOLTIPS = WM_USER + 35;
inline constexpr UINT TB_SETTOOLTIPS = WM_USER + 36;
inline constexpr UINT TB_SETPARENT = WM_USER + 37;
inline constexpr UINT TB_GETROWS = WM_USER + 40;
inline constexpr UINT TB_SETCMDID = WM_USER + 42;
inline constexpr UINT TB_GETBUTTONTEXTA = WM_USER + 45;
inline constexpr UINT TB_SETIMAGELIST = WM_USER + 48;
inline constexpr UINT TB_GETIMAGELIST = WM_USER + 49;
inline constexpr UINT TB_GETRECT = WM_USER + 51;
inline constexpr UINT TB_SETHOTIMAGELIST = WM_USER + 52;
inline constexpr UINT TB_GETHOTIMAGELIST = WM_USER + 53;
inline constexpr UINT TB_SETDISABLEDIMAGELIST = WM_USER + 54;
inline constexpr UINT TB_GETDISABLEDIMAGELIST = WM_USER + 55;
inline constexpr UINT TB_SETSTYLE = WM_USER + 56;
inline constexpr UINT TB_GETSTYLE = WM_USER + 57;
inline constexpr UINT TB_GETBUTTONSIZE = WM_USER + 58;
inline constexpr UINT TB_SETBUTTONWIDTH = WM_USER + 59;
inline constexpr UINT TB_SETMAXTEXTROWS = WM_USER + 60;
inline constexpr UINT TB_GETTEXTROWS = WM_USER + 61;
inline constexpr UINT TB_GETBUTTONINFOA = WM_USER + 65;
inline constexpr UINT TB_SETBUTTONINFOA = WM_USER + 66;
inline constexpr UINT TB_HITTEST = WM_USER + 69;
inline constexpr UINT TB_GETHOTITEM = WM_USER + 71;
inline constexpr UINT TB_SETHOTITEM = WM_USER + 72;
inline constexpr UINT TB_SETEXTENDEDSTYLE = WM_USER + 84;
inline constexpr UINT TB_GETEXTENDEDSTYLE = WM_USER + 85;

// Notifications (WM_NOTIFY codes).
inline constexpr UINT TBN_DROPDOWN = 0U - 710U;
inline constexpr UINT TBN_HOTITEMCHANGE = 0U - 713U;

// Answers to TBN_DROPDOWN.
inline constexpr LRESULT TBDDRET_DEFAULT = 0;
inline constexpr LRESULT TBDDRET_NODEFAULT = 1;
inline constexpr LRESULT TBDDRET_TREATPRESSED = 2;

// TBBUTTONINFOA::dwMask.
inline constexpr DWORD TBIF_IMAGE = 0x00000001;
inline constexpr DWORD TBIF_TEXT = 0x00000002;
inline constexpr DWORD TBIF_STATE = 0x00000004;
inline constexpr DWORD TBIF_STYLE = 0x00000008;
inline constexpr DWORD TBIF_LPARAM = 0x00000010;
inline constexpr DWORD TBIF_COMMAND = 0x00000020;
inline constexpr DWORD TBIF_SIZE = 0x00000040;
inline constexpr DWORD TBIF_BYINDEX = 0x80000000;

struct TBBUTTON {
  int iBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[6];
  DWORD_PTR dwData;
  INT_PTR iString;  // an index of TB_ADDSTRINGA, or a text pointer
};
using LPTBBUTTON = TBBUTTON*;
using LPCTBBUTTON = const TBBUTTON*;

struct TBBUTTONINFOA {
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPSTR pszText;
  int cchText;
};
using LPTBBUTTONINFOA = TBBUTTONINFOA*;
using TBBUTTONINFO = TBBUTTONINFOA;

struct NMTOOLBARA {
  NMHDR hdr;
  int iItem;  // the button's command
  TBBUTTON tbButton;
  int cchText;
  LPSTR pszText;
  RECT rcButton;  // the button's rectangle in the toolbar's client area
};
using LPNMTOOLBARA = NMTOOLBARA*;
using NMTOOLBAR = NMTOOLBARA;
using LPNMTOOLBAR = NMTOOLBARA*;
using TBNOTIFYA = NMTOOLBARA;
using TBNOTIFY = NMTOOLBARA;
using LPTBNOTIFY = NMTOOLBARA*;

}  // namespace platform::ui
