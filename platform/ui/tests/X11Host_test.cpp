// The X11 host on a real X server (./test runs these under xvfb-run): a
// window with a button and an edit control, clicked and typed into with real
// X input events (XTest), the clipboard shared with another X client, the
// window manager's close; and the choice of host. Skipped without DISPLAY.
#include "platform/ui/hosts/X11Host.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Display.h"
#include "platform/ui/User.h"

// After gtest and the layer: X.h's macros (None, Bool, CursorShape) would
// clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace platform::ui {
namespace {

constexpr int kButtonId = 101;
constexpr int kEditId = 102;
constexpr char kFrameClass[] = "VantrelX11TestFrame";

std::atomic<int> g_clicks{0};
std::atomic<int> g_closes{0};
std::atomic<int> g_sizings{0};
std::atomic<int> g_double_clicks{0};
std::atomic<int> g_presses{0};
// The keys the frame was sent: "WM_KEYDOWN 0x70" or "WM_SYSKEYDOWN 0x46",
// " ext" for extended keys; on the test's thread only.
std::vector<std::string> g_keys;

// Keeps its width a multiple of 10 while the window manager sizes it.
LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kButtonId && HIWORD(wparam) == BN_CLICKED) ++g_clicks;
      return 0;
    case WM_SIZING: {
      ++g_sizings;
      auto* r = reinterpret_cast<RECT*>(lparam);
      r->right = r->left + (r->right - r->left) / 10 * 10;
      return TRUE;
    }
    case WM_LBUTTONDOWN:
      ++g_presses;
      return 0;
    case WM_LBUTTONDBLCLK:
      ++g_double_clicks;
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      char line[64];
      std::snprintf(line, sizeof line, "%s 0x%02X%s",
                    msg == WM_KEYDOWN ? "WM_KEYDOWN" : "WM_SYSKEYDOWN",
                    static_cast<unsigned>(wparam), (lparam & (1 << 24)) ? " ext" : "");
      g_keys.push_back(line);
      break;
    }
    case WM_CLOSE:
      ++g_closes;
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

std::string TextOf(HWND hwnd) {
  char buf[256] = {};
  GetWindowTextA(hwnd, buf, sizeof buf);
  return buf;
}

