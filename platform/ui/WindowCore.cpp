// Window classes and windows: creation and destruction, attributes, the tree
// and z-order, geometry, showing, enabling, focus, activation, capture,
// cursors and the default window procedure.
#include "platform/ui/WindowCore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/hosts/X11Host.h"

namespace platform::ui::detail {

namespace {

// Set for good on the thread that runs StartWindowCore. EnsureReady checks it so that start code
// calling back into the core returns at once instead of waiting for the start it belongs to.
thread_local bool t_starting = false;
// Fast path of EnsureReady. The release store pairs with the acquire load, so a thread that reads
// true also sees what the start wrote before it.
std::atomic<bool> g_ready{false};

// Heights and widths in pixels. InsetsFor, CaptionHeight and AdjustWindowRectEx share them, so a
// change moves the client area and the hit-test zones together.
constexpr int kCaption = 19;
constexpr int kSmallCaption = 15;
constexpr int kScrollBar = 16;
constexpr int kMenuBar = 19;

// The slot takes the low 16 bits and the generation the next 16, so slot 1 with generation 1 is
// 0x10001. As a generation is never 0, a window handle is at least 0x10000 and stays apart from
// small special values. Lookup undoes this packing.
uintptr_t HandleValue(uint32_t slot, uint16_t gen) {
  return (static_cast<uintptr_t>(gen) << 16) | slot;
}

// Default positions of overlapped windows, stepped like a cascade.
int g_cascade = 0;

}  // namespace

// Folds ASCII letters only and ignores the locale. FindClassLocked compares class names through
// it, so names differing only in ASCII case are the same class.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Disjoint input would give an inverted rectangle. {0,0,10,10} and {20,0,30,10} yield left 20
  // and right 10; right is raised to 20, so the result is empty but never has a negative size.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// An empty rectangle adds nothing. Without the two early returns, joining {0,0,0,0} with
// {10,10,20,20} would stretch the result to the origin. If both are empty, b comes back.
RECT Union(const RECT& a, const RECT& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Offset(const RECT& r, int dx, int dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Builds the shared state on first use; the static initializer makes that happen once even when
// several threads arrive together. It works before StartWindowCore, with a placeholder desktop
// size until a host reports the real one.
CoreState& Core() {
  // Never destroyed: threads that end after main() returns still clean up.
  static CoreState* state = [] {
    auto* s = new CoreState;
    // Slot 0 stays empty so that a null handle never resolves, and slot 1 belongs to the desktop.
    // Both vectors are indexed by slot and must grow together.
    s->slots.resize(2);
    s->generation.resize(2, 1);
    auto desk = std::make_shared<Window>();
    desk->desktop = true;
    desk->handle = reinterpret_cast<HWND>(HandleValue(1, 1));
    desk->style = WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_POPUP;
    desk->rect = RECT{0, 0, 1024, 768};
    desk->client = desk->rect;
    desk->text = "";
    s->slots[1] = desk;
    s->desktop = desk;
    return s;
  }();
  return *state;
}

// Public entry points that need a running core call this first. It must not be called with
// Core().mu held, because the start takes that lock.
void EnsureReady() {
  if (g_ready.load(std::memory_order_acquire) || t_starting) return;
  EnsureLayerReady();
  g_ready.store(true, std::memory_order_release);
}

void StartWindowCore() {
  // The start runs on this thread: the parts' start functions after this one
  // call into the core, which must not wait for the start it is part of.
  t_starting = true;
  CoreState& c = Core();
  // The host is made without the lock and installed only if there is still none. A host given
  // earlier through SetHost is kept, and one set in between wins over the default.
  bool need_host = false;
  {
    std::lock_guard lock(c.mu);
    need_host = !c.host;
  }
  if (need_host) {
    auto host = MakeDefaultHost();
    std::lock_guard lock(c.mu);
    if (!c.host) c.host = std::move(host);
  }
  SIZE screen;
  {
    std::lock_guard lock(c.mu);
    screen = c.host->ScreenSize();
    c.desktop->rect = RECT{0, 0, screen.cx, screen.cy};
    c.desktop->client = c.desktop->rect;
  }
  // Told after the lock is released, since this call leaves the window core. The work area passed
  // is the whole screen.
  SetScreenMetrics(screen, RECT{0, 0, screen.cx, screen.cy});
}

// Falls back to a headless host when none is installed, so callers need no null check. The
// reference outlives the lock: SetHost destroys the previous host, so it must not run while a
// caller still uses one.
Host& CurrentHost() {
  EnsureReady();
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  if (!c.host) c.host = MakeHeadlessHost();
  return *c.host;
}

// Takes ownership and resizes the desktop window to the new host's screen. The host must not be
// null, as its screen size is read right away.
void SetHost(std::unique_ptr<Host> host) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  c.host = std::move(host);
  SIZE screen = c.host->ScreenSize();
  c.desktop->rect = RECT{0, 0, screen.cx, screen.cy};
  c.desktop->client = c.desktop->rect;
}

// Turns a handle into its window. Core().mu must be held, and the raw pointer is good only while
// it stays held. The slot must exist and be filled, and the generation must match, so an old
// handle whose slot was reused gives null instead of the new window.
Window* Lookup(HWND hwnd) {
  auto v = reinterpret_cast<uintptr_t>(hwnd);
  uint32_t slot = static_cast<uint32_t>(v & 0xFFFF);
  auto gen = static_cast<uint16_t>((v >> 16) & 0xFFFF);
  // Bits above the two 16-bit fields must be clear. This rejects sentinels such as HWND_TOPMOST,
  // which are small negative numbers and so have all high bits set.
  if ((v >> 32) != 0 || slot == 0) return nullptr;
  CoreState& c = Core();
  if (slot >= c.slots.size() || !c.slots[slot] || c.generation[slot] != gen) return nullptr;
  return c.slots[slot].get();
}

// Like Lookup, but takes the lock itself and returns shared ownership, so the record stays in
// memory after the lock is released. The window may still be destroyed meanwhile; the handle then
// stops resolving though the pointer remains valid.
std::shared_ptr<Window> Find(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  if (!w) return nullptr;
  return c.slots[reinterpret_cast<uintptr_t>(hwnd) & 0xFFFF];
}

// Decided by the place in the tree, not by WS_CHILD: the parent must be the desktop. The desktop
// itself and a window detached during destruction both give false.
bool IsTopLevel(const Window* w) { return w->parent && w->parent->desktop; }

// Climbs until the parent is the desktop or missing. A top-level window and the desktop return
// themselves, and null gives null.
Window* TopLevelOf(Window* w) {
  while (w && w->parent && !w->parent->desktop) w = w->parent;
  return w;
}

// A window counts as visible when it and its ancestors below the desktop have WS_VISIBLE. If the
// chain ends without reaching the desktop, w is null at the end and the answer is false, so a
// detached window is not visible.
bool VisibleChain(const Window* w) {
  for (; w && !w->desktop; w = w->parent) {
    if (!(w->style & WS_VISIBLE)) return false;
  }
  return w != nullptr;
}

bool EnabledChain(const Window* w) {
  for (; w && !w->desktop; w = w->parent) {
    if (w->style & WS_DISABLED) return false;
  }
  return true;
}

// A child's rect is relative to its parent's client area, and a client rect to its own window.
// Each ancestor therefore adds both offsets: a top-level window at (100,100) with client offset
// (4,23) and a child at (10,10) put the child at (114,133).
POINT WindowOriginOnScreen(const Window* w) {
  POINT p{0, 0};
  if (!w || w->desktop) return p;
  p.x = w->rect.left;
  p.y = w->rect.top;
  for (const Window* a = w->parent; a && !a->desktop; a = a->parent) {
    p.x += a->rect.left + a->client.left;
    p.y += a->rect.top + a->client.top;
  }
  return p;
}

POINT ClientOriginOnScreen(const Window* w) {
  if (!w || w->desktop) return POINT{0, 0};
  POINT p = WindowOriginOnScreen(w);
  p.x += w->client.left;
  p.y += w->client.top;
  return p;
}

// The first matching style wins, from widest to narrowest. WS_CAPTION contains the WS_DLGFRAME
// bit, so a captioned window without WS_THICKFRAME gets 3 pixels, not 1.
int FrameWidth(DWORD style, DWORD ex_style) {
  if (style & WS_THICKFRAME) return 4;
  if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME)) return 3;
  if (style & WS_BORDER) return 1;
  return 0;
}

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. The test compares the full mask, because a
// plain border alone would already make the masked value nonzero.
bool HasCaption(const Window* w) { return (w->style & WS_CAPTION) == WS_CAPTION; }

int CaptionHeight(const Window* w) {
  if (!HasCaption(w)) return 0;
  return (w->ex_style & WS_EX_TOOLWINDOW) ? kSmallCaption : kCaption;
}

namespace {

// Gives the distance from each window edge to the client area, as a RECT of four widths. With
// WS_THICKFRAME, a normal caption and a menu bar of 19, the top is 4 + 19 + 19 = 42 and the other
// sides are 4. Adding WS_EX_CLIENTEDGE and WS_VSCROLL makes the right side 4 + 2 + 16 = 22.
RECT InsetsFor(DWORD style, DWORD ex_style, int menu_height) {
  RECT in{0, 0, 0, 0};
  int f = FrameWidth(style, ex_style);
  in.left = in.top = in.right = in.bottom = f;
  if ((style & WS_CAPTION) == WS_CAPTION) {
    in.top += (ex_style & WS_EX_TOOLWINDOW) ? kSmallCaption : kCaption;
  }
  in.top += menu_height;
  int edge = 0;
  if (ex_style & WS_EX_CLIENTEDGE) edge += 2;
  if (ex_style & WS_EX_STATICEDGE) edge += 1;
  in.left += edge;
  in.top += edge;
  in.right += edge;
  in.bottom += edge;
  if (style & WS_VSCROLL) in.right += kScrollBar;
  if (style & WS_HSCROLL) in.bottom += kScrollBar;
  return in;
}

}  // namespace

RECT ComputeInsets(const Window* w) {
  // A child's menu argument is its control id, so menu height counts for top-level windows only.
  return InsetsFor(w->style, w->ex_style, IsTopLevel(w) ? w->menu_bar_height : 0);
}

// Recomputes the client area from the window rect, styles and menu height. Whoever changes one of
// these must call it, or send a SWP_FRAMECHANGED through SetWindowPos; otherwise painting, hit
// tests and coordinate conversion keep the old area. Core().mu must be held.
void UpdateClient(Window* w) {
  RECT in = ComputeInsets(w);
  int width = w->rect.right - w->rect.left;
  int height = w->rect.bottom - w->rect.top;
  // The limits keep the client rect inside a tiny window and never inverted. At width 10 with
  // insets 4 and 22, left is 4 and right becomes max(4, -12) = 4, an empty client area.
  w->client.left = std::min(in.left, width);
  w->client.top = std::min(in.top, height);
  w->client.right = std::max(w->client.left, width - in.right);
  w->client.bottom = std::max(w->client.top, height - in.bottom);
}

