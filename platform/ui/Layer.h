// One-time start of the window layer's parts.
//
// The window core calls EnsureLayerReady() before its first use (the first
// class registration, window creation or message call). It runs, once per
// process, the start-up of every part of the layer that registers itself
// with the core: the standard control classes, the menu bar, the hosts.
// Thread-safe: concurrent first calls run the start-up once and all wait
// for it.
#pragma once

namespace platform::ui::detail {

void EnsureLayerReady();

}  // namespace platform::ui::detail
