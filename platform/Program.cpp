#include "platform/Program.h"

#include <limits.h>
#include <unistd.h>

#include "platform/MachineRoot.h"

namespace platform {

std::string ProgramPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

bool SetCurrentFolder(const std::string& system_path) {
  std::string host = HostPath(system_path);
  return !host.empty() && chdir(host.c_str()) == 0;
}

}  // namespace platform
