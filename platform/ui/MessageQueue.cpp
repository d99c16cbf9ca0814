// Message queues: sending in place and across threads, posting, retrieval
// with its order (sent, posted and input, quit, paint, timers), keyboard
// translation, dispatch, timers, the input of the host and the end of a
// thread that owns windows.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/ui/WindowCore.h"

namespace platform::ui::detail {

namespace {

// Milliseconds since the first call in the process, from a clock that does not jump when the
// system time is set. Due times keep all 64 bits; message times are cut to 32.
int64_t NowMs() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

void ThreadEnded(const std::shared_ptr<ThreadQueue>& q);

// Ends the thread's part in the layer when the thread ends.
struct ThreadSlot {
  std::shared_ptr<ThreadQueue> queue;
  // Runs when thread-local objects are destroyed. The queue is empty for a thread that never asked
  // for one through CurrentQueue.
  ~ThreadSlot() {
    if (queue) ThreadEnded(queue);
  }
};
thread_local ThreadSlot t_slot;
// A depth, not a flag: a handler that itself sends across threads serves further sends while it
// waits. InSendMessage reads it.
thread_local int t_in_cross_send = 0;

// Takes the sender's mutex because the sender tests `done` under it; without the lock the wake-up
// could be missed. A message from SendNotifyMessageA has no sender, and nobody is told.
void Complete(const std::shared_ptr<SentMessage>& sm, LRESULT result) {
  if (!sm->sender) return;
  std::lock_guard lock(sm->sender->wait->mutex);
  sm->result = result;
  sm->done = true;
  sm->sender->wait->cv.notify_all();
}

// Handles the messages other threads sent to this thread's windows.
void ServeIncoming(ThreadQueue& q) {
  // Takes one message per round and drops the lock before running it, because the handler may
  // send, post or set timers on this same queue.
  for (;;) {
    std::shared_ptr<SentMessage> sm;
    {
      std::lock_guard lock(q.wait->mutex);
      if (q.incoming.empty()) return;
      sm = q.incoming.front();
      q.incoming.pop_front();
    }
    // A handler that unwinds (a terminated thread) still answers its sender.
    struct Answer {
      std::shared_ptr<SentMessage> sm;
      // Stays 0 when the message is a `body`, when its window has gone since it was queued, or
      // when the handler unwinds.
      LRESULT result = 0;
      ~Answer() { Complete(sm, result); }
    } answer{sm};
    ++t_in_cross_send;
    struct Depth {
      ~Depth() { --t_in_cross_send; }
    } depth;
    // RunOnWindowThread sets a body in place of a message.
    if (sm->body) {
      sm->body();
    } else if (IsWindowOfCurrentThread(sm->hwnd)) {
      answer.result = CallProc(sm->hwnd, sm->msg, sm->wparam, sm->lparam);
    }
  }
}

// The caller holds q.wait->mutex. Timers are not counted, so callers that care about them also ask
// NextTimerDueLocked.
bool NothingPendingLocked(const ThreadQueue& q) {
  return q.incoming.empty() && q.posted.empty() && !q.quit && !q.paint_hint;
}

// Earliest due time, or -1 when the queue has no timers. The caller holds q.wait->mutex.
int64_t NextTimerDueLocked(const ThreadQueue& q) {
  int64_t due = -1;
  for (const Timer& t : q.timers) {
    if (due < 0 || t.due < due) due = t.due;
  }
  return due;
}

// Sends across threads and waits, serving this thread's incoming sends
// meanwhile. `timeout_ms` -1: no limit. False when the answer did not come
// (time-out, or the target thread is gone).
bool SendAcross(const std::shared_ptr<ThreadQueue>& target, const std::shared_ptr<SentMessage>& sm,
                int64_t timeout_ms) {
  const auto& me = CurrentQueue();
  // Set before the message is queued, since the target may answer it at once.
  sm->sender = me;
  {
    std::lock_guard lock(target->wait->mutex);
    // ThreadEnded sets `dead` and empties `incoming` under this same lock. A message is therefore
    // either refused here or found and answered there, and no sender waits for a thread that has
    // ended.
    if (target->dead) return false;
    target->incoming.push_back(sm);
    target->wait->cv.notify_all();
  }
  int64_t end = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  std::unique_lock lock(me->wait->mutex);
  // Keeps AllQueuesIdle from calling this thread idle while it waits for an answer.
  me->busy_sends++;
  struct Busy {
    ThreadQueue* q;
    std::unique_lock<std::mutex>* lock;
    // The scope can be left with the lock held (a return or an unwinding wait) or released (a
    // handler that unwinds out of ServeIncoming). The count is changed under the lock in both
    // cases.
    ~Busy() {
      if (lock->owns_lock()) {
        q->busy_sends--;
      } else {
        std::lock_guard relock(q->wait->mutex);
        q->busy_sends--;
      }
    }
  } busy{me.get(), &lock};
  for (;;) {
    int64_t left = -1;
    if (end >= 0) left = std::max<int64_t>(0, end - NowMs());
    // Also wakes for this thread's own incoming sends. If A sends to B while B sends to A, each
    // has to serve the other's message or both would wait for good.
    bool ready =
        WaitInterruptibly(me->wait, lock, left, [&] { return sm->done || !me->incoming.empty(); });
    // Tested before `ready`, so an answer that arrives just as the time runs out still counts.
    if (sm->done) return true;
    if (!ready) return false;
    // ServeIncoming locks this mutex itself and runs window procedures, so it must be called
    // without it.
    lock.unlock();
    ServeIncoming(*me);
    lock.lock();
  }
}

// Hands out a shared pointer, so the queue object stays valid after the core lock is released,
// even if its thread ends. Null for an unknown handle.
std::shared_ptr<ThreadQueue> QueueOfWindow(HWND hwnd, bool* desktop) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  if (desktop) *desktop = w && w->desktop;
  if (!w) return nullptr;
  return w->queue;
}

// The filter window and its descendants.
std::vector<HWND> FilterFamily(HWND filter) {
  std::vector<HWND> family;
  // A null filter takes everything and -1 takes only messages without a window. Neither needs a
  // list, and the matching functions test for both before they look at it.
  if (!filter || filter == reinterpret_cast<HWND>(-1)) return family;
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(filter);
  if (!w) return family;
  // An explicit stack walks the tree, so the list holds the filter window first and then all its
  // descendants.
  std::vector<Window*> stack{w};
  while (!stack.empty()) {
    Window* x = stack.back();
    stack.pop_back();
    family.push_back(x->handle);
    for (Window* k : x->children) stack.push_back(k);
  }
  return family;
}

// Works from the list made by FilterFamily and takes no lock, so it can be called while a queue is
// locked. `min` and `max` both 0 mean no range.
bool MatchesFilterWith(HWND msg_hwnd, HWND filter, const std::vector<HWND>& family, UINT msg,
                       UINT min, UINT max) {
  if (min || max) {
    if (msg < min || msg > max) return false;
  }
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return msg_hwnd == nullptr;
  return std::find(family.begin(), family.end(), msg_hwnd) != family.end();
}

// Same rules as MatchesFilterWith, but asks IsChild for the one window at hand, which suits a
// message whose window came out of the conversion just now.
bool MatchesFilter(HWND msg_hwnd, HWND filter, UINT msg, UINT min, UINT max) {
  if (min || max) {
    if (msg < min || msg > max) return false;
  }
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return msg_hwnd == nullptr;
  return msg_hwnd == filter || IsChild(filter, msg_hwnd);
}

// The caller holds q.wait->mutex and has checked `dead`. A message added after the thread's end
// would never be read.
void PostLocked(ThreadQueue& q, Posted p) {
  q.posted.push_back(std::move(p));
  q.wait->cv.notify_all();
}

// Locks the core, so callers run it before they lock a queue.
void FillTimeAndPos(MSG* m) {
  m->time = static_cast<DWORD>(NowMs());
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  m->pt = c.cursor.pos;
}

// ---------------------------------------------------------------------------
// Raw input into messages, on the owning thread.

WPARAM MouseKeyFlags(const ThreadQueue& q) {
  // Reads the queue's own key state, which changes as input is converted. The flags thus fit the
  // moment of this message, not what the user has pressed since.
  WPARAM f = 0;
  if (q.keys[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (q.keys[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (q.keys[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (q.keys[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (q.keys[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

// 0 stands for no button; callers leave the key state alone then.
int ButtonKey(MouseButton b) {
  switch (b) {
    case MouseButton::kLeft:
      return VK_LBUTTON;
    case MouseButton::kRight:
      return VK_RBUTTON;
    case MouseButton::kMiddle:
      return VK_MBUTTON;
    default:
      return 0;
  }
}

UINT ClientMouseMessage(const MouseInput& in) {
  if (in.action == MouseAction::kMove) return WM_MOUSEMOVE;
  if (in.action == MouseAction::kWheel) return WM_MOUSEWHEEL;
  bool press = in.action == MouseAction::kPress;
  switch (in.button) {
    case MouseButton::kLeft:
      return press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case MouseButton::kRight:
      return press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case MouseButton::kMiddle:
      return press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
      return WM_MOUSEMOVE;
  }
}

constexpr DWORD kDoubleClickMs = 500;
// The full width of the zone: the second click may lie 2 pixels to either side of the first.
constexpr int kDoubleClickSlop = 4;

// Turns raw mouse input into the message for `msg`; false when it is for
// nobody (a disabled window, a window gone) or eaten by activation.
bool ConvertMouse(ThreadQueue& q, const MouseInput& in, MSG* msg) {
  CoreState& c = Core();
  HWND target = nullptr;
  HWND disabled_top = nullptr;
  bool captured = false;
  {
    std::lock_guard lock(c.mu);
    c.cursor.pos = in.screen;
    Window* cap = Lookup(c.capture);
    // Capture overrides the position, but only for a window of this thread. Otherwise the window
    // under the pointer now is looked up, which may differ from the one found at delivery.
    if (cap && cap->queue.get() == &q) {
      target = cap->handle;
      captured = true;
    } else {
      Window* w = WindowAtLocked(in.screen);
      if (w && w->queue.get() == &q && !(w->style & WS_DISABLED)) {
        target = w->handle;
      } else if (w && (w->style & WS_DISABLED) && IsTopLevel(w)) {
        // Remembered so that a press can bring up the pop-up, which has to happen after the core
        // lock is released.
        disabled_top = w->handle;
      }
    }
  }
  if (disabled_top && in.action == MouseAction::kPress) {
    // A click on a window disabled by its modal pop-up brings the pop-up up.
    HWND popup = GetWindow(disabled_top, GW_ENABLEDPOPUP);
    if (popup) SetActiveWindow(popup);
  }
  int vk = ButtonKey(in.button);
  // Recorded before the target is checked, so that a button pressed over a disabled window does
  // not leave the state out of step.
  if (vk && in.action == MouseAction::kPress) q.keys[vk] |= 0x80;
  if (vk && in.action == MouseAction::kRelease) q.keys[vk] &= static_cast<BYTE>(~0x80);
  if (!target) return false;
  LRESULT hit = HTCLIENT;
  if (!captured) {
    // A child that answers HTTRANSPARENT passes the input to its parent, which is asked in turn.
    // The bound of 32 ends the walk in very deep trees.
    for (int hops = 0; hops < 32; ++hops) {
      hit =
          SendMessageA(target, WM_NCHITTEST, 0,
                       MAKELPARAM(static_cast<WORD>(in.screen.x), static_cast<WORD>(in.screen.y)));
      if (hit != HTTRANSPARENT) break;
      HWND parent = GetParent(target);
      if (!parent || !(GetWindowLongA(target, GWL_STYLE) & WS_CHILD)) break;
      target = parent;
    }
  }
  UINT client_msg = ClientMouseMessage(in);
  if (in.action == MouseAction::kPress) {
    HWND top = GetAncestor(target, GA_ROOT);
    // Only a press outside the active top-level window asks about activation. The window may
    // refuse it, accept it, or have the click eaten in either case.
    if (top && top != GetActiveWindow()) {
      LRESULT ma = SendMessageA(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(client_msg)));
      if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) SetActiveWindow(top);
      if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return false;
      // The handlers just called may have destroyed the target. The same check follows
      // WM_SETCURSOR below.
      if (!IsWindow(target)) return false;
    }
  }
  // While the mouse is captured, the capturing window is in charge of the cursor, so it is not
  // asked.
  if (!captured && in.action != MouseAction::kRelease && in.action != MouseAction::kWheel) {
    SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(client_msg)));
    if (!IsWindow(target)) return false;
  }
  bool client = hit == HTCLIENT || captured;
  UINT message = client_msg;
  // The non-client messages keep the order of the client ones: WM_LBUTTONDOWN, 0x0201, becomes
  // 0x0201 - 0x0200 + 0x00A0 = 0x00A1, WM_NCLBUTTONDOWN.
  if (!client && message != WM_MOUSEWHEEL) message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
  if (in.action == MouseAction::kPress) {
    DWORD time = in.time;
    bool dbl_class = (GetClassLongA(target, GCL_STYLE) & CS_DBLCLKS) != 0;
    std::lock_guard lock(c.mu);
    // Same window, same button, close in time and place. The times are unsigned, so the difference
    // stays right when the clock wraps. After a press at x = 100, one at 102 repeats it and one at
    // 103 does not.
    bool repeat = c.last_click_window == target && c.last_click_message == message &&
                  time - c.last_click_time <= kDoubleClickMs &&
                  std::abs(in.screen.x - c.last_click_pos.x) <= kDoubleClickSlop / 2 &&
                  std::abs(in.screen.y - c.last_click_pos.y) <= kDoubleClickSlop / 2;
    // Client areas get double clicks only if the class asks for them with CS_DBLCLKS; captions and
    // borders get them regardless.
    if (repeat && (dbl_class || !client)) {
      message += 2;  // WM_xBUTTONDOWN + 2 is WM_xBUTTONDBLCLK
      // Forgotten so that a third quick press starts a new pair and does not count as another
      // double click.
      c.last_click_window = nullptr;
    } else {
      c.last_click_window = target;
      c.last_click_message = message;
      c.last_click_time = time;
      c.last_click_pos = in.screen;
    }
  }
  msg->hwnd = target;
  msg->message = message;
  msg->time = in.time;
  msg->pt = in.screen;
  // The wheel message carries screen coordinates even over the client area, unlike the other
  // client messages.
  if (message == WM_MOUSEWHEEL) {
    msg->wParam =
        MAKEWPARAM(static_cast<WORD>(MouseKeyFlags(q)), static_cast<WORD>(in.wheel_delta));
    msg->lParam = MAKELPARAM(static_cast<WORD>(in.screen.x), static_cast<WORD>(in.screen.y));
  } else if (client) {
    POINT p = in.screen;
    ScreenToClient(target, &p);
    msg->wParam = MouseKeyFlags(q);
    msg->lParam = MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
  } else {
    // Non-client messages carry the hit-test code in place of the key flags, and screen
    // coordinates.
    msg->wParam = static_cast<WPARAM>(hit);
    msg->lParam = MAKELPARAM(static_cast<WORD>(in.screen.x), static_cast<WORD>(in.screen.y));
  }
  return true;
}

// Bit 0x80 means down and bit 0x01 is the toggle. From 0, Caps Lock goes to 0x81 when pressed,
// 0x01 when released, 0x80 when pressed again and then back to 0. The repeats of a held key do not
// flip the toggle.
void SetKeyState(BYTE* keys, int vk, bool down) {
  if (vk <= 0 || vk > 255) return;
  if (down) {
    if (!(keys[vk] & 0x80)) keys[vk] ^= 0x01;  // toggles on each press
    keys[vk] |= 0x80;
  } else {
    keys[vk] &= static_cast<BYTE>(~0x80);
  }
  // Keeps the side-neutral key in step with its two sides: with both Shift keys down, releasing
  // one leaves VK_SHIFT down.
  auto generic = [&](int g, int l, int r) {
    if (vk == l || vk == r) {
      bool any = (keys[l] & 0x80) || (keys[r] & 0x80);
      keys[g] = static_cast<BYTE>((keys[g] & 0x01) | (any ? 0x80 : 0));
    }
  };
  generic(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  generic(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  generic(VK_MENU, VK_LMENU, VK_RMENU);
}

bool ConvertKey(ThreadQueue& q, const KeyInput& in, MSG* msg) {
  // Read before SetKeyState overwrites it; it tells a repeat from a first press.
  bool was_down = (q.keys[in.virtual_key & 0xFF] & 0x80) != 0;
  SetKeyState(q.keys, in.virtual_key, in.down);
  CoreState& c = Core();
  HWND target = nullptr;
  bool focus = false;
  {
    std::lock_guard lock(c.mu);
    Window* f = Lookup(c.focus);
    // Without a focus window the active window gets the key, as a system key, which `sys` below
    // takes care of.
    if (f && f->queue.get() == &q) {
      target = f->handle;
      focus = true;
    } else {
      Window* a = Lookup(c.active);
      if (a && a->queue.get() == &q) target = a->handle;
    }
  }
  // The key state has been updated all the same, so later GetKeyState calls are right.
  if (!target) return false;
  bool alt = (q.keys[VK_MENU] & 0x80) != 0;
  bool ctrl = (q.keys[VK_CONTROL] & 0x80) != 0;
  // Alt makes a system key, but Ctrl with Alt does not, because that pair serves to type
  // characters on many keyboards.
  bool sys = (alt && !ctrl) || in.virtual_key == VK_F10 || in.virtual_key == VK_MENU || !focus;
  if (in.virtual_key == VK_MENU && !in.down) sys = true;
  msg->hwnd = target;
  msg->message = in.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  msg->wParam = static_cast<WPARAM>(in.virtual_key);
  LPARAM lp = std::max(1, in.repeat) & 0xFFFF;
  if (in.extended) lp |= KF_EXTENDED << 16;
  if (alt) lp |= KF_ALTDOWN << 16;
  // Bit 30 says that the key was down before. In the low 32 bits a first press of a letter gives
  // 0x00000001, its repeat 0x40000001 and its release 0xC0000001.
  if (!in.down || was_down) lp |= KF_REPEAT << 16;
  if (!in.down) lp |= KF_UP << 16;
  msg->lParam = lp;
  msg->time = in.time;
  {
    std::lock_guard lock(c.mu);
    msg->pt = c.cursor.pos;
  }
  return true;
}

// Maps by a fixed US layout. 0 means the key makes no character, and TranslateMessage then posts
// nothing.
char CharOfKey(int vk, bool shift, bool caps, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives the control codes from 1 up: Ctrl+C is 'C' - 'A' + 1 = 3.
    if (ctrl) return static_cast<char>(vk - 'A' + 1);
    // Shift and Caps Lock cancel each other for letters; the digits and signs below look at Shift
    // alone.
    bool upper = shift != caps;
    return static_cast<char>(upper ? vk : vk - 'A' + 'a');
  }
  if (ctrl) {
    if (vk == VK_RETURN) return '\n';
    if (vk == VK_BACK) return 0x7F;
    if (vk == VK_OEM_4) return 0x1B;
    if (vk == VK_OEM_5) return 0x1C;
    if (vk == VK_OEM_6) return 0x1D;
    return 0;
  }
  if (vk >= '0' && vk <= '9') {
    // Indexed by the digit, so it begins with the sign over 0: Shift+2 reads entry 2, the at sign.
    static const char kShifted[] = ")!@#$%^&*(";
    return shift ? kShifted[vk - '0'] : static_cast<char>(vk);
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char>('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE:
      return ' ';
    case VK_RETURN:
      return '\r';
    case VK_BACK:
      return '\b';
    case VK_TAB:
      return '\t';
    case VK_ESCAPE:
      return 0x1B;
    case VK_MULTIPLY:
      return '*';
    case VK_ADD:
      return '+';
    case VK_SUBTRACT:
      return '-';
    case VK_DECIMAL:
      return '.';
    case VK_DIVIDE:
      return '/';
    case VK_OEM_1:
      return shift ? ':' : ';';
    case VK_OEM_PLUS:
      return shift ? '+' : '=';
    case VK_OEM_COMMA:
      return shift ? '<' : ',';
    case VK_OEM_MINUS:
      return shift ? '_' : '-';
    case VK_OEM_PERIOD:
      return shift ? '>' : '.';
    case VK_OEM_2:
      return shift ? '?' : '/';
    case VK_OEM_3:
      return shift ? '~' : '`';
    case VK_OEM_4:
      return shift ? '{' : '[';
    case VK_OEM_5:
      return shift ? '|' : '\\';
    case VK_OEM_6:
      return shift ? '}' : ']';
    case VK_OEM_7:
      return shift ? '"' : '\'';
    default:
      return 0;
  }
}

// The host's requests, on the window's thread.
void CarryOutRequest(const Posted& p) {
  switch (p.raw) {
    case RawKind::kClose:
      // Goes through the system command, so the window procedure sees it as it would a click on
      // the close box and may refuse.
      SendMessageA(p.msg.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case RawKind::kMoveResize:
      SetWindowPos(p.msg.hwnd, nullptr, p.rect.left, p.rect.top, p.rect.right - p.rect.left,
                   p.rect.bottom - p.rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case RawKind::kActivate:
      SetActiveWindow(p.msg.hwnd);
      break;
    default:
      break;
  }
}

// One pass of retrieval: serves sent messages, then looks for a posted or
// input message, the quit message, a paint and a due timer. True with *msg
// filled when one is found.
bool FindMessage(ThreadQueue& q, MSG* msg, HWND filter, UINT min, UINT max, bool remove) {
  // Sent messages run before anything is looked for, so their effects, such as new posts, are seen
  // by this same pass.
  ServeIncoming(q);
  // Posted messages and input, in their order. The windows a window filter
  // takes are found first: the core is never asked with a queue's lock held.
  std::vector<HWND> family = FilterFamily(filter);
  for (;;) {
    Posted p;
    bool found = false;
    {
      std::lock_guard lock(q.wait->mutex);
      for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (it->raw != RawKind::kNone) {
          // Input and requests are taken in order, whatever the filter; a
          // filter that the converted message misses leaves it for later.
          if (!remove && it->raw != RawKind::kMouse && it->raw != RawKind::kKey) continue;
          p = *it;
          q.posted.erase(it);
          found = true;
          break;
        }
        if (MatchesFilterWith(it->msg.hwnd, filter, family, it->msg.message, min, max)) {
          p = *it;
          // A peek that does not remove leaves the message where it is, and the next call finds it
          // again.
          if (remove) q.posted.erase(it);
          found = true;
          break;
        }
      }
    }
    if (!found) break;
    if (p.raw == RawKind::kNone) {
      *msg = p.msg;
      return true;
    }
    MSG converted;
    bool ok = false;
    // The conversion runs with the queue unlocked, because it may send messages to window
    // procedures that post or send in turn.
    if (p.raw == RawKind::kMouse) {
      ok = ConvertMouse(q, p.mouse, &converted);
    } else if (p.raw == RawKind::kKey) {
      ok = ConvertKey(q, p.key, &converted);
    } else {
      CarryOutRequest(p);
      continue;
    }
    // Input that is for nobody is dropped, and the scan starts again from the front.
    if (!ok) continue;
    // The message goes back in its converted form and is matched like a posted one from then on.
    // Converting it a second time would flip key toggles and count clicks twice.
    if (!MatchesFilter(converted.hwnd, filter, converted.message, min, max) || !remove) {
      Posted back;
      back.msg = converted;
      std::lock_guard lock(q.wait->mutex);
      q.posted.push_front(back);
      if (!remove && MatchesFilter(converted.hwnd, filter, converted.message, min, max)) {
        *msg = converted;
        return true;
      }
      continue;
    }
    *msg = converted;
    return true;
  }
  bool thread_filter = !filter || filter == reinterpret_cast<HWND>(-1);
  {
    std::lock_guard lock(q.wait->mutex);
    // Reached only when no posted message or input fits, so those come out before the quit. The
    // message range is ignored, but a filter on one window holds the quit back.
    if (q.quit && thread_filter) {
      if (remove) q.quit = false;
      *msg = MSG{};
      msg->message = WM_QUIT;
      msg->wParam = static_cast<WPARAM>(q.quit_code);
      msg->time = static_cast<DWORD>(NowMs());
      return true;
    }
  }
  if (!min || (min <= WM_PAINT && max >= WM_PAINT)) {
    if (filter != reinterpret_cast<HWND>(-1)) {
      // Paint messages are made here on demand and not stored in the queue, which puts them after
      // all posted messages that fit.
      HWND paint = NextWindowToPaint(q, filter);
      if (paint) {
        *msg = MSG{};
        msg->hwnd = paint;
        msg->message = WM_PAINT;
        FillTimeAndPos(msg);
        return true;
      }
    }
  }
  if (!min || (min <= WM_TIMER && max >= WM_TIMER)) {
    // The filter asks the core (IsChild), which is never asked with a
    // queue's lock held: the timers are copied first.
    std::vector<Timer> due;
    // One reading serves the whole step, so the copy and the second look below agree on which
    // timers are due.
    int64_t now = NowMs();
    {
      std::lock_guard lock(q.wait->mutex);
      for (const Timer& t : q.timers) {
        if (t.due <= now) due.push_back(t);
      }
    }
    // The timer that has waited longest comes first, so a fast timer cannot starve the others.
    std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    for (const Timer& t : due) {
      if (!MatchesFilter(t.hwnd, filter, WM_TIMER, 0, 0)) continue;
      // Between the two locks another thread may have killed or restarted the timer, so it is
      // looked up again before it is reported.
      bool still = false;
      {
        std::lock_guard lock(q.wait->mutex);
        for (Timer& live : q.timers) {
          if (live.hwnd == t.hwnd && live.id == t.id && live.due <= now) {
            // Counted from now, not from the old due time, so a slow thread gets one message and
            // not a burst. With a period of 100 due at 1000 and fetched at 1350, the next is due
            // at 1450.
            if (remove) live.due = now + live.elapse;
            still = true;
            break;
          }
        }
      }
      if (!still) continue;
      *msg = MSG{};
      msg->hwnd = t.hwnd;
      msg->message = WM_TIMER;
      msg->wParam = t.id;
      // DispatchMessageA calls this procedure directly when it is set.
      msg->lParam = reinterpret_cast<LPARAM>(t.proc);
      msg->time = static_cast<DWORD>(now);
      CoreState& c = Core();
      std::lock_guard core_lock(c.mu);
      msg->pt = c.cursor.pos;
      return true;
    }
  }
  return false;
}

// Keeps what GetMessageTime and GetMessagePos report until the next retrieval.
void Retrieved(ThreadQueue& q, const MSG& msg) {
  q.last_time = msg.time;
  q.last_pos = msg.pt;
}

// Waits until something may be retrievable: an incoming send, a posted
// message, quit, a paint hint or a due timer. An interruption point.
void WaitForWork(ThreadQueue& q) {
  std::unique_lock lock(q.wait->mutex);
  // Marks a thread that waits for messages. AllQueuesIdle expects only such threads to be found
  // waiting.
  q.pumps = true;
  for (;;) {
    int64_t due = NextTimerDueLocked(q);
    int64_t now = NowMs();
    // Timers do not signal the queue when they fall due, so the time is compared here and bounds
    // the wait below.
    if (due >= 0 && due <= now) return;
    int64_t wait = due < 0 ? -1 : due - now;
    struct Idle {
      ThreadQueue& queue;
      // Clears the mark even when the wait is interrupted and unwinds.
      ~Idle() { queue.idle = false; }
    } idle{q};
    bool ready = WaitInterruptibly(q.wait, lock, wait, [&] {
      bool work = !NothingPendingLocked(q);
      // Set inside the wait's condition, under the lock, so that the mark and the state of the
      // queue always change together for an observer.
      q.idle = !work;
      return work;
    });
    q.idle = false;
    if (ready) return;
    if (wait >= 0) return;  // a timer is due
  }
}

void ThreadEnded(const std::shared_ptr<ThreadQueue>& q) {
  // Runs from a thread-local destructor, where an interruption must not unwind through the
  // clean-up.
  UninterruptibleScope scope;
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard lock(q->wait->mutex);
    // Marked dead in the same locked step that empties the queue, so nothing can slip in between.
    // Later senders and posters see the mark and give up.
    q->dead = true;
    pending.swap(q->incoming);
    q->posted.clear();
    q->timers.clear();
  }
  // Done after this queue's lock is released, because Complete takes the lock of each sender's
  // queue. The waiting senders get 0.
  for (auto& sm : pending) Complete(sm, 0);
  // Its windows go without messages: no thread is left to run their
  // procedures.
  CoreState& c = Core();
  // What is left to do for each window once the core lock is released: telling the host and
  // freeing the surface.
  struct Gone {
    HWND hwnd;
    bool top;
    cairo_surface_t* surface;
  };
  std::vector<Gone> gone;
  {
    std::lock_guard lock(c.mu);
    // Starts over from the first slot after each subtree, since removing one also clears slots
    // further on.
    for (;;) {
      Window* victim = nullptr;
      for (auto& slot : c.slots) {
        if (slot && !slot->desktop && slot->queue == q) {
          victim = slot.get();
          break;
        }
      }
      if (!victim) break;
      // Children of other threads go with it.
      std::vector<Window*> order;
      std::vector<Window*> stack{victim};
      while (!stack.empty()) {
        Window* w = stack.back();
        stack.pop_back();
        order.push_back(w);
        for (Window* k : w->children) stack.push_back(k);
      }
      // The walk lists parents before their children, so going backwards removes the children
      // first and no window is freed while a child still points to it.
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Window* w = *it;
        bool top = IsTopLevel(w);
        HWND h = w->handle;
        for (Window* k : w->children) k->parent = nullptr;
        if (w->parent) {
          auto& list = w->parent->children;
          list.erase(std::remove(list.begin(), list.end(), w), list.end());
        }
        // Owned windows are not in the children list, so those left over must have their owner
        // pointer cleared before the window goes.
        for (auto& s : c.slots) {
          if (s && s->owner == w) s->owner = nullptr;
        }
        if (c.focus == h) c.focus = nullptr;
        if (c.active == h) c.active = nullptr;
        if (c.capture == h) c.capture = nullptr;
        if (w->cls) w->cls->windows--;
        // The low 16 bits of a handle are its slot. The slot's generation is raised before reuse,
        // so a new window there can be told from the old one. After 65535 it goes to 1, as 0 is
        // skipped.
        auto slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h) & 0xFFFF);
        uint16_t& gen = c.generation[slot];
        gen = static_cast<uint16_t>(gen + 1);
        if (gen == 0) gen = 1;
        c.free_slots.push_back(slot);
        gone.push_back(Gone{h, top, w->surface});
        // Ownership has moved to `gone`, which frees the surface below.
        w->surface = nullptr;
        c.slots[slot].reset();
      }
    }
    c.queues.erase(q->id);
  }
  for (const Gone& g : gone) {
    if (g.top) CurrentHost().TopLevelDestroyed(g.hwnd);
    if (g.surface) FreeSurface(g.surface);
  }
}

}  // namespace

DWORD LayerTime() { return static_cast<DWORD>(NowMs()); }

// Makes the queue on a thread's first call and registers it under a new thread id. That first call
// locks the core, so it must not be made with the core lock held.
const std::shared_ptr<ThreadQueue>& CurrentQueue() {
  if (!t_slot.queue) {
    auto q = std::make_shared<ThreadQueue>();
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    q->id = c.next_thread_id++;
    c.queues[q->id] = q;
    t_slot.queue = q;
  }
  return t_slot.queue;
}

std::shared_ptr<ThreadQueue> QueueOf(DWORD thread_id) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  auto it = c.queues.find(thread_id);
  if (it == c.queues.end()) return nullptr;
  // The map does not keep queues alive. A thread that has ended gives null here.
  return it->second.lock();
}

void WakeQueue(ThreadQueue& q) {
  std::lock_guard lock(q.wait->mutex);
  q.wait->cv.notify_all();
}

void HintPaint(ThreadQueue& q) {
  std::lock_guard lock(q.wait->mutex);
  // Wakes the thread only when the hint is new; repeated invalidation would otherwise signal it
  // each time.
  if (!q.paint_hint) {
    q.paint_hint = true;
    q.wait->cv.notify_all();
  }
}

// Copies the procedure under the core lock and calls it without, since almost any procedure calls
// back into the layer. A handle that is gone and the desktop both give 0.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc = nullptr;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    Window* w = Lookup(hwnd);
    if (!w || w->desktop) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wparam, lparam) : 0;
}

// Finds the queue through the window, so it has to run while the handle is still valid.
void ForgetWindowTimers(HWND hwnd) {
  std::shared_ptr<ThreadQueue> q = QueueOfWindow(hwnd, nullptr);
  if (!q) return;
  std::lock_guard lock(q->wait->mutex);
  auto& t = q->timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }),
          t.end());
}

