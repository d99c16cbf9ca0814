// Painting: update rectangles, WM_PAINT and WM_NCPAINT, device contexts on
// the top-level surfaces, the frame and caption of top-level windows and
// the edges of child windows, and snapshots.
//
// A window's update area is kept as one rectangle (the bounding box of what
// was invalidated). Every top-level window's surface holds its children's
// pixels too, so what a window paints may cover the windows painted above
// it: invalidating an area therefore also invalidates that area of every
// window drawn after it (its descendants and the siblings above it and its
// ancestors), and WM_PAINT is produced parents before children.
#include <algorithm>
#include <map>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/WindowCore.h"

#include <cairo.h>

namespace platform::ui::detail {

namespace {

// What a device context must report when it is freed: the top-level window whose surface it draws
// on and its clip in that surface's coordinates.
struct DcRecord {
  HWND top = nullptr;
  RECT clip;
};

// Guarded by the core mutex; MakeDC, FreeDC and ReleaseDC take it around each access. The map is
// allocated once and never destroyed, so it stays usable during program exit.
std::map<HDC, DcRecord>& DcRecords() {
  static auto* records = new std::map<HDC, DcRecord>;
  return *records;
}

// The window's outer rectangle in the coordinates of its top-level surface, found as the
// difference of two screen origins. A 50 by 20 child at screen (110, 140) in a top-level window at
// (100, 100) gives {10, 40, 60, 60}.
RECT WindowOnSurface(const Window* w) {
  const Window* top = w;
  while (top->parent && !top->parent->desktop) top = top->parent;
  POINT to = WindowOriginOnScreen(top);
  POINT o = WindowOriginOnScreen(w);
  int x = o.x - to.x;
  int y = o.y - to.y;
  return RECT{x, y, x + w->rect.right - w->rect.left, y + w->rect.bottom - w->rect.top};
}

// `client` is relative to the window's own outer corner, so adding the window's place on the
// surface is enough.
RECT ClientOnSurface(const Window* w) {
  RECT r = WindowOnSurface(w);
  return RECT{r.left + w->client.left, r.top + w->client.top, r.left + w->client.right,
              r.top + w->client.bottom};
}

// True when the client rectangle differs from the window's on any side, whatever takes the room:
// border, caption, menu bar or scroll bar.
bool HasFrame(const Window* w) {
  return w->client.left != 0 || w->client.top != 0 ||
         w->client.right != w->rect.right - w->rect.left ||
         w->client.bottom != w->rect.bottom - w->rect.top;
}

// `client_rect` is in client coordinates and is cut to the client area; an empty rest changes
// nothing. Adding {50, 50, 60, 60} to a pending {0, 0, 10, 10} gives {0, 0, 60, 60}. An erase
// request sticks: a later call without `erase` does not take it back.
void MarkUpdate(Window* w, const RECT& client_rect, bool erase) {
  RECT cr{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  RECT r = Intersect(client_rect, cr);
  if (IsEmpty(r)) return;
  w->update = w->has_update ? Union(w->update, r) : r;
  w->has_update = true;
  w->erase = w->erase || erase;
  if (w->queue) HintPaint(*w->queue);
}

// `surface_rect` is in surface coordinates. A hidden window, or one outside the area, ends the
// descent, so its descendants are not looked at either.
void InvalidateSubtree(Window* w, const RECT& surface_rect) {
  if (!(w->style & WS_VISIBLE)) return;
  RECT wr = WindowOnSurface(w);
  if (IsEmpty(Intersect(wr, surface_rect))) return;
  RECT cs = ClientOnSurface(w);
  RECT part = Intersect(cs, surface_rect);
  // Back to client coordinates for MarkUpdate. Erase is set because the pixels underneath are
  // about to be painted over.
  if (!IsEmpty(part)) MarkUpdate(w, Offset(part, -cs.left, -cs.top), true);
  // The frame has only a flag, no rectangle: touching any part of the window repaints its whole
  // frame.
  if (HasFrame(w)) {
    w->nc_dirty = true;
    if (w->queue) HintPaint(*w->queue);
  }
  for (Window* k : w->children) InvalidateSubtree(k, surface_rect);
}

// Everything drawn after `w` within `surface_rect`.
void InvalidateAbove(Window* w, const RECT& surface_rect) {
  for (Window* k : w->children) InvalidateSubtree(k, surface_rect);
  // Climbs from `w` to its top-level window and stops there, since other top-level windows have
  // surfaces of their own. Child lists run from the top of the z-order to the bottom, so the
  // siblings listed before `a` are the ones drawn over it and the walk can end at `a`.
  for (Window* a = w; a->parent && !a->parent->desktop; a = a->parent) {
    for (Window* s : a->parent->children) {
      if (s == a) break;
      InvalidateSubtree(s, surface_rect);
    }
  }
}

COLORREF Sys(int index) { return GetSysColor(index); }

void SetColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Callers pass differences that can reach zero or below in small windows; those draw nothing.
void Fill(cairo_t* cr, int x, int y, int w, int h, COLORREF c) {
  if (w <= 0 || h <= 0) return;
  SetColor(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// One ring of an edge: top and left in `tl`, bottom and right in `br`.
void Ring(cairo_t* cr, const RECT& r, COLORREF tl, COLORREF br) {
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  // The top and left lines stop one pixel short, which leaves the top right and bottom left
  // corners to `br`. In a 10 by 10 ring the top line covers x 0 to 8 and the right line takes x 9
  // over the full height.
  Fill(cr, r.left, r.top, w - 1, 1, tl);
  Fill(cr, r.left, r.top, 1, h - 1, tl);
  Fill(cr, r.left, r.bottom - 1, w, 1, br);
  Fill(cr, r.right - 1, r.top, 1, h, br);
}

RECT Shrink(const RECT& r, int n) { return RECT{r.left + n, r.top + n, r.right - n, r.bottom - n}; }

// Buttons start 2 pixels below the border and end 3 above the caption's bottom, the last of these
// being the face-coloured line. A caption of 19 gives buttons 14 high and 16 wide.
int ButtonHeight(const Window* w) { return CaptionHeight(w) - 5; }
int ButtonWidth(const Window* w) { return ButtonHeight(w) + 2; }

void DrawCaptionButton(cairo_t* cr, const RECT& r, int kind, bool pressed) {
  if (IsEmpty(r)) return;
  Fill(cr, r.left, r.top, r.right - r.left, r.bottom - r.top, Sys(COLOR_BTNFACE));
  // A pressed button swaps its light and dark edges, and `off` below moves the glyph one pixel
  // right and down.
  if (pressed) {
    Ring(cr, r, Sys(COLOR_3DDKSHADOW), Sys(COLOR_BTNHIGHLIGHT));
    Ring(cr, Shrink(r, 1), Sys(COLOR_BTNSHADOW), Sys(COLOR_3DLIGHT));
  } else {
    Ring(cr, r, Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_3DDKSHADOW));
    Ring(cr, Shrink(r, 1), Sys(COLOR_3DLIGHT), Sys(COLOR_BTNSHADOW));
  }
  COLORREF ink = Sys(COLOR_BTNTEXT);
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  int off = pressed ? 1 : 0;
  if (kind == HTCLOSE) {
    // Each row draws two strokes 2 pixels wide, so the cross is size + 1 wide, hence the extra 1
    // in `x0`. A 16 by 14 button gives size 7 and a cross 8 wide, starting 4 pixels in.
    int size = std::max(4, std::min(w, h) - 7);
    int x0 = r.left + (w - size - 1) / 2 + off;
    int y0 = r.top + (h - size) / 2 + off;
    for (int i = 0; i < size; ++i) {
      Fill(cr, x0 + i, y0 + i, 2, 1, ink);
      Fill(cr, x0 + size - 1 - i, y0 + i, 2, 1, ink);
    }
  } else if (kind == HTMAXBUTTON) {
    int bw = std::max(5, w - 7);
    int bh = std::max(4, h - 6);
    int x0 = r.left + (w - bw) / 2 + off;
    int y0 = r.top + (h - bh) / 2 + off;
    Fill(cr, x0, y0, bw, 2, ink);
    Fill(cr, x0, y0, 1, bh, ink);
    Fill(cr, x0 + bw - 1, y0, 1, bh, ink);
    Fill(cr, x0, y0 + bh - 1, bw, 1, ink);
  } else if (kind == HTMINBUTTON) {
    int bw = std::max(4, w - 10);
    // The bar is 2 pixels high and, unpressed, leaves 3 rows free beneath it.
    Fill(cr, r.left + (w - bw) / 2 + off, r.bottom - 5 + off, bw, 2, ink);
  }
}

// Where the caption's text goes (window coordinates); empty without a
// caption.
RECT CaptionTextRect(const Window* w) {
  int cap = CaptionHeight(w);
  if (!cap) return RECT{};
  int f = FrameWidth(w->style, w->ex_style);
  int width = w->rect.right - w->rect.left;
  RECT close = CloseButtonRect(w);
  RECT max = MaxButtonRect(w);
  RECT min = MinButtonRect(w);
  // The text ends 2 pixels before the leftmost button present. Buttons stand in the order min,
  // max, close from the left, so they are tested in that order; without any, the border is the
  // limit.
  int right = width - f - 2;
  if (!IsEmpty(min)) {
    right = min.left - 2;
  } else if (!IsEmpty(max)) {
    right = max.left - 2;
  } else if (!IsEmpty(close)) {
    right = close.left - 2;
  }
  int left = f + 3;
  RECT icon = CaptionIconRect(w);
  if (!IsEmpty(icon)) left = icon.right + 3;
  // One row less than the caption height, because DrawFrame gives the caption's last row to a
  // face-coloured line.
  return RECT{left, f, right, f + cap - 1};
}

// The caption's text, through GDI (bold, white on the active caption).
void DrawCaptionText(HDC dc, RECT r, bool active, const std::string& text) {
  if (IsEmpty(r) || text.empty()) return;
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, Sys(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  // DT_NOPREFIX keeps an ampersand in the title as a plain character, and a title too long for `r`
  // ends in an ellipsis.
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  // The old font goes back first: GDI does not allow a font to be deleted while it is selected
  // into a device context.
  SelectObject(dc, old);
  DeleteObject(font);
}

// The frame as it looks: borders, caption, edges and the scroll bars'
// ground, in window coordinates on `cr`.
void DrawFrame(cairo_t* cr, const Window* w, bool active) {
  int width = w->rect.right - w->rect.left;
  int height = w->rect.bottom - w->rect.top;
  RECT r{0, 0, width, height};
  int f = FrameWidth(w->style, w->ex_style);
  if (f == 1) {
    Ring(cr, r, Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOWFRAME));
  } else if (f >= 3) {
    Ring(cr, r, Sys(COLOR_3DLIGHT), Sys(COLOR_3DDKSHADOW));
    Ring(cr, Shrink(r, 1), Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_BTNSHADOW));
    COLORREF face = Sys(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
    if (!(w->style & WS_THICKFRAME)) face = Sys(COLOR_BTNFACE);
    // Fills the rest of the border with flat rings. With a width of 4, rings 0 and 1 are the
    // raised edge and rings 2 and 3 take the face colour.
    for (int i = 2; i < f; ++i) Ring(cr, Shrink(r, i), face, face);
  }
  int y = f;
  int cap = CaptionHeight(w);
  if (cap) {
    COLORREF back = Sys(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    Fill(cr, f, f, width - 2 * f, cap - 1, back);
    Fill(cr, f, f + cap - 1, width - 2 * f, 1, Sys(COLOR_BTNFACE));
    RECT close = CloseButtonRect(w);
    RECT max = MaxButtonRect(w);
    RECT min = MinButtonRect(w);
    DrawCaptionButton(cr, close, HTCLOSE, w->caption_pressed == HTCLOSE);
    DrawCaptionButton(cr, max, HTMAXBUTTON, w->caption_pressed == HTMAXBUTTON);
    DrawCaptionButton(cr, min, HTMINBUTTON, w->caption_pressed == HTMINBUTTON);
    y += cap;
  }
  if (IsTopLevel(w) && w->menu_bar_height) {
    Fill(cr, f, y, width - 2 * f, w->menu_bar_height, Sys(COLOR_MENU));
    y += w->menu_bar_height;
  }
  // What is left inside border, caption and menu bar. Each edge style draws its rings here and
  // shrinks the rectangle, so the scroll bar ground below ends at the innermost edge.
  RECT edge{f, y, width - f, height - f};
  if (w->ex_style & WS_EX_CLIENTEDGE) {
    Ring(cr, edge, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT));
    Ring(cr, Shrink(edge, 1), Sys(COLOR_3DDKSHADOW), Sys(COLOR_3DLIGHT));
    edge = Shrink(edge, 2);
  }
  if (w->ex_style & WS_EX_STATICEDGE) {
    Ring(cr, edge, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT));
    edge = Shrink(edge, 1);
  }
  // The scroll bars' ground; the scroll bar code paints them after.
  if (w->style & WS_VSCROLL) {
    Fill(cr, w->client.right, w->client.top, edge.right - w->client.right,
         w->client.bottom - w->client.top, Sys(COLOR_SCROLLBAR));
  }
  if (w->style & WS_HSCROLL) {
    Fill(cr, w->client.left, w->client.bottom, w->client.right - w->client.left,
         edge.bottom - w->client.bottom, Sys(COLOR_SCROLLBAR));
  }
  // The square where both scroll bars meet belongs to neither of them.
  if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL)) {
    Fill(cr, w->client.right, w->client.bottom, edge.right - w->client.right,
         edge.bottom - w->client.bottom, Sys(COLOR_BTNFACE));
  }
}

// `origin` and `clip` are in surface coordinates. The record made here is what lets FreeDC report
// the painted area, and what tells ReleaseDC this context from a scratch one. Gives null without a
// surface.
HDC MakeDC(cairo_surface_t* surface, POINT origin, RECT clip, HWND top) {
  if (!surface) return nullptr;
  HDC dc = CreateSurfaceDC(surface, origin, clip);
  if (!dc) return nullptr;
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  DcRecords()[dc] = DcRecord{top, clip};
  return dc;
}

// Does nothing for a context without a record, so a second call with the same handle has no effect
// while the handle is not in use again. The record is copied out and the lock released before the
// host is told. The whole clip is reported, whether or not all of it was drawn on.
void FreeDC(HDC dc) {
  DcRecord rec;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    auto it = DcRecords().find(dc);
    if (it == DcRecords().end()) return;
    rec = it->second;
    DcRecords().erase(it);
  }
  DeleteSurfaceDC(dc);
  if (rec.top && IsWindow(rec.top) && !IsEmpty(rec.clip)) {
    CurrentHost().SurfaceChanged(rec.top, rec.clip);
  }
}

