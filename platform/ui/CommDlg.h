// The common dialogs: file open and file save, the layer's own dialogs over
// the real file system.
//
// The dialog shows the folder it is in (a combo of the folder and its
// parents), the folders and the files of that folder that match the chosen
// filter (a list, folders first, each sorted by name), the file-name edit,
// the file-type combo of the filter's descriptions, Up, and OK (Open/Save)
// and Cancel. Paths go in and out in the programs' form: '\' separators, a
// drive letter "X:" for folders under the machine root's drive_x (see
// platform/MachineRoot.h's HostPath); any other absolute host path comes
// back as "\tmp\a.txt", which HostPath maps back to "/tmp/a.txt".
//
// Each call runs a nested modal loop on the calling thread (the owner is
// disabled meanwhile; messages sent to the thread's windows are served),
// like DialogBoxParamA. Thread contract: call from a thread with (or
// without) windows; the dialog belongs to the calling thread.
// CommDlgExtendedError reports the last call of the calling thread.
#pragma once

#include "platform/ui/Types.h"

namespace platform::ui {

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// The file dialog's description. lpstrFilter holds pairs of a description
// and a pattern list ("Text files (*.txt)\0*.txt;*.log\0\0"), ended by an
// empty text; nFilterIndex is 1-based (0 takes the first pair). lpstrFile
// gives the starting file name (may be empty) and receives the chosen path;
// lpstrFileTitle (when given) receives the file name alone. lStructSize
// is sizeof(OPENFILENAMEA) or OPENFILENAME_SIZE_VERSION_400A (76, the size
// the programs pass from their 32-bit design).
struct OPENFILENAMEA {
  DWORD lStructSize = sizeof(OPENFILENAMEA);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  LPCSTR lpstrFilter = nullptr;
  LPSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  LPSTR lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  LPSTR lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCSTR lpstrInitialDir = nullptr;
  LPCSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;     // out: where the file name starts in lpstrFile
  WORD nFileExtension = 0;  // out: where its extension starts (after '.'), 0 without one
  LPCSTR lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;
  LPCSTR lpTemplateName = nullptr;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;
using OPENFILENAME = OPENFILENAMEA;
using LPOPENFILENAME = LPOPENFILENAMEA;
inline constexpr DWORD OPENFILENAME_SIZE_VERSION_400A = 76;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_SHOWHELP = 0x00000010;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
inline constexpr DWORD OFN_ENABLETEMPLATEHANDLE = 0x00000080;
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_SHAREAWARE = 0x00004000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_NOTESTFILECREATE = 0x00010000;
inline constexpr DWORD OFN_NONETWORKBUTTON = 0x00020000;
inline constexpr DWORD OFN_NOLONGNAMES = 0x00040000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_NODEREFERENCELINKS = 0x00100000;
inline constexpr DWORD OFN_LONGNAMES = 0x00200000;

// Shows the open (GetOpenFileNameA) or save (GetSaveFileNameA) dialog.
// TRUE when the user chose a file: lpstrFile holds its full path,
// lpstrFileTitle its name, nFileOffset/nFileExtension point into lpstrFile.
// FALSE on Cancel (CommDlgExtendedError 0; the description is left as it
// was) or an error (CommDlgExtendedError says which).
// - lpstrDefExt is added to a typed name without an extension.
// - OFN_FILEMUSTEXIST (open): a name that is not an existing file shows a
//   box and the dialog stays. OFN_PATHMUSTEXIST: the same for a folder that
//   does not exist. OFN_OVERWRITEPROMPT (save): an existing file asks
//   "... already exists.\nDo you want to replace it?" (Yes/No).
// - lpstrInitialDir (else the folder of lpstrFile's path, else the current
//   folder) is where the dialog starts. The current folder is changed to the
//   chosen file's folder unless OFN_NOCHANGEDIR is given.
// - OFN_HIDEREADONLY hides the "Open as read-only" box; without it the box
//   is shown and its state comes back as OFN_READONLY.
// - A path longer than nMaxFile - 1: FALSE with FNERR_BUFFERTOOSMALL, and
//   the size needed (in bytes, with the terminator) in lpstrFile's first two
//   bytes.
// Not supported: hooks, custom templates, multiple selection (these fail
// with CDERR_NOHOOK / CDERR_NOTEMPLATE / CDERR_INITIALIZATION).
BOOL GetOpenFileNameA(LPOPENFILENAMEA description);
BOOL GetSaveFileNameA(LPOPENFILENAMEA description);

// The error of the calling thread's last common dialog call; 0 when it
// succeeded or was cancelled.
DWORD CommDlgExtendedError();

inline constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
inline constexpr DWORD CDERR_GENERALCODES = 0x0000;
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD CDERR_NOTEMPLATE = 0x0003;
inline constexpr DWORD CDERR_NOHINSTANCE = 0x0004;
inline constexpr DWORD CDERR_LOADSTRFAILURE = 0x0005;
inline constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
inline constexpr DWORD CDERR_LOADRESFAILURE = 0x0007;
inline constexpr DWORD CDERR_LOCKRESFAILURE = 0x0008;
inline constexpr DWORD CDERR_MEMALLOCFAILURE = 0x0009;
inline constexpr DWORD CDERR_MEMLOCKFAILURE = 0x000A;
inline constexpr DWORD CDERR_NOHOOK = 0x000B;
inline constexpr DWORD CDERR_REGISTERMSGFAIL = 0x000C;
inline constexpr DWORD FNERR_FILENAMECODES = 0x3000;
inline constexpr DWORD FNERR_SUBCLASSFAILURE = 0x3001;
inline constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// The ids of the file dialog's controls (as Windows numbers its old-style
// dialog's controls), for tests and keyboard users.
inline constexpr int kFileNameEditId = 0x0480;       // edt1
inline constexpr int kFileListId = 0x0460;           // lst1: folders ("[name]") and files
inline constexpr int kFileTypeComboId = 0x0470;      // cmb1
inline constexpr int kFolderComboId = 0x0471;        // cmb2: the folder and its parents
inline constexpr int kFileUpButtonId = 0x0440;       // the "Up" button
inline constexpr int kFileReadOnlyCheckId = 0x0410;  // chx1
inline constexpr int kFileFolderTextId = 0x0441;     // the current folder shown as text

}  // namespace platform::ui
