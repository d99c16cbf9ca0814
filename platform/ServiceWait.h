// Following a service through a pending state, as a controller does after
// it asked for a start or a stop (platform/Service.h).
//
// A pending service promises progress within its wait hint: a higher
// checkpoint or another state. The waits here look at its record every
// kServicePollMs and give up once a whole hint (plus any slack the caller
// allows) went by without progress, so a service that starts quickly is
// seen running at once and a stuck one is given up on no later than its
// hint said.
//
// Thread-safe, like the rest of service control; every wait is an
// interruption point (platform/Thread.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Service.h"

namespace platform {

// How often the waits look at the service's record.
inline constexpr int64_t kServicePollMs = 50;

// How a wait through a pending state ended.
enum class PendingWaitOutcome {
  kSettled,     // the service is in another state now
  kNoProgress,  // the hint and slack went by without progress
  kUnreadable,  // its status could not be read
};

// Waits while the service stays in `pending` and keeps making progress
// within its wait hint plus `slack_ms`. `status` holds the last status read.
PendingWaitOutcome WaitWhilePending(const std::string& name, ServiceState pending,
                                    ServiceStatus* status, int64_t slack_ms = 0);

// What StartServiceAndWait came to: running, or the step that failed.
enum class ServiceStartOutcome {
  kRunning,
  kDatabaseUnavailable,  // the service database cannot be reached
  kCannotOpen,           // no such service, or its status cannot be read
  kCannotStart,          // the start was refused or failed
  kCannotQuery,          // its status could not be read after the start
  kNoProgress,           // it stayed start-pending for a wait hint without progress
  kNotRunning,           // it left start-pending in another state than running
};

// Starts the service (one that runs already counts as started) and follows
// its start while it makes progress. `status` (optional) receives the last
// status read.
ServiceStartOutcome StartServiceAndWait(const std::string& name, ServiceStatus* status = nullptr);

}  // namespace platform