// Paints, now and on this thread, what `root` and (with `children`) its
// descendants need; each window once.
void PaintNow(HWND root, bool children) {
  const auto& q = CurrentQueue();
  std::vector<HWND> done;
  for (int round = 0; round < 10000; ++round) {
    HWND nc = nullptr;
    HWND paint = nullptr;
    {
      CoreState& c = Core();
      std::lock_guard lock(c.mu);
      Window* r = Lookup(root);
      if (!r || !VisibleChain(r)) return;
      std::vector<Window*> stack{r};
      while (!stack.empty() && !nc && !paint) {
        Window* w = stack.back();
        stack.pop_back();
        if (!(w->style & WS_VISIBLE)) continue;
        // Only windows of this thread's queue are painted, but the children of other windows are
        // still searched. A window that has had its WM_PAINT is passed over, so a handler that
        // leaves its update area pending does not get the message again in this call.
        if (w->queue == q && std::find(done.begin(), done.end(), w->handle) == done.end()) {
          if (w->nc_dirty) {
            nc = w->handle;
            // Cleared before the message goes out, so the next round does not find the same
            // request. The window is not put in `done`, which lets that round go on to its client
            // area.
            w->nc_dirty = false;
            break;
          }
          if (w->has_update) {
            paint = w->handle;
            break;
          }
        }
        if (children || w == r) {
          if (w != r || children) {
            // Bottom of the z-order first: pushed last to first.
            for (Window* k : w->children) stack.push_back(k);
          }
        }
      }
    }
    if (nc) {
      // A wParam of 1 stands for the whole frame in WM_NCPAINT.
      SendMessageA(nc, WM_NCPAINT, 1, 0);
      continue;
    }
    if (!paint) return;
    done.push_back(paint);
    SendMessageA(paint, WM_PAINT, 0, 0);
  }
}

}  // namespace

