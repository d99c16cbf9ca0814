// The test driver of the window layer: finds windows, clicks, types and
// presses keys through the host's input path (so the default behaviour of
// every window runs, as for a person), pumps until every GUI thread is idle,
// dumps the window tree as text and takes snapshots.
//
//   HWND ok = testing::FindWindowByText("OK");
//   testing::Click(ok);                 // press and release, then pump
//   testing::TypeText("alpha\tbeta");   // WM_KEYDOWN / WM_CHAR / WM_KEYUP
//   ASSERT_TRUE(testing::PumpUntilIdle());
//   std::cout << testing::DumpWindowTree();
//   testing::Snapshot(frame, "wizard-welcome");  // build/snapshots/wizard-welcome.png
//
// Thread contract: call from the test's thread. That thread's own messages
// are pumped (translated and dispatched) by PumpUntilIdle and by the input
// calls; GUI threads of their own are waited for until they wait for
// messages with nothing left to do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Host.h"
#include "platform/ui/User.h"

namespace platform::ui::testing {

// How long the driver waits for the GUI threads, unless told.
inline constexpr int64_t kPumpPatienceMs = 10000;

// Finding windows. `root` null searches every top-level window and its
// descendants, in z-order; otherwise `root`'s descendants. Class names and
// texts compare exactly (class names ignoring ASCII case); a text is the
// window's own text as WM_GETTEXT would give it.
HWND FindWindowByClass(const std::string& class_name, HWND root = nullptr);
HWND FindWindowByText(const std::string& text, HWND root = nullptr);
HWND FindWindowById(HWND parent, int id);  // any descendant with that control id
std::vector<HWND> FindAllByClass(const std::string& class_name, HWND root = nullptr);

// Modifier keys held around a key press.
inline constexpr unsigned kShift = 1;
inline constexpr unsigned kControl = 2;
inline constexpr unsigned kAlt = 4;

// Mouse input at a point of the window's client area (default: its centre),
// delivered as the host delivers it; each call pumps before and after.
// False when the window is gone or the point is not on the screen.
bool Click(HWND hwnd, POINT client_point = POINT{-1, -1},
           detail::MouseButton button = detail::MouseButton::kLeft);
bool DoubleClick(HWND hwnd, POINT client_point = POINT{-1, -1});
bool MouseDown(HWND hwnd, POINT client_point,
               detail::MouseButton button = detail::MouseButton::kLeft);
bool MouseUp(HWND hwnd, POINT client_point,
             detail::MouseButton button = detail::MouseButton::kLeft);
bool MouseMove(HWND hwnd, POINT client_point);
// Clicks a point of the window's frame, in window coordinates (the caption's
// close button, a menu bar).
bool ClickWindowPoint(HWND hwnd, POINT window_point);

// Keyboard input to the focus window (or the active window), as the host
// delivers it; each call pumps afterwards.
void PressKey(int virtual_key, unsigned modifiers = 0);
void KeyDown(int virtual_key);
void KeyUp(int virtual_key);
// Types printable ASCII text, '\n' as Enter and '\t' as Tab, with Shift
// where the character needs it.
void TypeText(const std::string& text);

// Pumps the calling thread's messages and waits until every GUI thread waits
// for messages with nothing to do (no sent, posted or input message, no
// paint, no due timer). False after `timeout_ms`.
bool PumpUntilIdle(int64_t timeout_ms = kPumpPatienceMs);

// Pumps as PumpUntilIdle does until `done` returns true (true), or false
// after `timeout_ms`: for waiting on what a GUI thread will do (a window that
// appears, a text that changes).
bool PumpUntil(const std::function<bool()>& done, int64_t timeout_ms = kPumpPatienceMs);

// A filter the pump applies to each message of the calling thread before
// TranslateMessage and DispatchMessageA (the dialog keys of modeless
// dialogs); true when it took the message. Null: none.
using PumpFilter = bool (*)(MSG* msg);
void SetPumpFilter(PumpFilter filter);

// The window tree as text, one window a line, indented by depth:
//   Button id=1001 "&Next >" (230,209 50x14) style=0x50010000 ex=0x00000000 visible enabled
// The rectangle is the window rectangle in its parent's client coordinates
// (screen for top-level windows); "focus" and "active" mark those windows.
std::string DumpWindowTree(HWND root = nullptr);

// Where snapshots go: $VANTREL_SNAPSHOT_DIR, else the build's snapshots/.
std::string SnapshotDirectory();
// Pumps, then writes <SnapshotDirectory()>/<name>.png of the top-level
// window; false when that fails.
bool Snapshot(HWND top_level, const std::string& name);
// Pumps, then writes <SnapshotDirectory()>/<name>.png of the whole screen.
bool SnapshotScreen(const std::string& name);

}  // namespace platform::ui::testing
