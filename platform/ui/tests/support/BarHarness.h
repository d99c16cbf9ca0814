// A small fixture for the bar controls' tests: a top-level parent window
// that records every WM_NOTIFY and WM_COMMAND its children send (with a
// per-test answer to WM_NOTIFY), and helpers to make controls in it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Windows.h"
#include "platform/ui/testing/UiDriver.h"

namespace platform::ui::bars_test {

struct Note {
  UINT msg = 0;     // WM_NOTIFY or WM_COMMAND
  UINT code = 0;    // NMHDR::code, or the high word of WM_COMMAND's wParam
  UINT_PTR id = 0;  // NMHDR::idFrom, or the low word of wParam
  HWND from = nullptr;
};

inline std::vector<Note>& BarNotes() {
  static std::vector<Note> notes;
  return notes;
}

// The parent's answer to WM_NOTIFY (none: 0).
inline std::function<LRESULT(NMHDR*)>& NotifyAnswer() {
  static std::function<LRESULT(NMHDR*)> answer;
  return answer;
}

inline LRESULT BarParentProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      BarNotes().push_back({msg, header->code, header->idFrom, header->hwndFrom});
      return NotifyAnswer() ? NotifyAnswer()(header) : 0;
    }
    case WM_COMMAND:
      BarNotes().push_back({msg, HIWORD(wparam), LOWORD(wparam), reinterpret_cast<HWND>(lparam)});
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

// A module holding the console's pictures and two tip texts (string ids 1
// and 9), registered once under an instance of the tests' own.
inline HINSTANCE ConsoleArtworkInstance() {
  static HINSTANCE instance = [] {
    auto* handle = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5A1A0002));
    ResourceModule module;
    module.images = ConsoleArtwork();
    module.strings = {{1, "Connect to Server"}, {9, "Search"}};
    RegisterResourceModule(handle, module);
    return handle;
  }();
  return instance;
}

inline constexpr char kBarHarnessClass[] = "VantrelBarsTestParent";

class BarHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc;
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = BarParentProc;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1));
      wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      wc.lpszClassName = kBarHarnessClass;
      registered = RegisterClassA(&wc) != 0;
    }
    ASSERT_TRUE(registered);
    parent_ = CreateWindowExA(0, kBarHarnessClass, "Bars",
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 20, 20, 520, 380,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    SetActiveWindow(parent_);
    ASSERT_TRUE(testing::PumpUntilIdle());
    BarNotes().clear();
    NotifyAnswer() = nullptr;
  }

  void TearDown() override {
    NotifyAnswer() = nullptr;
    if (IsWindow(parent_)) DestroyWindow(parent_);
    testing::PumpUntilIdle();
    BarNotes().clear();
  }

  HWND Make(const char* class_name, const char* text, DWORD style, int x, int y, int cx, int cy,
            int id, DWORD ex_style = 0, HINSTANCE instance = nullptr) {
    HWND hwnd = CreateWindowExA(ex_style, class_name, text, WS_CHILD | WS_VISIBLE | style, x, y, cx,
                                cy, parent_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                                instance, nullptr);
    EXPECT_NE(hwnd, nullptr) << class_name;
    testing::PumpUntilIdle();
    return hwnd;
  }

  // The codes `from` sent with `msg`, in order; forgets every note.
  static std::vector<UINT> TakeCodes(HWND from, UINT msg) {
    std::vector<UINT> codes;
    for (const auto& n : BarNotes()) {
      if (n.msg == msg && n.from == from) codes.push_back(n.code);
    }
    BarNotes().clear();
    return codes;
  }

  static RECT WindowRectIn(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(GetParent(hwnd), &a);
    ScreenToClient(GetParent(hwnd), &b);
    return RECT{a.x, a.y, b.x, b.y};
  }

  static std::string SnapshotPath(const std::string& name) {
    return testing::SnapshotDirectory() + "/" + name + ".png";
  }

  HWND parent_ = nullptr;
};

}  // namespace platform::ui::bars_test