// The caller holds the core mutex. A null `client_rect` means the whole client area.
// `children_too` reaches beyond the children: it covers everything InvalidateAbove finds, with
// erase set there whatever `erase` says for `w` itself.
void InvalidateLocked(Window* w, const RECT* client_rect, bool erase, bool children_too) {
  if (!w || w->desktop) return;
  RECT cr{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  RECT r = client_rect ? Intersect(*client_rect, cr) : cr;
  if (IsEmpty(r)) return;
  MarkUpdate(w, r, erase);
  if (children_too) {
    RECT cs = ClientOnSurface(w);
    InvalidateAbove(w, Offset(r, cs.left, cs.top));
  }
}

// Frame and client area together; the caller holds the core mutex. Windows drawn later are
// invalidated over the full window rectangle, so this also works when the client area is empty.
void InvalidateWholeLocked(Window* w) {
  if (!w || w->desktop) return;
  if (HasFrame(w)) {
    w->nc_dirty = true;
    if (w->queue) HintPaint(*w->queue);
  }
  MarkUpdate(w, RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top},
             true);
  InvalidateAbove(w, WindowOnSurface(w));
}

// Invalidates what `w` covers in its parent, then all that is drawn over the parent there, which
// includes `w` itself while it is visible. `w->rect` is in the parent's client coordinates.
// Top-level windows are left out, as no parent surface lies beneath them.
void InvalidateParentAreaLocked(Window* w) {
  if (!w->parent || w->parent->desktop) return;
  Window* p = w->parent;
  RECT area = Offset(w->rect, 0, 0);
  RECT cs = ClientOnSurface(p);
  MarkUpdate(p, area, true);
  InvalidateAbove(p, Offset(area, cs.left, cs.top));
}