// A second X client, as the user's other programs and the window manager
// are: it sends the input, asks for the clipboard and closes windows.
class X11HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY (./test runs this under xvfb-run)";
    auto host = detail::MakeX11Host();
    ASSERT_NE(host, nullptr) << "DISPLAY is set but cannot be opened";
    detail::SetHost(std::move(host));
    peer_ = XOpenDisplay(nullptr);
    ASSERT_NE(peer_, nullptr);
    int event_base, error_base, major, minor;
    ASSERT_TRUE(XTestQueryExtension(peer_, &event_base, &error_base, &major, &minor));
    RegisterStandardControls();
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = FrameProc;
      wc.lpszClassName = kFrameClass;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
      ASSERT_NE(RegisterClassA(&wc), 0);
      registered = true;
    }
    g_clicks = g_closes = g_sizings = g_double_clicks = g_presses = 0;
    g_keys.clear();
  }

  void TearDown() override {
    if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
    if (peer_) {
      detail::SetHost(detail::MakeHeadlessHost());
      XCloseDisplay(peer_);
    }
  }

  // The frame with its button and edit control, shown and painted; waits
  // until the X window is on the screen.
  void OpenFrame(DWORD style = WS_OVERLAPPEDWINDOW) {
    frame_ = CreateWindowExA(0, kFrameClass, "Vantrel X11", style, 60, 50, 320, 180, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    button_ =
        CreateWindowExA(0, WC_BUTTONA, "Press me", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 16, 16,
                        120, 28, frame_, reinterpret_cast<HMENU>(kButtonId), nullptr, nullptr);
    edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_EDITA, "",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 16, 60, 260, 24,
                            frame_, reinterpret_cast<HMENU>(kEditId), nullptr, nullptr);
    ASSERT_NE(button_, nullptr);
    ASSERT_NE(edit_, nullptr);
    ShowWindow(frame_, SW_SHOW);
    UpdateWindow(frame_);
    xid_ = detail::X11WindowOf(frame_);
    ASSERT_NE(xid_, 0u);
    ASSERT_TRUE(WaitUntil([&] {
      Pump();
      XWindowAttributes attrs;
      // Shown and activated: the host gives the activated window the X
      // focus, where the keyboard's events go.
      ::Window focus = 0;
      int revert = 0;
      XGetInputFocus(peer_, &focus, &revert);
      return XGetWindowAttributes(peer_, xid_, &attrs) && attrs.map_state == IsViewable &&
             focus == xid_;
    }));
  }

  // Real pointer input at the centre of a window (the core's screen
  // coordinates are the X screen's).
  void ClickAt(HWND hwnd) {
    RECT r;
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    XTestFakeMotionEvent(peer_, -1, (r.left + r.right) / 2, (r.top + r.bottom) / 2, CurrentTime);
    XTestFakeButtonEvent(peer_, 1, True, CurrentTime);
    XTestFakeButtonEvent(peer_, 1, False, CurrentTime);
    XFlush(peer_);
  }

  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(peer_, XKeysymToKeycode(peer_, sym), down ? True : False, CurrentTime);
  }

  void Type(const std::string& text) {
    for (char c : text) {
      bool shift = std::isupper(static_cast<unsigned char>(c)) != 0;
      KeySym sym = c == ' ' ? XK_space : static_cast<KeySym>(std::tolower(c));
      if (shift) Key(XK_Shift_L, true);
      Key(sym, true);
      Key(sym, false);
      if (shift) Key(XK_Shift_L, false);
    }
    XFlush(peer_);
  }

  void Chord(KeySym sym) {
    Key(XK_Control_L, true);
    Key(sym, true);
    Key(sym, false);
    Key(XK_Control_L, false);
    XFlush(peer_);
  }

  bool WaitForText(HWND hwnd, const std::string& text) {
    return WaitUntil([&] {
      Pump();
      return TextOf(hwnd) == text;
    });
  }

  // What a person sees: the whole X screen, as PNG.
  void Screenshot(const std::string& name) {
    ::Window root = DefaultRootWindow(peer_);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(peer_, root, &attrs));
    XImage* image = XGetImage(peer_, root, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    cairo_surface_t* png =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, attrs.width, attrs.height);
    auto* pixels = cairo_image_surface_get_data(png);
    int stride = cairo_image_surface_get_stride(png);
    for (int y = 0; y < attrs.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(pixels + y * stride);
      for (int x = 0; x < attrs.width; ++x) {
        row[x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
      }
    }
    cairo_surface_mark_dirty(png);
    std::string path = std::string(VANTREL_SNAPSHOT_DIR) + "/" + name + ".png";
    EXPECT_EQ(cairo_surface_write_to_png(png, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(png);
    XDestroyImage(image);
  }

  // The peer asks for the clipboard as `target` and waits for the answer,
  // pumping the layer meanwhile; false when refused.
  bool PeerPaste(const char* target, std::string* text) {
    ::Window w = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(peer_, "CLIPBOARD", False);
    Atom property = XInternAtom(peer_, "PEER_PASTE", False);
    XConvertSelection(peer_, clipboard, XInternAtom(peer_, target, False), property, w,
                      CurrentTime);
    XFlush(peer_);
    XEvent ev{};
    bool answered = WaitUntil([&] {
      Pump();
      return XCheckTypedWindowEvent(peer_, w, SelectionNotify, &ev) != 0;
    });
    bool ok = false;
    if (answered && ev.xselection.property != None) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(peer_, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                         &count, &after, &data);
      if (data) {
        *text = std::string(reinterpret_cast<char*>(data), count);
        ok = true;
        XFree(data);
      }
    }
    XDestroyWindow(peer_, w);
    return ok;
  }

  Display* peer_ = nullptr;
  HWND frame_ = nullptr;
  HWND button_ = nullptr;
  HWND edit_ = nullptr;
  ::Window xid_ = 0;
};

