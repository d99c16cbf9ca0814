// The tooltip common control (TOOLTIPS_CLASSA, "tooltips_class32"): a
// top-level pop-up (WS_POPUP, COLOR_INFOBK on COLOR_INFOTEXT, a thin frame)
// that shows a tool's text after the mouse has rested on the tool for the
// hover delay, and hides on leaving it, on a click or after the auto-pop
// time. The documented Windows values of its messages, notifications and
// structures.
//
// A tool is a rectangle of a window (uId an id of the program's) or a whole
// window (TTF_IDISHWND, uId the window). Mouse messages reach the tooltip by
// TTM_RELAYEVENT (the toolbar relays its own); TTF_SUBCLASS is not watched.
// A tool whose text is LPSTR_TEXTCALLBACKA asks the tool's window (TOOLINFOA's
// hwnd; a toolbar passes the question on to its parent) with TTN_NEEDTEXTA
// (TTN_GETDISPINFOA, an NMTTDISPINFOA from the tooltip, idFrom the tool's uId)
// each time it is shown; the answer is lpszText (a text, or
// MAKEINTRESOURCEA of a string resource of hinst) or szText. TTN_SHOW and
// TTN_POP go to the same window when the tip appears and goes.
//
// Thread contract: a tooltip belongs to the thread that created it; its
// timers and its mouse watch run on that thread.
#pragma once

#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui {

inline constexpr char TOOLTIPS_CLASSA[] = "tooltips_class32";
inline constexpr char TOOLTIPS_CLASS[] = "tooltips_class32";

inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;

inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_CENTERTIP = 0x0002;
inline constexpr UINT TTF_RTLREADING = 0x0004;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
inline constexpr UINT TTF_TRACK = 0x0020;
inline constexpr UINT TTF_ABSOLUTE = 0x0080;
inline constexpr UINT TTF_TRANSPARENT = 0x0100;
inline constexpr UINT TTF_DI_SETITEM = 0x8000;

// TTM_SETDELAYTIME / TTM_GETDELAYTIME.
inline constexpr WPARAM TTDT_AUTOMATIC = 0;
inline constexpr WPARAM TTDT_RESHOW = 1;
inline constexpr WPARAM TTDT_AUTOPOP = 2;
inline constexpr WPARAM TTDT_INITIAL = 3;

inline constexpr UINT TTM_ACTIVATE = WM_USER + 1;
inline constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
inline constexpr UINT TTM_ADDTOOLA = WM_USER + 4;
inline constexpr UINT TTM_DELTOOLA = WM_USER + 5;
inline constexpr UINT TTM_NEWTOOLRECTA = WM_USER + 6;
inline constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
inline constexpr UINT TTM_GETTOOLINFOA = WM_USER + 8;
inline constexpr UINT TTM_SETTOOLINFOA = WM_USER + 9;
inline constexpr UINT TTM_HITTESTA = WM_USER + 10;
inline constexpr UINT TTM_GETTEXTA = WM_USER + 11;
inline constexpr UINT TTM_UPDATETIPTEXTA = WM_USER + 12;
inline constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
inline constexpr UINT TTM_GETCURRENTTOOLA = WM_USER + 15;
inline constexpr UINT TTM_SETTIPBKCOLOR = WM_USER + 19;
inline constexpr UINT TTM_SETTIPTEXTCOLOR = WM_USER + 20;
inline constexpr UINT TTM_GETDELAYTIME = WM_USER + 21;
inline constexpr UINT TTM_GETTIPBKCOLOR = WM_USER + 22;
inline constexpr UINT TTM_GETTIPTEXTCOLOR = WM_USER + 23;
inline constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
inline constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
inline constexpr UINT TTM_POP = WM_USER + 28;
inline constexpr UINT TTM_UPDATE = WM_USER + 29;

inline constexpr UINT TTN_GETDISPINFOA = 0U - 520U;
inline constexpr UINT TTN_SHOW = 0U - 521U;
inline constexpr UINT TTN_POP = 0U - 522U;
inline constexpr UINT TTN_NEEDTEXTA = TTN_GETDISPINFOA;
inline constexpr UINT TTN_NEEDTEXT = TTN_NEEDTEXTA;

struct TOOLINFOA {
  UINT cbSize = sizeof(TOOLINFOA);
  UINT uFlags = 0;
  HWND hwnd = nullptr;  // the window the tool belongs to
  UINT_PTR uId = 0;     // the program's id, or the tool window (TTF_IDISHWND)
  RECT rect{};          // in hwnd's client area (not for TTF_IDISHWND)
  HINSTANCE hinst = nullptr;
  LPSTR lpszText = nullptr;  // a text, MAKEINTRESOURCEA(id) of hinst, or LPSTR_TEXTCALLBACKA
  LPARAM lParam = 0;
  void* lpReserved = nullptr;
};
using LPTOOLINFOA = TOOLINFOA*;
using TOOLINFO = TOOLINFOA;
using TTTOOLINFOA = TOOLINFOA;

struct NMTTDISPINFOA {
  NMHDR hdr;
  LPSTR lpszText;  // the answer: a text or MAKEINTRESOURCEA(id) of hinst; else szText
  char szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};
using LPNMTTDISPINFOA = NMTTDISPINFOA*;
using NMTTDISPINFO = NMTTDISPINFOA;
using TOOLTIPTEXTA = NMTTDISPINFOA;
using TOOLTIPTEXT = NMTTDISPINFOA;
using LPTOOLTIPTEXTA = NMTTDISPINFOA*;
using LPTOOLTIPTEXT = NMTTDISPINFOA*;

}  // namespace platform::ui
