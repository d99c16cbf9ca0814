// The options every TCP stream descriptor of the system gets, connecting
// and accepted alike (listeners need none). Thread-safe: it keeps no state.
#pragma once

namespace platform {

// Turns Nagle's rule off on `fd`. The protocols send a header and then its
// body in separate sends; with the rule on, the body waits for the
// acknowledgement of the header, which the peer delays, so every request
// step would cost tens of milliseconds. Best effort: a descriptor that
// refuses still works, only slower.
void SetStreamOptions(int fd);

}  // namespace platform