TEST_F(X11HostTest, ClickTypeAndCloseThroughTheWindowManagersProtocol) {
  OpenFrame();
  // A managed window: the title on the X window, its size the client area
  // and menu bar of the window (the window manager draws the frame).
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(peer_, xid_, &name));
  EXPECT_STREQ(name, "Vantrel X11");
  XFree(name);
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(peer_, xid_, &attrs));
  RECT client;
  GetClientRect(frame_, &client);
  EXPECT_EQ(attrs.width, client.right);
  EXPECT_EQ(attrs.override_redirect, False);

  ClickAt(button_);
  ASSERT_TRUE(WaitUntil([] {
    Pump();
    return g_clicks.load() == 1;
  }));

  ClickAt(edit_);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return GetFocus() == edit_;
  }));
  Type("Hello X");
  ASSERT_TRUE(WaitForText(edit_, "Hello X")) << TextOf(edit_);
  Screenshot("x11-window");

  // The window manager's close: WM_DELETE_WINDOW becomes WM_CLOSE, whose
  // default destroys the window and with it the X window.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid_;
  ev.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(peer_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(peer_, xid_, False, NoEventMask, &ev);
  XFlush(peer_);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return !IsWindow(frame_);
  }));
  EXPECT_EQ(g_closes.load(), 1);
  EXPECT_EQ(detail::X11WindowOf(frame_), 0u);
}

TEST_F(X11HostTest, TheClipboardIsTheXSelection) {
  OpenFrame();
  ClickAt(edit_);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return GetFocus() == edit_;
  }));
  Type("copy me");
  ASSERT_TRUE(WaitForText(edit_, "copy me"));

  // Ctrl+A, Ctrl+C: another client reads it as UTF8_STRING and STRING.
  Chord(XK_a);
  Chord(XK_c);
  std::string got;
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    Atom clipboard = XInternAtom(peer_, "CLIPBOARD", False);
    return XGetSelectionOwner(peer_, clipboard) != None;
  }));
  ASSERT_TRUE(PeerPaste("UTF8_STRING", &got));
  EXPECT_EQ(got, "copy me");
  got.clear();
  ASSERT_TRUE(PeerPaste("STRING", &got));
  EXPECT_EQ(got, "copy me");
  EXPECT_FALSE(PeerPaste("image/png", &got)) << "a target it does not have is refused";

  // Ctrl+X empties the control and keeps the text; Ctrl+V twice puts it
  // back twice.
  Chord(XK_a);
  Chord(XK_x);
  ASSERT_TRUE(WaitForText(edit_, "")) << "[" << TextOf(edit_) << "]";
  Chord(XK_v);
  Chord(XK_v);
  ASSERT_TRUE(WaitForText(edit_, "copy mecopy me")) << "[" << TextOf(edit_) << "]";
}

// Another program owns the clipboard and serves it from a thread of its
// own (the layer's thread waits in the paste meanwhile, as a program does).
class ClipboardOwner {
 public:
  explicit ClipboardOwner(std::string text) : text_(std::move(text)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~ClipboardOwner() {
    stop_ = true;
    thread_.join();
  }
  bool Ready() const { return ready_; }

 private:
  void Serve() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    ::Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, clipboard, owner, CurrentTime);
    ready_ = XGetSelectionOwner(d, clipboard) == owner;
    while (!stop_) {
      pollfd pfd{ConnectionNumber(d), POLLIN, 0};
      poll(&pfd, 1, 20);
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != SelectionRequest) continue;
        const XSelectionRequestEvent& req = ev.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        reply.xselection.property = None;
        if (req.target == utf8) {
          XChangeProperty(d, req.requestor, req.property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data()),
                          static_cast<int>(text_.size()));
          reply.xselection.property = req.property;
        }
        XSendEvent(d, req.requestor, False, NoEventMask, &reply);
        XFlush(d);
      }
    }
    XCloseDisplay(d);
  }

  const std::string text_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(X11HostTest, PasteTakesTheTextAnotherClientOwns) {
  OpenFrame();
  const std::string offered = "pr\xC3\xA9sence";  // UTF-8
  ClipboardOwner owner(offered);
  ASSERT_TRUE(WaitUntil([&] { return owner.Ready(); }));
  ClickAt(edit_);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return GetFocus() == edit_;
  }));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  Chord(XK_v);
  ASSERT_TRUE(WaitForText(edit_, offered)) << "[" << TextOf(edit_) << "]";
}

TEST_F(X11HostTest, TheWindowManagersSizeGoesThroughWmSizing) {
  OpenFrame();
  // As a window manager does: it configures the client window.
  XResizeWindow(peer_, xid_, 377, 201);
  XFlush(peer_);
  RECT client;
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    XWindowAttributes attrs;
    XGetWindowAttributes(peer_, xid_, &attrs);
    GetClientRect(frame_, &client);
    // The window keeps its width a multiple of 10; the X window follows.
    RECT r;
    GetWindowRect(frame_, &r);
    return g_sizings.load() >= 1 && (r.right - r.left) % 10 == 0 && attrs.height == 201 &&
           attrs.width == client.right;
  }));
  EXPECT_EQ(client.bottom, 201);
}

