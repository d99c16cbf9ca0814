// The common controls inside the window layer: their window procedures and
// the registration the layer's start runs.
//
// Internal to the window layer. The procedures run on each control's thread.
#pragma once

#include "platform/ui/CommCtrl.h"

namespace platform::ui::detail {

// Registers the common control classes once per process; the layer's start
// calls it (inside EnsureLayerReady, so it never waits for that start).
BOOL RegisterCommonControlClasses();

WNDPROC TreeViewWindowProc();
WNDPROC ListViewWindowProc();

}  // namespace platform::ui::detail
