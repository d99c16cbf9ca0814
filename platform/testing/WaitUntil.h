// Waiting in tests for what another thread or process does.
//
// Thread-safe (it keeps no state).
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Far longer than any hand-over between threads or processes takes.
inline constexpr int64_t kTestPatienceMs = 10000;

// Asks `done` every few milliseconds until it returns true (true) or
// `timeout_ms` has passed (false).
bool WaitUntil(const std::function<bool()>& done, int64_t timeout_ms = kTestPatienceMs);

}  // namespace platform