TEST_F(X11HostTest, PopupsWithoutAFrameAreOverrideRedirect) {
  HWND popup = CreateWindowExA(WS_EX_TOOLWINDOW, kFrameClass, "", WS_POPUP | WS_BORDER, 100, 100,
                               80, 40, nullptr, nullptr, nullptr, nullptr);
  HWND dialog = CreateWindowExA(WS_EX_DLGMODALFRAME, kFrameClass, "Dialog",
                                WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 100, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(dialog, nullptr);
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(peer_, detail::X11WindowOf(popup), &attrs));
  EXPECT_EQ(attrs.override_redirect, True);
  EXPECT_EQ(attrs.width, 80) << "the whole window, its border included";
  ASSERT_TRUE(XGetWindowAttributes(peer_, detail::X11WindowOf(dialog), &attrs));
  EXPECT_EQ(attrs.override_redirect, False);
  // A dialog cannot be sized: its normal hints say so.
  XSizeHints hints;
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(peer_, detail::X11WindowOf(dialog), &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, hints.max_width);
  DestroyWindow(popup);
  DestroyWindow(dialog);
}

TEST_F(X11HostTest, DoubleClicksAreJudgedByTheEventTimes) {
  OpenFrame();
  // A point of the frame's client area away from the children.
  POINT p{200, 140};
  ClientToScreen(frame_, &p);
  auto click = [&] {
    XTestFakeMotionEvent(peer_, -1, p.x, p.y, CurrentTime);
    XTestFakeButtonEvent(peer_, 1, True, CurrentTime);
    XTestFakeButtonEvent(peer_, 1, False, CurrentTime);
    XFlush(peer_);
  };
  click();
  click();
  ASSERT_TRUE(WaitUntil([] {
    Pump();
    return g_presses.load() == 1 && g_double_clicks.load() == 1;
  })) << g_presses.load()
      << " presses, " << g_double_clicks.load() << " double clicks";
  // Later than the double-click time, by the server's clock: two presses.
  XTestFakeButtonEvent(peer_, 1, True, 600);
  XTestFakeButtonEvent(peer_, 1, False, CurrentTime);
  XFlush(peer_);
  ASSERT_TRUE(WaitUntil([] {
    Pump();
    return g_presses.load() == 2;
  }));
  EXPECT_EQ(g_double_clicks.load(), 1);
}

TEST_F(X11HostTest, KeysymsBecomeVirtualKeys) {
  OpenFrame();
  SetFocus(frame_);
  struct Press {
    KeySym sym;
    const char* sent;
  } presses[] = {
      {XK_F5, "WM_KEYDOWN 0x74"},
      {XK_Left, "WM_KEYDOWN 0x25 ext"},
      {XK_Delete, "WM_KEYDOWN 0x2E ext"},
      {XK_Return, "WM_KEYDOWN 0x0D"},
      {XK_KP_Enter, "WM_KEYDOWN 0x0D ext"},
      {XK_semicolon, "WM_KEYDOWN 0xBA"},
      {XK_q, "WM_KEYDOWN 0x51"},
      {XK_7, "WM_KEYDOWN 0x37"},
      {XK_Escape, "WM_KEYDOWN 0x1B"},
  };
  std::vector<std::string> expected;
  for (const Press& press : presses) {
    Key(press.sym, true);
    Key(press.sym, false);
    expected.push_back(press.sent);
  }
  // Alt with a letter is a system key.
  Key(XK_Alt_L, true);
  Key(XK_f, true);
  Key(XK_f, false);
  Key(XK_Alt_L, false);
  expected.push_back("WM_SYSKEYDOWN 0x12");
  expected.push_back("WM_SYSKEYDOWN 0x46");
  XFlush(peer_);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return g_keys.size() >= expected.size();
  })) << g_keys.size();
  EXPECT_EQ(g_keys, expected);
}