// The test driver's view of the queues.
bool AllQueuesIdle(const ThreadQueue* except) {
  // Collected first so that the core lock is released before the queues are locked one by one. The
  // answer describes each queue at its own moment, not all at one instant.
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    for (auto& [id, weak] : c.queues) {
      if (auto q = weak.lock()) queues.push_back(q);
    }
  }
  int64_t now = NowMs();
  for (auto& q : queues) {
    if (q.get() == except) continue;
    std::lock_guard lock(q->wait->mutex);
    if (q->dead) continue;
    if (!NothingPendingLocked(*q)) return false;
    int64_t due = NextTimerDueLocked(*q);
    // A timer that is due counts as work even though no message exists for it yet; one that lies
    // ahead does not.
    if (due >= 0 && due <= now) return false;
    if (q->busy_sends) return false;
    // A thread that never waits for messages (a worker whose queue a send
    // made) is idle whenever nothing waits for it.
    if (q->pumps && !q->idle) return false;
  }
  return true;
}

// Lists every live queue other than `except`, idle ones included, with one line for each.
std::string DescribeBusyQueues(const ThreadQueue* except) {
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    for (auto& [id, weak] : c.queues) {
      if (auto q = weak.lock()) queues.push_back(q);
    }
  }
  std::string out;
  for (auto& q : queues) {
    if (q.get() == except) continue;
    std::lock_guard lock(q->wait->mutex);
    if (q->dead) continue;
    out += "thread " + std::to_string(q->id) + ": " + std::to_string(q->incoming.size()) +
           " sent, " + std::to_string(q->posted.size()) + " posted, " +
           std::to_string(q->timers.size()) + " timers" + (q->quit ? ", quit" : "") +
           (q->paint_hint ? ", paint" : "") + (q->pumps ? ", pumps" : "") +
           (q->idle ? ", idle" : ", busy") + (q->busy_sends ? ", sending" : "") + "\n";
  }
  return out;
}

