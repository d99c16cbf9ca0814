// The clipboard: text (CF_TEXT) shared between the edit controls of this
// process and, through the host, with other programs (the headless host keeps
// a process clipboard; the X11 host speaks the X selection).
//
// As on Windows, a window opens the clipboard, reads or replaces its data and
// closes it again; while one thread has it open, OpenClipboard on another
// fails. Thread-safe.
//
// One difference from Windows: there is no global memory here, so
// SetClipboardData takes a pointer to a NUL-terminated text and copies it at
// once (the caller keeps its text), and GetClipboardData returns a pointer to
// the clipboard's own NUL-terminated copy, valid until the clipboard is
// closed or emptied.
#pragma once

#include "platform/ui/Types.h"

namespace platform::ui {

using HANDLE = void*;

inline constexpr UINT CF_TEXT = 1;

// Opens the clipboard for the calling thread, `owner` being the window that
// will own its new data (may be none). FALSE when another thread has it open.
BOOL OpenClipboard(HWND owner);
// Closes it; FALSE when the calling thread has not opened it.
BOOL CloseClipboard();
// Empties it and makes the opener's window its owner; FALSE when not open.
BOOL EmptyClipboard();
// Stores a copy of the NUL-terminated text `data` as CF_TEXT; returns `data`
// on success, none when the clipboard is not open by this thread, the format
// is not CF_TEXT or `data` is none.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The clipboard's CF_TEXT, or none when the clipboard is not open by this
// thread or holds no text.
HANDLE GetClipboardData(UINT format);
// TRUE when the clipboard holds data of that format (it need not be open).
BOOL IsClipboardFormatAvailable(UINT format);

}  // namespace platform::ui
