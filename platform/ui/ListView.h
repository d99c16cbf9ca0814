// The list-view common control ("SysListView32"): rows of items with texts
// per column (sub-items), images, states and item data, shown as large icons
// (LVS_ICON), small icons (LVS_SMALLICON), a list (LVS_LIST) or a report with
// a column header (LVS_REPORT); the view follows the style bits, so changing
// the style switches it. Message, style and notification values are the
// documented Windows ones.
//
// Thread contract: a list belongs to the thread that created it; its messages
// run on that thread (SendMessageA from another thread is carried over by the
// core). Notifications (WM_NOTIFY to the parent) are sent inside the call
// that causes them: LVN_INSERTITEM inside LVM_INSERTITEMA, LVN_DELETEITEM for
// each row inside LVM_DELETEITEM and LVM_DELETEALLITEMS, LVN_ITEMCHANGED
// inside the state change, the click and key notifications inside the input.
#pragma once

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui {

inline constexpr char WC_LISTVIEWA[] = "SysListView32";
inline constexpr char WC_HEADERA[] = "SysHeader32";

// Styles. The view is the LVS_TYPEMASK bits.
inline constexpr DWORD LVS_ICON = 0x0000;
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SMALLICON = 0x0002;
inline constexpr DWORD LVS_LIST = 0x0003;
inline constexpr DWORD LVS_TYPEMASK = 0x0003;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_SORTASCENDING = 0x0010;
inline constexpr DWORD LVS_SORTDESCENDING = 0x0020;
inline constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
inline constexpr DWORD LVS_NOLABELWRAP = 0x0080;
inline constexpr DWORD LVS_AUTOARRANGE = 0x0100;
inline constexpr DWORD LVS_EDITLABELS = 0x0200;
inline constexpr DWORD LVS_OWNERDATA = 0x1000;
inline constexpr DWORD LVS_NOSCROLL = 0x2000;
inline constexpr DWORD LVS_ALIGNTOP = 0x0000;
inline constexpr DWORD LVS_ALIGNLEFT = 0x0800;
inline constexpr DWORD LVS_ALIGNMASK = 0x0C00;
inline constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;

// Extended styles (LVM_SETEXTENDEDLISTVIEWSTYLE, not the window's).
inline constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
inline constexpr DWORD LVS_EX_SUBITEMIMAGES = 0x00000002;
inline constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
inline constexpr DWORD LVS_EX_TRACKSELECT = 0x00000008;
inline constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
inline constexpr DWORD LVS_EX_ONECLICKACTIVATE = 0x00000040;
inline constexpr DWORD LVS_EX_TWOCLICKACTIVATE = 0x00000080;
inline constexpr DWORD LVS_EX_FLATSB = 0x00000100;
inline constexpr DWORD LVS_EX_INFOTIP = 0x00000400;
inline constexpr DWORD LVS_EX_LABELTIP = 0x00004000;
inline constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;

// Messages.
inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
inline constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
inline constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_GETITEMA = LVM_FIRST + 5;
inline constexpr UINT LVM_SETITEMA = LVM_FIRST + 6;
inline constexpr UINT LVM_INSERTITEMA = LVM_FIRST + 7;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_FINDITEMA = LVM_FIRST + 13;
inline constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
inline constexpr UINT LVM_GETITEMPOSITION = LVM_FIRST + 16;
inline constexpr UINT LVM_GETSTRINGWIDTHA = LVM_FIRST + 17;
inline constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
inline constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr UINT LVM_SCROLL = LVM_FIRST + 20;
inline constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
inline constexpr UINT LVM_ARRANGE = LVM_FIRST + 22;
inline constexpr UINT LVM_GETCOLUMNA = LVM_FIRST + 25;
inline constexpr UINT LVM_SETCOLUMNA = LVM_FIRST + 26;
inline constexpr UINT LVM_INSERTCOLUMNA = LVM_FIRST + 27;
inline constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
inline constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
inline constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
inline constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
inline constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr UINT LVM_UPDATE = LVM_FIRST + 42;
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr UINT LVM_GETITEMTEXTA = LVM_FIRST + 45;
inline constexpr UINT LVM_SETITEMTEXTA = LVM_FIRST + 46;
inline constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
inline constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr UINT LVM_SUBITEMHITTEST = LVM_FIRST + 57;
inline constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
inline constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
inline constexpr UINT LVM_GETITEM = LVM_GETITEMA;
inline constexpr UINT LVM_SETITEM = LVM_SETITEMA;
inline constexpr UINT LVM_INSERTITEM = LVM_INSERTITEMA;
inline constexpr UINT LVM_FINDITEM = LVM_FINDITEMA;
inline constexpr UINT LVM_INSERTCOLUMN = LVM_INSERTCOLUMNA;
inline constexpr UINT LVM_GETITEMTEXT = LVM_GETITEMTEXTA;
inline constexpr UINT LVM_SETITEMTEXT = LVM_SETITEMTEXTA;

// Notifications (NMHDR::code of WM_NOTIFY).
inline constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
inline constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
inline constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
inline constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
inline constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
inline constexpr UINT LVN_BEGINLABELEDITA = LVN_FIRST - 5;
inline constexpr UINT LVN_ENDLABELEDITA = LVN_FIRST - 6;
inline constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
inline constexpr UINT LVN_BEGINDRAG = LVN_FIRST - 9;
inline constexpr UINT LVN_BEGINRDRAG = LVN_FIRST - 11;
inline constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
inline constexpr UINT LVN_GETDISPINFOA = LVN_FIRST - 50;
inline constexpr UINT LVN_SETDISPINFOA = LVN_FIRST - 51;
inline constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;
inline constexpr UINT LVN_BEGINLABELEDIT = LVN_BEGINLABELEDITA;
inline constexpr UINT LVN_ENDLABELEDIT = LVN_ENDLABELEDITA;
inline constexpr UINT LVN_GETDISPINFO = LVN_GETDISPINFOA;

// Item fields (LVITEMA::mask).
inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_IMAGE = 0x0002;
inline constexpr UINT LVIF_PARAM = 0x0004;
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr UINT LVIF_INDENT = 0x0010;
inline constexpr UINT LVIF_NORECOMPUTE = 0x0800;

// Item states (LVITEMA::state under stateMask).
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_CUT = 0x0004;
inline constexpr UINT LVIS_DROPHILITED = 0x0008;
inline constexpr UINT LVIS_OVERLAYMASK = 0x0F00;
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;

// LVM_GETNEXTITEM relations (low word: states the row must have all of).
inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;
inline constexpr UINT LVNI_CUT = 0x0004;
inline constexpr UINT LVNI_DROPHILITED = 0x0008;
inline constexpr UINT LVNI_ABOVE = 0x0100;
inline constexpr UINT LVNI_BELOW = 0x0200;
inline constexpr UINT LVNI_TOLEFT = 0x0400;
inline constexpr UINT LVNI_TORIGHT = 0x0800;

// Column fields (LVCOLUMNA::mask) and formats.
inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr UINT LVCF_IMAGE = 0x0010;
inline constexpr UINT LVCF_ORDER = 0x0020;
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
inline constexpr int LVCFMT_JUSTIFYMASK = 0x0003;

// LVM_SETCOLUMNWIDTH: fit the widest text, or the header's text too.
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

// LVFINDINFOA::flags.
inline constexpr UINT LVFI_PARAM = 0x0001;
inline constexpr UINT LVFI_STRING = 0x0002;
inline constexpr UINT LVFI_PARTIAL = 0x0008;
inline constexpr UINT LVFI_WRAP = 0x0020;

// Image lists (wParam of LVM_SETIMAGELIST).
inline constexpr WPARAM LVSIL_NORMAL = 0;
inline constexpr WPARAM LVSIL_SMALL = 1;
inline constexpr WPARAM LVSIL_STATE = 2;

// Hit-test results (LVHITTESTINFO::flags).
inline constexpr UINT LVHT_NOWHERE = 0x0001;
inline constexpr UINT LVHT_ONITEMICON = 0x0002;
inline constexpr UINT LVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
inline constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
inline constexpr UINT LVHT_ABOVE = 0x0008;
inline constexpr UINT LVHT_BELOW = 0x0010;
inline constexpr UINT LVHT_TORIGHT = 0x0020;
inline constexpr UINT LVHT_TOLEFT = 0x0040;

// LVM_GETITEMRECT parts (RECT::left in).
inline constexpr int LVIR_BOUNDS = 0;
inline constexpr int LVIR_ICON = 1;
inline constexpr int LVIR_LABEL = 2;
inline constexpr int LVIR_SELECTBOUNDS = 3;

// NMITEMACTIVATE::uKeyFlags.
inline constexpr UINT LVKF_ALT = 0x0001;
inline constexpr UINT LVKF_CONTROL = 0x0002;
inline constexpr UINT LVKF_SHIFT = 0x0004;

// An item's (iSubItem 0) or sub-item's fields; `mask` says which are read or
// written. Sub-items carry only a text. LVM_GETITEMA with LVIF_TEXT copies at
// most cchTextMax - 1 bytes and a terminator.
struct LVITEMA {
  UINT mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  UINT state = 0;
  UINT stateMask = 0;
  LPSTR pszText = nullptr;
  int cchTextMax = 0;
  int iImage = 0;
  LPARAM lParam = 0;
  int iIndent = 0;
};
using LPLVITEMA = LVITEMA*;
using LVITEM = LVITEMA;
using LV_ITEMA = LVITEMA;

struct LVCOLUMNA {
  UINT mask = 0;
  int fmt = 0;
  int cx = 0;
  LPSTR pszText = nullptr;
  int cchTextMax = 0;
  int iSubItem = 0;
  int iImage = 0;
  int iOrder = 0;
};
using LPLVCOLUMNA = LVCOLUMNA*;
using LVCOLUMN = LVCOLUMNA;
using LV_COLUMNA = LVCOLUMNA;

// LVN_ITEMCHANGING/ED, LVN_INSERTITEM, LVN_DELETEITEM, LVN_DELETEALLITEMS
// (iItem -1), LVN_COLUMNCLICK (iSubItem the column), LVN_BEGINDRAG.
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  POINT ptAction{0, 0};
  LPARAM lParam = 0;
};
using LPNMLISTVIEW = NMLISTVIEW*;
using NM_LISTVIEW = NMLISTVIEW;