// Does not look at timers: a queue whose timer is due may still answer false.
bool QueueHasWork(ThreadQueue& q) {
  std::lock_guard lock(q.wait->mutex);
  return !NothingPendingLocked(q);
}

// Host input.

void DeliverMouseInput(const MouseInput& input) {
  MouseInput in = input;
  // A time of 0 means the host gave none.
  if (!in.time) in.time = static_cast<DWORD>(NowMs());
  CoreState& c = Core();
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard lock(c.mu);
    int vk = ButtonKey(in.button);
    // The asynchronous state changes at delivery, while the queue's own key state waits until the
    // thread converts the input. GetAsyncKeyState and GetKeyState differ by just that.
    if (vk && in.action == MouseAction::kPress) c.async_keys[vk] |= 0x80;
    if (vk && in.action == MouseAction::kRelease) c.async_keys[vk] &= static_cast<BYTE>(~0x80);
    if (c.cursor.clipped) {
      // The right and bottom edges lie outside the clip rectangle: with 0 to 100, the largest x is
      // 99.
      in.screen.x = std::clamp(in.screen.x, c.cursor.clip.left, c.cursor.clip.right - 1);
      in.screen.y = std::clamp(in.screen.y, c.cursor.clip.top, c.cursor.clip.bottom - 1);
    }
    c.cursor.pos = in.screen;
    // Picks only the queue. The thread looks for the window again in ConvertMouse, as the capture
    // or the windows may have changed by then.
    Window* target = Lookup(c.capture);
    if (!target) target = WindowAtLocked(in.screen);
    if (!target || target->desktop) return;
    q = target->queue;
  }
  if (!q) return;
  Posted p;
  p.raw = RawKind::kMouse;
  p.mouse = in;
  // The core lock is released by now. The thread may have ended in between, hence the check of
  // `dead`.
  std::lock_guard lock(q->wait->mutex);
  if (q->dead) return;
  PostLocked(*q, p);
}

