// The handle table of the drawing objects, stock objects, SelectObject,
// DeleteObject and GetObjectA.
#include <cstring>

#include "platform/ui/DeviceContext.h"
#include "platform/ui/GdiInternal.h"

namespace platform::ui::detail {

namespace {

// A handle packs kind (bits 0-7), slot (bits 8-31) and generation (bits
// 32-63). The kind byte is never 0, so no handle is null.
struct Slot {
  // RegisterObject raises this each time it fills the slot, so a handle kept from an earlier use
  // of the slot no longer matches.
  uint32_t generation = 0;
  std::unique_ptr<GdiObject> object;
};

// The table is allocated once and never destroyed, so code that runs during process exit can still
// reach it. The objects sit behind unique_ptr: a GdiObject pointer stays valid when the vector
// grows, a Slot reference does not.
std::vector<Slot>& Slots() {
  static auto* slots = new std::vector<Slot>();
  return *slots;
}
std::vector<uint32_t>& FreeSlots() {
  static auto* free_slots = new std::vector<uint32_t>();
  return *free_slots;
}

// The most slots that the 24-bit slot field of a handle can number.
constexpr uint32_t kMaxSlots = 1u << 24;

// Rejects only null; any other value is split and left for Lookup to check. For example
// 0x500000302 gives kind 2 (pen), slot 3 and generation 5.
bool Unpack(const void* handle, GdiKind* kind, uint32_t* slot, uint32_t* generation) {
  uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  if (v == 0) return false;
  *kind = static_cast<GdiKind>(v & 0xFF);
  *slot = static_cast<uint32_t>((v >> 8) & 0xFFFFFF);
  *generation = static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
  return true;
}

// Generation, occupancy and kind must all agree with the handle. An object whose deletion is
// pending is still found here; ResolveAny is what hides it.
GdiObject* Lookup(const void* handle) {
  GdiKind kind;
  uint32_t slot, generation;
  if (!Unpack(handle, &kind, &slot, &generation)) return nullptr;
  auto& slots = Slots();
  if (slot >= slots.size()) return nullptr;
  Slot& s = slots[slot];
  if (s.generation != generation || !s.object || s.object->kind != kind) return nullptr;
  return s.object.get();
}

void Free(GdiObject* object) {
  GdiKind kind;
  uint32_t slot, generation;
  if (!Unpack(object->handle, &kind, &slot, &generation)) return;
  auto& slots = Slots();
  if (slot >= slots.size() || slots[slot].object.get() != object) return;
  // Taking the object out first leaves the slot empty while the destructor runs, so its handle
  // already resolves to nothing.
  std::unique_ptr<GdiObject> dying = std::move(slots[slot].object);
  FreeSlots().push_back(slot);
  dying.reset();
}

}  // namespace

// SelectObject calls SelectClipRgn, a public call too, with the lock already held, so the mutex
// has to be recursive.
std::recursive_mutex& GdiLock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

// Takes ownership even on failure: when the table is full the object is destroyed and nullptr
// comes back.
void* RegisterObject(std::unique_ptr<GdiObject> object) {
  auto& slots = Slots();
  auto& free_slots = FreeSlots();
  uint32_t slot;
  if (!free_slots.empty()) {
    slot = free_slots.back();
    free_slots.pop_back();
  } else {
    if (slots.size() >= kMaxSlots) return nullptr;
    slot = static_cast<uint32_t>(slots.size());
    slots.emplace_back();
  }
  Slot& s = slots[slot];
  // On wraparound 0xFFFFFFFF goes to 1, so a filled slot never has generation 0.
  s.generation = s.generation + 1 == 0 ? 1 : s.generation + 1;
  // Slot 3 at generation 1 holding a brush (kind 3) gives 0x100000303. The shift by 32 needs a
  // 64-bit uintptr_t.
  uintptr_t v = (static_cast<uintptr_t>(s.generation) << 32) | (static_cast<uintptr_t>(slot) << 8) |
                static_cast<uintptr_t>(object->kind);
  object->handle = reinterpret_cast<void*>(v);
  s.object = std::move(object);
  return s.object->handle;
}

GdiObject* ResolveAny(const void* handle) {
  GdiObject* o = Lookup(handle);
  if (o == nullptr || o->delete_pending) return nullptr;
  return o;
}

GdiObject* Resolve(const void* handle, GdiKind kind) {
  GdiObject* o = ResolveAny(handle);
  return o != nullptr && o->kind == kind ? o : nullptr;
}

GdiObject* ResolveSelected(const void* handle, GdiKind kind) {
  GdiObject* o = Lookup(handle);
  return o != nullptr && o->kind == kind ? o : nullptr;
}

// With a selection count above 0 this only sets the mark; the Deselect that brings the count to 0
// does the freeing.
void ReleaseObject(GdiObject* object) {
  if (object == nullptr || object->stock) return;
  if (object->selected > 0) {
    object->delete_pending = true;
    return;
  }
  Free(object);
}

void Select(GdiObject* object) {
  if (object != nullptr) ++object->selected;
}

// Uses Lookup, since ResolveAny would not find an object whose deletion is pending and it would
// never be freed. A null or stale handle is ignored, so a DC slot with nothing in it can be
// passed.
void Deselect(const void* handle) {
  GdiObject* o = Lookup(handle);
  if (o == nullptr) return;
  if (o->selected > 0) --o->selected;
  if (o->selected == 0 && o->delete_pending) Free(o);
}

FontObject::~FontObject() {
  if (desc != nullptr) pango_font_description_free(desc);
}

RegionObject::~RegionObject() {
  if (region != nullptr) cairo_region_destroy(region);
}

// Destroys the clip of the current state and of each saved one, so every DcState must hold its own
// reference; a clip pointer copied without one would be destroyed twice.
DcObject::~DcObject() {
  if (base_clip != nullptr) cairo_region_destroy(base_clip);
  if (state.clip != nullptr) cairo_region_destroy(state.clip);
  for (DcState& s : saved) {
    if (s.clip != nullptr) cairo_region_destroy(s.clip);
  }
}

namespace {

// Indexed by the stock object constants. Entries that EnsureStockObjects does not fill stay null,
// and GetStockObject returns that null.
HGDIOBJ g_stock[DEFAULT_GUI_FONT + 1] = {};

HGDIOBJ MakeStockPen(int style, COLORREF color) {
  auto pen = std::make_unique<PenObject>();
  pen->style = style;
  pen->color = color;
  pen->stock = true;
  return RegisterObject(std::move(pen));
}

HGDIOBJ MakeStockBrush(UINT style, COLORREF color) {
  auto brush = std::make_unique<BrushObject>();
  brush->style = style;
  brush->color = color;
  brush->stock = true;
  return RegisterObject(std::move(brush));
}

}  // namespace

void EnsureStockObjects() {
  // The white brush is made first and doubles as the "already done" mark. The caller must hold
  // GdiLock().
  if (g_stock[WHITE_BRUSH] != nullptr) return;
  g_stock[WHITE_BRUSH] = MakeStockBrush(BS_SOLID, RGB(255, 255, 255));
  g_stock[LTGRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(192, 192, 192));
  g_stock[GRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(128, 128, 128));
  g_stock[DKGRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(64, 64, 64));
  g_stock[BLACK_BRUSH] = MakeStockBrush(BS_SOLID, RGB(0, 0, 0));
  g_stock[NULL_BRUSH] = MakeStockBrush(BS_NULL, 0);
  g_stock[WHITE_PEN] = MakeStockPen(PS_SOLID, RGB(255, 255, 255));
  g_stock[BLACK_PEN] = MakeStockPen(PS_SOLID, RGB(0, 0, 0));
  g_stock[NULL_PEN] = MakeStockPen(PS_NULL, 0);
  for (int f : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
    g_stock[f] = StockFont(f)->handle;
  }
}

// The fallback reads g_stock, so EnsureStockObjects must have run before; otherwise a DC without a
// usable pen gets nullptr.
PenObject* CurrentPen(DcObject* dc) {
  auto* p = static_cast<PenObject*>(ResolveSelected(dc->state.pen, GdiKind::kPen));
  if (p == nullptr) p = static_cast<PenObject*>(ResolveSelected(g_stock[BLACK_PEN], GdiKind::kPen));
  return p;
}

BrushObject* CurrentBrush(DcObject* dc) {
  auto* b = static_cast<BrushObject*>(ResolveSelected(dc->state.brush, GdiKind::kBrush));
  if (b == nullptr) {
    b = static_cast<BrushObject*>(ResolveSelected(g_stock[WHITE_BRUSH], GdiKind::kBrush));
  }
  return b;
}

// Needs no earlier EnsureStockObjects, because StockFont makes its font on demand.
FontObject* CurrentFont(DcObject* dc) {
  auto* f = static_cast<FontObject*>(ResolveSelected(dc->state.font, GdiKind::kFont));
  return f != nullptr ? f : StockFont(SYSTEM_FONT);
}

}  // namespace platform::ui::detail

