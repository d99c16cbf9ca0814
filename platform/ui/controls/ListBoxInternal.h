// What the combo box asks of its list beyond the LB_ messages. Internal to
// the window layer.
#pragma once

#include "platform/ui/User.h"

namespace platform::ui::detail {

// Selects item wParam of a drop-down list as the mouse passes over it,
// without a notification. Private to the layer (above WM_USER, inside the
// list box's own range of messages that Windows leaves unused).
inline constexpr UINT kLbHoverSelect = 0x01FF;

}  // namespace platform::ui::detail