// Finds the deepest visible window under a screen point by descending one level per pass.
// Core().mu must be held. Null means that no top-level window covers the point.
Window* WindowAtLocked(POINT screen) {
  CoreState& c = Core();
  Window* level = c.desktop.get();
  Window* found = nullptr;
  for (;;) {
    Window* next = nullptr;
    // Children are stored front to back, so the first one that contains the point covers its
    // siblings there and the search stops.
    for (Window* child : level->children) {
      if (!(child->style & WS_VISIBLE)) continue;
      POINT o = WindowOriginOnScreen(child);
      RECT r{o.x, o.y, o.x + child->rect.right - child->rect.left,
             o.y + child->rect.bottom - child->rect.top};
      if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom) {
        next = child;
        break;
      }
    }
    if (!next) break;
    // A disabled child is not entered and its parent gets the point. A disabled top-level window
    // is still returned, because there the level is the desktop.
    if (!level->desktop && (next->style & WS_DISABLED)) break;
    found = next;
    // Only a point in the client area reaches the children.
    POINT co = ClientOriginOnScreen(next);
    RECT cr{co.x, co.y, co.x + next->client.right - next->client.left,
            co.y + next->client.bottom - next->client.top};
    if (!(screen.x >= cr.left && screen.x < cr.right && screen.y >= cr.top && screen.y < cr.bottom))
      break;
    level = next;
  }
  return found;
}

}  // namespace platform::ui::detail

namespace platform::ui {

using detail::Core;
using detail::CoreState;
using detail::Window;
using detail::WindowClass;

namespace {

// Core().mu must be held. A name that is really a small integer is taken as an atom; otherwise the
// search is by text, ignoring ASCII case. Null and unknown names give null.
std::shared_ptr<WindowClass> FindClassLocked(LPCSTR name) {
  CoreState& c = Core();
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& k : c.classes) {
      if (k->atom == atom) return k;
    }
    return nullptr;
  }
  std::string lower = detail::Lower(name);
  for (auto& k : c.classes) {
    if (detail::Lower(k->name) == lower) return k;
  }
  return nullptr;
}

// Shared by both register functions. Returns 0 when the name or procedure is missing, when an
// extra size is outside 0 to 4096, or when the name is already taken. The class outlives the
// caller's structure because its strings are copied.
ATOM RegisterClassCommon(const WNDCLASSEXA& wc) {
  detail::EnsureReady();
  if (!wc.lpszClassName || !wc.lpfnWndProc) return 0;
  if (!IS_INTRESOURCE(wc.lpszClassName) && wc.lpszClassName[0] == '\0') return 0;
  // The sizes are cast to size_t later, where a negative one would become a huge allocation.
  if (wc.cbWndExtra < 0 || wc.cbClsExtra < 0 || wc.cbWndExtra > 4096 || wc.cbClsExtra > 4096)
    return 0;
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  if (FindClassLocked(wc.lpszClassName)) return 0;
  auto k = std::make_shared<WindowClass>();
  if (IS_INTRESOURCE(wc.lpszClassName)) {
    // A class named by an integer has no string to copy, so its name becomes "#" and the number:
    // 42 is stored as "#42".
    k->name = "#" + std::to_string(reinterpret_cast<uintptr_t>(wc.lpszClassName));
  } else {
    k->name = wc.lpszClassName;
  }
  k->atom = c.next_atom++;
  k->style = wc.style;
  k->proc = wc.lpfnWndProc;
  k->cls_extra = wc.cbClsExtra;
  k->wnd_extra = wc.cbWndExtra;
  k->instance = wc.hInstance;
  k->icon = wc.hIcon;
  k->icon_small = wc.hIconSm;
  k->cursor = wc.hCursor;
  k->background = wc.hbrBackground;
  if (wc.lpszMenuName) {
    if (IS_INTRESOURCE(wc.lpszMenuName)) {
      k->menu_id = reinterpret_cast<uintptr_t>(wc.lpszMenuName);
    } else {
      k->menu_name = wc.lpszMenuName;
    }
  }
  k->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
  c.classes.push_back(k);
  return k->atom;
}

// The name pointers refer to strings inside the class record, not to copies, so a caller may use
// them only as long as that record exists.
void FillClassInfo(const WindowClass& k, WNDCLASSEXA* wc) {
  wc->style = k.style;
  wc->lpfnWndProc = k.proc;
  wc->cbClsExtra = k.cls_extra;
  wc->cbWndExtra = k.wnd_extra;
  wc->hInstance = k.instance;
  wc->hIcon = k.icon;
  wc->hIconSm = k.icon_small;
  wc->hCursor = k.cursor;
  wc->hbrBackground = k.background;
  wc->lpszMenuName = k.menu_id ? MAKEINTRESOURCEA(k.menu_id)
                               : (k.menu_name.empty() ? nullptr : k.menu_name.c_str());
  wc->lpszClassName = k.name.c_str();
}

HWND Handle(const Window* w) { return w ? w->handle : nullptr; }

// A window belongs to the thread whose queue it was given at creation. Comparing the queue objects
// avoids relying on thread ids.
bool IsOwnerThread(const Window* w) {
  return w->queue && w->queue.get() == detail::CurrentQueue().get();
}

}  // namespace

// Widens the short structure and joins the common path. The size field needs no value here, since
// RegisterClassExA alone checks it.
ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) return 0;
  WNDCLASSEXA ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassCommon(ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) return 0;
  return RegisterClassCommon(*wc);
}

// Refused while windows of the class exist. CreateWindowExA raises the count and FreeWindowLocked
// lowers it, so a window still inside WM_NCDESTROY holds the class. The instance is ignored, as
// one class table serves the whole process.
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  auto k = FindClassLocked(class_name);
  if (!k || k->windows > 0) return FALSE;
  c.classes.erase(std::find(c.classes.begin(), c.classes.end(), k));
  return TRUE;
}

BOOL GetClassInfoExA(HINSTANCE, LPCSTR class_name, WNDCLASSEXA* wc) {
  detail::EnsureReady();
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  auto k = FindClassLocked(class_name);
  if (!k || !wc) return FALSE;
  FillClassInfo(*k, wc);
  // Returns the atom instead of TRUE; callers test it only for nonzero.
  return k->atom;
}

BOOL GetClassInfoA(HINSTANCE instance, LPCSTR class_name, WNDCLASSA* wc) {
  WNDCLASSEXA ex;
  if (!wc || !GetClassInfoExA(instance, class_name, &ex)) return FALSE;
  wc->style = ex.style;
  wc->lpfnWndProc = ex.lpfnWndProc;
  wc->cbClsExtra = ex.cbClsExtra;
  wc->cbWndExtra = ex.cbWndExtra;
  wc->hInstance = ex.hInstance;
  wc->hIcon = ex.hIcon;
  wc->hCursor = ex.hCursor;
  wc->hbrBackground = ex.hbrBackground;
  wc->lpszMenuName = ex.lpszMenuName;
  wc->lpszClassName = ex.lpszClassName;
  return TRUE;
}

// Truncates to the buffer and always leaves room for the terminator. "Button" with size 5 copies
// "Butt" and returns 4, the count without the terminator. Any failure returns 0 and leaves the
// buffer untouched.
int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
  std::string name;
  if (!detail::GetWindowClassName(hwnd, &name) || !buffer || size <= 0) return 0;
  size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

LONG_PTR GetClassLongA(HWND hwnd, int index) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w || !w->cls) return 0;
  WindowClass& k = *w->cls;
  switch (index) {
    case GCL_HBRBACKGROUND:
      return reinterpret_cast<LONG_PTR>(k.background);
    case GCL_HCURSOR:
      return reinterpret_cast<LONG_PTR>(k.cursor);
    case GCL_HICON:
      return reinterpret_cast<LONG_PTR>(k.icon);
    case GCL_HICONSM:
      return reinterpret_cast<LONG_PTR>(k.icon_small);
    case GCL_HMODULE:
      return reinterpret_cast<LONG_PTR>(k.instance);
    case GCL_CBWNDEXTRA:
      return k.wnd_extra;
    case GCL_CBCLSEXTRA:
      return k.cls_extra;
    case GCL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(k.proc);
    case GCL_STYLE:
      return k.style;
    case GCW_ATOM:
      return k.atom;
    default:
      break;
  }
  // Indexes from 0 up address the class's extra bytes. The whole value must fit: with 12 bytes and
  // an 8-byte LONG_PTR, 4 is the last valid index. memcpy is used because the index need not be
  // aligned.
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= k.extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, k.extra.data() + index, sizeof(v));
    return v;
  }
  return 0;
}

// Changes the record shared by the windows of the class and returns the previous value. A new
// cursor is seen at the next default WM_SETCURSOR. A new GCL_WNDPROC reaches only windows created
// later, since each window copies the procedure when it is created.
LONG_PTR SetClassLongA(HWND hwnd, int index, LONG_PTR value) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w || !w->cls) return 0;
  WindowClass& k = *w->cls;
  LONG_PTR old = 0;
  switch (index) {
    case GCL_HBRBACKGROUND:
      old = reinterpret_cast<LONG_PTR>(k.background);
      k.background = reinterpret_cast<HBRUSH>(value);
      return old;
    case GCL_HCURSOR:
      old = reinterpret_cast<LONG_PTR>(k.cursor);
      k.cursor = reinterpret_cast<HCURSOR>(value);
      return old;
    case GCL_HICON:
      old = reinterpret_cast<LONG_PTR>(k.icon);
      k.icon = reinterpret_cast<HICON>(value);
      return old;
    case GCL_HICONSM:
      old = reinterpret_cast<LONG_PTR>(k.icon_small);
      k.icon_small = reinterpret_cast<HICON>(value);
      return old;
    case GCL_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(k.proc);
      k.proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GCL_STYLE:
      old = k.style;
      k.style = static_cast<UINT>(value);
      return old;
    default:
      break;
  }
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= k.extra.size()) {
    std::memcpy(&old, k.extra.data() + index, sizeof(old));
    std::memcpy(k.extra.data() + index, &value, sizeof(value));
  }
  return old;
}

// ---------------------------------------------------------------------------
// Creation and destruction.

namespace {

// Puts w into the parent's list, which runs from front to back. Core().mu must be held. It does
// not set w->parent; the caller does. The removal first makes the same call serve for moving a
// window in z-order without leaving it in the list twice.
void LinkChildLocked(Window* parent, Window* w, HWND insert_after) {
  auto& list = parent->children;
  list.erase(std::remove(list.begin(), list.end(), w), list.end());
  if (insert_after == HWND_BOTTOM) {
    list.push_back(w);
    return;
  }
  if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
    size_t pos = 0;
    // Topmost windows stay above the others.
    if (parent->desktop && !(w->ex_style & WS_EX_TOPMOST)) {
      while (pos < list.size() && (list[pos]->ex_style & WS_EX_TOPMOST)) ++pos;
    }
    list.insert(list.begin() + static_cast<long>(pos), w);
    return;
  }
  // Any other value names the sibling to stand behind. If it is dead, is w itself or has another
  // parent, it is not found and w goes to the front.
  Window* after = detail::Lookup(insert_after);
  auto it = std::find(list.begin(), list.end(), after);
  if (it == list.end()) {
    list.insert(list.begin(), w);
  } else {
    list.insert(it + 1, w);
  }
}

// Leaves w->parent as it is, so it must run before the parent pointer is replaced; afterwards it
// would search the wrong list.
void UnlinkLocked(Window* w) {
  if (w->parent) {
    auto& list = w->parent->children;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
  }
}

