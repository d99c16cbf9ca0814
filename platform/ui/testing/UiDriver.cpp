/*
 * Drives the window layer from a test: it looks up windows, turns clicks and text into host mouse
 * and key input, and waits for the GUI threads to settle. Input calls convert client points to
 * screen points, deliver the events and then run PumpUntilIdle, which dispatches the calling
 * thread's messages and polls the other queues. The pump filter is the one piece of shared state;
 * it is a plain global without a lock, so set it from the thread that pumps. Text dumps and PNG
 * snapshots show the resulting state.
 */
#include "platform/ui/testing/UiDriver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/ui/WindowCore.h"

namespace platform::ui::testing {

namespace {

PumpFilter g_filter = nullptr;

// Lists each window before its descendants and siblings in GW_HWNDNEXT order, so the searches that
// return the first match prefer a window over its own children. The root itself is not listed.
void Collect(HWND root, std::vector<HWND>* out) {
  for (HWND k = GetWindow(root, GW_CHILD); k; k = GetWindow(k, GW_HWNDNEXT)) {
    out->push_back(k);
    Collect(k, out);
  }
}

std::vector<HWND> Candidates(HWND root) {
  std::vector<HWND> all;
  Collect(root ? root : GetDesktopWindow(), &all);
  return all;
}

std::string ClassOf(HWND hwnd) {
  std::string name;
  detail::GetWindowClassName(hwnd, &name);
  return name;
}

std::string TextOf(HWND hwnd) {
  std::string text;
  detail::GetRawWindowText(hwnd, &text);
  return text;
}

bool ScreenPoint(HWND hwnd, POINT client_point, POINT* screen) {
  RECT rc;
  if (!GetClientRect(hwnd, &rc)) return false;
  // Both coordinates must be negative to mean the centre: (-1, -1) in an 80 by 20 client area
  // becomes (40, 10), while (-1, 5) is used as it stands.
  if (client_point.x < 0 && client_point.y < 0) {
    client_point = POINT{(rc.right - rc.left) / 2, (rc.bottom - rc.top) / 2};
  }
  *screen = client_point;
  return ClientToScreen(hwnd, screen) != FALSE;
}

void PumpOwnQueue() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the code under test: post it again once the pump is done.
      PostQuitMessage(static_cast<int>(msg.wParam));
      // Leaving at once matters: the loop would otherwise fetch the WM_QUIT it has just posted
      // again and never end.
      return;
    }
    if (g_filter && g_filter(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void Mouse(detail::MouseAction action, detail::MouseButton button, POINT screen) {
  detail::MouseInput in;
  in.action = action;
  in.button = button;
  in.screen = screen;
  detail::DeliverMouseInput(in);
}

void Key(int vk, bool down) {
  detail::KeyInput in;
  in.virtual_key = vk;
  in.down = down;
  detail::DeliverKeyInput(in);
}

struct CharKey {
  int vk = 0;
  bool shift = false;
};

// Maps a character to the key and Shift state that produce it on a US keyboard. Letters and digits
// use their upper-case ASCII code as the key code, so 'a' gives 'A' without Shift and 'A' the same
// key with it.
CharKey KeyOfChar(char ch) {
  if (ch >= 'a' && ch <= 'z') return {ch - 'a' + 'A', false};
  if (ch >= 'A' && ch <= 'Z') return {ch, true};
  if (ch >= '0' && ch <= '9') return {ch, false};
  // The index is the digit on the same key: '@' stands at index 2, so it becomes '2' with Shift.
  static const char kShiftedDigits[] = ")!@#$%^&*(";
  for (int i = 0; i < 10; ++i) {
    if (kShiftedDigits[i] == ch) return {'0' + i, true};
  }
  switch (ch) {
    case ' ':
      return {VK_SPACE, false};
    case '\n':
    case '\r':
      return {VK_RETURN, false};
    case '\t':
      return {VK_TAB, false};
    case '\b':
      return {VK_BACK, false};
    case ';':
      return {VK_OEM_1, false};
    case ':':
      return {VK_OEM_1, true};
    case '=':
      return {VK_OEM_PLUS, false};
    case '+':
      return {VK_OEM_PLUS, true};
    case ',':
      return {VK_OEM_COMMA, false};
    case '<':
      return {VK_OEM_COMMA, true};
    case '-':
      return {VK_OEM_MINUS, false};
    case '_':
      return {VK_OEM_MINUS, true};
    case '.':
      return {VK_OEM_PERIOD, false};
    case '>':
      return {VK_OEM_PERIOD, true};
    case '/':
      return {VK_OEM_2, false};
    case '?':
      return {VK_OEM_2, true};
    case '`':
      return {VK_OEM_3, false};
    case '~':
      return {VK_OEM_3, true};
    case '[':
      return {VK_OEM_4, false};
    case '{':
      return {VK_OEM_4, true};
    case '\\':
      return {VK_OEM_5, false};
    case '|':
      return {VK_OEM_5, true};
    case ']':
      return {VK_OEM_6, false};
    case '}':
      return {VK_OEM_6, true};
    case '\'':
      return {VK_OEM_7, false};
    case '"':
      return {VK_OEM_7, true};
    default:
      // Key code 0 marks a character with no mapping, which TypeText skips without reporting it.
      return {0, false};
  }
}

}  // namespace

HWND FindWindowByClass(const std::string& class_name, HWND root) {
  auto all = FindAllByClass(class_name, root);
  return all.empty() ? nullptr : all.front();
}

std::vector<HWND> FindAllByClass(const std::string& class_name, HWND root) {
  std::vector<HWND> out;
  std::string want = detail::Lower(class_name);
  for (HWND h : Candidates(root)) {
    if (detail::Lower(ClassOf(h)) == want) out.push_back(h);
  }
  return out;
}

HWND FindWindowByText(const std::string& text, HWND root) {
  for (HWND h : Candidates(root)) {
    if (TextOf(h) == text) return h;
  }
  return nullptr;
}

HWND FindWindowById(HWND parent, int id) {
  for (HWND h : Candidates(parent)) {
    // Control ids have a meaning for child windows only, so top-level windows are passed over.
    if ((GetWindowLongA(h, GWL_STYLE) & WS_CHILD) && GetDlgCtrlID(h) == id) return h;
  }
  return nullptr;
}

bool MouseDown(HWND hwnd, POINT client_point, detail::MouseButton button) {
  // Pending work runs first because it may move or resize the window, and the screen point is
  // worked out from where the window is now.
  PumpUntilIdle();
  POINT screen;
  if (!ScreenPoint(hwnd, client_point, &screen)) return false;
  Mouse(detail::MouseAction::kMove, detail::MouseButton::kNone, screen);
  Mouse(detail::MouseAction::kPress, button, screen);
  PumpUntilIdle();
  return true;
}

bool MouseUp(HWND hwnd, POINT client_point, detail::MouseButton button) {
  POINT screen;
  if (!ScreenPoint(hwnd, client_point, &screen)) return false;
  Mouse(detail::MouseAction::kRelease, button, screen);
  PumpUntilIdle();
  return true;
}

bool MouseMove(HWND hwnd, POINT client_point) {
  POINT screen;
  if (!ScreenPoint(hwnd, client_point, &screen)) return false;
  Mouse(detail::MouseAction::kMove, detail::MouseButton::kNone, screen);
  PumpUntilIdle();
  return true;
}

// Press and release are delivered with no pump in between, unlike MouseDown followed by MouseUp,
// where the window handles the press first.
bool Click(HWND hwnd, POINT client_point, detail::MouseButton button) {
  PumpUntilIdle();
  POINT screen;
  if (!ScreenPoint(hwnd, client_point, &screen)) return false;
  Mouse(detail::MouseAction::kMove, detail::MouseButton::kNone, screen);
  Mouse(detail::MouseAction::kPress, button, screen);
  Mouse(detail::MouseAction::kRelease, button, screen);
  PumpUntilIdle();
  return true;
}

bool DoubleClick(HWND hwnd, POINT client_point) {
  PumpUntilIdle();
  POINT screen;
  if (!ScreenPoint(hwnd, client_point, &screen)) return false;
  // Both clicks go out back to back at one point, so no pumping can delay the second.
  for (int i = 0; i < 2; ++i) {
    Mouse(detail::MouseAction::kPress, detail::MouseButton::kLeft, screen);
    Mouse(detail::MouseAction::kRelease, detail::MouseButton::kLeft, screen);
  }
  PumpUntilIdle();
  return true;
}

bool ClickWindowPoint(HWND hwnd, POINT window_point) {
  PumpUntilIdle();
  RECT wr;
  if (!GetWindowRect(hwnd, &wr)) return false;
  // The offset counts from the window's outer corner, not its client area: (5, 5) in a window at
  // (200, 100) is (205, 105) on the screen.
  POINT screen{wr.left + window_point.x, wr.top + window_point.y};
  Mouse(detail::MouseAction::kMove, detail::MouseButton::kNone, screen);
  Mouse(detail::MouseAction::kPress, detail::MouseButton::kLeft, screen);
  Mouse(detail::MouseAction::kRelease, detail::MouseButton::kLeft, screen);
  PumpUntilIdle();
  return true;
}

void KeyDown(int virtual_key) {
  Key(virtual_key, true);
  PumpUntilIdle();
}

void KeyUp(int virtual_key) {
  Key(virtual_key, false);
  PumpUntilIdle();
}

void PressKey(int virtual_key, unsigned modifiers) {
  PumpUntilIdle();
  if (modifiers & kShift) Key(VK_SHIFT, true);
  if (modifiers & kControl) Key(VK_CONTROL, true);
  if (modifiers & kAlt) Key(VK_MENU, true);
  Key(virtual_key, true);
  Key(virtual_key, false);
  // Modifiers are released in the reverse order of pressing, after the key itself, so they are
  // held for the whole key press.
  if (modifiers & kAlt) Key(VK_MENU, false);
  if (modifiers & kControl) Key(VK_CONTROL, false);
  if (modifiers & kShift) Key(VK_SHIFT, false);
  PumpUntilIdle();
}

void TypeText(const std::string& text) {
  PumpUntilIdle();
  for (char ch : text) {
    CharKey k = KeyOfChar(ch);
    if (!k.vk) continue;
    if (k.shift) Key(VK_SHIFT, true);
    Key(k.vk, true);
    Key(k.vk, false);
    if (k.shift) Key(VK_SHIFT, false);
    // Each key reaches the window that has the focus after the one before.
    PumpUntilIdle();
  }
}

bool PumpUntilIdle(int64_t timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  detail::EnsureReady();
  const auto& me = detail::CurrentQueue();
  int quiet_rounds = 0;
  for (;;) {
    PumpOwnQueue();
    // The caller's own queue is tested separately from the check on the other GUI threads; both
    // must be free of work in the same round.
    if (!detail::QueueHasWork(*me) && detail::AllQueuesIdle(me.get())) {
      // Twice in a row: a GUI thread may have handed work to another
      // between the looks.
      if (++quiet_rounds >= 2) return true;
    } else {
      quiet_rounds = 0;
    }
    // Checked after a round of pumping, so pending messages are handled even with a timeout of 0.
    // Such a call still returns false, since success takes two quiet rounds.
    if (std::chrono::steady_clock::now() >= end) {
      std::fprintf(stderr, "PumpUntilIdle: not idle after %lld ms:\n%s",
                   static_cast<long long>(timeout_ms),
                   detail::DescribeBusyQueues(me.get()).c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool PumpUntil(const std::function<bool()>& done, int64_t timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  detail::EnsureReady();
  for (;;) {
    PumpOwnQueue();
    // Tested after pumping and before the deadline, so the condition gets at least one look
    // whatever the timeout. It runs on the calling thread and does not require the other threads
    // to be idle.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void SetPumpFilter(PumpFilter filter) { g_filter = filter; }

namespace {

// Writes the window's line and then its children one level deeper, so a parent always stands above
// its descendants.
void DumpOne(HWND h, int depth, std::string* out) {
  char line[512];
  RECT wr;
  GetWindowRect(h, &wr);
  HWND parent = (GetWindowLongA(h, GWL_STYLE) & WS_CHILD) ? GetAncestor(h, GA_PARENT) : nullptr;
  POINT p{wr.left, wr.top};
  // A child's screen corner is made relative to its parent's client area: (330, 309) under a
  // client origin of (100, 100) prints as 230,209. Top-level windows have no parent here and keep
  // screen coordinates.
  if (parent) ScreenToClient(parent, &p);
  auto style = static_cast<unsigned>(GetWindowLongA(h, GWL_STYLE));
  auto ex = static_cast<unsigned>(GetWindowLongA(h, GWL_EXSTYLE));
  std::string state;
  state += IsWindowVisible(h) ? " visible" : " hidden";
  state += IsWindowEnabled(h) ? " enabled" : " disabled";
  if (GetFocus() == h) state += " focus";
  if (GetActiveWindow() == h) state += " active";
  // The "%*s" with an empty string produces the indent, two spaces a level, so depth 3 starts
  // after six spaces.
  std::snprintf(line, sizeof(line), "%*s%s id=%d \"%s\" (%d,%d %dx%d) style=0x%08X ex=0x%08X%s\n",
                depth * 2, "", ClassOf(h).c_str(), GetDlgCtrlID(h), TextOf(h).c_str(),
                static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(wr.right - wr.left),
                static_cast<int>(wr.bottom - wr.top), style, ex, state.c_str());
  *out += line;
  for (HWND k = GetWindow(h, GW_CHILD); k; k = GetWindow(k, GW_HWNDNEXT)) {
    DumpOne(k, depth + 1, out);
  }
}

}  // namespace

std::string DumpWindowTree(HWND root) {
  std::string out;
  if (root) {
    DumpOne(root, 0, &out);
  } else {
    // The desktop gets no line of its own; each top-level window starts a tree at depth 0.
    for (HWND k = GetWindow(GetDesktopWindow(), GW_CHILD); k; k = GetWindow(k, GW_HWNDNEXT)) {
      DumpOne(k, 0, &out);
    }
  }
  return out;
}

std::string SnapshotDirectory() {
  const char* env = std::getenv("VANTREL_SNAPSHOT_DIR");
  // An empty variable counts as unset. The directory built in at compile time comes next, then
  // "snapshots" relative to the working directory.
  if (env && *env) return env;
#ifdef VANTREL_SNAPSHOT_DIR
  return VANTREL_SNAPSHOT_DIR;
#else
  return "snapshots";
#endif
}

bool Snapshot(HWND top_level, const std::string& name) {
  // Lets outstanding paints finish so that the picture shows the window's settled state.
  PumpUntilIdle();
  std::string path = SnapshotDirectory() + "/" + name + ".png";
  return SnapshotWindow(top_level, path.c_str());
}

bool SnapshotScreen(const std::string& name) {
  PumpUntilIdle();
  std::string path = SnapshotDirectory() + "/" + name + ".png";
  // The full qualification is needed: a plain SnapshotScreen would find this function first,
  // accept the path as a std::string and call itself without end.
  return ::platform::ui::SnapshotScreen(path.c_str());
}

}  // namespace platform::ui::testing
