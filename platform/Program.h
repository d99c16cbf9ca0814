// The running program's own file, the process's current folder and its
// descriptor limit.
//
// Thread-safe; SetCurrentFolder and RaiseDescriptorLimit change the whole
// process, so programs call them once at start-up.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The host path of the running program's file (/proc/self/exe); empty when
// it cannot be read.
std::string ProgramPath();

// Makes `system_path` (converted by HostPath) the current folder. True on
// success.
bool SetCurrentFolder(const std::string& system_path);

// Raises the process's soft limit of open descriptors to its hard limit,
// so that a server can hold as many connections as the system lets it
// (the usual soft limit of 1,024 would cap it far below its hard limit).
// Returns the soft limit in force afterwards; 0 when it cannot be read.
uint64_t RaiseDescriptorLimit();

}  // namespace platform
