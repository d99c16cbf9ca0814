/*
 * Turns connect results into a warning, a reboot request or the end of the program.
 * PostConnectResult queues a result for Worker, which answers the poster and passes the result to
 * CountResult. The decision is made under the lock and carried out after it is released.
 */
#include "admin/LogService.h"

#include "admin/AdministrationApplication.h"
#include "admin/WorkerSteps.h"

LogService::LogService(AdministrationApplication& application) : application_(application) {}

LogService::~LogService() = default;

int32_t LogService::PostConnectResult(int32_t result) {
  return Post(2, kMessageConnectResult, result);
}

int32_t LogService::OnStart() {
  std::lock_guard<std::mutex> hold(lock_);
  successes_ = 0;
  failures_ = 0;
  limit_read_ = false;
  return 1;
}

int32_t LogService::Worker(uint32_t poster, int32_t count, ArgumentWord* words) {
  NameWorker("LogService::Worker");
  // An empty post gets code -1, which matches no message and so is refused with 0.
  const int32_t code = count > 0 ? static_cast<int32_t>(words[0]) : -1;
  if (code != kMessageConnectResult || count < 2) {
    AnswerPoster(*this, poster, 0);
    return 0;
  }
  NameWorker("LogService::CountResult");
  const auto result = static_cast<int32_t>(words[1]);
  AnswerPoster(*this, poster, 1);
  CountResult(result);
  return 1;
}

void LogService::CountResult(int32_t result) {
  bool stop = false;
  bool warn = false;
  bool reboot = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!limit_read_) {
      auto attempts =
          static_cast<uint32_t>(application_.GetAdministrationSettings().attempts_before_action);
      limit_ = attempts == 0 ? kLimitForZero : attempts;
      limit_read_ = true;
    }
    if (result) {
      ++successes_;
      failures_ = 0;
    } else {
      ++failures_;
      // With a limit of 3 and no success yet, failures 1 to 3 warn and the fourth stops the
      // program; an enabled reboot is already requested at the third. One success rules out this
      // stop for the rest of the run.
      if (successes_ == 0 && failures_ > limit_) {
        stop = true;
      } else {
        warn = true;
      }
    }
    if (!stop) {
      bool enabled = application_.GetAdministrationSettings().reboot_action_enabled != 0;
      // After a success failures_ is 0 while limit_ is at least 1, so a success cannot lead to a
      // reboot.
      reboot = enabled && failures_ >= limit_;
    }
  }
  // Outside the lock: the reports and the posts may wait.
  if (stop) {
    application_.SignalStop();
    return;
  }
  if (warn) {
    application_.ReportEvent(kFailedText, 1);
    application_.Print(kFailedText);
  }
  if (reboot) {
    application_.ReportEvent(kRebootingText, 0);
    application_.Print(kRebootingText);
    application_.Monitor().PostReboot();
  }
}

uint32_t LogService::GetSuccesses() const {
  std::lock_guard<std::mutex> hold(lock_);
  return successes_;
}

uint32_t LogService::GetFailures() const {
  std::lock_guard<std::mutex> hold(lock_);
  return failures_;
}
