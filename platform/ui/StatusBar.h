// The status bar common control (STATUSCLASSNAMEA, "msctls_statusbar32"): a
// strip along the bottom of its parent, split into parts with their own
// texts, each drawn sunken (the default), raised (SBT_POPOUT), flat
// (SBT_NOBORDERS) or by the parent (SBT_OWNERDRAW, WM_DRAWITEM); a simple
// mode (SB_SIMPLE) with one text across the whole bar; a size grip at the
// right end with SBARS_SIZEGRIP. The documented Windows values of its
// messages and styles.
//
// What it promises: on WM_SIZE (which a parent forwards, or any size change)
// the bar takes its parent's width and its own height at the parent's
// bottom, unless CCS_NORESIZE or CCS_NOPARENTALIGN is given (CCS_TOP puts it
// at the top). A part's right edge of -1 reaches the bar's right end.
//
// Thread contract: a status bar belongs to the thread that created it.
#pragma once

#include "platform/ui/Toolbar.h"
#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui {

inline constexpr char STATUSCLASSNAMEA[] = "msctls_statusbar32";
inline constexpr char STATUSCLASSNAME[] = "msctls_statusbar32";

inline constexpr DWORD SBARS_SIZEGRIP = 0x0100;
inline constexpr DWORD SBARS_TOOLTIPS = 0x0800;

// Drawing types, combined with the part number in SB_SETTEXTA's wParam and
// given back in the high word of SB_GETTEXTA's answer.
inline constexpr UINT SBT_OWNERDRAW = 0x1000;
inline constexpr UINT SBT_NOBORDERS = 0x0100;
inline constexpr UINT SBT_POPOUT = 0x0200;
inline constexpr UINT SBT_RTLREADING = 0x0400;
inline constexpr UINT SBT_NOTABPARSING = 0x0800;

// The part number of the simple mode's text.
inline constexpr UINT SB_SIMPLEID = 0x00FF;

inline constexpr UINT SB_SETTEXTA = WM_USER + 1;
inline constexpr UINT SB_GETTEXTA = WM_USER + 2;
inline constexpr UINT SB_GETTEXTLENGTHA = WM_USER + 3;
inline constexpr UINT SB_SETPARTS = WM_USER + 4;
inline constexpr UINT SB_GETPARTS = WM_USER + 6;
inline constexpr UINT SB_GETBORDERS = WM_USER + 7;
inline constexpr UINT SB_SETMINHEIGHT = WM_USER + 8;
inline constexpr UINT SB_SIMPLE = WM_USER + 9;
inline constexpr UINT SB_GETRECT = WM_USER + 10;
inline constexpr UINT SB_ISSIMPLE = WM_USER + 14;

// The most parts a bar takes (SB_SETPARTS fails above it).
inline constexpr int kStatusBarMaxParts = 256;

}  // namespace platform::ui
