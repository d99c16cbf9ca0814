// The common dialogs the programs use: choosing a file to open or to save.
//
// Our own modal dialogs over the real file system: the folder being looked
// in, a list of its subfolders (with ".." for the parent) and of its files
// that match the chosen filter, the file name field (which also takes a
// typed path or folder) and the filter's description. A double click opens
// a folder or chooses a file. The chosen path is returned as the system
// writes paths (platform/ui/Shell.h, SHGetPathFromIDListA).
//
// Thread contract: each call runs a nested modal loop on the calling
// thread, which must be a GUI thread (or become one); any thread may call.
#pragma once

#include "platform/ui/Types.h"

namespace platform::ui {

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  LPCSTR lpstrFilter = nullptr;  // pairs of description and pattern(s), each
                                 // ended by a zero byte, the list by another
  LPSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;     // 1-based; 0 takes the first
  LPSTR lpstrFile = nullptr;  // in: an initial name (may be empty); out: the path
  DWORD nMaxFile = 0;
  LPSTR lpstrFileTitle = nullptr;  // out: the file's name without its folder
  DWORD nMaxFileTitle = 0;
  LPCSTR lpstrInitialDir = nullptr;  // the current folder when null
  LPCSTR lpstrTitle = nullptr;       // "Save As" or "Open" when null
  DWORD Flags = 0;
  WORD nFileOffset = 0;          // out: where the name starts in lpstrFile
  WORD nFileExtension = 0;       // out: where the extension starts (0: none)
  LPCSTR lpstrDefExt = nullptr;  // added to a name typed without an extension
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;  // not supported
  LPCSTR lpTemplateName = nullptr;   // not supported
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

// The structure's size in the programs' 32-bit design; both it and
// sizeof(OPENFILENAMEA) are accepted.
inline constexpr DWORD kOpenFileNameSize32 = 76;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;

// CommDlgExtendedError values.
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE when a file was chosen: lpstrFile holds its path (the system's
// form), lpstrFileTitle its name, nFileOffset and nFileExtension point into
// the path. FALSE when cancelled (CommDlgExtendedError 0) or on an error
// (a bad structure size, no file buffer, a path that does not fit
// nMaxFile). Saving with OFN_OVERWRITEPROMPT asks before an existing file
// is chosen ("... already exists. Do you want to replace it?", Yes/No);
// opening with OFN_FILEMUSTEXIST insists on an existing file. A name typed
// without an extension gets lpstrDefExt.
BOOL GetSaveFileNameA(LPOPENFILENAMEA info);
BOOL GetOpenFileNameA(LPOPENFILENAMEA info);
// The error of the calling thread's last file dialog, 0 after a cancel.
DWORD CommDlgExtendedError();

}  // namespace platform::ui
