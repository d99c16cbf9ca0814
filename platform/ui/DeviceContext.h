// The seam through which the window core paints: a device context over a
// Cairo image surface. Internal to the window layer.
//
// BeginPaint and GetDC make their DC with CreateSurfaceDC on the top-level
// window's surface and free it with DeleteSurfaceDC (EndPaint, ReleaseDC).
// Every GDI call then works on that DC as on any other.
//
// Thread contract: both calls are safe from any thread; all GDI state is
// guarded by one lock inside the layer. The surface must outlive the DC.
#pragma once

#include <cairo.h>

#include "platform/ui/Types.h"

namespace platform::ui::detail {

// A DC that draws on `surface` (an image surface, CAIRO_FORMAT_ARGB32 or
// RGB24) with logical (0,0) at `origin` (surface pixels) and everything it
// draws clipped to `clip` (surface pixels, right and bottom exclusive; it
// is also clipped to the surface itself). The DC starts with the Windows
// defaults: BLACK_PEN, WHITE_BRUSH, SYSTEM_FONT, black text on a white
// opaque background, MM_TEXT, no clip region of its own. Returns nullptr
// when `surface` is null or not an ARGB32 or RGB24 image surface. The DC
// references the surface for its life.
HDC CreateSurfaceDC(cairo_surface_t* surface, POINT origin, RECT clip);

// Frees a DC made by CreateSurfaceDC: its selected objects are deselected
// (and freed if their deletion was deferred) and its handle goes stale.
// A stale or foreign handle is ignored.
void DeleteSurfaceDC(HDC dc);

// The average character width ("A" to "Z" and "a" to "z" over 52, rounded)
// and the height (tmHeight) of `font`: the base units of dialog units for a
// dialog with that font. A stale font gives the system font's units.
SIZE FontBaseUnits(HFONT font);

// The screen that GetSystemMetrics, GetDeviceCaps and SPI_GETWORKAREA report;
// 1024 x 768 until a host says otherwise.
void SetScreenMetrics(SIZE screen, RECT work_area);
SIZE ScreenSize();
RECT WorkArea();

// A program's cursor resource (the window core's LoadCursorA for ids that are
// not IDC_*): an icon with a hot spot, shared. nullptr when there is none.
HCURSOR LoadCursorResource(HINSTANCE instance, UINT id);

}  // namespace platform::ui::detail