// Finds the next window of `q` that needs WM_PAINT, within `filter` and its descendants if one is
// given. Frames are not returned: their WM_NCPAINT is sent from here and the search starts again.
// The returned window keeps its update area, so it is found again until BeginPaint or ValidateRect
// clears it.
HWND NextWindowToPaint(ThreadQueue& q, HWND filter) {
  for (int round = 0; round < 10000; ++round) {
    {
      std::lock_guard lock(q.wait->mutex);
      // Lowered before the search, not after it, so a hint raised while the search runs is not
      // wiped out.
      q.paint_hint = false;
    }
    HWND nc = nullptr;
    HWND paint = nullptr;
    {
      CoreState& c = Core();
      std::lock_guard lock(c.mu);
      Window* root = c.desktop.get();
      if (filter) {
        root = Lookup(filter);
        if (!root || !VisibleChain(root)) return nullptr;
      }
      std::vector<Window*> stack;
      // The desktop itself is never a candidate; its top-level windows take its place.
      if (root->desktop) {
        for (Window* k : root->children) stack.push_back(k);
      } else {
        stack.push_back(root);
      }
      // The last entry pushed is taken first, so the lowest sibling comes before those above it,
      // and a window before its own children. With children A (top) and B, B and its whole subtree
      // are visited before A.
      while (!stack.empty()) {
        Window* w = stack.back();
        stack.pop_back();
        if (!(w->style & WS_VISIBLE)) continue;
        if (w->queue.get() == &q) {
          if (w->nc_dirty) {
            w->nc_dirty = false;
            nc = w->handle;
            break;
          }
          if (w->has_update) {
            paint = w->handle;
            break;
          }
        }
        for (Window* k : w->children) stack.push_back(k);
      }
    }
    if (nc) {
      SendMessageA(nc, WM_NCPAINT, 1, 0);
      continue;
    }
    if (paint) {
      std::lock_guard lock(q.wait->mutex);
      q.paint_hint = true;  // more may wait
    }
    return paint;
  }
  return nullptr;
}

