// The window procedures of the standard controls and the pieces that
// connect them to the core (the window scroll bars' hooks). Internal to the
// window layer.
#pragma once

#include "platform/ui/Types.h"

namespace platform::ui::detail {

// Registers the standard control classes once per process; the layer's
// start (Layer.cpp) calls it. TRUE when they are registered.
BOOL RegisterStandardControlClasses();

WNDPROC StaticWindowProc();
WNDPROC ButtonWindowProc();
WNDPROC EditWindowProc();
WNDPROC ListBoxWindowProc();
WNDPROC ComboBoxWindowProc();
WNDPROC ComboListWindowProc();
WNDPROC ScrollBarWindowProc();
WNDPROC ProgressBarWindowProc();

// Hooks the WS_VSCROLL/WS_HSCROLL bars of every window into the core's
// frame painting and default window procedure.
void InstallWindowScrollBars();

// Draws a scroll bar (the control's or a window's) in `rect` of `dc`.
struct ScrollModel;
enum class ScrollPart { kNone, kArrowLow, kPageLow, kThumb, kPageHigh, kArrowHigh };
void PaintScrollBar(HDC dc, const RECT& rect, bool vertical, const ScrollModel& model, bool enabled,
                    ScrollPart pressed);
// The part of a bar in `rect` under `pt`.
ScrollPart HitScrollBar(const RECT& rect, bool vertical, const ScrollModel& model, POINT pt);
// Arrow and thumb sizes of a bar in `rect`.
int ScrollArrowSize(const RECT& rect, bool vertical);

}  // namespace platform::ui::detail