namespace platform::ui {

using namespace detail;

HGDIOBJ GetStockObject(int index) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  EnsureStockObjects();
  if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
  return g_stock[index];
}

namespace {

// Swaps one of the DC's selected objects for `object`; returns the old one.
HGDIOBJ SwapSelected(void** slot, GdiObject* object) {
  HGDIOBJ old = *slot;
  Select(object);
  *slot = object->handle;
  // This frees the old object if its deletion was pending; the handle returned is then already
  // stale. It is null when the slot was empty.
  Deselect(old);
  return old;
}

}  // namespace

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  DcObject* d = ResolveDc(dc);
  GdiObject* o = ResolveAny(object);
  if (d == nullptr || o == nullptr) return nullptr;
  switch (o->kind) {
    case GdiKind::kPen:
      return SwapSelected(reinterpret_cast<void**>(&d->state.pen), o);
    case GdiKind::kBrush:
      return SwapSelected(reinterpret_cast<void**>(&d->state.brush), o);
    case GdiKind::kFont:
      return SwapSelected(reinterpret_cast<void**>(&d->state.font), o);
    case GdiKind::kRegion:
      // A region is not counted as selected here; the int result of SelectClipRgn is handed back
      // in place of an old handle.
      return reinterpret_cast<HGDIOBJ>(
          static_cast<intptr_t>(SelectClipRgn(dc, static_cast<HRGN>(object))));
    case GdiKind::kBitmap: {
      auto* bitmap = static_cast<BitmapObject*>(o);
      if (!d->memory) return nullptr;
      // The stock 1 x 1 bitmap every memory DC starts with may sit in many.
      if (!bitmap->stock && bitmap->selected_in != nullptr && bitmap->selected_in != dc) {
        return nullptr;
      }
      HBITMAP old = d->bitmap;
      // The previous bitmap's owner is cleared before the new one's is set. When the same bitmap
      // is selected again, the other order would leave selected_in null.
      if (auto* previous = static_cast<BitmapObject*>(ResolveSelected(old, GdiKind::kBitmap))) {
        if (!previous->stock) previous->selected_in = nullptr;
      }
      if (!bitmap->stock) bitmap->selected_in = dc;
      Select(bitmap);
      d->bitmap = static_cast<HBITMAP>(object);
      Deselect(old);
      // Reset adopts a reference, so one is taken for the DC first. That also keeps the surface
      // alive when the DC already holds it, as Reset destroys the old reference before storing the
      // new.
      cairo_surface_reference(bitmap->surface.s);
      d->surface.Reset(bitmap->surface.s);
      if (d->base_clip != nullptr) cairo_region_destroy(d->base_clip);
      // The base clip becomes the whole new bitmap; the program's own clip in the state is left as
      // it was.
      cairo_rectangle_int_t all{0, 0, bitmap->width, bitmap->height};
      d->base_clip = cairo_region_create_rectangle(&all);
      return old;
    }
    default:
      return nullptr;
  }
}

