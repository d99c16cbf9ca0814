// The X11 host (see X11Host.h): one X connection, a reader thread for its
// events, a delivery thread for what they mean to the core, a server-side
// backing pixmap per window from which exposures are repaired without the
// window's thread, and the CLIPBOARD selection.
#include "platform/ui/hosts/X11Host.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
// X.h's name for a query class would hide the host's cursor shapes.
#undef CursorShape

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Display.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/User.h"
#include "platform/ui/WindowInternal.h"

namespace platform::ui::detail {

namespace {

// How long a paste waits for the selection's owner to answer.
constexpr auto kSelectionPatience = std::chrono::milliseconds(2000);
// WM_SIZING's edge code for a size the window manager gave (its bottom-right
// corner moved).
constexpr WPARAM kSizingBottomRight = 8;
// The fixed class half of WM_CLASS for managed windows; TopLevelCreated also uses it as the
// instance name when a window's own class name is empty.
constexpr char kWindowClassName[] = "vantrel";

// Xlib's default error handler ends the process; a window gone a moment
// before a request about it reached the server is no reason for that.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// True only for an exact, case-sensitive match; an unset variable matches nothing.
bool EnvIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

// ---- Keyboard: keysyms to virtual keys --------------------------------

struct KeyOfSym {
  KeySym sym;
  int vk;
  // Windows' extended-key flag. It tells apart keys that share a virtual key: the separate Home is
  // extended and the keypad's Home is not, while the keypad's Enter is extended and the main one
  // is not.
  bool extended;
};

// Searched in order by VirtualKeyOf, after letters, digits, keypad digits and function keys have
// been handled as ranges. The keypad's navigation keysyms are what the server reports with Num
// Lock off, so they give VK_HOME and the like without the extended flag. The punctuation rows name
// the unshifted keysym, because that is what arrives as the base.
constexpr KeyOfSym kKeys[] = {
    {XK_BackSpace, VK_BACK, false},
    {XK_Tab, VK_TAB, false},
    {XK_ISO_Left_Tab, VK_TAB, false},
    {XK_Return, VK_RETURN, false},
    {XK_KP_Enter, VK_RETURN, true},
    {XK_Escape, VK_ESCAPE, false},
    {XK_space, VK_SPACE, false},
    {XK_Prior, VK_PRIOR, true},
    {XK_Next, VK_NEXT, true},
    {XK_End, VK_END, true},
    {XK_Home, VK_HOME, true},
    {XK_Left, VK_LEFT, true},
    {XK_Up, VK_UP, true},
    {XK_Right, VK_RIGHT, true},
    {XK_Down, VK_DOWN, true},
    {XK_Insert, VK_INSERT, true},
    {XK_Delete, VK_DELETE, true},
    {XK_KP_Prior, VK_PRIOR, false},
    {XK_KP_Next, VK_NEXT, false},
    {XK_KP_End, VK_END, false},
    {XK_KP_Home, VK_HOME, false},
    {XK_KP_Left, VK_LEFT, false},
    {XK_KP_Up, VK_UP, false},
    {XK_KP_Right, VK_RIGHT, false},
    {XK_KP_Down, VK_DOWN, false},
    {XK_KP_Insert, VK_INSERT, false},
    {XK_KP_Delete, VK_DELETE, false},
    {XK_KP_Begin, VK_CLEAR, false},
    {XK_KP_Multiply, VK_MULTIPLY, false},
    {XK_KP_Add, VK_ADD, false},
    {XK_KP_Subtract, VK_SUBTRACT, false},
    {XK_KP_Decimal, VK_DECIMAL, false},
    {XK_KP_Separator, VK_SEPARATOR, false},
    {XK_KP_Divide, VK_DIVIDE, true},
    {XK_Shift_L, VK_SHIFT, false},
    {XK_Shift_R, VK_SHIFT, false},
    {XK_Control_L, VK_CONTROL, false},
    {XK_Control_R, VK_CONTROL, true},
    {XK_Alt_L, VK_MENU, false},
    {XK_Alt_R, VK_MENU, true},
    {XK_Meta_L, VK_MENU, false},
    {XK_Meta_R, VK_MENU, true},
    {XK_ISO_Level3_Shift, VK_MENU, true},
    {XK_Caps_Lock, VK_CAPITAL, false},
    {XK_Num_Lock, VK_NUMLOCK, true},
    {XK_Scroll_Lock, VK_SCROLL, false},
    {XK_Pause, VK_PAUSE, false},
    {XK_Print, VK_SNAPSHOT, true},
    {XK_Menu, VK_APPS, true},
    {XK_Super_L, VK_LWIN, true},
    {XK_Super_R, VK_RWIN, true},
    {XK_Help, VK_HELP, false},
    {XK_semicolon, VK_OEM_1, false},
    {XK_equal, VK_OEM_PLUS, false},
    {XK_comma, VK_OEM_COMMA, false},
    {XK_minus, VK_OEM_MINUS, false},
    {XK_period, VK_OEM_PERIOD, false},
    {XK_slash, VK_OEM_2, false},
    {XK_grave, VK_OEM_3, false},
    {XK_bracketleft, VK_OEM_4, false},
    {XK_backslash, VK_OEM_5, false},
    {XK_bracketright, VK_OEM_6, false},
    {XK_apostrophe, VK_OEM_7, false},
};

// The keypad keysyms form one contiguous block, so a range test covers its digits, operators,
// Enter and navigation keys.
bool IsKeypadSym(KeySym sym) { return sym >= XK_KP_Space && sym <= XK_KP_Equal; }

// The virtual key of a key: `base` is the keysym of the key without
// modifiers (the key's identity: '1' whether or not Shift makes it '!'),
// `looked_up` the keysym with the modifiers (the keypad follows Num Lock).
// 0 for keys without one.
int VirtualKeyOf(KeySym base, KeySym looked_up, bool* extended) {
  *extended = false;
  // Only the keypad may change identity with the modifiers: the same key looks up as XK_KP_7 or
  // XK_KP_Home depending on Num Lock. For the rest the base counts, so Shift+1 looks up as '!' but
  // stays '1' here.
  KeySym sym = IsKeypadSym(looked_up) ? looked_up : base;
  // Virtual keys of letters are the upper-case ASCII codes: XK_c is XK_a + 2, which gives 'A' + 2
  // = 'C'. Upper-case keysyms and digits already equal their virtual keys, so the next two tests
  // pass them through.
  if (sym >= XK_a && sym <= XK_z) return static_cast<int>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<int>(sym);
  if (sym >= XK_0 && sym <= XK_9) return static_cast<int>(sym);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return VK_NUMPAD0 + static_cast<int>(sym - XK_KP_0);
  if (sym >= XK_F1 && sym <= XK_F24) return VK_F1 + static_cast<int>(sym - XK_F1);
  for (const KeyOfSym& k : kKeys) {
    if (k.sym == sym) {
      *extended = k.extended;
      return k.vk;
    }
  }
  // HandleKey drops a key that ends up here, so the core hears of neither its press nor its
  // release.
  return 0;
}

// ---- Cursors ----------------------------------------------------------

unsigned FontCursorOf(CursorShape shape) {
  // There is no default case, so the compiler can warn when a new shape is added. The return after
  // the switch serves values outside the enumeration.
  switch (shape) {
    case CursorShape::kArrow:
      return XC_left_ptr;
    case CursorShape::kIBeam:
      return XC_xterm;
    case CursorShape::kWait:
      return XC_watch;
    case CursorShape::kCross:
      return XC_crosshair;
    case CursorShape::kUpArrow:
      return XC_sb_up_arrow;
    case CursorShape::kSizeNwse:
      return XC_bottom_right_corner;
    case CursorShape::kSizeNesw:
      return XC_bottom_left_corner;
    case CursorShape::kSizeWe:
      return XC_sb_h_double_arrow;
    case CursorShape::kSizeNs:
      return XC_sb_v_double_arrow;
    case CursorShape::kSizeAll:
      return XC_fleur;
    case CursorShape::kNo:
      return XC_X_cursor;
    case CursorShape::kHand:
      return XC_hand2;
    case CursorShape::kAppStarting:
      return XC_watch;
    case CursorShape::kHelp:
      return XC_question_arrow;
    case CursorShape::kHidden:
      return XC_left_ptr;  // not used: a blank cursor
  }
  return XC_left_ptr;
}

// ---- Text encodings of the selection ----------------------------------

// STRING is Latin-1; the layer's texts are UTF-8.
std::string Latin1ToUtf8(const std::string& in) {
  std::string out;
  // Each Latin-1 byte is the code point itself, so two UTF-8 bytes are enough. For 0xE9 the first
  // is 0xC0 | 3 = 0xC3 and the second 0x80 | 0x29 = 0xA9. The loop variable must be unsigned, or
  // bytes from 0x80 up would be negative and take the ASCII branch.
  for (unsigned char c : in) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lossy opposite of Latin1ToUtf8, used for WM_NAME and for pastes that ask for STRING. A
// character above 0xFF becomes a single '?', however many bytes it had.
std::string Utf8ToLatin1(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte tells how many continuation bytes follow; a stray continuation byte counts as
    // 0 and turns into '?'. For C3 A9, extra is 1 and code starts at 3, then (3 << 6) | 0x29 =
    // 0xE9, which fits. For E2 82 AC the code grows to 0x20AC, which does not.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    unsigned code = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    size_t j = i + 1;
    // The bound on j keeps a sequence cut off at the end of the string from being read past it.
    for (int k = 0; k < extra && j < in.size(); ++k, ++j) {
      code = (code << 6) | (static_cast<unsigned char>(in[j]) & 0x3F);
    }
    out += code <= 0xFF && extra > 0 ? static_cast<char>(code) : '?';
    // Continue after the bytes consumed. j is at least i + 1, so malformed input cannot stall the
    // loop.
    i = j;
  }
  return out;
}

// ---- The host ---------------------------------------------------------

class X11Host final : public Host {
 public:
  explicit X11Host(Display* display);
  ~X11Host() override;
  X11Host(const X11Host&) = delete;
  X11Host& operator=(const X11Host&) = delete;