// NM_CLICK, NM_DBLCLK, NM_RCLICK, NM_RDBLCLK and LVN_ITEMACTIVATE of a list:
// the row and column under the point (-1 for none) and the point in client
// coordinates.
struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  POINT ptAction{0, 0};
  LPARAM lParam = 0;
  UINT uKeyFlags = 0;
};
using LPNMITEMACTIVATE = NMITEMACTIVATE*;

// LVM_FINDITEMA's lParam (wParam: the row to start after, -1 from the start).
// LVFI_STRING matches the whole text ignoring case, LVFI_PARTIAL its
// beginning; LVFI_PARAM the item data; LVFI_WRAP goes on from the top.
struct LVFINDINFOA {
  UINT flags = 0;
  LPCSTR psz = nullptr;
  LPARAM lParam = 0;
  POINT pt{0, 0};
  UINT vkDirection = 0;
};
using LPLVFINDINFOA = LVFINDINFOA*;
using LVFINDINFO = LVFINDINFOA;

// LVM_HITTEST/LVM_SUBITEMHITTEST: `pt` in client coordinates in; the rest out.
struct LVHITTESTINFO {
  POINT pt{0, 0};
  UINT flags = 0;
  int iItem = -1;
  int iSubItem = 0;
};
using LPLVHITTESTINFO = LVHITTESTINFO*;

struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey = 0;
  UINT flags = 0;
};
using LPNMLVKEYDOWN = NMLVKEYDOWN*;

// LVN_GETDISPINFOA for a text of LPSTR_TEXTCALLBACKA or an image of
// I_IMAGECALLBACK; LVN_BEGINLABELEDITA/LVN_ENDLABELEDITA (pszText the new
// label, null when cancelled).
struct NMLVDISPINFOA {
  NMHDR hdr;
  LVITEMA item;
};
using LPNMLVDISPINFOA = NMLVDISPINFOA*;
using LV_DISPINFOA = NMLVDISPINFOA;

// LVM_SORTITEMS's routine: the item data of two rows and the message's
// wParam; negative when the first row goes first. The rows are reordered by
// a stable sort; the routine must not change the list.
using PFNLVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM sort_data);

// Messages in brief (wParam, lParam -> result):
//  LVM_INSERTITEMA     (0, LVITEMA*)          -> the new row's index, -1 when refused
//  LVM_SETITEMA/GETITEMA (0, LVITEMA*)        -> TRUE/FALSE
//  LVM_SETITEMTEXTA/GETITEMTEXTA (row, LVITEMA*) -> TRUE / the length copied
//  LVM_SETITEMSTATE    (row or -1 for all, LVITEMA* state/stateMask) -> TRUE/FALSE
//  LVM_GETITEMSTATE    (row, mask)            -> the state bits
//  LVM_DELETEITEM      (row, 0)               -> TRUE/FALSE
//  LVM_DELETEALLITEMS  (0, 0)                 -> TRUE; LVN_DELETEALLITEMS, then
//                      LVN_DELETEITEM per row unless the parent answered TRUE
//  LVM_GETNEXTITEM     (start or -1, LVNI_*)   -> the row, -1 for none
//  LVM_FINDITEMA       (start or -1, LVFINDINFOA*) -> the row, -1 for none
//  LVM_SORTITEMS       (sort data, PFNLVCOMPARE) -> TRUE
//  LVM_INSERTCOLUMNA   (position, LVCOLUMNA*) -> the column's index, -1 when refused
//  LVM_SETCOLUMNWIDTH  (column, MAKELPARAM(width or LVSCW_*, 0)) -> TRUE/FALSE
//  LVM_ENSUREVISIBLE   (row, partial OK)      -> TRUE/FALSE
//  LVM_GETITEMRECT     (row, RECT* with LVIR_* in left) -> TRUE/FALSE
//  LVM_GETITEMPOSITION (row, POINT*)          -> TRUE/FALSE
//  LVM_HITTEST         (0, LVHITTESTINFO*)    -> the row, -1 for none
//  LVM_SETIMAGELIST    (LVSIL_*, HIMAGELIST)  -> the previous list
//  LVM_SETEXTENDEDLISTVIEWSTYLE (mask or 0 for all, styles) -> the previous styles
//  LVM_GETSELECTIONMARK/SETSELECTIONMARK (0 / 0, row) -> the (previous) mark
//  LVM_GETHEADER: null; the header is drawn by the list itself.

}  // namespace platform::ui