TEST_F(X11HostTest, FocusFromOutsideActivatesTheWindow) {
  OpenFrame();
  HWND first = frame_;
  ::Window first_xid = xid_;
  OpenFrame();
  // The host has given the X focus to the window it activated.
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(peer_, &focus, &revert);
    return GetActiveWindow() == frame_ && focus == xid_;
  }));
  // As a window manager does when the user clicks the other window's frame.
  XSetInputFocus(peer_, first_xid, RevertToParent, CurrentTime);
  XFlush(peer_);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return GetActiveWindow() == first;
  }));
  DestroyWindow(first);
}

TEST_F(X11HostTest, UncoveredPartsAreRepairedWithoutTheProgram) {
  OpenFrame();
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return GetUpdateRect(frame_, nullptr, FALSE) == FALSE;
  }));
  // What the screen shows at a point of our X window.
  auto pixel = [&](int x, int y) {
    int rx = 0, ry = 0;
    ::Window child;
    XTranslateCoordinates(peer_, xid_, DefaultRootWindow(peer_), x, y, &rx, &ry, &child);
    XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), rx, ry, 1, 1, AllPlanes, ZPixmap);
    unsigned long value = image ? XGetPixel(image, 0, 0) : 0;
    if (image) XDestroyImage(image);
    return value;
  };
  const unsigned long face = pixel(250, 120);
  // Another program's window covers ours and goes away.
  XSetWindowAttributes attrs;
  attrs.override_redirect = True;
  attrs.background_pixel = 0x123456;
  ::Window cover =
      XCreateWindow(peer_, DefaultRootWindow(peer_), 0, 0, 600, 400, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(peer_, cover);
  XSync(peer_, False);
  ASSERT_EQ(pixel(250, 120), 0x123456u);
  XDestroyWindow(peer_, cover);
  XSync(peer_, False);
  EXPECT_TRUE(WaitUntil([&] { return pixel(250, 120) == face; }));
}

TEST_F(X11HostTest, AClickElsewhereClosesADropDown) {
  OpenFrame();
  HWND combo =
      CreateWindowExA(0, WC_COMBOBOXA, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 160, 16, 120,
                      120, frame_, reinterpret_cast<HMENU>(103), nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  for (const char* item : {"Online", "Away", "Busy"}) {
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  }
  UpdateWindow(frame_);
  ClickAt(combo);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
  }));
  // The list is an override-redirect window on the screen.
  HWND list = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    list = FindWindowA(WC_COMBOLBOXA, nullptr);
    XWindowAttributes attrs;
    return list && XGetWindowAttributes(peer_, detail::X11WindowOf(list), &attrs) &&
           attrs.map_state == IsViewable && attrs.override_redirect;
  }));
  // A click on the bare screen, outside every window of ours.
  XTestFakeMotionEvent(peer_, -1, 1000, 740, CurrentTime);
  XTestFakeButtonEvent(peer_, 1, True, CurrentTime);
  XTestFakeButtonEvent(peer_, 1, False, CurrentTime);
  XFlush(peer_);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == 0;
  }));
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  // The pointer is free again: another client can take it.
  ::Window root = DefaultRootWindow(peer_);
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    int grabbed = XGrabPointer(peer_, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                               None, None, CurrentTime);
    if (grabbed == GrabSuccess) XUngrabPointer(peer_, CurrentTime);
    return grabbed == GrabSuccess;
  }));
}

// A window manager of Debian's (twm, when installed) started by the test:
// the window gets its frame and title from it, the core learns where it
// placed the window, and a click still lands on the button.
class WindowManager {
 public:
  explicit WindowManager(const std::string& folder) {
    std::string rc = folder + "/twmrc";
    if (FILE* f = std::fopen(rc.c_str(), "w")) {
      // Xvfb has no fonts but its built-in "fixed".
      std::fputs(
          "RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\nDecorateTransients\n"
          "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
          "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n",
          f);
      std::fclose(f);
    }
    char* argv[] = {const_cast<char*>("twm"), const_cast<char*>("-f"), rc.data(), nullptr};
    // Its complaints about missing character sets are no news.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, kProgram, &quiet, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&quiet);
  }
  ~WindowManager() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  static bool Installed() { return access(kProgram, X_OK) == 0; }
  bool Started() const { return pid_ > 0; }

 private:
  static constexpr const char* kProgram = "/usr/bin/twm";
  pid_t pid_ = 0;
};

