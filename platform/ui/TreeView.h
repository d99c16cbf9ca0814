// The tree-view common control ("SysTreeView32"): a hierarchy of items with
// texts, images, states and item data, expanded and collapsed by the user or
// by TVM_EXPAND, with one selected item (the caret). Message, style and
// notification values are the documented Windows ones.
//
// Thread contract: a tree belongs to the thread that created it; its messages
// run on that thread (SendMessageA from another thread is carried over by the
// core). Notifications (WM_NOTIFY to the parent) are sent inside the call
// that causes them: TVN_SELCHANGEDA inside TVM_SELECTITEM, inside
// TVM_DELETEITEM when the selected item goes, inside the click or key.
// An item handle stays valid until its item is deleted; a deleted item's
// handle is never reused by that tree, so it fails cleanly afterwards.
#pragma once

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui {

inline constexpr char WC_TREEVIEWA[] = "SysTreeView32";

// Styles.
inline constexpr DWORD TVS_HASBUTTONS = 0x0001;
inline constexpr DWORD TVS_HASLINES = 0x0002;
inline constexpr DWORD TVS_LINESATROOT = 0x0004;
inline constexpr DWORD TVS_EDITLABELS = 0x0008;
inline constexpr DWORD TVS_DISABLEDRAGDROP = 0x0010;
inline constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
inline constexpr DWORD TVS_RTLREADING = 0x0040;
inline constexpr DWORD TVS_NOTOOLTIPS = 0x0080;
inline constexpr DWORD TVS_CHECKBOXES = 0x0100;
inline constexpr DWORD TVS_TRACKSELECT = 0x0200;
inline constexpr DWORD TVS_SINGLEEXPAND = 0x0400;
inline constexpr DWORD TVS_INFOTIP = 0x0800;
inline constexpr DWORD TVS_FULLROWSELECT = 0x1000;
inline constexpr DWORD TVS_NOSCROLL = 0x2000;
inline constexpr DWORD TVS_NONEVENHEIGHT = 0x4000;
inline constexpr DWORD TVS_NOHSCROLL = 0x8000;

// Messages.
inline constexpr UINT TV_FIRST = 0x1100;
inline constexpr UINT TVM_INSERTITEMA = TV_FIRST + 0;
inline constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
inline constexpr UINT TVM_EXPAND = TV_FIRST + 2;
inline constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;
inline constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
inline constexpr UINT TVM_GETINDENT = TV_FIRST + 6;
inline constexpr UINT TVM_SETINDENT = TV_FIRST + 7;
inline constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;
inline constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;
inline constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
inline constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
inline constexpr UINT TVM_GETITEMA = TV_FIRST + 12;
inline constexpr UINT TVM_SETITEMA = TV_FIRST + 13;
inline constexpr UINT TVM_GETVISIBLECOUNT = TV_FIRST + 16;
inline constexpr UINT TVM_HITTEST = TV_FIRST + 17;
inline constexpr UINT TVM_SORTCHILDREN = TV_FIRST + 19;
inline constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
inline constexpr UINT TVM_SETITEMHEIGHT = TV_FIRST + 27;
inline constexpr UINT TVM_GETITEMHEIGHT = TV_FIRST + 28;
inline constexpr UINT TVM_GETITEMSTATE = TV_FIRST + 39;
inline constexpr UINT TVM_INSERTITEM = TVM_INSERTITEMA;
inline constexpr UINT TVM_GETITEM = TVM_GETITEMA;
inline constexpr UINT TVM_SETITEM = TVM_SETITEMA;

// Notifications (NMHDR::code of WM_NOTIFY).
inline constexpr UINT TVN_SELCHANGINGA = TVN_FIRST - 1;
inline constexpr UINT TVN_SELCHANGEDA = TVN_FIRST - 2;
inline constexpr UINT TVN_GETDISPINFOA = TVN_FIRST - 3;
inline constexpr UINT TVN_SETDISPINFOA = TVN_FIRST - 4;
inline constexpr UINT TVN_ITEMEXPANDINGA = TVN_FIRST - 5;
inline constexpr UINT TVN_ITEMEXPANDEDA = TVN_FIRST - 6;
inline constexpr UINT TVN_BEGINDRAGA = TVN_FIRST - 7;
inline constexpr UINT TVN_BEGINRDRAGA = TVN_FIRST - 8;
inline constexpr UINT TVN_DELETEITEMA = TVN_FIRST - 9;
inline constexpr UINT TVN_BEGINLABELEDITA = TVN_FIRST - 10;
inline constexpr UINT TVN_ENDLABELEDITA = TVN_FIRST - 11;
inline constexpr UINT TVN_KEYDOWN = TVN_FIRST - 12;
inline constexpr UINT TVN_SELCHANGING = TVN_SELCHANGINGA;
inline constexpr UINT TVN_SELCHANGED = TVN_SELCHANGEDA;
inline constexpr UINT TVN_ITEMEXPANDING = TVN_ITEMEXPANDINGA;
inline constexpr UINT TVN_ITEMEXPANDED = TVN_ITEMEXPANDEDA;
inline constexpr UINT TVN_DELETEITEM = TVN_DELETEITEMA;

// Item fields (TVITEMA::mask).
inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_IMAGE = 0x0002;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIF_STATE = 0x0008;
inline constexpr UINT TVIF_HANDLE = 0x0010;
inline constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr UINT TVIF_CHILDREN = 0x0040;

// Item states (TVITEMA::state under stateMask).
inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_CUT = 0x0004;
inline constexpr UINT TVIS_DROPHILITED = 0x0008;
inline constexpr UINT TVIS_BOLD = 0x0010;
inline constexpr UINT TVIS_EXPANDED = 0x0020;
inline constexpr UINT TVIS_EXPANDEDONCE = 0x0040;
inline constexpr UINT TVIS_OVERLAYMASK = 0x0F00;
inline constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;
inline constexpr UINT TVIS_USERMASK = 0xF000;

// cChildren: ask the parent (TVN_GETDISPINFOA) whether there are children.
inline constexpr int I_CHILDRENCALLBACK = -1;

// Special positions and parents of TVM_INSERTITEMA.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
inline HTREEITEM const TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD));

