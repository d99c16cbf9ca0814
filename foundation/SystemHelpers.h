// Four small helpers shared by the programs: the operating-system check run
// first at start-up, the trailing backslash of a folder path, the machine
// identifier, and the split of a "key = value" line of the configuration
// files. All are safe from any thread.
#pragma once

#include "foundation/String.h"
#include "platform/OsVersion.h"

// The operating-system kinds that the start-up check stores.
inline constexpr int kOsKindOther = 0;
inline constexpr int kOsKindWindows95 = 1;
inline constexpr int kOsKindWindows98 = 2;
inline constexpr int kOsKindNt4 = 3;
inline constexpr int kOsKindNt5OrLater = 4;

// Reads the platform version and stores its kind in `os_kind` (the calling
// program's application object keeps it for later decisions). 1 when the
// program may run (Windows NT 4.0 or later), else 0; the caller shows its
// own message and ends. This platform layer reports NT 5.0, so the check
// passes and stores kOsKindNt5OrLater (see platform/OsVersion.h).
int CheckWindowsVersion(int& os_kind);

// The decision of CheckWindowsVersion for a given version report.
int ClassifyWindowsVersion(const platform::OsVersion& version, int& os_kind);

// Makes `path` end with "\": a backslash is added unless the last character
// is one already; an empty path becomes "\". Returns 1.
int AppendBackslash(String& path);

// `identifier` becomes the machine identifier: lower-case hexadecimal
// digits, at most 16, the same on every call and in every program on this
// machine (the "#VDQ" login password and the management session ticket).
// It is built anew from the machine secret (platform/MachineSecret.h) at
// each call and never stored. The empty String when the secret cannot be
// read.
void GetMachineIdentifier(String& identifier);

// Splits `text` at the first `separator`: 1 with `key` and `value` the parts
// before and after it, each normalised with the blank (runs at the ends
// dropped, inner runs cut to one). 0 with both left unchanged when there is
// no separator.
int SplitKeyValue(const String& text, char separator, String& key, String& value);
