/*
 * Follows a service by polling its status until it leaves a pending state, cannot be read or stops
 * making progress. StartServiceAndWait checks the database and the service, requests the start,
 * and hands the start-pending phase to WaitWhilePending, whose outcome it translates into its own.
 */
#include "platform/ServiceWait.h"

#include <chrono>

#include "platform/Thread.h"

namespace platform {

PendingWaitOutcome WaitWhilePending(const std::string& name, ServiceState pending,
                                    ServiceStatus* status, int64_t slack_ms) {
  using Clock = std::chrono::steady_clock;
  if (QueryServiceStatus(name, status) != ServiceError::kNone)
    return PendingWaitOutcome::kUnreadable;
  uint32_t checkpoint = status->checkpoint;
  Clock::time_point progress = Clock::now();
  // Looked at once at least, even with a hint of 0.
  while (status->state == pending) {
    Sleep(kServicePollMs);
    if (QueryServiceStatus(name, status) != ServiceError::kNone)
      return PendingWaitOutcome::kUnreadable;
    // Only a higher checkpoint restarts the clock. With a hint of 2000 ms and a slack of 500, the
    // service has 2500 ms from each raise.
    if (status->checkpoint > checkpoint) {
      checkpoint = status->checkpoint;
      progress = Clock::now();
      continue;
    }
    const auto allowed =
        std::chrono::milliseconds(static_cast<int64_t>(status->wait_hint_ms) + slack_ms);
    // The state is tested again because the status was just read anew: a service that has moved on
    // counts as settled even if its time is up.
    if (status->state == pending && Clock::now() - progress >= allowed)
      return PendingWaitOutcome::kNoProgress;
  }
  return PendingWaitOutcome::kSettled;
}

ServiceStartOutcome StartServiceAndWait(const std::string& name, ServiceStatus* status) {
  ServiceStatus own;
  if (status == nullptr) status = &own;
  if (!ServiceDatabaseAvailable()) return ServiceStartOutcome::kDatabaseUnavailable;
  if (QueryServiceStatus(name, status) != ServiceError::kNone)
    return ServiceStartOutcome::kCannotOpen;
  const ServiceError started = StartService(name);
  // A service already past start-pending makes the wait below return at once.
  if (started != ServiceError::kNone && started != ServiceError::kAlreadyRunning) {
    return ServiceStartOutcome::kCannotStart;
  }
  switch (WaitWhilePending(name, ServiceState::kStartPending, status)) {
    case PendingWaitOutcome::kNoProgress:
      return ServiceStartOutcome::kNoProgress;
    case PendingWaitOutcome::kUnreadable:
      return ServiceStartOutcome::kCannotQuery;
    case PendingWaitOutcome::kSettled:
      break;
  }
  return status->state == ServiceState::kRunning ? ServiceStartOutcome::kRunning
                                                 : ServiceStartOutcome::kNotRunning;
}

}  // namespace platform
