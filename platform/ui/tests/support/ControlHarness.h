// A small fixture for the standard controls' tests: a top-level parent
// window that records the notifications its children send (WM_COMMAND,
// WM_VSCROLL, WM_HSCROLL), and helpers to make controls in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/UiDriver.h"

namespace platform::ui::controls_test {

struct Notification {
  UINT msg = 0;   // WM_COMMAND, WM_VSCROLL or WM_HSCROLL
  int id = 0;     // low word of wParam (WM_COMMAND)
  UINT code = 0;  // high word of wParam (WM_COMMAND), low word (scrolls)
  WPARAM wparam = 0;
  HWND from = nullptr;
};

inline std::vector<Notification>& Notes() {
  static std::vector<Notification> notes;
  return notes;
}

// The WM_CTLCOLOR* questions the parent was asked: message and control.
inline std::vector<std::pair<UINT, HWND>>& ColorAsks() {
  static std::vector<std::pair<UINT, HWND>> asks;
  return asks;
}
// A brush the parent answers WM_CTLCOLOR* with (none: the defaults).
inline HBRUSH& ParentBrush() {
  static HBRUSH brush = nullptr;
  return brush;
}

inline LRESULT HarnessParentProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) {
    ColorAsks().push_back({msg, reinterpret_cast<HWND>(lparam)});
    if (ParentBrush() != nullptr) {
      SetTextColor(reinterpret_cast<HDC>(wparam), RGB(200, 0, 0));
      return reinterpret_cast<LRESULT>(ParentBrush());
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
  switch (msg) {
    case WM_COMMAND:
      Notes().push_back(
          {msg, LOWORD(wparam), HIWORD(wparam), wparam, reinterpret_cast<HWND>(lparam)});
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      Notes().push_back({msg, 0, LOWORD(wparam), wparam, reinterpret_cast<HWND>(lparam)});
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

inline constexpr char kHarnessClass[] = "VantrelControlsTestParent";

class ControlHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc;
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = HarnessParentProc;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1));
      wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      wc.lpszClassName = kHarnessClass;
      registered = RegisterClassA(&wc) != 0;
    }
    ASSERT_TRUE(registered);
    parent_ = CreateWindowExA(0, kHarnessClass, "Controls",
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 20, 20, 480,
                              360, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    SetActiveWindow(parent_);
    ASSERT_TRUE(testing::PumpUntilIdle());
    Notes().clear();
    ColorAsks().clear();
  }

  void TearDown() override {
    if (IsWindow(parent_)) DestroyWindow(parent_);
    testing::PumpUntilIdle();
    Notes().clear();
  }

  HWND Make(const char* class_name, const char* text, DWORD style, int x, int y, int cx, int cy,
            int id, DWORD ex_style = 0) {
    HWND hwnd = CreateWindowExA(ex_style, class_name, text, WS_CHILD | WS_VISIBLE | style, x, y, cx,
                                cy, parent_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                                nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr) << class_name;
    testing::PumpUntilIdle();
    return hwnd;
  }

  // The WM_COMMAND codes `from` sent, in order, and forgets them.
  std::vector<UINT> TakeCodes(HWND from) {
    std::vector<UINT> codes;
    for (const auto& n : Notes()) {
      if (n.msg == WM_COMMAND && n.from == from) codes.push_back(n.code);
    }
    Notes().clear();
    return codes;
  }

  static std::string TextOf(HWND hwnd) {
    int n = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
  }

  static DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }

  HWND parent_ = nullptr;
};

}  // namespace platform::ui::controls_test