void DeliverKeyInput(const KeyInput& input) {
  KeyInput in = input;
  if (!in.time) in.time = static_cast<DWORD>(NowMs());
  CoreState& c = Core();
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard lock(c.mu);
    SetKeyState(c.async_keys, in.virtual_key, in.down);
    Window* target = Lookup(c.focus);
    // The same order as in ConvertKey: the focus window first, then the active one. With neither,
    // the key changes only the asynchronous state.
    if (!target) target = Lookup(c.active);
    if (!target) return;
    q = target->queue;
  }
  if (!q) return;
  Posted p;
  p.raw = RawKind::kKey;
  p.key = in;
  std::lock_guard lock(q->wait->mutex);
  if (q->dead) return;
  PostLocked(*q, p);
}

namespace {

// Returns at once. The window's thread carries the request out in CarryOutRequest when it next
// retrieves messages with removal.
void PostRequest(HWND hwnd, RawKind kind, const RECT& rect) {
  std::shared_ptr<ThreadQueue> q = QueueOfWindow(hwnd, nullptr);
  if (!q) return;
  Posted p;
  p.raw = kind;
  p.msg.hwnd = hwnd;
  p.rect = rect;
  std::lock_guard lock(q->wait->mutex);
  if (q->dead) return;
  PostLocked(*q, p);
}

}  // namespace

