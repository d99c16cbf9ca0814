// What the shell's parts share inside the window layer: the opener and the
// desktop entry writer. Thread-safe.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/ui/Types.h"

namespace platform::ui::detail {

// The opener program: VANTREL_XDG_OPEN, else "xdg-open".
std::string OpenerProgram();
// Starts the opener with the one argument, detached; false when it could
// not be started.
bool RunOpener(const std::string& argument);
// Checks a text given to "open": kShellExecuteOk and the opener's argument
// (the address, or the file's absolute host path), or the SE_ERR_* value.
INT CheckOpenTarget(const std::string& text, std::string* argument);

// A value of the desktop entry string type ("\\", "\n", "\t", "\r", a
// leading "\s").
std::string EscapeDesktopString(const std::string& text);
// A file: address of a host path, percent-encoded.
std::string FileUrl(const std::string& host_path);
// Writes a file whole: temporary file beside it, fsync, rename.
bool WriteFileWhole(const std::string& path, const std::string& bytes, mode_t mode);
// A host path written as the system writes paths, the inverse of
// HostPath: a path under <root>/drive_x becomes "X:\\...", and every '/'
// becomes '\\' ("/home/anna/db" is "\\home\\anna\\db").
std::string SystemPathOf(const std::string& host_path);
// The desktop entry a shortcut path stands for ("x.lnk" -> "x.desktop").
std::string ShortcutFilePath(const std::string& link_host_path);

}  // namespace platform::ui::detail
