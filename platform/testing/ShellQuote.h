// Quoting for the command lines that tests hand to /bin/sh (std::system,
// the reboot command).
//
// Thread-safe (it keeps no state).
#pragma once

#include <string>

namespace platform {

// `text` as one shell word that stands for itself: in single quotes, each
// single quote inside written as '\''.
std::string ShellQuote(const std::string& text);

}  // namespace platform
