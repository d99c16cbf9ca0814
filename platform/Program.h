// The running program's own file and the process's current folder.
//
// Thread-safe; SetCurrentFolder changes the folder for every thread of the
// process, so programs call it once at start-up.
#pragma once

#include <string>

namespace platform {

// The host path of the running program's file (/proc/self/exe); empty when
// it cannot be read.
std::string ProgramPath();

// Makes `system_path` (converted by HostPath) the current folder. True on
// success.
bool SetCurrentFolder(const std::string& system_path);

}  // namespace platform