// Paints in two passes. Borders and grounds go straight onto the surface under the core mutex;
// icon, title, menu bar and registered painters follow through a window DC with the mutex
// released, since hooks and painters are callbacks. The window is looked up again after each
// unlocking, because it may be gone by then.
LRESULT DefaultNcPaint(HWND hwnd) {
  SurfacePlace place;
  std::string text;
  bool active;
  bool frame;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    Window* w = Lookup(hwnd);
    if (!w || !GetSurfacePlace(hwnd, &place) || !place.surface) return 0;
    frame = HasFrame(w);
    if (!frame) return 0;
    // Copied because the title is drawn after the lock is released.
    text = w->text;
    Window* top = TopLevelOf(w);
    active = top && top->handle == c.active;
    cairo_t* cr = cairo_create(place.surface);
    RECT clip = place.frame_visible;
    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    cairo_clip(cr);
    // Window and client rectangle form one path. Under the even-odd rule a point inside both
    // counts as outside, which keeps DrawFrame off the client area. With window {0, 0, 100, 80}
    // and client {4, 23, 96, 76}, (50, 10) is painted and (50, 50) is not. The rule must be set
    // before the clip is taken.
    cairo_rectangle(cr, place.window.left, place.window.top, place.window.right - place.window.left,
                    place.window.bottom - place.window.top);
    cairo_rectangle(cr, place.client.left, place.client.top, place.client.right - place.client.left,
                    place.client.bottom - place.client.top);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_translate(cr, place.window.left, place.window.top);
    // Child windows are drawn with active colours whichever window is active; only top-level
    // frames change.
    DrawFrame(cr, w, active || !IsTopLevel(w));
    cairo_destroy(cr);
    cairo_surface_flush(place.surface);
  }
  CoreState& c = Core();
  MenuBarHooks hooks;
  std::vector<NonClientPainter> painters;
  HMENU menu = nullptr;
  RECT bar{};
  {
    std::lock_guard lock(c.mu);
    hooks = c.menu_hooks;
    painters = c.nc_painters;
    Window* w = Lookup(hwnd);
    if (!w) return 0;
    if (IsTopLevel(w) && w->menu && w->menu_bar_height) {
      menu = w->menu;
      int f = FrameWidth(w->style, w->ex_style);
      int top = f + CaptionHeight(w);
      // The same strip DrawFrame filled with the menu colour, in window coordinates.
      bar = RECT{f, top, (w->rect.right - w->rect.left) - f, top + w->menu_bar_height};
    }
  }
  bool caption = false;
  RECT caption_rect{};
  RECT icon_rect{};
  HICON icon = nullptr;
  {
    std::lock_guard lock(c.mu);
    Window* w = Lookup(hwnd);
    caption = w && CaptionHeight(w) && !text.empty();
    if (caption) caption_rect = CaptionTextRect(w);
    if (w) {
      icon_rect = CaptionIconRect(w);
      if (!IsEmpty(icon_rect)) icon = CaptionIcon(w);
    }
  }
  if ((menu && hooks.paint) || !painters.empty() || caption || icon) {
    // This context has its origin at the window's outer corner, so the rectangles gathered above
    // can be used unchanged.
    HDC dc = GetWindowDC(hwnd);
    if (dc) {
      if (icon) {
        DrawIconEx(dc, icon_rect.left, icon_rect.top, icon, icon_rect.right - icon_rect.left,
                   icon_rect.bottom - icon_rect.top, 0, nullptr, DI_NORMAL);
      }
      if (caption) DrawCaptionText(dc, caption_rect, active, text);
      if (menu && hooks.paint) hooks.paint(hwnd, menu, dc, bar);
      for (auto painter : painters) painter(hwnd, dc);
      ReleaseDC(hwnd, dc);
    }
  }
  // Needed even though ReleaseDC reports the same area: without icon, title, menu or painters no
  // context is made, and the borders would go unreported.
  CurrentHost().SurfaceChanged(place.top_level, place.frame_visible);
  return 0;
}

