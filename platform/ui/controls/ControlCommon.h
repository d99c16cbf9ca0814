// What the standard controls share: their per-window state in the first
// extra word of the window, the font of WM_SETFONT, the colours the parent
// gives through WM_CTLCOLOR*, and the classic drawing of texts and edges.
//
// Internal to the window layer. Every function runs on the control's thread.
#pragma once

#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/User.h"

namespace platform::ui::detail {

// Every control class keeps a pointer to its state object in extra word 0.
inline constexpr int kControlExtraBytes = static_cast<int>(sizeof(LONG_PTR));

template <class T>
T* GetControlState(HWND hwnd) {
  return reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, 0));
}
inline void SetControlState(HWND hwnd, void* state) {
  SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
}

// The state's life: made at WM_NCCREATE, freed at WM_NCDESTROY. Returns the
// state (null before WM_NCCREATE and after WM_NCDESTROY).
template <class T>
T* ControlStateFor(HWND hwnd, UINT msg) {
  if (msg == WM_NCCREATE) {
    T* state = new T();
    SetControlState(hwnd, state);
    return state;
  }
  T* state = GetControlState<T>(hwnd);
  if (msg == WM_NCDESTROY && state != nullptr) {
    SetControlState(hwnd, nullptr);
    delete state;
    return nullptr;
  }
  return state;
}

inline DWORD WindowStyle(HWND hwnd) {
  return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
}

// The font a control draws with: the one of WM_SETFONT, else DEFAULT_GUI_FONT.
HFONT ControlFont(HFONT set);

// Sends WM_CTLCOLOR* (`msg`) for `control` to its parent and returns the
// brush to paint with; the DC's text and background colours are those the
// parent set. A parent that answers nothing gets the defaults.
HBRUSH SendCtlColor(HWND control, HDC dc, UINT msg);
// The defaults of DefWindowProcA for WM_CTLCOLOR*: window colours for edits
// and list boxes, the 3D face for the rest.
HBRUSH DefaultCtlColor(HDC dc, UINT msg);
// Installed into DefWindowProcA: answers WM_CTLCOLOR* with the defaults.
LRESULT CtlColorDefaultHook(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, bool* handled);

// Draws `text` with DrawTextA in the DC's text colour, or embossed (a light
// copy one pixel down and right under a grey one) when `enabled` is false,
// in the classic look of disabled texts. Transparent background.
void DrawControlText(HDC dc, const std::string& text, RECT rect, UINT format, bool enabled);

// Height of a line of the selected font.
int LineHeight(HDC dc);
// Width of `text` in the selected font.
int TextWidth(HDC dc, const char* text, size_t length);

// A 1-pixel solid line from (x0, y0) to (x1, y1), the end excluded.
void DrawLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF color);
void FillSolid(HDC dc, const RECT& rect, COLORREF color);

// The window's text without sending a message (the text DefWindowProcA keeps).
std::string RawText(HWND hwnd);

// Keys held at the time of the current message.
bool ShiftDown();
bool ControlDown();

// The control's state for the owner-draw and dialog-code answers.
inline bool IsEnabled(HWND hwnd) { return IsWindowEnabled(hwnd) != FALSE; }

}  // namespace platform::ui::detail
