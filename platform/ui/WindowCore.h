// The window core's own state: classes, windows, thread queues and the
// process-wide registry of them. Internal to the core's files
// (WindowCore.cpp, MessageQueue.cpp, Paint.cpp).
//
// Locking: one recursive mutex (Core().mu) guards the window table, the
// classes and every field of every Window and the focus, activation and
// capture. Each ThreadQueue has its own mutex (its WaitPoint) for what other
// threads hand it. Lock order: Core().mu before a queue's mutex, never the
// other way round. No lock is held while a window procedure, a hook or the
// host runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "platform/ui/Host.h"
#include "platform/ui/User.h"
#include "platform/ui/WindowInternal.h"

namespace platform::ui::detail {

struct ThreadQueue;

// WINDOWPOS flags of the core's own (as Windows keeps them private): the
// client area kept its size, or its place.
inline constexpr UINT kNoClientSize = 0x0800;
inline constexpr UINT kNoClientMove = 0x1000;

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int cls_extra = 0;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON icon_small = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menu_name;  // when the menu is named by text
  uintptr_t menu_id = 0;  // when it is named by a small integer
  int windows = 0;        // live windows of the class
  std::vector<BYTE> extra;
};

struct Window {
  HWND handle = nullptr;
  bool desktop = false;
  std::shared_ptr<WindowClass> cls;
  std::shared_ptr<ThreadQueue> queue;
  DWORD thread_id = 0;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  LONG_PTR id = 0;  // child id or top-level menu handle word
  LONG_PTR user_data = 0;
  HINSTANCE instance = nullptr;
  HMENU menu = nullptr;  // top-level windows' menu bar
  std::string text;
  Window* parent = nullptr;  // the desktop for top-level windows
  Window* owner = nullptr;
  std::vector<Window*> children;  // z-order: [0] is the topmost
  RECT rect;                      // in the parent's client coordinates
  RECT client;                    // relative to the window's top-left corner
  int menu_bar_height = 0;
  RECT restore_rect;           // the rectangle before maximizing
  HICON icon_small = nullptr;  // WM_SETICON
  HICON icon_big = nullptr;
  std::vector<BYTE> extra;
  // Painting (client coordinates).
  bool has_update = false;
  RECT update;
  bool erase = false;
  bool nc_dirty = false;
  // Top-level windows: the pixels, frame included.
  cairo_surface_t* surface = nullptr;
  bool created = false;  // WM_CREATE answered
  bool destroying = false;
  bool close_pressed = false;
  int caption_pressed = 0;  // hit code of a pressed caption button
};

struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  std::function<void()> body;  // RunOnWindowThread
  // Written by the receiver under the sender queue's mutex.
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;  // null: nobody waits
};

enum class RawKind { kNone, kMouse, kKey, kClose, kMoveResize, kActivate };

struct Posted {
  MSG msg;
  RawKind raw = RawKind::kNone;
  MouseInput mouse;
  KeyInput key;
  RECT rect;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  int64_t due = 0;
};

struct ThreadQueue {
  DWORD id = 0;
  const std::shared_ptr<WaitPoint> wait = std::make_shared<WaitPoint>();
  // Guarded by wait->mutex.
  std::deque<std::shared_ptr<SentMessage>> incoming;
  std::deque<Posted> posted;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  bool paint_hint = false;  // a window of the queue may need painting
  bool dead = false;
  bool idle = false;   // waiting for messages with nothing to do
  int busy_sends = 0;  // blocked in a cross-thread send
  bool pumps = false;  // has waited for messages: a GUI thread
  // Used by the owning thread only.
  DWORD last_time = 0;
  POINT last_pos;
  int in_cross_send = 0;
  BYTE keys[256] = {};
};

struct CursorState {
  HCURSOR cursor = nullptr;
  POINT pos;
  bool clipped = false;
  RECT clip;
  int show_count = 0;
};