  const char* Name() const override { return "x11"; }
  SIZE ScreenSize() const override { return screen_size_; }
  void TopLevelCreated(HWND hwnd, const TopLevelInfo& info) override;
  void TopLevelDestroyed(HWND hwnd) override;
  void TopLevelShown(HWND hwnd, bool visible) override;
  void TopLevelMoved(HWND hwnd, const RECT& rect) override;
  void TopLevelRaised(HWND hwnd) override;
  void TopLevelTitleChanged(HWND hwnd, const std::string& title) override;
  void SurfaceChanged(HWND hwnd, const RECT& rect) override;
  void SetCursorShape(CursorShape shape) override;
  void ClipPointer(const RECT* rect) override;
  void SetClipboardText(const std::string& text) override;
  bool GetClipboardText(std::string* text) override;
  bool HasClipboardText() override;
  void EmptyClipboard() override;

  ::Window WindowOf(HWND hwnd);

 private:
  // What the host keeps of a top-level window.
  struct Top {
    ::Window xid = 0;
    bool managed = false;  // the window manager frames it
    // Without WS_THICKFRAME the size hints pin the window to its current size, and so must be
    // renewed whenever that size changes.
    bool resizable = false;
    RECT insets{0, 0, 0, 0};          // of the shown part within the window rectangle
    RECT rect{0, 0, 0, 0};            // the core's window rectangle (screen)
    int width = 1, height = 1;        // of the X window
    int x = 0, y = 0;                 // of the X window, as last asked for or told
    unsigned long config_serial = 0;  // of our last move or resize of it
    Pixmap backing = 0;
    cairo_surface_t* backing_surface = nullptr;
    // Null for unmanaged windows and where no input method or context could be opened; HandleKey
    // then falls back to the plain lookup.
    XIC ic = nullptr;
    // Set only by MapNotify, not by the request to map: focus and the pointer grab both need a
    // window the server has really made viewable.
    bool mapped = false;
    // The window was raised before it was mapped. MapNotify gives it the focus then;
    // TopLevelRaised keeps at most one window waiting.
    bool want_focus = false;
    // A menu or a drop-down: while shown it holds the pointer, so that a
    // click elsewhere reaches the layer (which closes it) as on Windows.
    bool grabs = false;
    unsigned long map_order = 0;  // when it was last mapped
  };
  // A paste under way: the reader thread fills it from SelectionNotify.
  struct Conversion {
    // Set only while ConvertLocked waits. An answer that comes when it is false is ignored.
    bool waiting = false;
    bool done = false;
    bool ok = false;
    std::string text;
  };

  using Action = std::function<void()>;

  // mu_ is not recursive, and the core's lock may be held by a thread that is calling into the
  // host. So nothing may call the core while holding mu_: values from the core are fetched before
  // Lock, and calls into it are queued as actions.
  void Lock() { mu_.lock(); }
  // Unlocks; wakes the reader when Xlib queued events while the connection
  // was used from this thread (a reply wait reads them off the socket).
  void Unlock();
  // Makes the reader's poll return, so that it looks at stop_ and at Xlib's event queue again.
  void Wake();

  void ReaderLoop();
  struct Deliveries;
  static void DeliveryLoop(std::shared_ptr<Deliveries> d);
  // Hands an action to the delivery thread. Actions run one at a time in the order posted, which
  // keeps a press ahead of its release.
  void Post(Action action);
  void HandleEvent(XEvent& ev, std::vector<Action>* actions);
  void HandleKey(XEvent& ev, HWND hwnd, std::vector<Action>* actions);
  void HandleConfigure(const XConfigureEvent& ev, HWND hwnd, Top& top,
                       std::vector<Action>* actions);
  void ServeSelectionRequest(const XSelectionRequestEvent& req);
  void ReadConversion(const XSelectionEvent& ev);

  void ResizeBacking(Top& top, int width, int height);
  void ApplyNormalHints(const Top& top);
  void SetTitleLocked(const Top& top, const std::string& title);
  void FocusLocked(Top& top);
  void UpdateGrabLocked();
  Cursor CursorLocked(CursorShape shape);
  bool ConvertLocked(std::unique_lock<std::mutex>& lock, Atom target, std::string* text);

  // Insets and kind of a window from its styles (calls into the core).
  static RECT InsetsOf(HWND hwnd, bool managed);
  static bool IsOverrideRedirect(HWND hwnd, const TopLevelInfo& info);

  Display* const display_;
  const int screen_;
  const ::Window root_;
  // Written once in the constructor, before the reader starts, so ScreenSize can read it without
  // the lock. It does not follow later changes of the screen.
  SIZE screen_size_;
  XIM im_ = nullptr;
  cairo_device_t* cairo_device_ = nullptr;  // Cairo's state for the connection

