// LogService: the counting rule of the server monitor. Each check posts its
// result; after too many failures in a row the machine is rebooted (when the
// reboot action is enabled), and the whole program ends when the server was
// never reached since the start.
//
// The rule, on every result:
//   - on the first result of the run the limit is read from the
//     administration settings ("AttemptsBeforeAction"; 0 counts as 3) and
//     kept for the rest of the run;
//   - a success counts one more success and clears the failures;
//   - a failure counts one more failure; with no success yet and more
//     failures than the limit the program stops silently; otherwise the
//     warning "Connect To Server: Failed." is reported and printed;
//   - then, when "RebootActionEnabled" is set at this moment and the
//     failures reached the limit, the error "Connect To Server: Failed too
//     many times. Rebooting system." is reported and printed and the monitor
//     is told to reboot.
// All comparisons are unsigned.
//
// Thread contract: results arrive on the service's worker threads, one per
// post; the counters are kept under a lock of their own, so results never
// get lost or mixed. Not copyable.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/MService.h"

class AdministrationApplication;

class LogService : public MService {
 public:
  static constexpr int32_t kMessageConnectResult = 101;
  static constexpr uint32_t kLimitForZero = 3;

  static constexpr char kFailedText[] = "Connect To Server: Failed.";
  static constexpr char kRebootingText[] =
      "Connect To Server: Failed too many times. Rebooting system.";

  explicit LogService(AdministrationApplication& application);
  ~LogService() override;

  // Posts a check's result (1 success, 0 failure); the answer comes before
  // the counting: 1, or 0 when refused.
  int32_t PostConnectResult(int32_t result);

  // The rule above, on the calling thread.
  void CountResult(int32_t result);

  uint32_t GetSuccesses() const;
  uint32_t GetFailures() const;

 protected:
  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words) override;
  int32_t OnStart() override;

 private:
  AdministrationApplication& application_;
  mutable std::mutex lock_;
  uint32_t successes_ = 0;
  uint32_t failures_ = 0;
  bool limit_read_ = false;
  uint32_t limit_ = 0;
};
