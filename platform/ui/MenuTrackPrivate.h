// What the menu windows tell the test driver: where items are drawn.
// Internal to the window layer.
//
// Thread contract: call on the thread of the window asked about (the menu
// hook runs there).
#pragma once

#include "platform/ui/Types.h"

namespace platform::ui::detail {

// The window procedure of pop-up menu windows ("#32768").
LRESULT PopupWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Item `index` of the bar of `hwnd`, in screen coordinates.
bool GetMenuBarItemRect(HWND hwnd, int index, RECT* screen);
// Item `index` of the pop-up menu window `popup`, in its client coordinates.
bool GetPopupItemRect(HWND popup, int index, RECT* client);

}  // namespace platform::ui::detail