void RequestClose(HWND hwnd) { PostRequest(hwnd, RawKind::kClose, RECT{}); }
void RequestMoveResize(HWND hwnd, const RECT& screen_rect) {
  PostRequest(hwnd, RawKind::kMoveResize, screen_rect);
}
void RequestActivate(HWND hwnd) { PostRequest(hwnd, RawKind::kActivate, RECT{}); }

// Runs the body directly on the window's own thread, where waiting for oneself would never end.
// From any other thread it blocks without a time limit.
bool RunOnWindowThread(HWND hwnd, void (*body)(void* arg), void* arg) {
  bool desktop = false;
  std::shared_ptr<ThreadQueue> q = QueueOfWindow(hwnd, &desktop);
  if (!q) return false;
  if (q == CurrentQueue()) {
    body(arg);
    return true;
  }
  auto sm = std::make_shared<SentMessage>();
  sm->hwnd = hwnd;
  sm->body = [body, arg] { body(arg); };
  return SendAcross(q, sm, -1);
}

}  // namespace platform::ui::detail

namespace platform::ui {

using detail::Core;
using detail::CoreState;
using detail::Posted;
using detail::ThreadQueue;

// On the window's own thread this is a plain call, ahead of everything queued. Across threads it
// waits without limit and serves incoming sends meanwhile, so the caller's own procedures can be
// re-entered.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  detail::EnsureReady();
  bool desktop = false;
  std::shared_ptr<ThreadQueue> q = detail::QueueOfWindow(hwnd, &desktop);
  if (!q) return 0;
  if (q == detail::CurrentQueue()) return detail::CallProc(hwnd, msg, wparam, lparam);
  auto sm = std::make_shared<detail::SentMessage>();
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wparam = wparam;
  sm->lparam = lparam;
  if (!detail::SendAcross(q, sm, -1)) return 0;
  return sm->result;
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT,
                            UINT timeout_ms, DWORD_PTR* result) {
  if (result) *result = 0;
  bool desktop = false;
  std::shared_ptr<ThreadQueue> q = detail::QueueOfWindow(hwnd, &desktop);
  if (!q) return 0;
  if (q == detail::CurrentQueue()) {
    // The time limit does not apply here: a call on the same thread runs to its end.
    LRESULT r = detail::CallProc(hwnd, msg, wparam, lparam);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
  }
  // Shared with the target's queue. After a time-out the message stays queued and may still be
  // handled, so neither side may own it alone.
  auto sm = std::make_shared<detail::SentMessage>();
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wparam = wparam;
  sm->lparam = lparam;
  if (!detail::SendAcross(q, sm, timeout_ms)) return 0;
  if (result) *result = static_cast<DWORD_PTR>(sm->result);
  return 1;
}

BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  bool desktop = false;
  std::shared_ptr<ThreadQueue> q = detail::QueueOfWindow(hwnd, &desktop);
  if (!q) return FALSE;
  if (q == detail::CurrentQueue()) {
    detail::CallProc(hwnd, msg, wparam, lparam);
    return TRUE;
  }
  // No sender is set, so Complete has nobody to wake and the result is lost.
  auto sm = std::make_shared<detail::SentMessage>();
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wparam = wparam;
  sm->lparam = lparam;
  std::lock_guard lock(q->wait->mutex);
  if (q->dead) return FALSE;
  q->incoming.push_back(sm);
  q->wait->cv.notify_all();
  return TRUE;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  detail::EnsureReady();
  std::shared_ptr<ThreadQueue> q;
  if (!hwnd) {
    // A null window posts to the calling thread itself, as a message that only a null or -1 filter
    // takes.
    q = detail::CurrentQueue();
  } else {
    bool desktop = false;
    q = detail::QueueOfWindow(hwnd, &desktop);
  }
  if (!q) return FALSE;
  Posted p;
  p.msg.hwnd = hwnd;
  p.msg.message = msg;
  p.msg.wParam = wparam;
  p.msg.lParam = lparam;
  // Before the queue is locked, because it takes the core lock.
  detail::FillTimeAndPos(&p.msg);
  std::lock_guard lock(q->wait->mutex);
  if (q->dead) return FALSE;
  detail::PostLocked(*q, p);
  return TRUE;
}