// Frees the slot of a window that has had its last message. Core().mu held;
// the surface is handed back to be freed without the lock.
cairo_surface_t* FreeWindowLocked(Window* w) {
  CoreState& c = Core();
  // Parent and owner links are raw pointers, so they are cleared before the record can go away.
  // Children are normally freed first; this covers ones added while the window was being
  // destroyed.
  for (Window* child : w->children) child->parent = nullptr;
  UnlinkLocked(w);
  for (auto& slot : c.slots) {
    if (slot && slot->owner == w) slot->owner = nullptr;
  }
  if (c.focus == w->handle) c.focus = nullptr;
  if (c.active == w->handle) c.active = nullptr;
  if (c.capture == w->handle) c.capture = nullptr;
  if (w->cls) w->cls->windows--;
  auto slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w->handle) & 0xFFFF);
  uint16_t& gen = c.generation[slot];
  // A new generation makes copies of the old handle fail in Lookup. After 65535 the counter wraps
  // to 0, which is skipped, so a reused slot never produces a handle below 0x10000.
  gen = static_cast<uint16_t>(gen + 1);
  if (gen == 0) gen = 1;
  // Freed slots go to the back and are taken from the front, so the slot that has been free the
  // longest is reused first.
  c.free_slots.push_back(slot);
  cairo_surface_t* surface = w->surface;
  w->surface = nullptr;
  // This may drop the last reference and delete w, so it comes after the last use of w.
  c.slots[slot].reset();
  return surface;
}

// The outside half of freeing a window. It must run without Core().mu, because the host, the
// surface code and the menu hook are called here. The handle no longer resolves by this point, so
// what they need is passed as arguments.
void FinishFree(HWND hwnd, bool top_level, cairo_surface_t* surface, HMENU menu) {
  CoreState& c = Core();
  if (top_level) detail::CurrentHost().TopLevelDestroyed(hwnd);
  if (surface) detail::FreeSurface(surface);
  if (menu) {
    void (*destroy)(HMENU) = nullptr;
    {
      std::lock_guard lock(c.mu);
      destroy = c.menu_hooks.destroy_menu;
    }
    if (destroy) destroy(menu);
  }
}

// Sends WM_DESTROY from the top down: the window first, then its children. At that moment the
// children still exist and can be read by the parent's handler.
void SendDestroyMessages(HWND hwnd) {
  SendMessageA(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w) return;
    for (Window* k : w->children) {
      // Marking the child makes a DestroyWindow call on it from a handler return FALSE, and keeps
      // it from being collected twice. Handles are gathered, not pointers, because handlers may
      // destroy windows between the sends.
      if (!k->destroying) {
        k->destroying = true;
        kids.push_back(k->handle);
      }
    }
  }
  for (HWND k : kids) SendDestroyMessages(k);
}

// The second pass runs from the bottom up: children get WM_NCDESTROY and are freed before their
// parent, so the parent's own last message comes when they are gone. The handle is valid during
// WM_NCDESTROY and dead on return.
void SendNcDestroyAndFree(HWND hwnd) {
  std::vector<HWND> kids;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w) return;
    for (Window* k : w->children) kids.push_back(k->handle);
  }
  for (HWND k : kids) SendNcDestroyAndFree(k);
  // Timers go before the last message, so that none is left pointing at a window about to lose its
  // handle.
  detail::ForgetWindowTimers(hwnd);
  SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
  CoreState& c = Core();
  cairo_surface_t* surface = nullptr;
  bool top = false;
  HMENU menu = nullptr;
  {
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w) return;
    // Both values are read before FreeWindowLocked, which unlinks and may delete the window. Only
    // a top-level window owns a menu to destroy.
    top = detail::IsTopLevel(w);
    if (top) menu = w->menu;
    surface = FreeWindowLocked(w);
  }
  FinishFree(hwnd, top, surface, menu);
}

}  // namespace

// Creation runs in steps: register the window under the lock, load the class menu, compute the
// client area and surface, tell the host, then send the creation messages and show it. Messages
// and hooks run without the lock, since handlers call back into the core. The local shared pointer
// keeps the record alive even if a handler destroys the window.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  detail::EnsureReady();
  CoreState& c = Core();
  const auto& queue = detail::CurrentQueue();
  auto w = std::make_shared<Window>();
  HMENU load_menu_for = nullptr;
  bool load_class_menu = false;
  std::string class_menu_name;
  uintptr_t class_menu_id = 0;
  HINSTANCE class_instance = nullptr;
  {
    std::lock_guard lock(c.mu);
    auto k = FindClassLocked(class_name);
    if (!k) return nullptr;
    Window* p = nullptr;
    if (parent && parent != HWND_DESKTOP) {
      p = detail::Lookup(parent);
      if (!p) return nullptr;
    }
    // A child needs a real parent window. The desktop does not count, because a window below it is
    // top-level by definition.
    if ((style & WS_CHILD) && (!p || p->desktop)) return nullptr;
    // Neither child nor popup means overlapped, which has a caption even if the caller did not ask
    // for one.
    if (!(style & (WS_CHILD | WS_POPUP))) style |= WS_CAPTION | WS_CLIPSIBLINGS;
    if (style & WS_CHILD) {
      w->parent = p;
      // For a child the menu argument carries the control id, not a menu handle.
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else {
      w->parent = c.desktop.get();
      // Ownership is between top-level windows. If the caller names a child as parent, the
      // top-level window containing it becomes the owner.
      if (p && !p->desktop) w->owner = detail::TopLevelOf(p);
      w->menu = menu;
      if (!menu && (k->menu_id || !k->menu_name.empty())) {
        load_class_menu = true;
        class_menu_name = k->menu_name;
        class_menu_id = k->menu_id;
        class_instance = k->instance;
      }
    }
    load_menu_for = w->menu;
    w->cls = k;
    w->queue = queue;
    w->thread_id = queue->id;
    w->proc = k->proc;
    // The window starts hidden whatever was asked. ShowWindow at the end sets the bit, so the show
    // messages and the host call go through the usual path after WM_CREATE.
    w->style = style & ~WS_VISIBLE;
    w->ex_style = ex_style;
    if (!(style & WS_CHILD) && (style & WS_THICKFRAME || (style & WS_CAPTION) == WS_CAPTION))
      w->ex_style |= WS_EX_WINDOWEDGE;
    w->instance = instance;
    w->text = (window_name && !IS_INTRESOURCE(window_name)) ? "" : "";
    w->extra.assign(static_cast<size_t>(k->wnd_extra), 0);
    // Default position and size.
    if (!(style & WS_CHILD) && !(style & WS_POPUP)) {
      SIZE screen{c.desktop->rect.right, c.desktop->rect.bottom};
      // A default x decides y as well. The step wraps after eight windows: offsets run 0, 26, up
      // to 182, and then start at 0 again.
      if (x == CW_USEDEFAULT) {
        x = 26 * (detail::g_cascade % 8);
        y = 26 * (detail::g_cascade % 8);
        ++detail::g_cascade;
      }
      // A default width also replaces the height, with three quarters of the screen: 1024 by 768
      // gives 768 by 576.
      if (width == CW_USEDEFAULT) {
        width = screen.cx * 3 / 4;
        height = screen.cy * 3 / 4;
      }
    }
    // Defaults make sense for overlapped windows only. Here children and popups get 0, so the
    // CW_USEDEFAULT marker never ends up in a rectangle.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    if (y == CW_USEDEFAULT) y = 0;
    if (height == CW_USEDEFAULT) height = 0;
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    // The slot.
    uint32_t slot;
    // New slots are preferred to freed ones until more than 64 are free or the table is full.
    // Reuse comes late, so a slot's 16-bit generation wraps slowly and stale handles keep failing
    // for longer. The table stops at 0xFFFF entries, as a slot number must fit in 16 bits.
    if (!c.free_slots.empty() && (c.free_slots.size() > 64 || c.slots.size() >= 0xFFFF)) {
      slot = c.free_slots.front();
      c.free_slots.pop_front();
    } else if (c.slots.size() < 0xFFFF) {
      slot = static_cast<uint32_t>(c.slots.size());
      c.slots.emplace_back();
      c.generation.push_back(1);
    } else {
      return nullptr;
    }
    c.slots[slot] = w;
    w->handle = reinterpret_cast<HWND>(detail::HandleValue(slot, c.generation[slot]));
    k->windows++;
    // From here the handle resolves and the window is in the tree. New children go behind their
    // siblings, new top-level windows to the front.
    LinkChildLocked(w->parent, w.get(), (style & WS_CHILD) ? HWND_BOTTOM : HWND_TOP);
  }
  HWND hwnd = w->handle;
  if (load_class_menu) {
    HMENU (*loader)(HINSTANCE, LPCSTR) = nullptr;
    {
      std::lock_guard lock(c.mu);
      loader = c.menu_hooks.load_menu;
    }
    if (loader) {
      // The loader runs without the lock, as it is code from another module. The caller's instance
      // is preferred to the one the class was registered with.
      HMENU m = loader(instance ? instance : class_instance,
                       class_menu_id ? MAKEINTRESOURCEA(class_menu_id) : class_menu_name.c_str());
      std::lock_guard lock(c.mu);
      w->menu = m;
      load_menu_for = m;
    }
  }
  bool top_level = !(style & WS_CHILD);
  if (top_level && load_menu_for) {
    int (*height_hook)(HWND, HMENU, int) = nullptr;
    {
      std::lock_guard lock(c.mu);
      height_hook = c.menu_hooks.height;
    }
    // The height may depend on the width, since a bar can wrap, so the hook gets the window width.
    // Without a hook one bar of 19 pixels is assumed.
    int h = height_hook ? height_hook(hwnd, load_menu_for, width) : detail::kMenuBar;
    std::lock_guard lock(c.mu);
    w->menu_bar_height = h;
  }
  {
    std::lock_guard lock(c.mu);
    detail::UpdateClient(w.get());
    // Only top-level windows have a surface. Children draw into the one of their top-level window,
    // at the place GetSurfacePlace works out.
    if (top_level) detail::ResizeSurfaceLocked(w.get());
  }
  if (top_level) {
    Host::TopLevelInfo info;
    {
      std::lock_guard lock(c.mu);
      info.rect = w->rect;
      info.popup = (style & WS_POPUP) != 0;
      info.tool = (ex_style & WS_EX_TOOLWINDOW) != 0;
      info.topmost = (ex_style & WS_EX_TOPMOST) != 0;
      info.has_frame = detail::FrameWidth(w->style, w->ex_style) > 0 || detail::HasCaption(w.get());
      info.owner = w->owner ? w->owner->handle : nullptr;
    }
    detail::CurrentHost().TopLevelCreated(hwnd, info);
  }

  // Handlers see the resolved values: defaults replaced by numbers and the implied caption added
  // to the style. WS_VISIBLE is still present here, although the window does not carry it yet.
  CREATESTRUCTA cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;

  if (top_level && (style & WS_THICKFRAME || (style & WS_CAPTION) == WS_CAPTION)) {
    MINMAXINFO mmi;
    mmi.ptMaxSize = POINT{c.desktop->rect.right, c.desktop->rect.bottom};
    mmi.ptMaxTrackSize = mmi.ptMaxSize;
    mmi.ptMinTrackSize = POINT{112, 27};
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  }
  // The two failures end differently. A refused WM_NCCREATE frees the window with WM_NCDESTROY
  // alone, as WM_CREATE was never sent. A refused WM_CREATE goes through DestroyWindow, which
  // sends WM_DESTROY too.
  auto abandon = [&](bool send_destroy) {
    if (send_destroy) {
      DestroyWindow(hwnd);
    } else {
      SendNcDestroyAndFree(hwnd);
    }
    return static_cast<HWND>(nullptr);
  };
  if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return abandon(false);
  // A handler may have destroyed the window itself. The handle is checked after each stage so that
  // no later step works on a freed window.
  if (!IsWindow(hwnd)) return nullptr;
  {
    std::lock_guard lock(c.mu);
    // The WM_NCCREATE handler may have changed the styles, which moves the client area before
    // WM_CREATE reads it.
    detail::UpdateClient(w.get());
  }
  if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return abandon(true);
  if (!IsWindow(hwnd)) return nullptr;
  RECT client;
  POINT pos;
  {
    std::lock_guard lock(c.mu);
    w->created = true;
    client = w->client;
    pos = POINT{w->rect.left + 0, w->rect.top};
    if (!top_level) {
      pos.x = w->rect.left;
      pos.y = w->rect.top;
    }
  }
  // Sent once directly, because no SetWindowPos has run that would lead to them. The position is
  // that of the client area relative to the parent: the window's corner plus the client offset.
  SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(static_cast<WORD>(client.right - client.left),
                          static_cast<WORD>(client.bottom - client.top)));
  SendMessageA(
      hwnd, WM_MOVE, 0,
      MAKELPARAM(static_cast<WORD>(pos.x + client.left), static_cast<WORD>(pos.y + client.top)));
  if (!IsWindow(hwnd)) return nullptr;
  if (style & WS_VISIBLE) {
    if (style & WS_MAXIMIZE) {
      ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    } else if (style & WS_MINIMIZE) {
      ShowWindow(hwnd, SW_SHOWMINIMIZED);
    } else {
      ShowWindow(hwnd, SW_SHOW);
    }
  }
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Only the creating thread may destroy a window. The order is fixed: owned windows, hiding,
// passing on activation, dropping focus and capture, WM_DESTROY downwards, then WM_NCDESTROY and
// freeing upwards. The earlier steps send messages and need the window still working.
BOOL DestroyWindow(HWND hwnd) {
  CoreState& c = Core();
  std::vector<HWND> owned;
  bool visible = false;
  bool top = false;
  {
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w || w->desktop || w->destroying) return FALSE;
    if (!IsOwnerThread(w)) return FALSE;
    // Set before any message goes out, so a nested DestroyWindow from a handler returns FALSE
    // instead of starting a second teardown.
    w->destroying = true;
    top = detail::IsTopLevel(w);
    visible = (w->style & WS_VISIBLE) != 0;
    for (auto& slot : c.slots) {
      if (slot && slot->owner == w && !slot->destroying) owned.push_back(slot->handle);
    }
  }
  for (HWND o : owned) {
    // An owned window of another thread cannot be destroyed from here. It survives, and its owner
    // link is cut so that it does not point at a freed record.
    if (!DestroyWindow(o)) {
      std::lock_guard lock(c.mu);
      if (Window* ow = detail::Lookup(o)) ow->owner = nullptr;
    }
  }
  if (visible) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (top) detail::ActivateAnotherWindow(hwnd);
  HWND focus_to_kill = nullptr;
  {
    std::lock_guard lock(c.mu);
    Window* f = detail::Lookup(c.focus);
    Window* w = detail::Lookup(hwnd);
    // Walks up from the focus window, so the focus is dropped when it is on the window itself or
    // on any descendant.
    for (Window* a = f; a && w; a = a->parent) {
      if (a == w) {
        focus_to_kill = c.focus;
        break;
      }
    }
    if (c.capture && (c.capture == hwnd || IsChild(hwnd, c.capture))) c.capture = nullptr;
  }
  if (focus_to_kill) SetFocus(nullptr);
  SendDestroyMessages(hwnd);
  SendNcDestroyAndFree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  return detail::Lookup(hwnd) != nullptr;
}

