/*
 * Picks one root folder from the environment and the effective user, and places other paths
 * beneath it. HostPath asks for the root only when a path has a drive letter. Nothing is cached,
 * so two calls can give different roots if the environment changes between them.
 */
#include "platform/MachineRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

std::string MachineRoot() {
  std::string root;
  if (const char* env = std::getenv("VANTREL_ROOT"); env && *env) {
    root = env;
  } else if (geteuid() == 0) {
    root = "/var/lib/vantrel";
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    root = std::string(xdg) + "/vantrel";
  } else {
    const char* home = std::getenv("HOME");
    root = std::string(home && *home ? home : "/tmp") + "/.local/share/vantrel";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string MachineRootPath(const std::string& relative) { return MachineRoot() + "/" + relative; }

std::string HostPath(const std::string& system_path) {
  std::string path = system_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    char drive = static_cast<char>(path[0] | 0x20);
    std::string rest = path.substr(2);
    // "C:data" and "C:\data" both end up as drive_c/data under the root.
    if (!rest.empty() && rest[0] != '/') rest.insert(rest.begin(), '/');
    path = MachineRoot() + "/drive_" + drive + rest;
  }
  return path;
}

bool EnsureDirectory(const std::string& host_path) {
  if (host_path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" makes "/a" first, then the whole path
    // once no slash is left.
    pos = host_path.find('/', pos + 1);
    partial = host_path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // mkdir gives EEXIST for a plain file too, so this last check decides.
  struct stat st;
  return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int PortOffset() {
  const char* env = std::getenv("VANTREL_PORT_OFFSET");
  if (!env || !*env) return 0;
  char* end = nullptr;
  long value = std::strtol(env, &end, 10);
  // Trailing text as in "80x" gives 0, and so does an overflow, which strtol clamps to LONG_MAX or
  // LONG_MIN.
  if (*end != '\0' || value < 0 || value > 60000) return 0;
  return static_cast<int>(value);
}

int OffsetPort(int port) { return port + PortOffset(); }

}  // namespace platform