BOOL PostThreadMessageA(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<ThreadQueue> q = detail::QueueOf(thread_id);
  if (!q) return FALSE;
  Posted p;
  p.msg.message = msg;
  p.msg.wParam = wparam;
  p.msg.lParam = lparam;
  detail::FillTimeAndPos(&p.msg);
  std::lock_guard lock(q->wait->mutex);
  // The thread may have ended since QueueOf found it.
  if (q->dead) return FALSE;
  detail::PostLocked(*q, p);
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  const auto& q = detail::CurrentQueue();
  std::lock_guard lock(q->wait->mutex);
  // A flag and not a queued message, so it comes out after the posted messages. A second call
  // before it is retrieved replaces the exit code.
  q->quit = true;
  q->quit_code = exit_code;
  q->wait->cv.notify_all();
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  detail::EnsureReady();
  if (!msg) return FALSE;
  ThreadQueue& q = *detail::CurrentQueue();
  for (;;) {
    // A thread whose queue is never empty does not reach the wait, so it can be interrupted here
    // as well.
    InterruptionPoint();
    if (detail::FindMessage(q, msg, hwnd, filter_min, filter_max, true)) {
      detail::Retrieved(q, *msg);
      return msg->message != WM_QUIT;
    }
    detail::WaitForWork(q);
  }
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  detail::EnsureReady();
  if (!msg) return FALSE;
  ThreadQueue& q = *detail::CurrentQueue();
  // Does not wait. WM_QUIT also returns TRUE here, so callers have to look at the message, unlike
  // with GetMessageA.
  if (detail::FindMessage(q, msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0)) {
    detail::Retrieved(q, *msg);
    return TRUE;
  }
  return FALSE;
}