bool WindowManagerRuns(Display* d) {
  XWindowAttributes attrs;
  return XGetWindowAttributes(d, DefaultRootWindow(d), &attrs) &&
         (attrs.all_event_masks & SubstructureRedirectMask) != 0;
}

TEST_F(X11HostTest, UnderAWindowManagerTheFrameIsItsOwn) {
  if (!WindowManager::Installed()) GTEST_SKIP() << "twm is not installed";
  if (WindowManagerRuns(peer_)) GTEST_SKIP() << "another window manager runs on this display";
  TempRoot folder;
  WindowManager wm(folder.path());
  ASSERT_TRUE(wm.Started());
  ASSERT_TRUE(WaitUntil([&] { return WindowManagerRuns(peer_); }));
  OpenFrame();
  ::Window root_return, parent = 0, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(peer_, xid_, &root_return, &parent, &children, &count));
  if (children) XFree(children);
  EXPECT_NE(parent, DefaultRootWindow(peer_)) << "framed by the window manager";
  // Where the window manager put it is where the core thinks it is.
  ASSERT_TRUE(WaitUntil([&] {
    Pump();
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(peer_, xid_, DefaultRootWindow(peer_), 0, 0, &x, &y, &child);
    POINT origin{0, 0};
    ClientToScreen(frame_, &origin);
    return origin.x == x && origin.y == y;
  }));
  ClickAt(button_);
  ASSERT_TRUE(WaitUntil([] {
    Pump();
    return g_clicks.load() == 1;
  }));
  Screenshot("x11-window-managed");
}

// The choice of host follows VANTREL_UI and DISPLAY; a program without a
// display learns it from RequireDisplay. Needs no X server.
struct Choice {
  const char* name;
  const char* ui;       // VANTREL_UI, null: unset
  const char* display;  // DISPLAY, null: unset; "real": the test's own
  const char* host;
};

class HostChoiceTest : public ::testing::TestWithParam<Choice> {};

TEST_P(HostChoiceTest, FollowsTheEnvironment) {
  const Choice& c = GetParam();
  const char* real = std::getenv("DISPLAY");
  std::string saved = real ? real : "";
  if (c.display && std::strcmp(c.display, "real") == 0 && !real) GTEST_SKIP() << "no DISPLAY";
  if (c.ui)
    setenv("VANTREL_UI", c.ui, 1);
  else
    unsetenv("VANTREL_UI");
  if (!c.display)
    unsetenv("DISPLAY");
  else if (std::strcmp(c.display, "real") != 0)
    setenv("DISPLAY", c.display, 1);
  auto host = detail::MakeDefaultHost();
  EXPECT_STREQ(host->Name(), c.host);
  unsetenv("VANTREL_UI");
  if (real)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

INSTANTIATE_TEST_SUITE_P(X11Host, HostChoiceTest,
                         ::testing::Values(Choice{"NoDisplay", nullptr, nullptr, "headless"},
                                           Choice{"EmptyDisplay", nullptr, "", "headless"},
                                           Choice{"DisplayWithoutServer", nullptr, ":7391",
                                                  "headless"},
                                           Choice{"HeadlessForced", "headless", "real", "headless"},
                                           Choice{"Display", nullptr, "real", "x11"},
                                           Choice{"OtherUiValue", "x11", "real", "x11"}),
                         [](const ::testing::TestParamInfo<Choice>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(X11HostRequireDisplay, SaysSoWithoutADisplay) {
  const char* real = std::getenv("DISPLAY");
  std::string saved = real ? real : "";
  struct Case {
    const char* ui;
    const char* display;
    bool ok;
    const char* says;
  } cases[] = {
      {nullptr, nullptr, false, "vlk: no display: DISPLAY is not set\n"},
      {nullptr, ":7391", false, "vlk: cannot open display \":7391\"\n"},
      {"headless", nullptr, true, ""},
  };
  // The headless host is in use here, as without a display.
  detail::SetHost(detail::MakeHeadlessHost());
  for (const Case& c : cases) {
    if (c.ui)
      setenv("VANTREL_UI", c.ui, 1);
    else
      unsetenv("VANTREL_UI");
    if (c.display)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    ::testing::internal::CaptureStderr();
    bool ok = RequireDisplay("vlk");
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << (c.display ? c.display : "(unset)");
    EXPECT_EQ(said, c.says);
  }
  unsetenv("VANTREL_UI");
  if (real)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
}  // namespace platform::ui