// Fills the whole client area and leaves it to the context's clip to limit this to the update
// area. Returning 0, as happens without a class brush, makes BeginPaint set fErase for the
// window's own code to handle.
LRESULT DefaultEraseBackground(HWND hwnd, HDC hdc) {
  HBRUSH brush = nullptr;
  RECT client;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    Window* w = Lookup(hwnd);
    if (!w || !w->cls) return 0;
    brush = w->cls->background;
    client = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  }
  if (!brush || !hdc) return 0;
  FillRect(hdc, &client, brush);
  return 1;
}

// Leaves the surface alone if its size still fits, and never goes below 1 by 1. The caller holds
// the core mutex. The old picture is kept at the top left: growing from 100 to 120 wide shows a 20
// pixel strip of button face until the repaint, and shrinking cuts off the right.
void ResizeSurfaceLocked(Window* w) {
  int width = std::max(1, static_cast<int>(w->rect.right - w->rect.left));
  int height = std::max(1, static_cast<int>(w->rect.bottom - w->rect.top));
  if (w->surface && cairo_image_surface_get_width(w->surface) == width &&
      cairo_image_surface_get_height(w->surface) == height)
    return;
  cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(fresh);
  SetColor(cr, Sys(COLOR_BTNFACE));
  cairo_paint(cr);
  if (w->surface) {
    // Keep what can be kept until the repaint.
    cairo_set_source_surface(cr, w->surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(w->surface);
  }
  cairo_destroy(cr);
  w->surface = fresh;
}

void FreeSurface(cairo_surface_t* surface) { cairo_surface_destroy(surface); }

// The surface stays the window's; no reference is added for the caller. Null for child windows.
cairo_surface_t* TopLevelSurface(HWND hwnd) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = Lookup(hwnd);
  if (!w || !IsTopLevel(w)) return nullptr;
  return w->surface;
}

// The window's own icons come before those of its class, and small before big. May be null, in
// which case CaptionIconRect is empty.
HICON CaptionIcon(const Window* w) {
  if (w->icon_small) return w->icon_small;
  if (w->icon_big) return w->icon_big;
  if (w->cls && w->cls->icon_small) return w->cls->icon_small;
  return w->cls ? w->cls->icon : nullptr;
}

RECT CaptionIconRect(const Window* w) {
  int cap = CaptionHeight(w);
  if (!cap || !(w->style & WS_SYSMENU) ||
      (w->ex_style & (WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW)) || !CaptionIcon(w))
    return RECT{};
  int f = FrameWidth(w->style, w->ex_style);
  // At most 16 pixels, less in a low caption, and centred above the caption's last line. Border 4
  // and caption 19 give {6, 5, 22, 21}, so the title starts at 25.
  int size = std::min(16, cap - 3);
  int top = f + (cap - 1 - size) / 2;
  return RECT{f + 2, top, f + 2 + size, top + size};
}

// Window coordinates, as for the other buttons. A window 200 wide with border 4 and caption 19 has
// it at {178, 6, 194, 20}.
RECT CloseButtonRect(const Window* w) {
  if (!CaptionHeight(w) || !(w->style & WS_SYSMENU)) return RECT{};
  int f = FrameWidth(w->style, w->ex_style);
  int width = w->rect.right - w->rect.left;
  int bw = ButtonWidth(w);
  int bh = ButtonHeight(w);
  int x = width - f - 2 - bw;
  return RECT{x, f + 2, x + bw, f + 2 + bh};
}

// Either box style brings up both buttons, as MinButtonRect depends only on this rectangle. The
// conditions include those of CloseButtonRect, so there is a close button to measure from. In the
// same example: {160, 6, 176, 20}.
RECT MaxButtonRect(const Window* w) {
  if (!(w->style & WS_SYSMENU) || !(w->style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) ||
      (w->ex_style & WS_EX_TOOLWINDOW) || !CaptionHeight(w) || (w->style & WS_CHILD))
    return RECT{};
  RECT close = CloseButtonRect(w);
  int bw = ButtonWidth(w);
  return RECT{close.left - 2 - bw, close.top, close.left - 2, close.bottom};
}

