// Rebooting the machine.
//
// Nothing in this project reboots the machine it runs on by itself: the
// reboot runs the command that the administrator names in the environment
// variable VANTREL_REBOOT_COMMAND (through /bin/sh -c), such as
// "systemctl reboot". Tests name a command that only records the call.
// Without the variable the reboot is refused.
//
// Thread-safe.
#pragma once

#include <string>

namespace platform {

inline constexpr const char* kRebootCommandVariable = "VANTREL_REBOOT_COMMAND";

// Runs the reboot command and waits for it. True when it ran and exited with
// status 0. When the variable is unset or empty, or the command cannot be run
// or fails, an error event from `source` goes to the event log saying why,
// and the result is false.
bool RebootMachine(const std::string& source);

}  // namespace platform
