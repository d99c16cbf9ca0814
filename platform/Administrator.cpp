/*
 * Accepts root at once, and otherwise compares the effective user with the owner of the machine
 * root or, climbing one path component per failed stat, of its nearest ancestor found.
 */
#include "platform/Administrator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/MachineRoot.h"

namespace platform {

bool IsAdministrator() {
  uid_t me = geteuid();
  if (me == 0) return true;
  std::string folder = MachineRoot();
  struct stat info;
  while (stat(folder.c_str(), &info) != 0) {
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos || folder.size() <= 1) return false;
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  return info.st_uid == me;
}

}  // namespace platform