BOOL IsWindowVisible(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  // Unlike IsWindowEnabled, which reads only the window's own bit, this needs the ancestors to be
  // visible too.
  return w && detail::VisibleChain(w);
}

BOOL IsWindowEnabled(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  return w && !(w->style & WS_DISABLED);
}

BOOL IsIconic(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & WS_MINIMIZE) != 0; }
BOOL IsZoomed(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & WS_MAXIMIZE) != 0; }

// True for descendants at any depth, but not for the window itself. The climb stops at the first
// window without WS_CHILD, so a popup is not a child of its owner.
BOOL IsChild(HWND parent, HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* p = detail::Lookup(parent);
  Window* w = detail::Lookup(hwnd);
  if (!p || !w) return FALSE;
  for (Window* a = w; a && (a->style & WS_CHILD); a = a->parent) {
    if (a->parent == p) return TRUE;
  }
  return FALSE;
}

// Returns whether the window was disabled before, not success. Nothing is sent when the state
// already matches.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  CoreState& c = Core();
  bool was_disabled;
  bool kill_focus = false;
  {
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w) return FALSE;
    was_disabled = (w->style & WS_DISABLED) != 0;
    if (was_disabled == !enable) return was_disabled;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
      // Input must not stay with a disabled window. The focus is dropped when it lies in this
      // window or below it; the messages follow once the lock is released.
      Window* f = detail::Lookup(c.focus);
      for (Window* a = f; a; a = a->parent) {
        if (a == w) kill_focus = true;
      }
      if (c.capture == hwnd) c.capture = nullptr;
    }
  }
  if (!enable) SendMessageA(hwnd, WM_CANCELMODE, 0, 0);
  if (kill_focus) SetFocus(nullptr);
  SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

// Changes the maximized or minimized state first and the visibility last, so that a window shown
// for the first time already has its final size. Returns whether it was visible before.
BOOL ShowWindow(HWND hwnd, int command) {
  CoreState& c = Core();
  bool was_visible;
  bool top;
  bool maximized;
  {
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w || w->desktop) return FALSE;
    was_visible = (w->style & WS_VISIBLE) != 0;
    top = detail::IsTopLevel(w);
    maximized = (w->style & WS_MAXIMIZE) != 0;
  }
  bool show = command != SW_HIDE;
  UINT flags = SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
  bool activate =
      top && (command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_SHOWMAXIMIZED ||
              command == SW_RESTORE || command == SW_SHOWDEFAULT);
  // Only top-level windows are activated, and only by commands that imply it. For the others
  // SWP_NOACTIVATE reaches SetWindowPos below.
  if (!activate) flags |= SWP_NOACTIVATE;
  if (show != was_visible) {
    SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!IsWindow(hwnd)) return was_visible;
  }
  if (command == SW_SHOWMAXIMIZED && !maximized) {
    // As on the classic desktop: the frame lies just beyond the screen.
    RECT target;
    {
      std::lock_guard lock(c.mu);
      RECT screen = c.desktop->rect;
      Window* w = detail::Lookup(hwnd);
      if (!w) return was_visible;
      // With a 4-pixel frame on a 1024 by 768 screen the target is (-4,-4) to (1028,772), so the
      // frame falls outside. A child fills its parent's client area, starting at 0,0.
      int f = top ? detail::FrameWidth(w->style, w->ex_style) : 0;
      target = top ? RECT{screen.left - f, screen.top - f, screen.right + f, screen.bottom + f}
                   : RECT{0, 0, w->parent->client.right - w->parent->client.left,
                          w->parent->client.bottom - w->parent->client.top};
      // Saved before the resize, for the later restore. A minimized window keeps the rectangle
      // saved earlier.
      if (!(w->style & WS_MINIMIZE)) w->restore_rect = w->rect;
      w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    }
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left,
                 target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  } else if ((command == SW_MINIMIZE || command == SW_SHOWMINIMIZED ||
              command == SW_SHOWMINNOACTIVE || command == SW_FORCEMINIMIZE)) {
    std::lock_guard lock(c.mu);
    // Minimizing sets only the style bit; the rectangle stays, and hit tests and painting go on
    // using it.
    if (Window* w = detail::Lookup(hwnd)) w->style |= WS_MINIMIZE;
  } else if (command == SW_RESTORE || command == SW_SHOWNORMAL) {
    RECT restore{};
    bool resize = false;
    {
      std::lock_guard lock(c.mu);
      Window* w = detail::Lookup(hwnd);
      if (!w) return was_visible;
      w->style &= ~WS_MINIMIZE;
      // The old rectangle is put back only for a window that was maximized. Otherwise restoring
      // clears the minimized bit and leaves the size alone.
      if (w->style & WS_MAXIMIZE) {
        w->style &= ~WS_MAXIMIZE;
        restore = w->restore_rect;
        resize = true;
      }
    }
    if (resize) {
      SetWindowPos(hwnd, nullptr, restore.left, restore.top, restore.right - restore.left,
                   restore.bottom - restore.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
  }
  if (show && !was_visible) {
    // Activation is left to SetWindowPos here, through the flags. A window that is already visible
    // needs no position change, so the last branch activates it directly.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags | SWP_SHOWWINDOW);
  } else if (!show && was_visible) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags | SWP_HIDEWINDOW);
  } else if (show && activate) {
    SetActiveWindow(hwnd);
  }
  return was_visible;
}

// ---------------------------------------------------------------------------
// Attributes.

LONG_PTR GetWindowLongA(HWND hwnd, int index) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT:
      // One index with two meanings: a child reports its parent, any other window its owner.
      return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? Handle(w->parent)
                                                              : Handle(w->owner));
    case GWL_ID:
      // Mirrors creation, where the same argument is the id of a child and the menu of a top-level
      // window.
      return (w->style & WS_CHILD) ? w->id : reinterpret_cast<LONG_PTR>(w->menu);
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->ex_style);
    case GWL_USERDATA:
      return w->user_data;
    default:
      break;
  }
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof(v));
    return v;
  }
  return 0;
}

WORD GetWindowWord(HWND hwnd, int index) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w) return 0;
  if (index == GWL_ID) return static_cast<WORD>(w->id);
  if (index >= 0 && static_cast<size_t>(index) + sizeof(WORD) <= w->extra.size()) {
    WORD v;
    std::memcpy(&v, w->extra.data() + index, sizeof(v));
    return v;
  }
  return 0;
}

