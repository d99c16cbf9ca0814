// The basic types of the window layer: handles, message words, geometry and
// the helpers that pack and unpack them.
//
// Handles are opaque and pointer-sized. Every handle the layer gives out
// names its object together with a generation count, so a handle whose
// object is gone fails cleanly in every call instead of reaching freed
// memory. WPARAM, LPARAM and LRESULT are pointer-sized, as the programs pass
// pointers through them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::ui {

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
using COLORREF = DWORD;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using HRESULT = int32_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Opaque handles. Each kind is a distinct pointer type so that a window
// cannot be passed where a brush is expected; the pointer is never
// dereferenced, it carries the object's slot and generation. (The macro
// pastes a type name, which cannot stand in parentheses.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VANTREL_UI_HANDLE(name) \
  struct name##__;              \
  using name = name##__*
// NOLINTEND(bugprone-macro-parentheses)
VANTREL_UI_HANDLE(HWND);
VANTREL_UI_HANDLE(HMENU);
VANTREL_UI_HANDLE(HACCEL);
VANTREL_UI_HANDLE(HINSTANCE);
VANTREL_UI_HANDLE(HDC);
VANTREL_UI_HANDLE(HPEN);
VANTREL_UI_HANDLE(HBRUSH);
VANTREL_UI_HANDLE(HFONT);
VANTREL_UI_HANDLE(HBITMAP);
VANTREL_UI_HANDLE(HICON);
VANTREL_UI_HANDLE(HRGN);
VANTREL_UI_HANDLE(HIMAGELIST);
VANTREL_UI_HANDLE(HTREEITEM);
VANTREL_UI_HANDLE(HPROPSHEETPAGE);
#undef VANTREL_UI_HANDLE
using HGDIOBJ = void*;  // any of the drawing objects above
using HCURSOR = HICON;
using HMODULE = HINSTANCE;

struct POINT {
  LONG x = 0;
  LONG y = 0;
};
struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
using LPRECT = RECT*;
using LPPOINT = POINT*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};
using LPMSG = MSG*;

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(uintptr_t v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(uintptr_t v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
constexpr LONG MAKELONG(WORD low, WORD high) {
  return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<DWORD>(MAKELONG(low, high)); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return MAKELONG(low, high); }
constexpr LRESULT MAKELRESULT(WORD low, WORD high) { return MAKELONG(low, high); }
// Signed coordinates packed in an LPARAM (mouse messages).
constexpr int GET_X_LPARAM(LPARAM v) {
  return static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(v)));
}
constexpr int GET_Y_LPARAM(LPARAM v) {
  return static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(v)));
}

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Resource ids travel as small integers in a name pointer.
inline LPCSTR MAKEINTRESOURCEA(uintptr_t id) { return reinterpret_cast<LPCSTR>(id & 0xFFFF); }
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

}  // namespace platform::ui
