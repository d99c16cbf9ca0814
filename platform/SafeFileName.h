// File names made from the system's names (service names, mutex names).
//
// The system names things with free text ("Vantrel Messaging and Presence
// Service"); the layer keeps one file per such name under the machine root.
// Thread-safe (pure functions).
#pragma once

#include <string>

namespace platform {

// A file name that stands for `name` and for no other name: ASCII letters,
// digits, '-', '_' and '.' stay, every other byte (blanks, slashes,
// backslashes, control characters) becomes "%XX" with two upper-case hex
// digits, and a leading '.' is encoded too so that no name is hidden or
// means "." or "..". The empty name gives "%".
std::string SafeFileName(const std::string& name);

// `text` with the ASCII letters A-Z lowered, for names compared ignoring case.
std::string LowerAscii(const std::string& text);

}  // namespace platform