struct CoreState {
  std::recursive_mutex mu;
  std::vector<std::shared_ptr<Window>> slots;  // index = slot
  std::vector<uint16_t> generation;
  std::deque<uint32_t> free_slots;
  std::vector<std::shared_ptr<WindowClass>> classes;
  ATOM next_atom = 0xC000;
  std::shared_ptr<Window> desktop;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  CursorState cursor;
  std::map<DWORD, std::weak_ptr<ThreadQueue>> queues;
  DWORD next_thread_id = 1;
  std::unique_ptr<Host> host;
  MenuBarHooks menu_hooks;
  std::vector<NonClientPainter> nc_painters;
  std::vector<DefaultMessageHook> default_hooks;
  BYTE async_keys[256] = {};
  // Double clicks.
  HWND last_click_window = nullptr;
  UINT last_click_message = 0;
  DWORD last_click_time = 0;
  POINT last_click_pos;
  UINT_PTR next_thread_timer = 0x7FFF;
};

CoreState& Core();

// Runs the layer's start-up unless this thread is inside it.
void EnsureReady();
// The window core's start (one call in Layer.cpp, the first).
void StartWindowCore();

// Handle lookup under Core().mu; null for a gone window.
Window* Lookup(HWND hwnd);
std::shared_ptr<Window> Find(HWND hwnd);

// The calling thread's queue (made on first use).
const std::shared_ptr<ThreadQueue>& CurrentQueue();
// The queue of a thread id; null when that thread has ended.
std::shared_ptr<ThreadQueue> QueueOf(DWORD thread_id);
// Wakes the queue's thread (with the queue's mutex not held).
void WakeQueue(ThreadQueue& q);
// Marks that a window of `q` needs painting; Core().mu is held.
void HintPaint(ThreadQueue& q);

// Calls the window's current procedure on this thread.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Geometry helpers; Core().mu is held.
POINT WindowOriginOnScreen(const Window* w);
POINT ClientOriginOnScreen(const Window* w);
Window* TopLevelOf(Window* w);
bool VisibleChain(const Window* w);  // it and its ancestors are visible
bool EnabledChain(const Window* w);
bool IsTopLevel(const Window* w);
RECT ComputeInsets(const Window* w);  // left, top, right, bottom
void UpdateClient(Window* w);
int CaptionHeight(const Window* w);  // 0 without a caption
int FrameWidth(DWORD style, DWORD ex_style);
bool HasCaption(const Window* w);

// Painting (Paint.cpp). Core().mu is held for the Locked variants.
void InvalidateLocked(Window* w, const RECT* client_rect, bool erase, bool children_too);
void InvalidateWholeLocked(Window* w);       // client and frame, children too
void InvalidateParentAreaLocked(Window* w);  // the area it covers in its parent
// Finds the first window of `q` that needs painting; sends WM_NCPAINT for
// frames on the way. Called by the owner thread without locks held.
HWND NextWindowToPaint(ThreadQueue& q, HWND filter);
LRESULT DefaultNcPaint(HWND hwnd);
LRESULT DefaultEraseBackground(HWND hwnd, HDC hdc);
void ResizeSurfaceLocked(Window* w);
void FreeSurface(cairo_surface_t* surface);
// The caption's icon (window coordinates; empty when it shows none) and
// the icon itself.
RECT CaptionIconRect(const Window* w);
HICON CaptionIcon(const Window* w);
RECT CloseButtonRect(const Window* w);  // window coordinates; empty when none
RECT MaxButtonRect(const Window* w);
RECT MinButtonRect(const Window* w);

// The window a point (screen) lies in, deepest visible child; disabled
// windows stop the descent. Core().mu is held.
Window* WindowAtLocked(POINT screen);

// Message conversion of raw input (MessageQueue.cpp).
void ForgetWindowTimers(HWND hwnd);

// For the test driver: every GUI thread other than `except` waits for
// messages with nothing to do; whether a queue has work waiting.
bool AllQueuesIdle(const ThreadQueue* except);
bool QueueHasWork(ThreadQueue& q);
std::string DescribeBusyQueues(const ThreadQueue* except);

// Activation after a top-level window is hidden or destroyed.
void ActivateAnotherWindow(HWND leaving);

std::string Lower(const std::string& s);
RECT Intersect(const RECT& a, const RECT& b);
RECT Union(const RECT& a, const RECT& b);
bool IsEmpty(const RECT& r);
RECT Offset(const RECT& r, int dx, int dy);

}  // namespace platform::ui::detail