RECT MinButtonRect(const Window* w) {
  RECT max = MaxButtonRect(w);
  if (IsEmpty(max)) return RECT{};
  int bw = ButtonWidth(w);
  // Joined to the maximize button without a gap: {144, 6, 160, 20} in that example, where the
  // title ends at 142.
  return RECT{max.left - bw, max.top, max.left, max.bottom};
}

}  // namespace platform::ui::detail

namespace platform::ui {

using detail::Core;
using detail::CoreState;
using detail::Window;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  // Null and the desktop both mean every top-level window, frames included; `rect` and `erase`
  // play no part then.
  if (!hwnd) {
    for (Window* k : c.desktop->children) detail::InvalidateWholeLocked(k);
    return TRUE;
  }
  Window* w = detail::Lookup(hwnd);
  if (!w) return FALSE;
  if (w->desktop) {
    for (Window* k : w->children) detail::InvalidateWholeLocked(k);
    return TRUE;
  }
  detail::InvalidateLocked(w, rect, erase != FALSE, true);
  return TRUE;
}

// The pending area must remain one rectangle, so a part can be cut off only if it spans the full
// width or height and touches an end. From {0, 0, 100, 50}, validating {0, 0, 100, 20} leaves {0,
// 20, 100, 50}; validating {0, 10, 100, 20} changes nothing. The erase request stays until the
// whole area is validated.
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    w->has_update = false;
    w->erase = false;
    return TRUE;
  }
  if (!w->has_update) return TRUE;
  RECT covered = detail::Intersect(w->update, *rect);
  if (covered.left == w->update.left && covered.top == w->update.top &&
      covered.right == w->update.right && covered.bottom == w->update.bottom) {
    w->has_update = false;
    w->erase = false;
  } else if (covered.left == w->update.left && covered.right == w->update.right) {
    // A band across the whole width: what is left above or below.
    if (covered.top == w->update.top)
      w->update.top = covered.bottom;
    else if (covered.bottom == w->update.bottom)
      w->update.bottom = covered.top;
  } else if (covered.top == w->update.top && covered.bottom == w->update.bottom) {
    if (covered.left == w->update.left)
      w->update.left = covered.right;
    else if (covered.right == w->update.right)
      w->update.right = covered.left;
  }
  if (detail::IsEmpty(w->update)) w->has_update = false;
  return TRUE;
}

// Only reads: the update area and the erase request stay pending, and no message is sent.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->has_update ? w->update : RECT{};
  return w->has_update;
}

BOOL UpdateWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  // A window of another thread is left as it is, with success reported; PaintNow paints only
  // windows of the calling thread's queue.
  if (!detail::IsWindowOfCurrentThread(hwnd)) return TRUE;
  detail::PaintNow(hwnd, true);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
  CoreState& c = Core();
  {
    std::lock_guard lock(c.mu);
    Window* w = hwnd ? detail::Lookup(hwnd) : c.desktop.get();
    if (!w) return FALSE;
    std::vector<Window*> targets;
    if (w->desktop) {
      targets = w->children;
    } else {
      targets.push_back(w);
    }
    for (Window* t : targets) {
      // Children are included unless RDW_NOCHILDREN is given, and RDW_ALLCHILDREN wins if both
      // are.
      bool kids = (flags & RDW_ALLCHILDREN) || !(flags & RDW_NOCHILDREN);
      if (flags & RDW_INVALIDATE) {
        detail::InvalidateLocked(t, w->desktop ? nullptr : rect, (flags & RDW_ERASE) != 0, kids);
        if ((flags & RDW_FRAME) && t->queue) {
          t->nc_dirty = true;
          detail::HintPaint(*t->queue);
        }
      }
      if (flags & RDW_VALIDATE) {
        t->has_update = false;
        t->erase = false;
        if (flags & RDW_NOFRAME) t->nc_dirty = false;
      }
    }
  }
  // Runs after the lock is released, because painting sends messages. RDW_ERASENOW leads to the
  // same full painting as RDW_UPDATENOW.
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    if (hwnd) {
      UpdateWindow(hwnd);
    } else {
      // Handles are copied since handlers may change the list meanwhile; UpdateWindow checks that
      // each window still exists.
      std::vector<HWND> tops;
      {
        std::lock_guard lock(c.mu);
        for (Window* k : c.desktop->children) tops.push_back(k->handle);
      }
      for (HWND t : tops) UpdateWindow(t);
    }
  }
  return TRUE;
}

