// The list-view control.
#include "platform/ui/controls/CommonControls.h"

namespace platform::ui::detail {

WNDPROC ListViewWindowProc() { return nullptr; }

}  // namespace platform::ui::detail
