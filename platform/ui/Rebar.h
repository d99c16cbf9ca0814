// The rebar common control (REBARCLASSNAMEA, "ReBarWindow32"): a strip of
// bands, each with an optional gripper and a child window (a toolbar) that
// the rebar places and sizes. The documented Windows values of its messages,
// notifications and structures.
//
// What it promises: inserting, changing or deleting a band lays the bands out
// at once (one row for the bands that fit, a new row on RBBS_BREAK or when a
// band does not fit), moves each child into its band, and when the bar's
// height changes sends RBN_HEIGHTCHANGE (an NMHDR) to the parent inside the
// call. Without CCS_NORESIZE/CCS_NOPARENTALIGN the rebar stretches itself
// across its parent's top on WM_SIZE. cbSize of REBARBANDINFOA is not relied
// on (the layout is always this header's).
//
// Thread contract: a rebar belongs to the thread that created it.
#pragma once

#include "platform/ui/Toolbar.h"
#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui {

inline constexpr char REBARCLASSNAMEA[] = "ReBarWindow32";
inline constexpr char REBARCLASSNAME[] = "ReBarWindow32";

inline constexpr DWORD RBS_TOOLTIPS = 0x0100;
inline constexpr DWORD RBS_VARHEIGHT = 0x0200;
inline constexpr DWORD RBS_BANDBORDERS = 0x0400;
inline constexpr DWORD RBS_FIXEDORDER = 0x0800;
inline constexpr DWORD RBS_REGISTERDROP = 0x1000;
inline constexpr DWORD RBS_AUTOSIZE = 0x2000;
inline constexpr DWORD RBS_VERTICALGRIPPER = 0x4000;
inline constexpr DWORD RBS_DBLCLKTOGGLE = 0x8000;

inline constexpr UINT RBBS_BREAK = 0x0001;
inline constexpr UINT RBBS_FIXEDSIZE = 0x0002;
inline constexpr UINT RBBS_CHILDEDGE = 0x0004;
inline constexpr UINT RBBS_HIDDEN = 0x0008;
inline constexpr UINT RBBS_NOVERT = 0x0010;
inline constexpr UINT RBBS_FIXEDBMP = 0x0020;
inline constexpr UINT RBBS_VARIABLEHEIGHT = 0x0040;
inline constexpr UINT RBBS_GRIPPERALWAYS = 0x0080;
inline constexpr UINT RBBS_NOGRIPPER = 0x0100;

inline constexpr UINT RBBIM_STYLE = 0x0001;
inline constexpr UINT RBBIM_COLORS = 0x0002;
inline constexpr UINT RBBIM_TEXT = 0x0004;
inline constexpr UINT RBBIM_IMAGE = 0x0008;
inline constexpr UINT RBBIM_CHILD = 0x0010;
inline constexpr UINT RBBIM_CHILDSIZE = 0x0020;
inline constexpr UINT RBBIM_SIZE = 0x0040;
inline constexpr UINT RBBIM_BACKGROUND = 0x0080;
inline constexpr UINT RBBIM_ID = 0x0100;
inline constexpr UINT RBBIM_IDEALSIZE = 0x0200;
inline constexpr UINT RBBIM_LPARAM = 0x0400;
inline constexpr UINT RBBIM_HEADERSIZE = 0x0800;

inline constexpr UINT RBIM_IMAGELIST = 0x0001;

inline constexpr UINT RB_INSERTBANDA = WM_USER + 1;
inline constexpr UINT RB_DELETEBAND = WM_USER + 2;
inline constexpr UINT RB_GETBARINFO = WM_USER + 3;
inline constexpr UINT RB_SETBARINFO = WM_USER + 4;
inline constexpr UINT RB_SETBANDINFOA = WM_USER + 6;
inline constexpr UINT RB_SETPARENT = WM_USER + 7;
inline constexpr UINT RB_GETRECT = WM_USER + 9;
inline constexpr UINT RB_GETBANDCOUNT = WM_USER + 12;
inline constexpr UINT RB_GETROWCOUNT = WM_USER + 13;
inline constexpr UINT RB_GETROWHEIGHT = WM_USER + 14;
inline constexpr UINT RB_IDTOINDEX = WM_USER + 16;
inline constexpr UINT RB_SETBKCOLOR = WM_USER + 19;
inline constexpr UINT RB_GETBKCOLOR = WM_USER + 20;
inline constexpr UINT RB_SETTEXTCOLOR = WM_USER + 21;
inline constexpr UINT RB_GETTEXTCOLOR = WM_USER + 22;
inline constexpr UINT RB_GETBARHEIGHT = WM_USER + 27;
inline constexpr UINT RB_GETBANDINFOA = WM_USER + 29;
inline constexpr UINT RB_SHOWBAND = WM_USER + 35;

inline constexpr UINT RBN_HEIGHTCHANGE = 0U - 831U;
inline constexpr UINT RBN_AUTOSIZE = 0U - 834U;

struct REBARINFO {
  UINT cbSize = sizeof(REBARINFO);
  UINT fMask = 0;
  HIMAGELIST himl = nullptr;
};
using LPREBARINFO = REBARINFO*;

struct REBARBANDINFOA {
  UINT cbSize = sizeof(REBARBANDINFOA);
  UINT fMask = 0;
  UINT fStyle = 0;
  COLORREF clrFore = 0;
  COLORREF clrBack = 0;
  LPSTR lpText = nullptr;
  UINT cch = 0;
  int iImage = 0;
  HWND hwndChild = nullptr;
  UINT cxMinChild = 0;
  UINT cyMinChild = 0;
  UINT cx = 0;  // the band's width
  HBITMAP hbmBack = nullptr;
  UINT wID = 0;
  UINT cyChild = 0;
  UINT cyMaxChild = 0;
  UINT cyIntegral = 0;
  UINT cxIdeal = 0;
  LPARAM lParam = 0;
  UINT cxHeader = 0;
};
using LPREBARBANDINFOA = REBARBANDINFOA*;
using REBARBANDINFO = REBARBANDINFOA;
using LPREBARBANDINFO = REBARBANDINFOA*;

}  // namespace platform::ui
