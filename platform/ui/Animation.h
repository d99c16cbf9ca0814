// The animation common control (ANIMATE_CLASSA, "SysAnimate32"): plays the
// frames of one of the program's own animations, found by resource id in
// the program's resource module (Resources.h, ImageKind::kAnimation; the AVI
// clips of the Windows design), on a timer of the window layer on the
// control's own thread, so the pictures move while the thread pumps
// messages. The documented Windows values of its messages and styles.
//
// ACM_OPENA (Animate_Open) takes MAKEINTRESOURCEA(id) of the control's
// instance (the one given to CreateWindowExA, or of the dialog); lParam
// nullptr closes the clip. A file name is not supported: it fails (FALSE).
// With ACS_CENTER the frame is centred in the control, else the control
// shrinks to the frame's size; ACS_TRANSPARENT paints the background with the
// parent's WM_CTLCOLORSTATIC brush; ACS_AUTOPLAY plays every frame repeatedly
// as soon as the clip is open. ACN_START and ACN_STOP reach the parent as
// WM_COMMAND codes when playing starts and stops. ACS_TIMER is accepted
// (playing is always by timer here).
//
// Thread contract: the control belongs to the thread that created it; its
// frames advance only while that thread handles messages.
#pragma once

#include "platform/ui/Types.h"
#include "platform/ui/User.h"

namespace platform::ui {

inline constexpr char ANIMATE_CLASSA[] = "SysAnimate32";
inline constexpr char ANIMATE_CLASS[] = "SysAnimate32";

inline constexpr DWORD ACS_CENTER = 0x0001;
inline constexpr DWORD ACS_TRANSPARENT = 0x0002;
inline constexpr DWORD ACS_AUTOPLAY = 0x0004;
inline constexpr DWORD ACS_TIMER = 0x0008;

inline constexpr UINT ACM_OPENA = WM_USER + 100;
// wParam the repeat count (-1: for ever), lParam MAKELONG(from, to) (to -1:
// the last frame).
inline constexpr UINT ACM_PLAY = WM_USER + 101;
inline constexpr UINT ACM_STOP = WM_USER + 102;
inline constexpr UINT ACM_ISPLAYING = WM_USER + 104;

inline constexpr UINT ACN_START = 1;
inline constexpr UINT ACN_STOP = 2;

// The time each frame is shown, milliseconds.
inline constexpr UINT kAnimationFrameMs = 100;

inline BOOL Animate_Open(HWND hwnd, LPCSTR name) {
  return static_cast<BOOL>(SendMessageA(hwnd, ACM_OPENA, 0, reinterpret_cast<LPARAM>(name)));
}
inline BOOL Animate_Play(HWND hwnd, UINT from, UINT to, UINT repeat) {
  return static_cast<BOOL>(SendMessageA(
      hwnd, ACM_PLAY, static_cast<WPARAM>(static_cast<int>(repeat)), MAKELONG(from, to)));
}
inline BOOL Animate_Stop(HWND hwnd) {
  return static_cast<BOOL>(SendMessageA(hwnd, ACM_STOP, 0, 0));
}
inline BOOL Animate_IsPlaying(HWND hwnd) {
  return static_cast<BOOL>(SendMessageA(hwnd, ACM_ISPLAYING, 0, 0));
}
inline BOOL Animate_Close(HWND hwnd) { return Animate_Open(hwnd, nullptr); }
inline BOOL Animate_Seek(HWND hwnd, UINT frame) { return Animate_Play(hwnd, frame, frame, 1); }

}  // namespace platform::ui
