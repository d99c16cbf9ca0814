// The machine root and the mapping of the system's paths onto this host.
//
// The machine root is the one folder that holds everything the system keeps
// outside its program folder: $VANTREL_ROOT when set, else /var/lib/vantrel
// for root and ${XDG_DATA_HOME:-~/.local/share}/vantrel for other users.
// All functions are thread-safe.
#pragma once

#include <string>

namespace platform {

// The machine root, read from the environment at each call (tests change
// VANTREL_ROOT between cases). Never ends with a slash.
std::string MachineRoot();

// A path under the machine root: MachineRootPath("registry") gives
// "<root>/registry".
std::string MachineRootPath(const std::string& relative);

// Converts a path as the system stores and shows it into a host path:
// every '\' becomes '/', and a leading drive letter "X:" maps to
// "<root>/drive_x" (lower-cased). Other paths are returned with their
// separators converted and are otherwise unchanged (relative paths stay
// relative to the current folder).
std::string HostPath(const std::string& system_path);

// Creates the folder and its parents (mode 0700 for new folders under the
// machine root). True when the folder exists afterwards.
bool EnsureDirectory(const std::string& host_path);

// The port offset of VANTREL_PORT_OFFSET (0 when unset or not a number in
// 0..60000), added to every fixed port so that servers run side by side.
int PortOffset();

// A fixed port moved by the port offset.
int OffsetPort(int port);

}  // namespace platform