// Deleting a stock object reports TRUE, although ReleaseObject leaves it in place. DCs, icons and
// image lists are refused.
BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  GdiObject* o = ResolveAny(object);
  if (o == nullptr) return FALSE;
  switch (o->kind) {
    case GdiKind::kPen:
    case GdiKind::kBrush:
    case GdiKind::kFont:
    case GdiKind::kRegion:
      ReleaseObject(o);
      return TRUE;
    case GdiKind::kBitmap:
      // Unlike a pen or brush, a bitmap in a DC is refused outright instead of being marked for
      // later.
      if (static_cast<BitmapObject*>(o)->selected_in != nullptr) return FALSE;
      ReleaseObject(o);
      return TRUE;
    default:
      return FALSE;
  }
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  GdiObject* o = ResolveAny(object);
  if (o == nullptr) return 0;
  // A null buffer asks for the size needed. A buffer that is too small gets nothing written and 0
  // returned.
  auto copy = [&](const auto& value) -> int {
    int need = static_cast<int>(sizeof(value));
    if (buffer == nullptr) return need;
    if (size < need) return 0;
    std::memcpy(buffer, &value, sizeof(value));
    return need;
  };
  switch (o->kind) {
    case GdiKind::kPen: {
      auto* p = static_cast<PenObject*>(o);
      LOGPEN lp;
      lp.lopnStyle = static_cast<UINT>(p->style);
      lp.lopnWidth.x = p->width;
      lp.lopnColor = p->color;
      return copy(lp);
    }
    case GdiKind::kBrush: {
      auto* b = static_cast<BrushObject*>(o);
      LOGBRUSH lb;
      lb.lbStyle = b->style;
      lb.lbColor = b->color;
      lb.lbHatch = static_cast<ULONG_PTR>(b->hatch);
      return copy(lb);
    }
    case GdiKind::kFont:
      return copy(static_cast<FontObject*>(o)->log);
    case GdiKind::kBitmap: {
      auto* b = static_cast<BitmapObject*>(o);
      BITMAP bm;
      bm.bmWidth = b->width;
      bm.bmHeight = b->height;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(b->bits_pixel);
      int row_bits = b->width * b->bits_pixel;
      // Rows are rounded up to whole 16-bit words: 17 pixels at 1 bit give (17 + 15) / 16 = 2
      // words, 4 bytes. The depth is the reported one, not that of the ARGB32 surface.
      bm.bmWidthBytes = ((row_bits + 15) / 16) * 2;
      return copy(bm);
    }
    default:
      return 0;
  }
}

DWORD GetObjectType(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  GdiObject* o = ResolveAny(object);
  if (o == nullptr) return 0;
  switch (o->kind) {
    case GdiKind::kPen:
      return OBJ_PEN;
    case GdiKind::kBrush:
      return OBJ_BRUSH;
    case GdiKind::kFont:
      return OBJ_FONT;
    case GdiKind::kBitmap:
      return OBJ_BITMAP;
    case GdiKind::kRegion:
      return OBJ_REGION;
    case GdiKind::kDc:
      return static_cast<DcObject*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    default:
      return 0;
  }
}

// Reports what drawing would really use, so a DC with no pen of its own yields the stock black
// pen.
HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  std::lock_guard<std::recursive_mutex> lock(GdiLock());
  DcObject* d = ResolveDc(dc);
  if (d == nullptr) return nullptr;
  switch (type) {
    case OBJ_PEN:
      return CurrentPen(d)->handle;
    case OBJ_BRUSH:
      return CurrentBrush(d)->handle;
    case OBJ_FONT:
      return CurrentFont(d)->handle;
    case OBJ_BITMAP:
      return d->bitmap;
    default:
      return nullptr;
  }
}

}  // namespace platform::ui