// Returns the previous value, and 0 for a dead handle or an unknown index. Style changes take a
// path of their own because they send messages, which must not happen under the lock.
LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value) {
  CoreState& c = Core();
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    STYLESTRUCT ss;
    {
      std::lock_guard lock(c.mu);
      Window* w = detail::Lookup(hwnd);
      if (!w) return 0;
      ss.styleOld = index == GWL_STYLE ? w->style : w->ex_style;
    }
    ss.styleNew = static_cast<DWORD>(value);
    // The handler may edit styleNew. What it leaves there is stored below, so the structure is
    // read again after the send and the window is looked up again.
    SendMessageA(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
      std::lock_guard lock(c.mu);
      Window* w = detail::Lookup(hwnd);
      if (!w) return 0;
      if (index == GWL_STYLE) {
        // Visibility changes only through ShowWindow and SetWindowPos.
        w->style = (ss.styleNew & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
        if (value & WS_VISIBLE) w->style |= WS_VISIBLE;
        if (!(value & WS_VISIBLE)) w->style &= ~WS_VISIBLE;
      } else {
        w->ex_style = ss.styleNew;
      }
    }
    // The client area is not recomputed here. After a change of borders, caption or scroll bars
    // the caller has to follow with SWP_FRAMECHANGED.
    SendMessageA(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    return static_cast<LONG_PTR>(ss.styleOld);
  }
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWL_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      // A null procedure is ignored, so that the window can always be sent messages. The old
      // procedure is returned so that a subclass can pass messages on through CallWindowProcA.
      if (value) w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWL_HWNDPARENT: {
      old = reinterpret_cast<LONG_PTR>(Handle(w->owner));
      if (!(w->style & WS_CHILD)) {
        // Despite the index name this changes the owner and leaves the tree alone; SetParent moves
        // a window in the tree. A dead handle or null clears the owner.
        Window* o = detail::Lookup(reinterpret_cast<HWND>(value));
        w->owner = o ? detail::TopLevelOf(o) : nullptr;
      }
      return old;
    }
    case GWL_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWL_USERDATA:
      old = w->user_data;
      w->user_data = value;
      return old;
    default:
      break;
  }
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    std::memcpy(&old, w->extra.data() + index, sizeof(old));
    std::memcpy(w->extra.data() + index, &value, sizeof(value));
  }
  return old;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) return FALSE;
  // Goes through the message so that a control with its own text handling can react. For other
  // windows DefWindowProcA stores the text.
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Terminated first, so the caller has an empty string even if the window is dead or its
  // procedure ignores WM_GETTEXT.
  buffer[0] = '\0';
  if (!IsWindow(hwnd)) return 0;
  return static_cast<int>(
      SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---------------------------------------------------------------------------
// Geometry.

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w || !rect) return FALSE;
  if (w->desktop) {
    *rect = w->rect;
    return TRUE;
  }
  // The stored rect is relative to the parent's client area, so only its size is used and the
  // origin is computed from the chain.
  POINT o = detail::WindowOriginOnScreen(w);
  *rect = RECT{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w || !point) return FALSE;
  POINT o = detail::ClientOriginOnScreen(w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w || !point) return FALSE;
  POINT o = detail::ClientOriginOnScreen(w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

// Moves points between two client areas by the difference of their screen origins; null stands for
// the screen. From origin (100,50) to origin (30,20) each point moves by (70,30). The result packs
// the low 16 bits of both shifts, so 0 means either failure or no shift.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  POINT a{0, 0};
  POINT b{0, 0};
  if (from) {
    Window* w = detail::Lookup(from);
    if (!w) return 0;
    a = detail::ClientOriginOnScreen(w);
  }
  if (to) {
    Window* w = detail::Lookup(to);
    if (!w) return 0;
    b = detail::ClientOriginOnScreen(w);
  }
  int dx = a.x - b.x;
  int dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// The reverse of UpdateClient: from a wanted client rect to the window rect. {0,0,200,100} with
// WS_THICKFRAME, a caption and a menu becomes {-4,-42,204,104}. Scroll bars are left out, so the
// caller has to add their room, and the menu bar is taken as one row.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style) {
  if (!rect) return FALSE;
  if (!(style & (WS_CHILD | WS_POPUP))) style |= WS_CAPTION;
  RECT in =
      detail::InsetsFor(style & ~(WS_VSCROLL | WS_HSCROLL), ex_style, menu ? detail::kMenuBar : 0);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The path that changes rect, visibility and z-order together. It reads the old state, lets the
// window adjust the plan, commits under the lock, and then tells the host, moves focus and
// activation, and reports. The lock is dropped for messages and host calls, so the window is
// looked up again after each gap.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  CoreState& c = Core();
  // These two flags are set below for the default procedure; a value from the caller would
  // suppress WM_SIZE or WM_MOVE.
  flags &= ~(detail::kNoClientSize | detail::kNoClientMove);
  WINDOWPOS wp;
  bool top;
  DWORD style;
  RECT old_rect;
  {
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w || w->desktop) return FALSE;
    top = detail::IsTopLevel(w);
    style = w->style;
    old_rect = w->rect;
    // With SWP_NOMOVE or SWP_NOSIZE the current values are filled in, so the rest can use x, y, cx
    // and cy without caring about the flags.
    if (flags & SWP_NOMOVE) {
      x = w->rect.left;
      y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      cx = w->rect.right - w->rect.left;
      cy = w->rect.bottom - w->rect.top;
    }
  }
  cx = std::max(cx, 0);
  cy = std::max(cy, 0);
  // Dropped when nothing would change, so later steps can take either flag as a real change of
  // visibility.
  if ((flags & SWP_SHOWWINDOW) && (style & WS_VISIBLE)) flags &= ~SWP_SHOWWINDOW;
  if ((flags & SWP_HIDEWINDOW) && !(style & WS_VISIBLE)) flags &= ~SWP_HIDEWINDOW;
  wp.hwnd = hwnd;
  wp.hwndInsertAfter = insert_after;
  wp.x = x;
  wp.y = y;
  wp.cx = cx;
  wp.cy = cy;
  wp.flags = flags;
  if (!(flags & SWP_NOSENDCHANGING)) {
    SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  }
  // The handler may have changed flags, position and size. They are taken over here, and the size
  // is limited to 0 or more again.
  flags = wp.flags;
  bool moved;
  bool sized;
  bool frame_changed = (flags & SWP_FRAMECHANGED) != 0;
  HMENU menu = nullptr;
  {
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w) return FALSE;
    if (!(flags & SWP_NOMOVE)) {
      x = wp.x;
      y = wp.y;
    }
    if (!(flags & SWP_NOSIZE)) {
      cx = std::max(wp.cx, 0);
      cy = std::max(wp.cy, 0);
    }
    moved = x != old_rect.left || y != old_rect.top;
    sized = cx != old_rect.right - old_rect.left || cy != old_rect.bottom - old_rect.top;
    menu = top ? w->menu : nullptr;
  }
  // -1 means keep the current bar height. It is asked for before the commit, because the hook must
  // run without the lock and the new client area depends on it.
  int menu_height = -1;
  if (menu && (sized || frame_changed)) {
    int (*height_hook)(HWND, HMENU, int) = nullptr;
    {
      std::lock_guard lock(c.mu);
      height_hook = c.menu_hooks.height;
    }
    menu_height = height_hook ? height_hook(hwnd, menu, cx) : detail::kMenuBar;
  }
  RECT old_client;
  RECT new_client;
  bool activate = false;
  bool shown_change = false;
  bool now_visible = false;
  {
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w) return FALSE;
    old_client = w->client;
    bool redraw = !(flags & SWP_NOREDRAW);
    bool visible_before = (w->style & WS_VISIBLE) != 0;
    // Runs while the old rect is still in place, so that the parent repaints the area the child is
    // leaving. Top-level windows have no parent surface to repair.
    if (visible_before && redraw && (moved || sized || (flags & SWP_HIDEWINDOW)) && !top) {
      detail::InvalidateParentAreaLocked(w);
    }
    w->rect = RECT{x, y, x + cx, y + cy};
    if (menu_height >= 0) w->menu_bar_height = menu_height;
    detail::UpdateClient(w);
    new_client = w->client;
    if (flags & SWP_SHOWWINDOW) {
      w->style |= WS_VISIBLE;
      shown_change = true;
      now_visible = true;
    }
    if (flags & SWP_HIDEWINDOW) {
      w->style &= ~WS_VISIBLE;
      shown_change = true;
    }
    if (!(flags & SWP_NOZORDER)) {
      if (insert_after == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
      if (insert_after == HWND_NOTOPMOST) w->ex_style &= ~WS_EX_TOPMOST;
      LinkChildLocked(w->parent, w, insert_after);
    }
    // Comes after the rect update, as the surface follows the window's new size.
    if (top && sized) detail::ResizeSurfaceLocked(w);
    bool visible_now = (w->style & WS_VISIBLE) != 0;
    // SWP_NOREDRAW is not honoured for a top-level window that was resized or shown, since its
    // surface needs new content.
    if (visible_now && (redraw || top) && (moved || sized || frame_changed || now_visible)) {
      if (top && moved && !sized && !frame_changed && !now_visible) {
        // A top-level window keeps its pixels when it only moves.
      } else {
        detail::InvalidateWholeLocked(w);
      }
    }
    // A change of z-order can uncover parts of a child without moving it, so it is repainted
    // whole.
    if (visible_now && !top && !(flags & SWP_NOZORDER) && redraw) detail::InvalidateWholeLocked(w);
    activate = top && !(flags & SWP_NOACTIVATE) && visible_now;
  }
  Host& host = detail::CurrentHost();
  if (top) {
    if (moved || sized) {
      RECT r{x, y, x + cx, y + cy};
      host.TopLevelMoved(hwnd, r);
    }
    if (shown_change) host.TopLevelShown(hwnd, now_visible);
    if (!(flags & SWP_NOZORDER)) host.TopLevelRaised(hwnd);
  }
  if (shown_change && !now_visible) {
    // The focus leaves a hidden window for its parent; activation leaves a
    // hidden top-level window.
    HWND focus_to = nullptr;
    bool move_focus = false;
    {
      std::lock_guard lock(c.mu);
      Window* w = detail::Lookup(hwnd);
      Window* f = detail::Lookup(c.focus);
      // Covers focus in the hidden window and in its descendants. For a child it goes to the
      // parent; for a top-level window it is cleared, and the next activation places it.
      for (Window* a = f; a && w; a = a->parent) {
        if (a == w) {
          move_focus = true;
          focus_to = top ? nullptr : Handle(w->parent);
          break;
        }
      }
    }
    if (move_focus) SetFocus(focus_to);
    if (top) detail::ActivateAnotherWindow(hwnd);
  }
  if (activate) SetActiveWindow(hwnd);
  wp.x = x;
  wp.y = y;
  wp.cx = cx;
  wp.cy = cy;
  // WM_SIZE and WM_MOVE follow the client area: a frame change may resize it
  // without resizing the window, a move of the window moves it.
  bool client_sized = new_client.right - new_client.left != old_client.right - old_client.left ||
                      new_client.bottom - new_client.top != old_client.bottom - old_client.top;
  bool client_moved =
      moved || new_client.left != old_client.left || new_client.top != old_client.top;
  // The flags now say what really happened. The default handling of WM_WINDOWPOSCHANGED reads the
  // two client flags to decide between WM_MOVE, WM_SIZE, both or neither.
  wp.flags = flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE) |
             (client_sized ? 0 : detail::kNoClientSize) |
             (client_moved ? 0 : detail::kNoClientMove);
  // SWP_NOSENDCHANGING silences the report only when nothing changed; a real change is reported
  // regardless.
  if (!(flags & SWP_NOSENDCHANGING) || moved || sized || shown_change || client_sized) {
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  }
  return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND GetDesktopWindow() {
  detail::EnsureReady();
  return Core().desktop->handle;
}

// ---------------------------------------------------------------------------
// The tree.

HWND GetParent(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w || w->desktop) return nullptr;
  if (w->style & WS_CHILD) return Handle(w->parent);
  if (w->style & WS_POPUP) return Handle(w->owner);
  return nullptr;
}

