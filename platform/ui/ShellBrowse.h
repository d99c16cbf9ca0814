// The shell's folder browser (SHBrowseForFolderA), the item lists it
// returns and the shell allocator that frees them.
//
// The browser is the layer's own modal dialog over the real file system: a
// tree-like list of the folder chosen and its parents and sub-folders, the
// program's title text, an edit that shows the chosen folder, OK and Cancel.
// Paths go in and out in the programs' form ('\' separators, "X:" for the
// machine root's drive_x; see CommDlg.h).
//
// Thread contract: SHBrowseForFolderA runs a nested modal loop on the
// calling thread (the owner is disabled meanwhile; sent messages are
// served). Item lists and the allocator may be used from any thread.
#pragma once

#include "platform/ui/Shell.h"
#include "platform/ui/Types.h"

namespace platform::ui {

// An item list names one folder. It is opaque here: it is made by
// SHBrowseForFolderA and freed with the shell allocator (IMalloc::Free of
// SHGetMalloc) or CoTaskMemFree.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using PCIDLIST_ABSOLUTE = LPCITEMIDLIST;

using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFOA {
  HWND hwndOwner = nullptr;
  LPCITEMIDLIST pidlRoot = nullptr;  // nullptr: the whole file system
  LPSTR pszDisplayName = nullptr;    // out: the chosen folder's name (MAX_PATH bytes)
  LPCSTR lpszTitle = nullptr;        // the text above the folders
  UINT ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;
  LPARAM lParam = 0;  // given to lpfn
  int iImage = 0;
};
using LPBROWSEINFOA = BROWSEINFOA*;
using BROWSEINFO = BROWSEINFOA;

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
inline constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_VALIDATE = 0x0020;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
inline constexpr UINT BIF_BROWSEFORCOMPUTER = 0x1000;
inline constexpr UINT BIF_BROWSEFORPRINTER = 0x2000;
inline constexpr UINT BIF_BROWSEINCLUDEFILES = 0x4000;

// The callback's events (to lpfn, with the browser window).
inline constexpr UINT BFFM_INITIALIZED = 1;  // the browser is shown
inline constexpr UINT BFFM_SELCHANGED = 2;   // LPARAM: the new selection's item list
// Messages to the browser window.
inline constexpr UINT BFFM_SETSTATUSTEXTA = 0x0400 + 100;
inline constexpr UINT BFFM_ENABLEOK = 0x0400 + 101;
// wParam TRUE: lParam is a path (LPCSTR, the programs' form; a relative
// path is taken from the current folder, and when no such folder exists
// there, from the file system's top); FALSE: an item list. A path that is
// not a folder leaves the selection where it was.
inline constexpr UINT BFFM_SETSELECTIONA = 0x0400 + 102;

// Shows the browser. Returns the item list of the chosen folder (free it
// with the shell allocator), or nullptr on Cancel. pszDisplayName receives
// the folder's name. Every folder is a file-system folder here, so
// BIF_RETURNONLYFSDIRS changes nothing.
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info);
inline LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFOA info) { return SHBrowseForFolderA(info); }

// The path of an item list (programs' form) into `path` (MAX_PATH bytes).
// FALSE for a null list or a path that does not fit.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);

// The shell allocator (a COM object; Release it after use).
struct IMalloc : IUnknown {
  virtual void* Alloc(size_t size) = 0;
  virtual void* Realloc(void* block, size_t size) = 0;
  virtual void Free(void* block) = 0;
  virtual size_t GetSize(void* block) = 0;
  virtual int DidAlloc(void* block) = 0;
  virtual void HeapMinimize() = 0;
};
using LPMALLOC = IMalloc*;
extern const IID IID_IMalloc;

// S_OK and the allocator; E_POINTER without `allocator`.
HRESULT SHGetMalloc(LPMALLOC* allocator);
// Frees a block of the shell allocator (nullptr does nothing).
void CoTaskMemFree(LPVOID block);
LPVOID CoTaskMemAlloc(size_t size);

}  // namespace platform::ui