  std::mutex mu_;  // the connection and everything below
  // The windows by the core's handle. by_xid_ is the reverse map for events; the two gain and lose
  // entries together under mu_, so a window found in one is in the other.
  std::map<HWND, Top> tops_;
  std::map<::Window, HWND> by_xid_;
  ::Window selection_window_ = 0;
  // Server time of the latest key, button or motion event. Selection requests carry it because the
  // server compares such times to decide which claim is newer; before the first input it is
  // CurrentTime.
  Time last_time_ = CurrentTime;
  ::Window grab_xid_ = 0;  // the window holding the pointer grab
  // Counts MapNotify events and so orders windows by when they appeared; UpdateGrabLocked picks
  // the highest.
  unsigned long maps_ = 0;
  unsigned long focus_serial_ = 0;  // of the last focus we asked for
  ::Window focus_asked_ = 0;
  // Cursors made so far, one per shape, kept until the host is destroyed because windows go on
  // using them.
  std::map<CursorShape, Cursor> cursors_;
  // 0 until the first SetCursorShape; windows created later are given it, so all share one cursor.
  Cursor current_cursor_ = 0;
  // The clipboard while we own CLIPBOARD.
  bool clipboard_owned_ = false;
  // Answers pastes only while clipboard_owned_ is true; otherwise the text lies with another
  // program.
  std::string clipboard_text_;
  Conversion conversion_;
  // Waits on mu_, so the connection is free for the reader while a paste waits.
  std::condition_variable conversion_cv_;

  // Atoms.
  Atom wm_protocols_, wm_delete_window_, net_wm_ping_, net_wm_name_, net_wm_pid_, utf8_string_,
      net_wm_window_type_, type_normal_, type_dialog_, type_popup_menu_, type_combo_, type_tooltip_,
      clipboard_, targets_, text_atom_, paste_property_, net_wm_state_, state_above_,
      state_skip_taskbar_;

  // A pipe, read end first, polled next to the connection. Both ends are -1 if it could not be
  // made, and ReaderLoop then polls with a timeout instead.
  int wake_[2] = {-1, -1};
  bool stop_ = false;  // guarded by mu_
  std::thread reader_;