// Moves a window with its subtree to another parent, or to the desktop when new_parent is null.
// Returns the previous parent, with the desktop standing in for a top-level window. Style bits
// such as WS_CHILD are not touched; the caller changes them if needed.
HWND SetParent(HWND hwnd, HWND new_parent) {
  CoreState& c = Core();
  HWND old;
  bool visible;
  {
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w || w->desktop) return nullptr;
    Window* p = new_parent ? detail::Lookup(new_parent) : c.desktop.get();
    if (!p) return nullptr;
    // Climbing from the new parent must not meet the window itself. Such a move would cut the
    // subtree off from the desktop, and the loops that climb the tree would never end.
    for (Window* a = p; a; a = a->parent) {
      if (a == w) return nullptr;  // no cycles
    }
    old = w->parent && !w->parent->desktop ? w->parent->handle : c.desktop->handle;
    visible = (w->style & WS_VISIBLE) != 0;
    // Must come before the unlink, while the old parent and position are still known.
    if (visible) detail::InvalidateParentAreaLocked(w);
    bool was_top = detail::IsTopLevel(w);
    UnlinkLocked(w);
    w->parent = p;
    LinkChildLocked(p, w, HWND_TOP);
    // Having a surface follows from being top-level: a window that becomes a child gives its own
    // up, and one that becomes top-level needs a new one.
    if (was_top != detail::IsTopLevel(w)) {
      if (was_top && w->surface) {
        cairo_surface_t* s = w->surface;
        w->surface = nullptr;
        detail::FreeSurface(s);
      } else if (!was_top) {
        detail::ResizeSurfaceLocked(w);
      }
    }
    // The menu bar counts only for top-level windows, so the insets can change with the parent.
    detail::UpdateClient(w);
    if (visible) detail::InvalidateWholeLocked(w);
  }
  return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w || w->desktop) return nullptr;
  // Differs from GetParent: it gives the tree parent whatever the style, so a top-level window
  // yields the desktop and an owner is never returned.
  if (flags == GA_PARENT) return Handle(w->parent);
  Window* top = detail::TopLevelOf(w);
  if (flags == GA_ROOTOWNER) {
    while (top->owner) top = top->owner;
  }
  return Handle(top);
}

// Sibling lists run front to back, so first is the frontmost window and next is the one behind. At
// either end the answer is null.
HWND GetWindow(HWND hwnd, UINT relation) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->handle;
  if (relation == GW_OWNER) return Handle(w->owner);
  if (relation == GW_ENABLEDPOPUP) {
    // Takes the frontmost popup directly owned by this window that is visible and enabled.
    for (Window* k : c.desktop->children) {
      if (k->owner == w && (k->style & WS_VISIBLE) && !(k->style & WS_DISABLED)) return k->handle;
    }
    return nullptr;
  }
  if (!w->parent) return nullptr;
  auto& list = w->parent->children;
  auto it = std::find(list.begin(), list.end(), w);
  if (it == list.end()) return nullptr;
  switch (relation) {
    case GW_HWNDFIRST:
      return list.front()->handle;
    case GW_HWNDLAST:
      return list.back()->handle;
    case GW_HWNDNEXT:
      return (it + 1 == list.end()) ? nullptr : (*(it + 1))->handle;
    case GW_HWNDPREV:
      return (it == list.begin()) ? nullptr : (*(it - 1))->handle;
    default:
      return nullptr;
  }
}

HWND GetNextWindow(HWND hwnd, UINT relation) { return GetWindow(hwnd, relation); }

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD); }

namespace {

// Lists a window before its own children, so the callback meets parents first. Core().mu must be
// held.
void CollectDescendants(Window* w, std::vector<HWND>* out) {
  for (Window* k : w->children) {
    out->push_back(k->handle);
    CollectDescendants(k, out);
  }
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam) {
  std::vector<HWND> list;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    Window* w = parent ? detail::Lookup(parent) : c.desktop.get();
    if (!w || !proc) return FALSE;
    CollectDescendants(w, &list);
  }
  // The handles are a snapshot, and the callback runs without the lock, so it may create or
  // destroy windows. Ones that died meanwhile are skipped; ones created meanwhile are not visited.
  // The first zero result ends the walk and is passed on as FALSE.
  for (HWND h : list) {
    if (IsWindow(h) && !proc(h, lparam)) return FALSE;
  }
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam) {
  std::vector<HWND> list;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    for (Window* k : c.desktop->children) list.push_back(k->handle);
  }
  for (HWND h : list) {
    if (IsWindow(h) && !proc(h, lparam)) return FALSE;
  }
  return TRUE;
}

BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC proc, LPARAM lparam) {
  std::vector<HWND> list;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    for (Window* k : c.desktop->children) {
      if (k->thread_id == thread_id) list.push_back(k->handle);
    }
  }
  for (HWND h : list) {
    if (IsWindow(h) && !proc(h, lparam)) return FALSE;
  }
  return TRUE;
}

// Looks at direct children only, from front to back. The null filters match everything. Text is
// compared exactly, against the stored title and without sending a message, so no other thread's
// handler runs.
HWND FindWindowExA(HWND parent, HWND after, LPCSTR class_name, LPCSTR window_name) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* p = parent ? detail::Lookup(parent) : c.desktop.get();
  if (!p) return nullptr;
  bool started = after == nullptr;
  std::shared_ptr<WindowClass> k;
  if (class_name) {
    k = FindClassLocked(class_name);
    if (!k) return nullptr;
  }
  for (Window* w : p->children) {
    // The search starts behind the given sibling, so passing the last result finds the next match.
    // If that handle is not among the children, nothing is found.
    if (!started) {
      if (w->handle == after) started = true;
      continue;
    }
    if (k && w->cls != k) continue;
    if (window_name && w->text != window_name) continue;
    return w->handle;
  }
  return nullptr;
}

HWND FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  return FindWindowExA(nullptr, nullptr, class_name, window_name);
}

HWND WindowFromPoint(POINT screen_point) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  return Handle(detail::WindowAtLocked(screen_point));
}