// TVM_EXPAND actions (also NMTREEVIEWA::action of TVN_ITEMEXPANDING/ED).
inline constexpr UINT TVE_COLLAPSE = 0x0001;
inline constexpr UINT TVE_EXPAND = 0x0002;
inline constexpr UINT TVE_TOGGLE = 0x0003;
inline constexpr UINT TVE_COLLAPSERESET = 0x8000;

// TVM_GETNEXTITEM relations (and TVM_SELECTITEM's TVGN_CARET).
inline constexpr UINT TVGN_ROOT = 0x0000;
inline constexpr UINT TVGN_NEXT = 0x0001;
inline constexpr UINT TVGN_PREVIOUS = 0x0002;
inline constexpr UINT TVGN_PARENT = 0x0003;
inline constexpr UINT TVGN_CHILD = 0x0004;
inline constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
inline constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
inline constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
inline constexpr UINT TVGN_DROPHILITE = 0x0008;
inline constexpr UINT TVGN_CARET = 0x0009;
inline constexpr UINT TVGN_LASTVISIBLE = 0x000A;

// How a selection changed (NMTREEVIEWA::action of TVN_SELCHANGING/ED).
inline constexpr UINT TVC_UNKNOWN = 0x0000;
inline constexpr UINT TVC_BYMOUSE = 0x0001;
inline constexpr UINT TVC_BYKEYBOARD = 0x0002;

// Image lists (wParam of TVM_SETIMAGELIST).
inline constexpr WPARAM TVSIL_NORMAL = 0;
inline constexpr WPARAM TVSIL_STATE = 2;

// Hit-test results (TVHITTESTINFO::flags).
inline constexpr UINT TVHT_NOWHERE = 0x0001;
inline constexpr UINT TVHT_ONITEMICON = 0x0002;
inline constexpr UINT TVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT TVHT_ONITEMINDENT = 0x0008;
inline constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
inline constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
inline constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
inline constexpr UINT TVHT_ABOVE = 0x0100;
inline constexpr UINT TVHT_BELOW = 0x0200;
inline constexpr UINT TVHT_TORIGHT = 0x0400;
inline constexpr UINT TVHT_TOLEFT = 0x0800;

