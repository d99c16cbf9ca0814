// Port offsets for tests that run servers on the fixed ports.
//
// ctest runs every test case as its own process, many at once. A test that
// starts servers calls ReserveTestPortOffset() first: it picks a port
// offset for which all the fixed ports (platform::kFixedPorts moved by the
// offset) are free, holds it for the rest of the process against every
// other test process of this user (a lock file under /tmp), and sets
// VANTREL_PORT_OFFSET to it, so servers and clients of this process meet on
// their own ports (platform::SystemPort). Thread-safe.
#pragma once

namespace platform {

// The lowest and highest offset handed out, and their step. Offsets stay
// below the system's ephemeral port range and are multiples of 100, so no
// fixed port moved by one lands on another fixed port.
inline constexpr int kTestPortOffsetFirst = 100;
inline constexpr int kTestPortOffsetLast = 27000;
inline constexpr int kTestPortOffsetStep = 100;

// Reserves an offset (the same one on every call in this process) and sets
// VANTREL_PORT_OFFSET to it. Returns the offset, or -1 when none is free.
int ReserveTestPortOffset();

}  // namespace platform