// Tests direct children against a point in the parent's client coordinates, in which their rects
// are stored, so nothing is converted. Outside the client area the result is null; inside it but
// on no child, it is the parent itself.
HWND ChildWindowFromPointEx(HWND parent, POINT client_point, UINT flags) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* p = detail::Lookup(parent);
  if (!p) return nullptr;
  RECT cr{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
  if (!p->desktop && (client_point.x < cr.left || client_point.x >= cr.right ||
                      client_point.y < cr.top || client_point.y >= cr.bottom))
    return nullptr;
  for (Window* k : p->children) {
    if ((flags & CWP_SKIPINVISIBLE) && !(k->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (k->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (k->ex_style & WS_EX_TRANSPARENT)) continue;
    if (client_point.x >= k->rect.left && client_point.x < k->rect.right &&
        client_point.y >= k->rect.top && client_point.y < k->rect.bottom)
      return k->handle;
  }
  return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT client_point) {
  return ChildWindowFromPointEx(parent, client_point, CWP_ALL);
}

int GetDlgCtrlID(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w || !(w->style & WS_CHILD)) return 0;
  return static_cast<int>(w->id);
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  // All windows live in one process, so a live window reports process 1 and a dead handle 0.
  if (process_id) *process_id = w ? 1 : 0;
  return w ? w->thread_id : 0;
}

DWORD GetCurrentThreadId() { return detail::CurrentQueue()->id; }

// ---------------------------------------------------------------------------
// Focus, activation and capture.

HWND SetFocus(HWND hwnd) {
  CoreState& c = Core();
  HWND old;
  HWND top = nullptr;
  {
    std::lock_guard lock(c.mu);
    old = c.focus;
    if (hwnd) {
      Window* w = detail::Lookup(hwnd);
      if (!w || w->desktop) return nullptr;
      if (hwnd == old) return old;
      Window* t = detail::TopLevelOf(w);
      if (t && t->handle != c.active) top = t->handle;
    } else if (!old) {
      return nullptr;
    }
  }
  if (top) {
    SetActiveWindow(top);
    // Activation sends messages, and the default WM_ACTIVATE handling may already have set the
    // focus. The old value is read again, so WM_KILLFOCUS goes to the present holder and is
    // skipped when the target already has it.
    std::lock_guard lock(c.mu);
    old = c.focus;
    if (old == hwnd) return old;
  }
  // The old window still holds the focus while it handles this message, because c.focus is changed
  // afterwards. Its handler may destroy the target, which is why the target is looked up again.
  if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  {
    std::lock_guard lock(c.mu);
    if (hwnd && !detail::Lookup(hwnd)) return nullptr;
    c.focus = hwnd;
  }
  if (hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  return detail::Lookup(c.focus) ? c.focus : nullptr;
}

// Activates the top-level window that contains hwnd, or nothing when it is null. The old window
// hears of the loss first; then the state changes, the focus leaves windows outside, and the new
// one is told. A disabled window is refused with null, before any message is sent.
HWND SetActiveWindow(HWND hwnd) {
  CoreState& c = Core();
  HWND old;
  {
    std::lock_guard lock(c.mu);
    old = detail::Lookup(c.active) ? c.active : nullptr;
    if (hwnd) {
      Window* w = detail::Lookup(hwnd);
      if (!w || w->desktop) return nullptr;
      w = detail::TopLevelOf(w);
      hwnd = w->handle;
      if (w->style & WS_DISABLED) return nullptr;
    }
    // The early return ends the recursion that arises when a handler activates the same window
    // again.
    if (hwnd == old) return old;
  }
  if (old) {
    SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  }
  HWND lost = nullptr;
  {
    std::lock_guard lock(c.mu);
    if (hwnd && !detail::Lookup(hwnd)) return old;
    c.active = hwnd;
    // Activation also brings the window to the front of its group; LinkChildLocked keeps a normal
    // window behind the topmost ones.
    if (Window* w = detail::Lookup(hwnd)) LinkChildLocked(c.desktop.get(), w, HWND_TOP);
    // The focus stays only inside the active window.
    Window* f = detail::Lookup(c.focus);
    if (f && detail::TopLevelOf(f)->handle != hwnd) {
      lost = c.focus;
      c.focus = nullptr;
    }
  }
  if (lost) SendMessageA(lost, WM_KILLFOCUS, 0, 0);
  if (hwnd) {
    detail::CurrentHost().TopLevelRaised(hwnd);
    SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
    // The default handling answers this by taking the focus. As c.active is already set, that
    // SetFocus call does not activate a second time.
    SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
  }
  return old;
}

HWND GetActiveWindow() {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  return detail::Lookup(c.active) ? c.active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  SetActiveWindow(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

// The previous holder is told with WM_CAPTURECHANGED, unless it is the same window. An invalid
// handle leaves the current capture in place.
HWND SetCapture(HWND hwnd) {
  CoreState& c = Core();
  HWND old;
  {
    std::lock_guard lock(c.mu);
    if (!detail::Lookup(hwnd)) return nullptr;
    old = detail::Lookup(c.capture) ? c.capture : nullptr;
    c.capture = hwnd;
  }
  if (old && old != hwnd) SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  CoreState& c = Core();
  HWND old;
  {
    std::lock_guard lock(c.mu);
    old = detail::Lookup(c.capture) ? c.capture : nullptr;
    c.capture = nullptr;
  }
  if (old) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  return detail::Lookup(c.capture) ? c.capture : nullptr;
}

namespace detail {

// Passes activation on when a window is hidden or destroyed, and does nothing if another window is
// active. A usable owner comes first, so closing a dialog returns to the window it belongs to;
// otherwise the frontmost visible and enabled window is taken.
void ActivateAnotherWindow(HWND leaving) {
  CoreState& c = Core();
  HWND next = nullptr;
  {
    std::lock_guard lock(c.mu);
    if (c.active != leaving) return;
    Window* w = Lookup(leaving);
    if (w && w->owner && (w->owner->style & WS_VISIBLE) && !(w->owner->style & WS_DISABLED)) {
      next = w->owner->handle;
    } else {
      for (Window* k : c.desktop->children) {
        if (k->handle != leaving && (k->style & WS_VISIBLE) && !(k->style & WS_DISABLED) &&
            !k->destroying) {
          next = k->handle;
          break;
        }
      }
    }
  }
  if (next) {
    SetActiveWindow(next);
  } else {
    SetActiveWindow(nullptr);
    std::lock_guard lock(c.mu);
    // SetActiveWindow(nullptr) returns early when the stored handle no longer resolves and would
    // leave it in place, so it is cleared here as well.
    c.active = nullptr;
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Cursors.

namespace {

// Pairs a predefined cursor id with the shape the host can show.
struct SystemCursor {
  uintptr_t id;
  CursorShape shape;
};
constexpr SystemCursor kSystemCursors[] = {
    {32512, CursorShape::kArrow},       {32513, CursorShape::kIBeam},
    {32514, CursorShape::kWait},        {32515, CursorShape::kCross},
    {32516, CursorShape::kUpArrow},     {32642, CursorShape::kSizeNwse},
    {32643, CursorShape::kSizeNesw},    {32644, CursorShape::kSizeWe},
    {32645, CursorShape::kSizeNs},      {32646, CursorShape::kSizeAll},
    {32648, CursorShape::kNo},          {32649, CursorShape::kHand},
    {32650, CursorShape::kAppStarting}, {32651, CursorShape::kHelp},
};

// System cursors are pseudo handles: the IDC_ id itself.
bool ShapeOf(HCURSOR cursor, CursorShape* shape) {
  auto v = reinterpret_cast<uintptr_t>(cursor);
  for (const auto& s : kSystemCursors) {
    if (s.id == v) {
      *shape = s.shape;
      return true;
    }
  }
  return false;
}

}  // namespace

// With an instance the cursor comes from that module's resources; without one only ids in the
// system table are accepted. Names given as text are not supported. A null name counts as id 0,
// which is not in the table, so the result is null.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  if (instance) {
    return detail::LoadCursorResource(instance,
                                      static_cast<UINT>(reinterpret_cast<uintptr_t>(name)));
  }
  CursorShape shape;
  auto h = reinterpret_cast<HCURSOR>(reinterpret_cast<uintptr_t>(name));
  return ShapeOf(h, &shape) ? h : nullptr;
}

// The host is told only on a change, so repeated WM_SETCURSOR handling costs little. Null hides
// the pointer, and a cursor that is not a system one is shown as an arrow.
HCURSOR SetCursor(HCURSOR cursor) {
  CoreState& c = Core();
  HCURSOR old;
  {
    std::lock_guard lock(c.mu);
    old = c.cursor.cursor;
    c.cursor.cursor = cursor;
  }
  if (old != cursor) {
    CursorShape shape = CursorShape::kArrow;
    if (!cursor) {
      shape = CursorShape::kHidden;
    } else if (!ShapeOf(cursor, &shape)) {
      shape = CursorShape::kArrow;
    }
    detail::CurrentHost().SetCursorShape(shape);
  }
  return old;
}

HCURSOR GetCursor() {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  return c.cursor.cursor;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  *point = c.cursor.pos;
  return TRUE;
}

// Updates the stored position that GetCursorPos returns; the host's pointer is not moved.
BOOL SetCursorPos(int x, int y) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  c.cursor.pos = POINT{x, y};
  return TRUE;
}

// Null lifts the limit. The rectangle is kept so that GetClipCursor can return it, and the host is
// asked to enforce it after the lock is released.
BOOL ClipCursor(const RECT* rect) {
  CoreState& c = Core();
  {
    std::lock_guard lock(c.mu);
    c.cursor.clipped = rect != nullptr;
    if (rect) c.cursor.clip = *rect;
  }
  detail::CurrentHost().ClipPointer(rect);
  return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
  if (!rect) return FALSE;
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  *rect = c.cursor.clipped ? c.cursor.clip : c.desktop->rect;
  return TRUE;
}

int ShowCursor(BOOL show) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  // A counter rather than a switch, so nested hide and show calls balance. The new count is
  // returned.
  c.cursor.show_count += show ? 1 : -1;
  return c.cursor.show_count;
}

// ---------------------------------------------------------------------------
// The default window procedure.

namespace {

// Classifies a screen point in the window's own coordinates, from the inside out: client area,
// frame, caption with its buttons, menu bar and scroll bars. The zones use the same measures as
// InsetsFor, so the two must be changed together.
LRESULT HitTest(HWND hwnd, POINT screen) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w) return HTNOWHERE;
  POINT o = detail::WindowOriginOnScreen(w);
  POINT p{screen.x - o.x, screen.y - o.y};
  int width = w->rect.right - w->rect.left;
  int height = w->rect.bottom - w->rect.top;
  if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return HTNOWHERE;
  auto in = [&](const RECT& r) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
  };
  if (in(w->client)) return HTCLIENT;
  int f = detail::FrameWidth(w->style, w->ex_style);
  if (w->style & WS_THICKFRAME) {
    bool left = p.x < f;
    bool right = p.x >= width - f;
    bool topb = p.y < f;
    bool bottom = p.y >= height - f;
    // Corners are tested before edges, as a corner point lies on two edges. In a window 200 wide
    // with a 4-pixel frame, x = 197 is on the right edge because 197 >= 196; with y = 2 it is the
    // top right corner.
    if (topb && left) return HTTOPLEFT;
    if (topb && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (topb) return HTTOP;
    if (bottom) return HTBOTTOM;
  } else if (p.x < f || p.y < f || p.x >= width - f || p.y >= height - f) {
    return HTBORDER;
  }
  int cap = detail::CaptionHeight(w);
  // With frame 4 and caption 19 this covers y from 4 to 22. The button rectangles are asked first,
  // as they lie inside the caption.
  if (cap && p.y < f + cap) {
    if (in(detail::CloseButtonRect(w))) return HTCLOSE;
    if (in(detail::MaxButtonRect(w))) return HTMAXBUTTON;
    if (in(detail::MinButtonRect(w))) return HTMINBUTTON;
    return HTCAPTION;
  }
  if (detail::IsTopLevel(w) && w->menu_bar_height && p.y < f + cap + w->menu_bar_height)
    return HTMENU;
  // Each bar ends where the other begins, so the square where both meet belongs to neither and
  // comes out as HTBORDER.
  if ((w->style & WS_VSCROLL) && p.x >= w->client.right && p.y < w->client.bottom) return HTVSCROLL;
  if ((w->style & WS_HSCROLL) && p.y >= w->client.bottom && p.x < w->client.right) return HTHSCROLL;
  return HTBORDER;
}

LRESULT SetText(HWND hwnd, LPCSTR text) {
  CoreState& c = Core();
  bool top;
  std::string copy;
  {
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w) return FALSE;
    w->text = text ? text : "";
    // The host is told after the lock is released, so it gets a copy that another thread cannot
    // change meanwhile.
    copy = w->text;
    top = detail::IsTopLevel(w);
    if (top && detail::HasCaption(w)) {
      w->nc_dirty = true;
      detail::HintPaint(*w->queue);
    }
  }
  if (top) detail::CurrentHost().TopLevelTitleChanged(hwnd, copy);
  return TRUE;
}

LRESULT GetText(HWND hwnd, WPARAM size, LPSTR buffer) {
  if (!buffer || size == 0) return 0;
  std::string text;
  if (!detail::GetRawWindowText(hwnd, &text)) {
    buffer[0] = '\0';
    return 0;
  }
  // Size counts the terminator, so a buffer of 4 receives at most 3 characters. The result leaves
  // the terminator out.
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<LRESULT>(n);
}

}  // namespace