// Takes over the pending update area as the context's clip. Must be paired with EndPaint, which
// frees the context and tells the host what changed.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  CoreState& c = Core();
  RECT update{};
  bool erase = false;
  detail::SurfacePlace place;
  {
    std::lock_guard lock(c.mu);
    Window* w = detail::Lookup(hwnd);
    if (!w || w->desktop) return nullptr;
    if (w->has_update) update = w->update;
    erase = w->erase;
    // Cleared before any painting, so whatever is invalidated from here on counts as a new request
    // and brings another WM_PAINT.
    w->has_update = false;
    w->erase = false;
    w->update = RECT{};
    if (!detail::GetSurfacePlace(hwnd, &place)) return nullptr;
  }
  // The update area moves from client to surface coordinates and is cut to what is visible;
  // rcPaint is the result moved back. With the client at (10, 30), an update of {0, 0, 50, 20}
  // gives the clip {10, 30, 60, 50}.
  RECT clip =
      detail::Intersect(detail::Offset(update, place.client.left, place.client.top), place.visible);
  HDC dc = detail::MakeDC(place.surface, POINT{place.client.left, place.client.top}, clip,
                          place.top_level);
  ps->hdc = dc;
  ps->rcPaint = detail::Offset(clip, -place.client.left, -place.client.top);
  if (detail::IsEmpty(clip)) ps->rcPaint = RECT{};
  ps->fErase = FALSE;
  if (erase && dc) {
    // Sent without the lock held. fErase is TRUE only if the handler returned 0, that is, the
    // background still has to be drawn.
    ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  }
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return TRUE;
  detail::FreeDC(ps->hdc);
  return TRUE;
}

namespace {

// A context on a shared 1 by 1 surface, for callers that need one without a window to draw on. It
// gets no record in DcRecords, and ReleaseDC recognizes it by that.
HDC ScratchDC() {
  static cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  return detail::CreateSurfaceDC(scratch, POINT{0, 0}, RECT{0, 0, 1, 1});
}

}  // namespace

HDC GetDC(HWND hwnd) {
  if (!hwnd) return ScratchDC();
  detail::SurfacePlace place;
  if (!detail::GetSurfacePlace(hwnd, &place)) {
    // An existing window without a place on a surface still gets a usable context; only an invalid
    // handle gives null.
    return IsWindow(hwnd) ? ScratchDC() : nullptr;
  }
  return detail::MakeDC(place.surface, POINT{place.client.left, place.client.top}, place.visible,
                        place.top_level);
}

// Like GetDC, but with the origin at the window's outer corner and a clip that takes in the frame.
HDC GetWindowDC(HWND hwnd) {
  if (!hwnd) return ScratchDC();
  detail::SurfacePlace place;
  if (!detail::GetSurfacePlace(hwnd, &place)) {
    return IsWindow(hwnd) ? ScratchDC() : nullptr;
  }
  return detail::MakeDC(place.surface, POINT{place.window.left, place.window.top},
                        place.frame_visible, place.top_level);
}

int ReleaseDC(HWND, HDC hdc) {
  if (!hdc) return 0;
  bool scratch;
  {
    CoreState& c = Core();
    std::lock_guard lock(c.mu);
    // No record means a scratch context, which has no window area to report. The lock ends before
    // FreeDC, which takes it itself.
    scratch = detail::DcRecords().find(hdc) == detail::DcRecords().end();
  }
  if (scratch) {
    detail::DeleteSurfaceDC(hdc);
    return 1;
  }
  detail::FreeDC(hdc);
  return 1;
}

BOOL LockWindowUpdate(HWND) { return TRUE; }

// Pending painting is done first if the window belongs to this thread; otherwise the surface is
// written as it stands. Child windows give false, as they have no picture of their own.
bool SnapshotWindow(HWND hwnd, const char* path) {
  if (!path) return false;
  if (detail::IsWindowOfCurrentThread(hwnd)) UpdateWindow(hwnd);
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  Window* w = detail::Lookup(hwnd);
  if (!w || !detail::IsTopLevel(w) || !w->surface) return false;
  cairo_surface_flush(w->surface);
  return cairo_surface_write_to_png(w->surface, path) == CAIRO_STATUS_SUCCESS;
}

// Puts the existing surfaces together over the desktop colour without asking any window to paint.
// The core mutex is held until the file is written.
bool SnapshotScreen(const char* path) {
  if (!path) return false;
  CoreState& c = Core();
  std::lock_guard lock(c.mu);
  RECT screen = c.desktop->rect;
  cairo_surface_t* image = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, screen.right - screen.left, screen.bottom - screen.top);
  cairo_t* cr = cairo_create(image);
  detail::SetColor(cr, GetSysColor(COLOR_DESKTOP));
  cairo_paint(cr);
  // Bottom of the z-order first.
  const auto& tops = c.desktop->children;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* w = *it;
    // Hidden and minimized windows do not appear.
    if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE) || !w->surface) continue;
    cairo_surface_flush(w->surface);
    cairo_set_source_surface(cr, w->surface, w->rect.left, w->rect.top);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(image, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(image);
  return ok;
}

}  // namespace platform::ui