// An item's fields; `mask` says which are read or written. TVM_GETITEMA with
// TVIF_TEXT copies at most cchTextMax - 1 bytes and a terminator.
struct TVITEMA {
  UINT mask = 0;
  HTREEITEM hItem = nullptr;
  UINT state = 0;
  UINT stateMask = 0;
  LPSTR pszText = nullptr;
  int cchTextMax = 0;
  int iImage = 0;
  int iSelectedImage = 0;
  int cChildren = 0;
  LPARAM lParam = 0;
};
using LPTVITEMA = TVITEMA*;
using TVITEM = TVITEMA;
using TV_ITEMA = TVITEMA;

// TVM_INSERTITEMA's lParam. hParent null or TVI_ROOT: a top-level item.
// hInsertAfter TVI_FIRST, TVI_LAST, TVI_SORT (by text, ignoring case) or a
// child of hParent.
struct TVINSERTSTRUCTA {
  HTREEITEM hParent = nullptr;
  HTREEITEM hInsertAfter = nullptr;
  TVITEMA item;
};
using LPTVINSERTSTRUCTA = TVINSERTSTRUCTA*;
using TVINSERTSTRUCT = TVINSERTSTRUCTA;

// TVN_SELCHANGING/ED, TVN_ITEMEXPANDING/ED, TVN_DELETEITEMA. itemOld and
// itemNew carry mask, hItem, state and lParam.
struct NMTREEVIEWA {
  NMHDR hdr;
  UINT action = 0;
  TVITEMA itemOld;
  TVITEMA itemNew;
  POINT ptDrag{0, 0};
};
using LPNMTREEVIEWA = NMTREEVIEWA*;
using NMTREEVIEW = NMTREEVIEWA;
using LPNMTREEVIEW = NMTREEVIEWA*;

// TVM_HITTEST: `pt` in client coordinates in; flags and hItem out.
struct TVHITTESTINFO {
  POINT pt{0, 0};
  UINT flags = 0;
  HTREEITEM hItem = nullptr;
};
using LPTVHITTESTINFO = TVHITTESTINFO*;

// TVN_KEYDOWN.
struct NMTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey = 0;
  UINT flags = 0;
};
using LPNMTVKEYDOWN = NMTVKEYDOWN*;

// TVN_GETDISPINFOA: the parent fills the fields of item.mask for an item
// whose text is LPSTR_TEXTCALLBACKA or whose image is I_IMAGECALLBACK.
struct NMTVDISPINFOA {
  NMHDR hdr;
  TVITEMA item;
};
using LPNMTVDISPINFOA = NMTVDISPINFOA*;

// Messages in brief (wParam, lParam -> result):
//  TVM_INSERTITEMA   (0, TVINSERTSTRUCTA*)       -> the new item, null when refused
//  TVM_DELETEITEM    (0, item or TVI_ROOT/null for all) -> TRUE/FALSE;
//                    TVN_DELETEITEMA for each item, children first
//  TVM_EXPAND        (TVE_*, item)               -> TRUE when the item changed
//  TVM_GETITEMRECT   (text only?, RECT* whose first word is the item) -> TRUE
//                    when the item is visible (expanded ancestors)
//  TVM_GETNEXTITEM   (TVGN_*, item)              -> the item, null for none
//  TVM_SELECTITEM    (TVGN_CARET, item or null)  -> TRUE/FALSE
//  TVM_GETITEMA/SETITEMA (0, TVITEMA*)           -> TRUE/FALSE
//  TVM_HITTEST       (0, TVHITTESTINFO*)         -> the item, null for none
//  TVM_SETIMAGELIST  (TVSIL_*, HIMAGELIST)       -> the previous list
//  TVM_GETCOUNT, TVM_GETVISIBLECOUNT, TVM_GETINDENT/SETINDENT,
//  TVM_GETITEMHEIGHT/SETITEMHEIGHT, TVM_ENSUREVISIBLE (0, item),
//  TVM_SORTCHILDREN (recurse, parent), TVM_GETITEMSTATE (item, mask).

}  // namespace platform::ui