// Hooks from other modules get the message first, and the first one that sets handled decides the
// result. They run on a copy of the list without the lock, so a hook may call back into the core.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  CoreState& c = Core();
  std::vector<detail::DefaultMessageHook> hooks;
  {
    std::lock_guard lock(c.mu);
    hooks = c.default_hooks;
  }
  for (auto hook : hooks) {
    bool handled = false;
    LRESULT r = hook(hwnd, msg, wparam, lparam, &handled);
    if (handled) return r;
  }
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        std::lock_guard lock(c.mu);
        // The title given at creation is stored here. A procedure that does not pass WM_NCCREATE
        // on has to set its text itself, and must still return nonzero, or CreateWindowExA gives
        // up.
        if (Window* w = detail::Lookup(hwnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT:
      return SetText(hwnd, reinterpret_cast<LPCSTR>(lparam));
    case WM_GETTEXT:
      return GetText(hwnd, wparam, reinterpret_cast<LPSTR>(lparam));
    case WM_GETTEXTLENGTH: {
      std::string text;
      return detail::GetRawWindowText(hwnd, &text) ? static_cast<LRESULT>(text.size()) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_NCHITTEST:
      return HitTest(hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    case WM_NCPAINT:
      return detail::DefaultNcPaint(hwnd);
    case WM_NCACTIVATE:
      // The caption looks different when active, so it is marked for repainting. TRUE lets the
      // change go ahead.
      detail::InvalidateNonClient(hwnd);
      return TRUE;
    case WM_ERASEBKGND:
      return detail::DefaultEraseBackground(hwnd, reinterpret_cast<HDC>(wparam));
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETCURSOR: {
      HWND parent = nullptr;
      HCURSOR cursor = nullptr;
      {
        std::lock_guard lock(c.mu);
        Window* w = detail::Lookup(hwnd);
        if (!w) return FALSE;
        if ((w->style & WS_CHILD) && w->parent) parent = w->parent->handle;
        cursor = w->cls ? w->cls->cursor : nullptr;
      }
      // The parent is asked before the child, and goes on to ask its own parent. A TRUE from above
      // ends the matter, so a container can fix the cursor for all its children.
      if (parent && SendMessageA(parent, WM_SETCURSOR, wparam, lparam)) return TRUE;
      // The low word of lparam carries the hit-test code. In the client area the class cursor
      // applies; on the frame the code picks the matching resize arrow.
      WORD hit = LOWORD(static_cast<uintptr_t>(lparam));
      if (hit == HTCLIENT) {
        if (cursor) {
          SetCursor(cursor);
          return TRUE;
        }
        return FALSE;
      }
      if (hit == HTLEFT || hit == HTRIGHT) {
        SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
      } else if (hit == HTTOP || hit == HTBOTTOM) {
        SetCursor(LoadCursorA(nullptr, IDC_SIZENS));
      } else if (hit == HTTOPLEFT || hit == HTBOTTOMRIGHT) {
        SetCursor(LoadCursorA(nullptr, IDC_SIZENWSE));
      } else if (hit == HTTOPRIGHT || hit == HTBOTTOMLEFT) {
        SetCursor(LoadCursorA(nullptr, IDC_SIZENESW));
      } else {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      }
      return FALSE;
    }
    case WM_MOUSEACTIVATE: {
      HWND parent = GetParent(hwnd);
      if (parent && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) {
        LRESULT r = SendMessageA(parent, WM_MOUSEACTIVATE, wparam, lparam);
        // A nonzero answer from the parent wins, so a container can keep a click on its child from
        // activating the window.
        if (r) return r;
      }
      return MA_ACTIVATE;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        HWND focus = GetFocus();
        // Takes the focus only if it is not already inside this window. A handler that has put it
        // on a child keeps it there.
        if (!focus || (focus != hwnd && !IsChild(hwnd, focus))) SetFocus(hwnd);
      }
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lparam);
      DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
      // Only a resize of a framed or captioned window that is not a child and not minimized is
      // limited. Plain popups may have any size.
      if (wp && !(wp->flags & SWP_NOSIZE) && !(style & WS_CHILD) &&
          ((style & WS_THICKFRAME) || (style & WS_CAPTION) == WS_CAPTION) &&
          !(style & WS_MINIMIZE)) {
        MINMAXINFO mmi;
        RECT screen;
        GetWindowRect(GetDesktopWindow(), &screen);
        mmi.ptMaxSize = POINT{screen.right, screen.bottom};
        // The 8 extra pixels leave room for a maximized window with a 4-pixel frame on both sides:
        // on a 1024-pixel screen it is 1024 + 2 * 4 = 1032 wide and passes uncut.
        mmi.ptMaxTrackSize = POINT{screen.right + 8, screen.bottom + 8};
        mmi.ptMinTrackSize = POINT{112, 27};
        SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        // std::clamp requires the upper bound not to be below the lower one. The handler can set
        // both freely, so the maximum is raised to the minimum first.
        wp->cx = std::clamp(wp->cx, static_cast<int>(mmi.ptMinTrackSize.x),
                            std::max(static_cast<int>(mmi.ptMinTrackSize.x),
                                     static_cast<int>(mmi.ptMaxTrackSize.x)));
        wp->cy = std::clamp(wp->cy, static_cast<int>(mmi.ptMinTrackSize.y),
                            std::max(static_cast<int>(mmi.ptMinTrackSize.y),
                                     static_cast<int>(mmi.ptMaxTrackSize.y)));
      }
      return 0;
    }
    // WM_MOVE and WM_SIZE for later changes come from here. A procedure that handles this message
    // without passing it on receives neither.
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lparam);
      if (!wp) return 0;
      RECT client;
      POINT origin;
      DWORD style;
      {
        std::lock_guard lock(c.mu);
        Window* w = detail::Lookup(hwnd);
        if (!w) return 0;
        client = w->client;
        // The origin is that of the client area, relative to the parent's client area or to the
        // screen for a top-level window. It matches what CreateWindowExA sends at first.
        origin = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
        style = w->style;
      }
      if (!(wp->flags & detail::kNoClientMove)) {
        SendMessageA(hwnd, WM_MOVE, 0,
                     MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
      }
      if (!(wp->flags & detail::kNoClientSize)) {
        WPARAM kind = (style & WS_MAXIMIZE)   ? SIZE_MAXIMIZED
                      : (style & WS_MINIMIZE) ? SIZE_MINIMIZED
                                              : SIZE_RESTORED;
        SendMessageA(hwnd, WM_SIZE, kind,
                     MAKELPARAM(static_cast<WORD>(client.right - client.left),
                                static_cast<WORD>(client.bottom - client.top)));
      }
      return 0;
    }
    case WM_NCLBUTTONDOWN: {
      if (wparam == HTCLOSE || wparam == HTMINBUTTON || wparam == HTMAXBUTTON) {
        std::lock_guard lock(c.mu);
        // Only remembers which button went down; nothing happens until the release.
        if (Window* w = detail::Lookup(hwnd)) w->caption_pressed = static_cast<int>(wparam);
        return 0;
      }
      return 0;
    }
    case WM_NCLBUTTONUP: {
      int pressed = 0;
      {
        std::lock_guard lock(c.mu);
        if (Window* w = detail::Lookup(hwnd)) {
          pressed = w->caption_pressed;
          w->caption_pressed = 0;
        }
      }
      // The command runs only if the release is on the button that was pressed, so dragging off it
      // cancels. The mark is cleared either way.
      if (pressed && static_cast<WPARAM>(pressed) == wparam) {
        WPARAM command = pressed == HTCLOSE       ? SC_CLOSE
                         : pressed == HTMAXBUTTON ? (IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE)
                                                  : SC_MINIMIZE;
        SendMessageA(hwnd, WM_SYSCOMMAND, command, lparam);
      }
      return 0;
    }
    case WM_NCLBUTTONDBLCLK:
      if (wparam == HTCAPTION && (GetWindowLongA(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX)) {
        SendMessageA(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lparam);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are used internally by the system, so they are masked off
      // before comparing.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageA(hwnd, WM_CLOSE, 0, 0);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_SHOWMAXIMIZED);
          break;
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          break;
        default:
          break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // KF_ALTDOWN describes the high word of lparam, hence the shift. The close command goes to
      // the top-level window, so Alt+F4 works with the focus in any child.
      if (wparam == static_cast<WPARAM>(VK_F4) && (lparam & (KF_ALTDOWN << 16))) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        if (top) SendMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return 0;
    case WM_GETMINMAXINFO:
    case WM_SHOWWINDOW:
    case WM_ENABLE:
    case WM_SIZE:
    case WM_MOVE:
    case WM_CREATE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_SETICON: {
      HICON old = nullptr;
      {
        std::lock_guard lock(c.mu);
        Window* w = detail::Lookup(hwnd);
        if (!w) return 0;
        // The reference chooses the slot once, and the old icon is returned so that the caller can
        // dispose of it. The caption shows an icon, so it is repainted.
        HICON& slot = wparam == ICON_BIG ? w->icon_big : w->icon_small;
        old = slot;
        slot = reinterpret_cast<HICON>(lparam);
      }
      detail::InvalidateNonClient(hwnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      std::lock_guard lock(c.mu);
      Window* w = detail::Lookup(hwnd);
      if (!w) return 0;
      return reinterpret_cast<LRESULT>(wparam == ICON_BIG ? w->icon_big : w->icon_small);
    }
    case WM_SETREDRAW: {
      // As Windows does it: the visible bit goes and comes back without a
      // repaint; the program invalidates afterwards.
      std::lock_guard lock(c.mu);
      Window* w = detail::Lookup(hwnd);
      if (!w) return 0;
      if (wparam) {
        w->style |= WS_VISIBLE;
      } else {
        w->style &= ~WS_VISIBLE;
      }
      return 0;
    }
    case WM_CONTEXTMENU: {
      HWND parent = GetParent(hwnd);
      // Climbs from child to parent until a handler takes it or a window that is not a child is
      // reached. wparam still names the window that was clicked.
      if (parent && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD))
        return SendMessageA(parent, WM_CONTEXTMENU, wparam, lparam);
      return 0;
    }
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // WM_RBUTTONUP has client coordinates and WM_CONTEXTMENU expects screen ones.
      ClientToScreen(hwnd, &p);
      SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                   MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
      return 0;
    }
    default:
      return 0;
  }
}

// Calls the procedure directly on the current thread, as a subclass does to reach the procedure it
// replaced.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!proc) return 0;
  return proc(hwnd, msg, wparam, lparam);
}

}  // namespace platform::ui

// ---------------------------------------------------------------------------
// WindowInternal.h

namespace platform::ui::detail {

// Works out where a window lies on its top-level window's surface, whose origin is the corner of
// that window including the frame. With client offset (4,23), a child at (10,10) of size 50 by 20
// gets {14,33,64,53}. Returns false for a dead handle and for the desktop.
bool GetSurfacePlace(HWND hwnd, SurfacePlace* place) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  if (!w || w->desktop || !place) return false;
  Window* top = TopLevelOf(w);
  place->surface = top->surface;
  place->top_level = top->handle;
  POINT to = WindowOriginOnScreen(top);
  POINT o = WindowOriginOnScreen(w);
  int x = o.x - to.x;
  int y = o.y - to.y;
  place->window = RECT{x, y, x + w->rect.right - w->rect.left, y + w->rect.bottom - w->rect.top};
  place->client =
      RECT{x + w->client.left, y + w->client.top, x + w->client.right, y + w->client.bottom};
  RECT vis = place->client;
  RECT frame = place->window;
  // Each ancestor's client area cuts off what sticks out, for the client part and for the whole
  // frame. Siblings lying in front are not taken into account. The results may be empty but are
  // never inverted.
  for (Window* a = w->parent; a && !a->desktop; a = a->parent) {
    POINT ao = WindowOriginOnScreen(a);
    RECT ac{ao.x - to.x + a->client.left, ao.y - to.y + a->client.top,
            ao.x - to.x + a->client.right, ao.y - to.y + a->client.bottom};
    vis = Intersect(vis, ac);
    frame = Intersect(frame, ac);
  }
  place->visible = vis;
  place->frame_visible = frame;
  return true;
}

// Relative to the window's own corner, not to the screen; ClientOriginOnScreen gives the latter.
POINT ClientOrigin(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  if (!w) return POINT{0, 0};
  return POINT{w->client.left, w->client.top};
}

DWORD WindowThread(HWND hwnd) { return GetWindowThreadProcessId(hwnd, nullptr); }

bool IsWindowOfCurrentThread(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  return w && IsOwnerThread(w);
}

HMENU GetWindowMenuHandle(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  return (w && IsTopLevel(w)) ? w->menu : nullptr;
}

// Stores the handle only. The height of a new bar is measured at the next SetWindowPos that
// resizes the window or carries SWP_FRAMECHANGED, as RecalcNonClient does.
void SetWindowMenuHandle(HWND hwnd, HMENU menu) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  if (w && IsTopLevel(w)) w->menu = menu;
}

// Changes neither place, size nor order, but SWP_FRAMECHANGED makes SetWindowPos measure the menu
// again, recompute the client area and repaint.
void RecalcNonClient(HWND hwnd) {
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void InvalidateNonClient(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  if (!w || w->desktop) return;
  w->nc_dirty = true;
  // Marks the frame dirty and hints the owner's queue; the painting itself happens later, on the
  // window's own thread.
  if (w->queue) HintPaint(*w->queue);
}

void SetMenuBarHooks(const MenuBarHooks& hooks) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  c.menu_hooks = hooks;
}

void AddNonClientPainter(NonClientPainter painter) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  c.nc_painters.push_back(painter);
}

// Hooks are asked in the order they were added, and an earlier one can keep a message from later
// ones. There is no removal here, so the function must stay callable.
void AddDefaultMessageHook(DefaultMessageHook hook) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  c.default_hooks.push_back(hook);
}

// Sends WM_COMMAND with the control id in the low word and the notification code in the high word.
// GetParent decides the receiver, so a popup reports to its owner, with id 0. Without a receiver
// the result is 0.
LRESULT NotifyParentCommand(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (!parent) return 0;
  return SendMessageA(parent, WM_COMMAND,
                      MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                      reinterpret_cast<LPARAM>(control));
}

LRESULT NotifyParent(HWND control, NMHDR* header) {
  HWND parent = GetParent(control);
  if (!parent || !header) return 0;
  // The sender fields are filled in here, so the caller sets only the code and any data behind the
  // header. The header must stay valid until the send returns.
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  return SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

// Returns a pointer into the window's own storage, used after the lock is gone. It is valid only
// until the window is freed, and concurrent access is up to the caller.
BYTE* WindowExtraBytes(HWND hwnd, int* size) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  if (!w) return nullptr;
  if (size) *size = static_cast<int>(w->extra.size());
  return w->extra.data();
}

// Reads the stored text without sending a message, so the window's procedure has no say. The
// default WM_GETTEXT handling is built on it.
bool GetRawWindowText(HWND hwnd, std::string* text) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  if (!w) return false;
  *text = w->text;
  return true;
}

bool GetWindowClassName(HWND hwnd, std::string* name) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  if (!w) return false;
  *name = w->desktop ? "#32769" : w->cls->name;
  return true;
}

}  // namespace platform::ui::detail
