/*
 * Gives tests a window whose messages they can watch and answer. MakeWindow passes a TestWindow as
 * the creation parameter, and TestProc stores it with the window, then logs each later message
 * under the window's name and offers it to the handler. What the handler declines goes to
 * DefWindowProcA. The log takes its mutex in each access, so a test can read it while windows on
 * other threads add to it.
 */
#include "platform/ui/tests/support/TestWindows.h"

#include <algorithm>

namespace platform::ui::testsupport {

void MessageLog::Add(const std::string& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
}

std::vector<std::string> MessageLog::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

void MessageLog::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

// Compares the whole text after the first colon: asking for WM_SIZE finds "main:WM_SIZE" but not
// "a:b:WM_SIZE", so window names should have no colon. A message listed twice yields its lines
// twice. It works on the copy from Lines and must not lock around that call, since the mutex is
// not recursive.
std::vector<std::string> MessageLog::Only(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  for (const auto& line : Lines()) {
    for (const auto& m : messages) {
      auto colon = line.find(':');
      if (colon != std::string::npos && line.substr(colon + 1) == m) out.push_back(line);
    }
  }
  return out;
}

std::string MessageName(UINT msg) {
  switch (msg) {
    case WM_CREATE:
      return "WM_CREATE";
    case WM_DESTROY:
      return "WM_DESTROY";
    case WM_NCCREATE:
      return "WM_NCCREATE";
    case WM_NCDESTROY:
      return "WM_NCDESTROY";
    case WM_MOVE:
      return "WM_MOVE";
    case WM_SIZE:
      return "WM_SIZE";
    case WM_SETFOCUS:
      return "WM_SETFOCUS";
    case WM_KILLFOCUS:
      return "WM_KILLFOCUS";
    case WM_ENABLE:
      return "WM_ENABLE";
    case WM_PAINT:
      return "WM_PAINT";
    case WM_NCPAINT:
      return "WM_NCPAINT";
    case WM_ERASEBKGND:
      return "WM_ERASEBKGND";
    case WM_SHOWWINDOW:
      return "WM_SHOWWINDOW";
    case WM_ACTIVATE:
      return "WM_ACTIVATE";
    case WM_TIMER:
      return "WM_TIMER";
    case WM_CLOSE:
      return "WM_CLOSE";
    case WM_SYSCOMMAND:
      return "WM_SYSCOMMAND";
    case WM_KEYDOWN:
      return "WM_KEYDOWN";
    case WM_KEYUP:
      return "WM_KEYUP";
    case WM_CHAR:
      return "WM_CHAR";
    case WM_LBUTTONDOWN:
      return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP:
      return "WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK:
      return "WM_LBUTTONDBLCLK";
    case WM_MOUSEMOVE:
      return "WM_MOUSEMOVE";
    case WM_CAPTURECHANGED:
      return "WM_CAPTURECHANGED";
    case WM_WINDOWPOSCHANGING:
      return "WM_WINDOWPOSCHANGING";
    case WM_WINDOWPOSCHANGED:
      return "WM_WINDOWPOSCHANGED";
    case WM_SETTEXT:
      return "WM_SETTEXT";
    case WM_USER:
      return "WM_USER";
    default:
      // WM_USER + 1, for example, is logged as "1025".
      return std::to_string(msg);
  }
}

namespace {

LRESULT TestProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
    // Messages sent before this one find no state and go to DefWindowProcA unlogged. The window
    // keeps the bare pointer, so the TestWindow must outlive it.
    SetWindowLongA(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* state = reinterpret_cast<TestWindow*>(GetWindowLongA(hwnd, GWL_USERDATA));
  if (state) {
    // Logged before the handler runs, so messages that the handler itself causes come after this
    // line.
    if (state->log) state->log->Add(state->name + ":" + MessageName(msg));
    if (state->handler) {
      std::optional<LRESULT> r = state->handler(hwnd, msg, wparam, lparam);
      if (r) return *r;
    }
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

void RegisterTestClass() {
  // The static's initialiser runs once even if several threads make their first window together.
  static bool done = [] {
    WNDCLASSA wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = TestProc;
    wc.cbWndExtra = 3 * static_cast<int>(sizeof(LONG_PTR));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kTestClass;
    return RegisterClassA(&wc) != 0;
  }();
  (void)done;
}

HWND MakeWindow(TestWindow* state, DWORD style, int x, int y, int width, int height, HWND parent,
                int id, DWORD ex_style) {
  RegisterTestClass();
  return CreateWindowExA(ex_style, kTestClass, state ? state->name.c_str() : "", style, x, y, width,
                         height, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                         nullptr, state);
}

}  // namespace platform::ui::testsupport
