/*
 * Finds the program's path, changes the current folder and raises the descriptor limit through
 * direct system calls.
 */
#include "platform/Program.h"

#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/MachineRoot.h"

namespace platform {

std::string ProgramPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts a long path without an error, so a completely filled buffer is treated as a
  // failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

bool SetCurrentFolder(const std::string& system_path) {
  std::string host = HostPath(system_path);
  return !host.empty() && chdir(host.c_str()) == 0;
}

uint64_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // If the raise is refused, limit still holds the old soft value.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace platform