  // The delivery thread's queue. The thread is detached and shares this
  // with the host: the host may be destroyed under the core's lock (SetHost)
  // while the thread waits for that lock, so the host cannot wait for it.
  // Actions hold values only, never the host.
  struct Deliveries {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Action> queue;
    bool stop = false;
  };
  const std::shared_ptr<Deliveries> deliveries_ = std::make_shared<Deliveries>();
};

// Takes ownership of the connection, which the destructor closes. The threads start last, when the
// atoms, the input method and the selection window they rely on exist.
X11Host::X11Host(Display* display)
    : display_(display), screen_(DefaultScreen(display)), root_(RootWindow(display, screen_)) {
  screen_size_ = SIZE{DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
  auto atom = [this](const char* name) { return XInternAtom(display_, name, False); };
  wm_protocols_ = atom("WM_PROTOCOLS");
  wm_delete_window_ = atom("WM_DELETE_WINDOW");
  net_wm_ping_ = atom("_NET_WM_PING");
  net_wm_name_ = atom("_NET_WM_NAME");
  net_wm_pid_ = atom("_NET_WM_PID");
  utf8_string_ = atom("UTF8_STRING");
  net_wm_window_type_ = atom("_NET_WM_WINDOW_TYPE");
  type_normal_ = atom("_NET_WM_WINDOW_TYPE_NORMAL");
  type_dialog_ = atom("_NET_WM_WINDOW_TYPE_DIALOG");
  type_popup_menu_ = atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
  type_combo_ = atom("_NET_WM_WINDOW_TYPE_COMBO");
  type_tooltip_ = atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
  clipboard_ = atom("CLIPBOARD");
  targets_ = atom("TARGETS");
  text_atom_ = atom("TEXT");
  paste_property_ = atom("VANTREL_PASTE");
  net_wm_state_ = atom("_NET_WM_STATE");
  state_above_ = atom("_NET_WM_STATE_ABOVE");
  state_skip_taskbar_ = atom("_NET_WM_STATE_SKIP_TASKBAR");

  // Auto-repeat as presses only, so a held key reads as Windows repeats it.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  XSetLocaleModifiers("");
  // May be null when no input method is available. Keys still work then, without composition.
  im_ = XOpenIM(display_, nullptr, nullptr, nullptr);

  XSetWindowAttributes attrs;
  attrs.event_mask = PropertyChangeMask;
  // An unmapped 1 x 1 window that shows nothing. It owns CLIPBOARD for the whole process and
  // receives the answers to our pastes, so the clipboard does not depend on some top-level window
  // staying alive.
  selection_window_ = XCreateWindow(display_, root_, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                    CopyFromParent, CWEventMask, &attrs);
  XFlush(display_);

  // Non-blocking at both ends: the reader empties the pipe by reading until nothing is left, and a
  // writer must not hang on a full one.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  reader_ = std::thread([this] { ReaderLoop(); });
  std::thread([d = deliveries_] { DeliveryLoop(d); }).detach();
}

// The reader is stopped and joined before anything is freed, since it uses the windows and the
// connection. The join cannot wait for the core's lock, because the reader only queues what is
// meant for the core. The delivery thread is merely told to stop; it keeps its queue alive through
// its own shared pointer.
X11Host::~X11Host() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  Wake();
  reader_.join();
  {
    std::lock_guard lock(deliveries_->mu);
    deliveries_->stop = true;
    // Actions not yet begun are dropped. One already running may finish after the host is gone,
    // which is why actions hold no pointer to it.
    deliveries_->queue.clear();
  }
  deliveries_->cv.notify_all();
  for (auto& [hwnd, top] : tops_) {
    // Cairo's surface draws on the pixmap, so it goes first. Everything made on the connection
    // must be released before XCloseDisplay.
    if (top.backing_surface) cairo_surface_destroy(top.backing_surface);
    if (top.ic) XDestroyIC(top.ic);
    if (top.backing) XFreePixmap(display_, top.backing);
    XDestroyWindow(display_, top.xid);
  }
  if (grab_xid_) XUngrabPointer(display_, CurrentTime);
  for (auto& [shape, cursor] : cursors_) XFreeCursor(display_, cursor);
  if (im_) XCloseIM(im_);
  if (cairo_device_) {
    cairo_device_finish(cairo_device_);
    cairo_device_destroy(cairo_device_);
  }
  XDestroyWindow(display_, selection_window_);
  XCloseDisplay(display_);
  if (wake_[0] >= 0) close(wake_[0]);
  if (wake_[1] >= 0) close(wake_[1]);
}

void X11Host::Wake() {
  if (wake_[1] < 0) return;
  char c = 1;
  // A failed write needs no handling: if the pipe is full, the reader has wake-ups waiting
  // already.
  ssize_t ignored = write(wake_[1], &c, 1);
  (void)ignored;
}

void X11Host::Unlock() {
  // Asked while the lock is still held, because the queue belongs to the connection. Such events
  // have left the socket, so poll on its descriptor would not report them and they would lie there
  // until the next traffic.
  bool queued = XEventsQueued(display_, QueuedAlready) > 0;
  mu_.unlock();
  if (queued) Wake();
}

void X11Host::Post(Action action) {
  {
    std::lock_guard lock(deliveries_->mu);
    deliveries_->queue.push_back(std::move(action));
  }
  deliveries_->cv.notify_one();
}

void X11Host::DeliveryLoop(std::shared_ptr<Deliveries> d) {
  for (;;) {
    Action action;
    {
      std::unique_lock lock(d->mu);
      // stop is tested before the queue is used, so stopping takes precedence over actions that
      // are left.
      d->cv.wait(lock, [&] { return d->stop || !d->queue.empty(); });
      if (d->stop) return;
      action = std::move(d->queue.front());
      d->queue.pop_front();
    }
    // Run without the queue's lock: an action may wait long for the core or for a window's thread,
    // and the reader must be able to go on posting meanwhile.
    action();
  }
}

void X11Host::ReaderLoop() {
  const int fd = ConnectionNumber(display_);
  for (;;) {
    std::vector<Action> actions;
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      // XPending also flushes our requests and reads what the socket holds, so the loop ends only
      // when neither Xlib's queue nor the socket has an event ready.
      while (XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        HandleEvent(ev, &actions);
      }
      // Sends what the handlers asked for, such as exposure copies and selection replies, before
      // the thread sleeps in poll.
      XFlush(display_);
    }
    // Posted after mu_ is released, in the order of the events that caused them.
    for (Action& a : actions) Post(std::move(a));
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // With the pipe there is no timeout, as stopping and queued events both write to it. Without
    // it, a look every 50 ms takes its place.
    int n = poll(fds, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 50);
    if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
      // The server is gone; Xlib's I/O error handler ends the process at the
      // next request, as for every X client.
      std::lock_guard lock(mu_);
      XNoOp(display_);
      XFlush(display_);
    }
    if (wake_[0] >= 0 && (fds[1].revents & POLLIN)) {
      char buf[64];
      // Many wake-ups may have piled up; one pass over the queue serves them all. The read ends
      // when the empty non-blocking pipe returns an error.
      while (read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
  }
}

// ---- Window kinds ------------------------------------------------------

bool X11Host::IsOverrideRedirect(HWND hwnd, const TopLevelInfo& info) {
  if (!info.popup) return false;
  auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  auto ex_style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be compared: a plain
  // WS_BORDER popup has no caption and stays override-redirect, as menus and tooltips need.
  bool caption = (style & WS_CAPTION) == WS_CAPTION;
  bool frame = (style & (WS_THICKFRAME | WS_DLGFRAME)) || (ex_style & WS_EX_DLGMODALFRAME);
  return !caption && !frame;
}

// How far the X window lies inside the core's window rectangle. The window manager draws the frame
// and caption of a managed window, so the layer's own must not be shown as well; an unmanaged one
// is shown whole.
RECT X11Host::InsetsOf(HWND hwnd, bool managed) {
  RECT in{0, 0, 0, 0};
  if (!managed) return in;
  auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  auto ex_style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  // The layer's frame widths (the window manager draws its own instead).
  int frame = 0;
  if (style & WS_THICKFRAME) {
    frame = GetSystemMetrics(SM_CXFRAME);
  } else if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME)) {
    frame = GetSystemMetrics(SM_CXDLGFRAME);
  } else if (style & WS_BORDER) {
    frame = GetSystemMetrics(SM_CXBORDER);
  }
  in.left = in.right = in.bottom = in.top = frame;
  if ((style & WS_CAPTION) == WS_CAPTION) {
    // The caption lies below the top frame, so the two add up: a frame of 4 and a caption of 20
    // give a top inset of 24 and 4 on the other sides.
    in.top += GetSystemMetrics((ex_style & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  }
  return in;
}

// ---- Host calls from the core ------------------------------------------

void X11Host::TopLevelCreated(HWND hwnd, const TopLevelInfo& info) {
  // Everything that asks the core comes before Lock, and so does WindowOf, which takes mu_ itself
  // and would deadlock under it.
  const bool override_redirect = IsOverrideRedirect(hwnd, info);
  const RECT insets = InsetsOf(hwnd, !override_redirect);
  auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  std::string class_name;
  GetWindowClassName(hwnd, &class_name);
  std::string title;
  GetRawWindowText(hwnd, &title);
  ::Window owner_xid = info.owner ? WindowOf(GetAncestor(info.owner, GA_ROOT)) : 0;

  Top top;
  top.managed = !override_redirect;
  top.resizable = (style & WS_THICKFRAME) != 0;
  top.insets = insets;
  top.rect = info.rect;
  top.x = info.rect.left + insets.left;
  top.y = info.rect.top + insets.top;
  // X refuses a width or height of 0, hence the minimum of 1. For a rectangle from (100, 100) to
  // (500, 400) with insets of 4 and 24 at the top, the X window lies at (104, 124) and is 392 x
  // 272.
  top.width =
      std::max(1, static_cast<int>(info.rect.right - info.rect.left - insets.left - insets.right));
  top.height =
      std::max(1, static_cast<int>(info.rect.bottom - info.rect.top - insets.top - insets.bottom));

  Lock();
  XSetWindowAttributes attrs;
  attrs.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask |
                     KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask;
  attrs.override_redirect = override_redirect ? True : False;
  attrs.background_pixel = WhitePixel(display_, screen_);
  // On a resize the server keeps the old contents at the top left, so only the newly uncovered
  // part needs an Expose.
  attrs.bit_gravity = NorthWestGravity;
  attrs.save_under = override_redirect ? True : False;
  top.xid = XCreateWindow(
      display_, root_, top.x, top.y, static_cast<unsigned>(top.width),
      static_cast<unsigned>(top.height), 0, CopyFromParent, InputOutput, CopyFromParent,
      CWEventMask | CWOverrideRedirect | CWBackPixel | CWBitGravity | CWSaveUnder, &attrs);
  ResizeBacking(top, top.width, top.height);
  if (current_cursor_) XDefineCursor(display_, top.xid, current_cursor_);

  if (top.managed) {
    XSetWMProtocols(display_, top.xid, std::vector<Atom>{wm_delete_window_, net_wm_ping_}.data(),
                    2);
    XClassHint hint;
    std::string res_name = class_name.empty() ? kWindowClassName : class_name;
    hint.res_name = res_name.data();
    hint.res_class = const_cast<char*>(kWindowClassName);
    XSetClassHint(display_, top.xid, &hint);
    XWMHints wm_hints;
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(display_, top.xid, &wm_hints);
    // Xlib takes the data of format 32 properties as an array of long, even where long has 64
    // bits. The Atom values below are passed on the same ground.
    long pid = static_cast<long>(getpid());
    XChangeProperty(display_, top.xid, net_wm_pid_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    Atom type = info.popup || owner_xid ? type_dialog_ : type_normal_;
    XChangeProperty(display_, top.xid, net_wm_window_type_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    if (owner_xid) XSetTransientForHint(display_, top.xid, owner_xid);
    // Initial states are set as a property, which window managers read when the window is mapped.
    // On a mapped window they would have to be asked for by message instead.
    std::vector<Atom> states;
    if (info.topmost) states.push_back(state_above_);
    if (info.tool) states.push_back(state_skip_taskbar_);
    if (!states.empty()) {
      XChangeProperty(display_, top.xid, net_wm_state_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(states.data()),
                      static_cast<int>(states.size()));
    }
    ApplyNormalHints(top);
    SetTitleLocked(top, title);
    if (im_) {
      top.ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                         top.xid, XNFocusWindow, top.xid, nullptr);
      if (top.ic) {
        // The input method may need events the window did not select. XSelectInput replaces the
        // mask, so the window's own events are named again with them.
        long im_events = 0;
        XGetICValues(top.ic, XNFilterEvents, &im_events, nullptr);
        XSelectInput(display_, top.xid, attrs.event_mask | im_events);
      }
    }
  } else {
    // "#32768" is the class of menus and "ComboLBox" that of a combo box's drop-down. Tooltips are
    // unmanaged too but must not take the pointer.
    top.grabs = class_name == "#32768" || class_name == "ComboLBox";
    Atom type = class_name == "ComboLBox"          ? type_combo_
                : class_name == "tooltips_class32" ? type_tooltip_
                                                   : type_popup_menu_;
    XChangeProperty(display_, top.xid, net_wm_window_type_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
  }
  // Entered before the lock is released, so the reader cannot meet an event of this window while
  // it is unknown and throw it away.
  by_xid_[top.xid] = hwnd;
  tops_[hwnd] = top;
  XFlush(display_);
  Unlock();
}

void X11Host::TopLevelDestroyed(HWND hwnd) {
  Lock();
  auto it = tops_.find(hwnd);
  if (it != tops_.end()) {
    Top& top = it->second;
    if (top.backing_surface) cairo_surface_destroy(top.backing_surface);
    if (top.ic) XDestroyIC(top.ic);
    if (top.backing) XFreePixmap(display_, top.backing);
    XDestroyWindow(display_, top.xid);
    by_xid_.erase(top.xid);
    tops_.erase(it);
    // Must follow the erase, so that a destroyed menu is no longer a candidate and its parent
    // menu, if shown, takes the grab.
    UpdateGrabLocked();
    XFlush(display_);
  }
  Unlock();
}

void X11Host::TopLevelShown(HWND hwnd, bool visible) {
  std::string title;
  if (visible) GetRawWindowText(hwnd, &title);
  Lock();
  auto it = tops_.find(hwnd);
  if (it != tops_.end()) {
    Top& top = it->second;
    if (visible) {
      if (top.managed) {
        SetTitleLocked(top, title);
        ApplyNormalHints(top);
      }
      // top.mapped stays false until MapNotify comes: the window manager may map the window later,
      // and focusing or grabbing before that would fail.
      XMapRaised(display_, top.xid);
    } else if (top.managed) {
      // Withdrawing also sends the window manager the notice ICCCM asks for, so it forgets the
      // window even if it was iconified. An unmanaged window needs only the unmap.
      XWithdrawWindow(display_, top.xid, screen_);
      top.mapped = false;
    } else {
      XUnmapWindow(display_, top.xid);
      top.mapped = false;
      UpdateGrabLocked();
    }
    XFlush(display_);
  }
  Unlock();
}

void X11Host::TopLevelMoved(HWND hwnd, const RECT& rect) {
  Lock();
  auto it = tops_.find(hwnd);
  if (it != tops_.end()) {
    Top& top = it->second;
    top.rect = rect;
    int x = rect.left + top.insets.left;
    int y = rect.top + top.insets.top;
    int width =
        std::max(1, static_cast<int>(rect.right - rect.left - top.insets.left - top.insets.right));
    int height =
        std::max(1, static_cast<int>(rect.bottom - rect.top - top.insets.top - top.insets.bottom));
    bool sized = width != top.width || height != top.height;
    // ResizeBacking reads the old size from top, so top.width and top.height may be changed only
    // after it. HandleConfigure keeps the same order.
    if (sized) ResizeBacking(top, width, height);
    // A rectangle equal to what is already recorded sends no request. HandleConfigure records the
    // window manager's size first, so when the core accepts it and reports it back here, the
    // exchange ends.
    if (sized || x != top.x || y != top.y) {
      top.x = x;
      top.y = y;
      top.width = width;
      top.height = height;
      // Hints go first: a window of fixed size has equal minimum and maximum, and under the old
      // ones a window manager could refuse the new size.
      if (top.managed) ApplyNormalHints(top);
      // The number of the request made next. Events with a lower serial were generated before the
      // server saw it, and HandleConfigure skips them.
      top.config_serial = NextRequest(display_);
      XMoveResizeWindow(display_, top.xid, x, y, static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
      XFlush(display_);
    }
  }
  Unlock();
}

void X11Host::TopLevelRaised(HWND hwnd) {
  Lock();
  auto it = tops_.find(hwnd);
  if (it != tops_.end()) {
    Top& top = it->second;
    XRaiseWindow(display_, top.xid);
    if (top.managed) {
      // Only the window raised last may take the focus when it appears, or an earlier one mapped
      // late would steal it.
      for (auto& [other, t] : tops_) t.want_focus = false;
      top.want_focus = true;
      if (top.mapped) FocusLocked(top);
    }
    XFlush(display_);
  }
  Unlock();
}

void X11Host::TopLevelTitleChanged(HWND hwnd, const std::string& title) {
  Lock();
  auto it = tops_.find(hwnd);
  if (it != tops_.end() && it->second.managed) {
    SetTitleLocked(it->second, title);
    XFlush(display_);
  }
  Unlock();
}

void X11Host::SurfaceChanged(HWND hwnd, const RECT& rect) {
  // On the painting thread: the surface is ours to read until we return.
  SurfacePlace place;
  if (!GetSurfacePlace(hwnd, &place) || !place.surface) return;
  cairo_surface_t* surface = place.surface;
  // Finishes pending drawing on the window's surface before it is read as a source.
  cairo_surface_flush(surface);
  Lock();
  auto it = tops_.find(hwnd);
  if (it != tops_.end() && it->second.backing_surface) {
    Top& top = it->second;
    const int dx = top.insets.left, dy = top.insets.top;
    // rect is in the surface's coordinates, which include the frame. With insets of 4 and 24, a
    // change from (0, 0) to (50, 40) becomes 46 x 16 at the X window's origin. One lying wholly in
    // the caption, such as (0, 0) to (50, 20), gets a bottom of -4 and is skipped.
    int x = std::max(0, static_cast<int>(rect.left) - dx);
    int y = std::max(0, static_cast<int>(rect.top) - dy);
    int right = std::min(top.width, static_cast<int>(rect.right) - dx);
    int bottom = std::min(top.height, static_cast<int>(rect.bottom) - dy);
    if (right > x && bottom > y) {
      cairo_t* cr = cairo_create(top.backing_surface);
      cairo_rectangle(cr, x, y, right - x, bottom - y);
      cairo_clip(cr);
      // SOURCE replaces the pixels, alpha included, instead of blending them over what the backing
      // held.
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, surface, -dx, -dy);
      cairo_paint(cr);
      cairo_destroy(cr);
      // Cairo may hold back its requests; they must be issued before XCopyArea reads the pixmap,
      // or the window would show the old picture.
      cairo_surface_flush(top.backing_surface);
      GC gc = DefaultGC(display_, screen_);
      XCopyArea(display_, top.backing, top.xid, gc, x, y, static_cast<unsigned>(right - x),
                static_cast<unsigned>(bottom - y), x, y);
      XFlush(display_);
    }
  }
  Unlock();
}

void X11Host::SetCursorShape(CursorShape shape) {
  Lock();
  current_cursor_ = CursorLocked(shape);
  for (auto& [hwnd, top] : tops_) XDefineCursor(display_, top.xid, current_cursor_);
  XFlush(display_);
  Unlock();
}

// Confining the pointer needs a pointer grab, which would take the pointer
// from every other program; the core clamps the positions it is given.
void X11Host::ClipPointer(const RECT*) {}

// ---- Locked helpers ------------------------------------------------------

void X11Host::ResizeBacking(Top& top, int width, int height) {
  // Called with mu_ held and top.width and top.height still at the old size. The depth matches the
  // default visual, which Cairo is told below.
  Pixmap pixmap =
      XCreatePixmap(display_, top.xid, static_cast<unsigned>(width), static_cast<unsigned>(height),
                    static_cast<unsigned>(DefaultDepth(display_, screen_)));
  GC gc = DefaultGC(display_, screen_);
  XSetForeground(display_, gc, WhitePixel(display_, screen_));
  // A new pixmap's contents are undefined, so it is made white first; areas gained by growing show
  // white until the window paints them.
  XFillRectangle(display_, pixmap, gc, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  if (top.backing) {
    // Keeps the part that both sizes share: going from 100 x 50 to 200 x 40 copies 100 x 40.
    // Exposures during a resize thus still find the old picture.
    XCopyArea(display_, top.backing, pixmap, gc, 0, 0,
              static_cast<unsigned>(std::min(width, top.width)),
              static_cast<unsigned>(std::min(height, top.height)), 0, 0);
    cairo_surface_destroy(top.backing_surface);
    XFreePixmap(display_, top.backing);
  }
  top.backing = pixmap;
  top.backing_surface =
      cairo_xlib_surface_create(display_, pixmap, DefaultVisual(display_, screen_), width, height);
}

void X11Host::ApplyNormalHints(const Top& top) {
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PPosition | USPosition | PWinGravity;
  hints->x = top.x;
  hints->y = top.y;
  // The position asked for is the client's own, not its frame's.
  hints->win_gravity = StaticGravity;
  if (!top.resizable) {
    // Equal minimum and maximum sizes are how a client tells the window manager that the user
    // cannot resize it.
    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = hints->max_width = top.width;
    hints->min_height = hints->max_height = top.height;
  }
  XSetWMNormalHints(display_, top.xid, hints);
  XFree(hints);
}

void X11Host::SetTitleLocked(const Top& top, const std::string& title) {
  // The title goes out twice: as UTF-8 for window managers that read _NET_WM_NAME, and as Latin-1
  // in WM_NAME for the others.
  XChangeProperty(display_, top.xid, net_wm_name_, utf8_string_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  std::string latin1 = Utf8ToLatin1(title);
  XChangeProperty(display_, top.xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(latin1.data()),
                  static_cast<int>(latin1.size()));
}

void X11Host::FocusLocked(Top& top) {
  top.want_focus = false;
  // Recorded before the request so that FocusIn can tell the echo of this focus, and events older
  // than it, from a focus change made by the user. The window must be mapped, as the server
  // rejects focus on one that is not viewable.
  focus_serial_ = NextRequest(display_);
  focus_asked_ = top.xid;
  XSetInputFocus(display_, top.xid, RevertToParent, CurrentTime);
}

void X11Host::UpdateGrabLocked() {
  // The grab goes with the newest shown menu or drop-down (a submenu's
  // parent keeps it when the submenu closes); none shown: released.
  const Top* newest = nullptr;
  for (const auto& [hwnd, top] : tops_) {
    if (top.grabs && top.mapped && (!newest || top.map_order > newest->map_order)) newest = &top;
  }
  if (!newest) {
    if (grab_xid_) XUngrabPointer(display_, CurrentTime);
    grab_xid_ = 0;
    return;
  }
  if (newest->xid == grab_xid_) return;
  // Owner events are on, so a pointer over one of our windows is still reported to that window,
  // while clicks outside them go to the menu. If the grab is refused, grab_xid_ keeps its old
  // value and the next call tries again.
  if (XGrabPointer(display_, newest->xid, True,
                   ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                   GrabModeAsync, None, None, CurrentTime) == GrabSuccess) {
    grab_xid_ = newest->xid;
  }
}

Cursor X11Host::CursorLocked(CursorShape shape) {
  auto it = cursors_.find(shape);
  if (it != cursors_.end()) return it->second;
  Cursor cursor;
  if (shape == CursorShape::kHidden) {
    static const char kBlank[1] = {0};
    Pixmap blank = XCreateBitmapFromData(display_, root_, kBlank, 1, 1);
    XColor black{};
    // The all-zero bitmap is also the mask, so no pixel is drawn. The server keeps its own copy,
    // and the pixmap can be freed at once.
    cursor = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display_, blank);
  } else {
    cursor = XCreateFontCursor(display_, FontCursorOf(shape));
  }
  cursors_[shape] = cursor;
  return cursor;
}

::Window X11Host::WindowOf(HWND hwnd) {
  std::lock_guard lock(mu_);
  auto it = tops_.find(hwnd);
  return it == tops_.end() ? 0 : it->second.xid;
}

// ---- Events (reader thread, connection locked) -----------------------------

void X11Host::HandleEvent(XEvent& ev, std::vector<Action>* actions) {
  // The input method sees each event first; those it takes for composing text must not be handled
  // a second time as keys.
  if (XFilterEvent(&ev, None)) return;
  switch (ev.type) {
    case SelectionRequest:
      ServeSelectionRequest(ev.xselectionrequest);
      return;
    case SelectionClear:
      // A clear that our own giving up (EmptyClipboard) caused arrives after
      // we may have taken the selection again: only the owner counts.
      if (ev.xselectionclear.selection == clipboard_ &&
          ev.xselectionclear.window == selection_window_ &&
          XGetSelectionOwner(display_, clipboard_) != selection_window_) {
        clipboard_owned_ = false;
        clipboard_text_.clear();
      }
      return;
    case SelectionNotify:
      ReadConversion(ev.xselection);
      return;
    default:
      break;
  }
  auto found = by_xid_.find(ev.xany.window);
  // Events still on the way for a window already destroyed end here.
  if (found == by_xid_.end()) return;
  const HWND hwnd = found->second;
  Top& top = tops_[hwnd];
  switch (ev.type) {
    case Expose: {
      GC gc = DefaultGC(display_, screen_);
      // Repairs the window from its backing without asking the core, so it works even while the
      // window's own thread is busy.
      XCopyArea(display_, top.backing, top.xid, gc, ev.xexpose.x, ev.xexpose.y,
                static_cast<unsigned>(ev.xexpose.width), static_cast<unsigned>(ev.xexpose.height),
                ev.xexpose.x, ev.xexpose.y);
      break;
    }
    case MapNotify:
      top.mapped = true;
      top.map_order = ++maps_;
      if (top.want_focus) FocusLocked(top);
      UpdateGrabLocked();
      break;
    case UnmapNotify:
      top.mapped = false;
      UpdateGrabLocked();
      break;
    case ConfigureNotify:
      HandleConfigure(ev.xconfigure, hwnd, top, actions);
      break;
    case ClientMessage:
      if (ev.xclient.message_type == wm_protocols_ && ev.xclient.format == 32) {
        auto protocol = static_cast<Atom>(ev.xclient.data.l[0]);
        if (protocol == wm_delete_window_) {
          // Closing is only requested. The X window stays until the core calls TopLevelDestroyed.
          actions->push_back([hwnd] { RequestClose(hwnd); });
        } else if (protocol == net_wm_ping_) {
          // The ping is sent back to the root window as it came. The reader answers it by itself,
          // so it shows that the connection is served, not that the window's thread is responsive.
          XEvent reply = ev;
          reply.xclient.window = root_;
          XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask,
                     &reply);
        }
      }
      break;
    case FocusIn: {
      if (top.ic) XSetICFocus(top.ic);
      int detail = ev.xfocus.detail;
      // These details mean that the focus only follows the pointer or moved up from a child
      // window, not that the window became the active one.
      if (detail == NotifyPointer || detail == NotifyInferior) break;
      // Focus we asked for ourselves the core knows of already; one from
      // before our last request is stale.
      if (ev.xfocus.serial < focus_serial_) break;
      if (ev.xfocus.window == focus_asked_) {
        focus_asked_ = 0;
        break;
      }
      // The focus went somewhere other than we asked, so the expected echo is forgotten and the
      // core is told to activate this window.
      focus_asked_ = 0;
      actions->push_back([hwnd] { RequestActivate(hwnd); });
      break;
    }
    case FocusOut:
      if (top.ic) XUnsetICFocus(top.ic);
      break;
    case EnterNotify:
    case MotionNotify:
    case ButtonPress:
    case ButtonRelease: {
      MouseInput in;
      int x = 0, y = 0;
      if (ev.type == MotionNotify) {
        last_time_ = ev.xmotion.time;
        in.time = static_cast<DWORD>(ev.xmotion.time);
        x = ev.xmotion.x;
        y = ev.xmotion.y;
      } else if (ev.type == EnterNotify) {
        in.time = static_cast<DWORD>(ev.xcrossing.time);
        x = ev.xcrossing.x;
        y = ev.xcrossing.y;
      } else {
        last_time_ = ev.xbutton.time;
        in.time = static_cast<DWORD>(ev.xbutton.time);
        x = ev.xbutton.x;
        y = ev.xbutton.y;
        bool press = ev.type == ButtonPress;
        switch (ev.xbutton.button) {
          case Button1:
            in.button = MouseButton::kLeft;
            break;
          case Button2:
            in.button = MouseButton::kMiddle;
            break;
          case Button3:
            in.button = MouseButton::kRight;
            break;
          case Button4:
          case Button5:
            // X reports a wheel notch as a press and release of button 4 or 5. Only the press
            // counts, so one notch gives one step of 120, the Windows unit, positive away from the
            // user.
            if (!press) return;
            in.action = MouseAction::kWheel;
            in.wheel_delta = ev.xbutton.button == Button4 ? 120 : -120;
            break;
          default:
            // Further buttons have no counterpart here and are dropped.
            return;
        }
        if (in.action != MouseAction::kWheel) {
          in.action = press ? MouseAction::kPress : MouseAction::kRelease;
        }
      }
      if (in.time == 0) in.time = 1;  // 0 would ask for the layer's clock
      // Points are placed by the core's own idea of where the window lies,
      // so a window manager's placement not yet told to the core cannot send
      // a click to the wrong window.
      const POINT offset{top.insets.left + x, top.insets.top + y};
      actions->push_back([hwnd, in, offset] {
        RECT r;
        // Runs on the delivery thread, where the core may be called. A window gone by then
        // swallows the input. For a click at (10, 5) with insets of 4 and 24 the offset is (14,
        // 29), and a window at (100, 100) gives the screen point (114, 129).
        if (!GetWindowRect(hwnd, &r)) return;
        MouseInput input = in;
        input.screen = POINT{r.left + offset.x, r.top + offset.y};
        DeliverMouseInput(input);
      });
      break;
    }
    case KeyPress:
    case KeyRelease:
      HandleKey(ev, hwnd, actions);
      break;
    default:
      break;
  }
}

void X11Host::HandleKey(XEvent& ev, HWND hwnd, std::vector<Action>* actions) {
  last_time_ = ev.xkey.time;
  KeySym looked_up = NoSymbol;
  char buf[64];
  auto it = tops_.find(hwnd);
  XIC ic = it != tops_.end() ? it->second.ic : nullptr;
  // Xutf8LookupString is defined for presses only, so releases take the plain lookup even when
  // there is an input context.
  if (ev.type == KeyPress && ic) {
    Status status = 0;
    Xutf8LookupString(ic, &ev.xkey, buf, sizeof buf, &looked_up, &status);
    // With any other status no keysym was stored, for instance when the input method delivered
    // only text. The base keysym then stands in.
    if (status != XLookupKeySym && status != XLookupBoth) looked_up = NoSymbol;
  } else {
    XLookupString(&ev.xkey, buf, sizeof buf, &looked_up, nullptr);
  }
  // Index 0 is the keysym without modifiers, so press and release name the same key even if Shift
  // changed in between.
  KeySym base = XLookupKeysym(&ev.xkey, 0);
  if (looked_up == NoSymbol) looked_up = base;
  bool extended = false;
  int vk = VirtualKeyOf(base, looked_up, &extended);
  if (!vk) return;
  KeyInput in;
  in.virtual_key = vk;
  in.down = ev.type == KeyPress;
  in.extended = extended;
  in.time = static_cast<DWORD>(ev.xkey.time ? ev.xkey.time : 1);
  actions->push_back([in] { DeliverKeyInput(in); });
}

void X11Host::HandleConfigure(const XConfigureEvent& ev, HWND hwnd, Top& top,
                              std::vector<Action>* actions) {
  // What the server did before our last move or resize is out of date.
  if (ev.serial < top.config_serial) return;
  int x = ev.x, y = ev.y;
  if (!ev.send_event && top.managed) {
    // A real event gives the position within the window manager's frame; a
    // synthetic one (ICCCM) gives it on the screen.
    ::Window child;
    // Unmanaged windows need no translation: they are children of the root, so their event already
    // has screen coordinates.
    XTranslateCoordinates(display_, top.xid, root_, 0, 0, &x, &y, &child);
  }
  const bool sized = ev.width != top.width || ev.height != top.height;
  const bool moved = x != top.x || y != top.y;
  // The usual answer to our own request, with nothing new in it; passing it on would send the core
  // its own values back.
  if (!sized && !moved) return;
  if (sized) ResizeBacking(top, ev.width, ev.height);
  top.x = x;
  top.y = y;
  top.width = ev.width;
  top.height = ev.height;
  // The opposite of the computation in TopLevelMoved: 392 x 272 at (104, 124) with insets of 4 and
  // 24 gives (100, 100) to (500, 400) again.
  RECT rect{x - top.insets.left, y - top.insets.top, x + ev.width + top.insets.right,
            y + ev.height + top.insets.bottom};
  if (!sized) {
    actions->push_back([hwnd, rect] { RequestMoveResize(hwnd, rect); });
    return;
  }
  // A new size from the window manager: the window may amend it (WM_SIZING),
  // as during a sizing drag on Windows; the core then tells us the size it
  // took, and the X window follows when that differs.
  actions->push_back([hwnd, rect] {
    struct Sizing {
      HWND hwnd;
      RECT rect;
    } sizing{hwnd, rect};
    // sizing lives on the delivery thread's stack and is passed by address, so this relies on the
    // call returning only after the function has run. The function captures nothing; all it needs
    // comes through arg.
    RunOnWindowThread(
        hwnd,
        [](void* arg) {
          auto* s = static_cast<Sizing*>(arg);
          RECT r = s->rect;
          SendMessageA(s->hwnd, WM_SIZING, kSizingBottomRight, reinterpret_cast<LPARAM>(&r));
          SetWindowPos(s->hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        },
        &sizing);
  });
}

// ---- The clipboard -------------------------------------------------------

void X11Host::ServeSelectionRequest(const XSelectionRequestEvent& req) {
  // Each request gets a reply, since the requestor waits for one. The property stays None, which
  // means refusal, unless one of the branches below has stored data.
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display_;
  reply.xselection.requestor = req.requestor;
  reply.xselection.selection = req.selection;
  reply.xselection.target = req.target;
  reply.xselection.time = req.time;
  reply.xselection.property = None;
  // Obsolete clients name no property: the target serves as one.
  Atom property = req.property != None ? req.property : req.target;
  if (req.selection == clipboard_ && clipboard_owned_) {
    // The server states its limit in units of 4 bytes, and 64 bytes are left for the request
    // around the data: 65535 units give 262140 - 64 = 262076 bytes. The extended limit is 0 where
    // the server lacks large requests.
    const size_t limit =
        static_cast<size_t>(XExtendedMaxRequestSize(display_) ? XExtendedMaxRequestSize(display_)
                                                              : XMaxRequestSize(display_)) *
            4 -
        64;
    if (req.target == targets_) {
      // The forms offered, TARGETS itself among them as ICCCM requires. It must agree with the
      // targets accepted in the branch below.
      Atom targets[] = {targets_, utf8_string_, XA_STRING, text_atom_};
      XChangeProperty(display_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets), 4);
      reply.xselection.property = property;
    } else if (req.target == utf8_string_ || req.target == text_atom_ || req.target == XA_STRING) {
      // Texts too large for one property (the incremental protocol) are
      // refused rather than cut short.
      std::string data = req.target == XA_STRING ? Utf8ToLatin1(clipboard_text_) : clipboard_text_;
      if (data.size() <= limit) {
        Atom type = req.target == XA_STRING ? XA_STRING : utf8_string_;
        XChangeProperty(display_, req.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        reply.xselection.property = property;
      }
    }
  }
  XSendEvent(display_, req.requestor, False, NoEventMask, &reply);
}

void X11Host::ReadConversion(const XSelectionEvent& ev) {
  // Drops an answer that comes after ConvertLocked has given up.
  if (!conversion_.waiting || ev.requestor != selection_window_) return;
  conversion_.done = true;
  conversion_.ok = false;
  if (ev.property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts units of 4 bytes, hence the division. Reading also deletes the property,
    // which tells the owner that the data was taken. An incremental transfer has another type, so
    // it fails the test below and counts as no text.
    if (XGetWindowProperty(display_, selection_window_, ev.property, 0, 0x7FFFFFFF / 4, True,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 8 && (type == utf8_string_ || type == XA_STRING)) {
      std::string bytes(reinterpret_cast<char*>(data), count);
      conversion_.text = type == XA_STRING ? Latin1ToUtf8(bytes) : bytes;
      conversion_.ok = true;
    }
    if (data) XFree(data);
  }
  conversion_cv_.notify_all();
}

// Asks the owner for one form of the text and waits, with mu_ released, until the reader has
// stored the answer in conversion_. The caller holds mu_ and has it again on return; *text is
// written only on success.
bool X11Host::ConvertLocked(std::unique_lock<std::mutex>& lock, Atom target, std::string* text) {
  conversion_ = Conversion{};
  conversion_.waiting = true;
  // Removes what an earlier conversion may have left, so that old data cannot pass for the new
  // answer.
  XDeleteProperty(display_, selection_window_, paste_property_);
  XConvertSelection(display_, clipboard_, target, paste_property_, selection_window_, last_time_);
  XFlush(display_);
  // Events this thread read along with earlier replies may sit in Xlib's queue, where the reader's
  // poll does not see them.
  Wake();
  bool answered =
      conversion_cv_.wait_for(lock, kSelectionPatience, [this] { return conversion_.done; });
  conversion_.waiting = false;
  if (!answered || !conversion_.ok) return false;
  *text = conversion_.text;
  return true;
}

void X11Host::SetClipboardText(const std::string& text) {
  Lock();
  clipboard_text_ = text;
  XSetSelectionOwner(display_, clipboard_, selection_window_, last_time_);
  // The server ignores a claim whose time is older than the present owner's, so ownership is
  // confirmed by asking. The question waits for a reply and therefore also flushes the claim.
  clipboard_owned_ = XGetSelectionOwner(display_, clipboard_) == selection_window_;
  Unlock();
}

bool X11Host::GetClipboardText(std::string* text) {
  std::unique_lock lock(mu_);
  // Our own text is returned directly; no conversion through the server is needed.
  if (clipboard_owned_) {
    *text = clipboard_text_;
    return true;
  }
  bool ok = false;
  if (XGetSelectionOwner(display_, clipboard_) != None) {
    // UTF-8 first, then Latin-1 for owners that offer only STRING. Each attempt has its own
    // patience, so an owner that does not answer at all can hold the caller for twice 2000 ms.
    ok = ConvertLocked(lock, utf8_string_, text) || ConvertLocked(lock, XA_STRING, text);
  }
  // The same steps as Unlock, written out because the condition variable needs a unique_lock.
  bool queued = XEventsQueued(display_, QueuedAlready) > 0;
  lock.unlock();
  if (queued) Wake();
  return ok;
}

bool X11Host::HasClipboardText() {
  Lock();
  // Whoever owns the selection counts, whatever its data; only the conversion in GetClipboardText
  // tells whether it can be had as text.
  bool has = clipboard_owned_ || XGetSelectionOwner(display_, clipboard_) != None;
  Unlock();
  return has;
}

void X11Host::EmptyClipboard() {
  Lock();
  clipboard_text_.clear();
  // Only our own ownership is given up. A selection held by another program is left alone.
  if (clipboard_owned_) {
    XSetSelectionOwner(display_, clipboard_, None, last_time_);
    clipboard_owned_ = false;
  }
  XFlush(display_);
  Unlock();
}

Display* OpenDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  // Several threads use the connection (and the test's own): Xlib must
  // know before its first call.
  static const bool threads = XInitThreads() != 0;
  if (!threads) return nullptr;
  Display* display = XOpenDisplay(name);
  // Replaces the handler for the whole process, and only once a connection exists.
  if (display) XSetErrorHandler(IgnoreXError);
  return display;
}

}  // namespace

// The comparison is exact, so only the value "headless" forces it.
bool HeadlessForced() { return EnvIs("VANTREL_UI", "headless"); }

// Null when there is no display or it cannot be opened; the caller chooses what to do instead.
std::unique_ptr<Host> MakeX11Host() {
  Display* display = OpenDisplay();
  if (!display) return nullptr;
  return std::make_unique<X11Host>(display);
}

// Falls back to the headless host without a message, so this does not return null. RequireDisplay
// is what reports a missing display to the user.
std::unique_ptr<Host> MakeDefaultHost() {
  if (!HeadlessForced()) {
    if (auto host = MakeX11Host()) return host;
  }
  return MakeHeadlessHost();
}

unsigned long X11WindowOf(HWND hwnd) {
  Host& host = CurrentHost();
  // Null for the headless host, which has no X windows; the result is then 0, as it is for a
  // window the host does not know.
  auto* x11 = dynamic_cast<X11Host*>(&host);
  return x11 ? x11->WindowOf(hwnd) : 0;
}

}  // namespace platform::ui::detail

namespace platform::ui {

// Lets a program stop early when it would run unseen. A forced headless host passes, as it was
// asked for; if the X11 host is not in use, the message tells an unset or empty DISPLAY from one
// that could not be opened.
bool RequireDisplay(const char* program) {
  if (detail::HeadlessForced()) return true;
  if (std::strcmp(detail::CurrentHost().Name(), "x11") == 0) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "%s: no display: DISPLAY is not set\n", program);
  } else {
    std::fprintf(stderr, "%s: cannot open display \"%s\"\n", program, display);
  }
  return false;
}

}  // namespace platform::ui
