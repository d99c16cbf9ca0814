// The tree-view control.
#include "platform/ui/controls/CommonControls.h"

namespace platform::ui::detail {

WNDPROC TreeViewWindowProc() { return nullptr; }

}  // namespace platform::ui::detail