BOOL WaitMessage() {
  ThreadQueue& q = *detail::CurrentQueue();
  detail::ServeIncoming(q);
  {
    std::lock_guard lock(q.wait->mutex);
    if (!q.posted.empty() || q.quit) return TRUE;
  }
  detail::WaitForWork(q);
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  ThreadQueue& q = *detail::CurrentQueue();
  bool shift = (q.keys[VK_SHIFT] & 0x80) != 0;
  bool caps = (q.keys[VK_CAPITAL] & 0x01) != 0;
  bool ctrl = (q.keys[VK_CONTROL] & 0x80) != 0;
  bool alt = (q.keys[VK_MENU] & 0x80) != 0;
  // Ctrl together with Alt does not make control characters, which matches the choice of system
  // keys in ConvertKey.
  char ch = detail::CharOfKey(static_cast<int>(msg->wParam), shift, caps, ctrl && !alt);
  if (!ch) return FALSE;
  Posted p;
  p.msg = *msg;
  p.msg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  p.msg.wParam = static_cast<unsigned char>(ch);
  std::lock_guard lock(q.wait->mutex);
  // Goes to the front so that the character comes before keys already waiting. With A and B typed
  // ahead, the character of A is retrieved before the key press of B.
  q.posted.push_front(p);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    // The window may have been destroyed after the message was retrieved; its timer procedure must
    // not run then.
    if (msg->hwnd && !IsWindow(msg->hwnd)) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(detail::NowMs()));
    return 0;
  }
  if (!msg->hwnd) return 0;
  // A procedure runs only on the thread that owns its window, so a message for another thread's
  // window is ignored.
  if (!detail::IsWindowOfCurrentThread(msg->hwnd)) return 0;
  if (msg->message == WM_PAINT) {
    LRESULT r = detail::CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    return r;
  }
  return detail::CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL InSendMessage() { return detail::t_in_cross_send > 0; }

DWORD GetMessagePos() {
  ThreadQueue& q = *detail::CurrentQueue();
  return static_cast<DWORD>(
      MAKELONG(static_cast<WORD>(q.last_pos.x), static_cast<WORD>(q.last_pos.y)));
}

LONG GetMessageTime() { return static_cast<LONG>(detail::CurrentQueue()->last_time); }

// Reports what is waiting at this moment and changes nothing. Host requests count as posted
// messages.
DWORD GetQueueStatus(UINT flags) {
  ThreadQueue& q = *detail::CurrentQueue();
  std::lock_guard lock(q.wait->mutex);
  DWORD status = 0;
  if (!q.incoming.empty()) status |= QS_SENDMESSAGE;
  for (const auto& p : q.posted) {
    if (p.raw == detail::RawKind::kMouse)
      status |= QS_MOUSEBUTTON;
    else if (p.raw == detail::RawKind::kKey)
      status |= QS_KEY;
    else
      status |= QS_POSTMESSAGE;
  }
  if (q.paint_hint) status |= QS_PAINT;
  if (!q.timers.empty()) {
    int64_t now = detail::NowMs();
    for (const auto& t : q.timers) {
      if (t.due <= now) status |= QS_TIMER;
    }
  }
  return status & flags;
}

SHORT GetKeyState(int virtual_key) {
  if (virtual_key <= 0 || virtual_key > 255) return 0;
  // The state as of the last input this thread converted, so it stays constant while one message
  // is handled.
  BYTE b = detail::CurrentQueue()->keys[virtual_key];
  return static_cast<SHORT>(((b & 0x80) ? 0x8000 : 0) | (b & 0x01));
}

SHORT GetAsyncKeyState(int virtual_key) {
  if (virtual_key <= 0 || virtual_key > 255) return 0;
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  return static_cast<SHORT>((c.async_keys[virtual_key] & 0x80) ? 0x8000 : 0);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  detail::EnsureReady();
  std::shared_ptr<ThreadQueue> q;
  if (hwnd) {
    bool desktop = false;
    q = detail::QueueOfWindow(hwnd, &desktop);
    if (!q || desktop) return 0;
  } else {
    q = detail::CurrentQueue();
  }
  // A period of 0 would leave the timer due at all times, so 10 ms is the shortest.
  elapse_ms = std::max<UINT>(elapse_ms, 10);
  UINT_PTR fresh_id = 0;
  // The number is drawn before the queue is locked, to avoid asking the core with that lock held.
  // It goes unused when `id` names an existing timer of the thread.
  if (!hwnd) {
    CoreState& c = Core();
    std::lock_guard core_lock(c.mu);
    fresh_id = ++c.next_thread_timer;
  }
  std::lock_guard lock(q->wait->mutex);
  if (!hwnd) {
    bool exists = false;
    for (auto& t : q->timers) {
      if (!t.hwnd && t.id == id && id) exists = true;
    }
    if (!exists) id = fresh_id;
  }
  // Setting a timer that exists restarts it with the new period and procedure and adds no second
  // one.
  for (auto& t : q->timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse_ms;
      t.proc = proc;
      t.due = detail::NowMs() + elapse_ms;
      q->wait->cv.notify_all();
      return hwnd ? (id ? id : 1) : id;
    }
  }
  detail::Timer t;
  t.hwnd = hwnd;
  t.id = id;
  t.elapse = elapse_ms;
  t.proc = proc;
  t.due = detail::NowMs() + elapse_ms;
  q->timers.push_back(t);
  // Wakes a waiting thread so that it works out its waiting time again; the new timer may be due
  // before the others.
  q->wait->cv.notify_all();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> q;
  if (hwnd) {
    bool desktop = false;
    q = detail::QueueOfWindow(hwnd, &desktop);
  } else {
    q = detail::CurrentQueue();
  }
  if (!q) return FALSE;
  std::lock_guard lock(q->wait->mutex);
  auto& t = q->timers;
  auto it = std::find_if(t.begin(), t.end(),
                         [&](const detail::Timer& x) { return x.hwnd == hwnd && x.id == id; });
  if (it == t.end()) return FALSE;
  // Timer messages are made at retrieval and not queued, so none is left behind to be retrieved
  // after this.
  t.erase(it);
  return TRUE;
}

}  // namespace platform::ui
