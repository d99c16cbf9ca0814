/*
 * Runs the configured command in a shell, waits for it and reduces the outcome to true or false,
 * with an error event on each failing path.
 */
#include "platform/Reboot.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "platform/EventLog.h"

extern char** environ;

namespace platform {

bool RebootMachine(const std::string& source) {
  const char* command = std::getenv(kRebootCommandVariable);
  if (!command || !*command) {
    ReportEvent(EventType::kError, source,
                std::string("The reboot was refused: ") + kRebootCommandVariable + " is not set.");
    return false;
  }
  const char* argv[] = {"/bin/sh", "-c", command, nullptr};
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, so the result itself is tested.
  int error =
      posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (error != 0) {
    ReportEvent(EventType::kError, source, "The reboot command could not be run.");
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait, so EINTR retries.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      ReportEvent(EventType::kError, source, "The reboot command could not be waited for.");
      return false;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // Death by signal follows the shell convention: SIGKILL, number 9, is reported as 137.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ReportEvent(EventType::kError, source,
                "The reboot command failed with status " + std::to_string(code) + ".");
    return false;
  }
  return true;
}

}  // namespace platform
