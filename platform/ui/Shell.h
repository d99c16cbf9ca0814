// The shell: opening documents and web addresses, the shell folders, and
// shortcuts with the small part of COM that makes them.
//
// "open" runs the desktop's opener (`xdg-open`, or the program named by
// VANTREL_XDG_OPEN) with an argument list, never through a shell, and only
// for an http: or https: address or a file that exists. Shell folders are
// the XDG folders: the desktop, and the applications menu
// ($XDG_DATA_HOME/applications, else ~/.local/share/applications, or for
// root without XDG_DATA_HOME /usr/share/applications) for both "Programs"
// and "Start Menu". A shortcut is a desktop entry (.desktop
// file); a program group is a folder of them holding a ".directory" file.
//
// Thread contract: every call is safe from any thread. A ShellLink object
// (the IShellLinkA/IPersistFile pair) is used by one thread at a time.
#pragma once

#include <string>

#include "platform/ui/Types.h"

namespace platform::ui {

using HANDLE = void*;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using OLECHAR = WCHAR;
using LPCOLESTR = const OLECHAR*;
using LPUNKNOWN = struct IUnknown*;

// ---------------------------------------------------------------------------
// ShellExecuteA

// Results of ShellExecuteA at or below 32 are errors.
inline constexpr INT SE_ERR_FNF = 2;           // the file does not exist
inline constexpr INT SE_ERR_PNF = 3;           // the path does not exist
inline constexpr INT SE_ERR_ACCESSDENIED = 5;  // refused: not a file or web address
inline constexpr INT SE_ERR_OOM = 8;           // the opener could not be started
inline constexpr INT SE_ERR_NOASSOC = 31;      // no opener for this verb or text
// The value a successful open returns (any value above 32 means success).
inline constexpr INT kShellExecuteOk = 42;

// The environment variable naming the opener program (a path or a name
// found on PATH); `xdg-open` when unset or empty.
inline constexpr const char* kOpenerVariable = "VANTREL_XDG_OPEN";

// Opens `file` with the desktop's opener. `operation` must be null or
// "open". `file` must be an http: or https: address of printable ASCII
// without blanks, or a path (as the system writes paths) of an existing
// regular file or folder, which is passed as an absolute host path.
// `parameters` must be null or empty (the shell runs no programs here);
// `directory` and `show_command` are accepted and not used. The opener runs
// detached, with exactly one argument; the call does not wait for it.
// Returns a value above 32 (kShellExecuteOk) when the opener was started,
// else the error as a small integer: SE_ERR_FNF for a missing file or empty
// text, SE_ERR_ACCESSDENIED for anything that is neither an address nor a
// file (other schemes, option-like texts, control characters),
// SE_ERR_NOASSOC for another verb or for parameters, SE_ERR_OOM when the
// opener could not be started.
HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, INT show_command);

// ---------------------------------------------------------------------------
// Shell folders

inline constexpr INT CSIDL_DESKTOP = 0x0000;
inline constexpr INT CSIDL_PROGRAMS = 0x0002;
inline constexpr INT CSIDL_STARTMENU = 0x000B;
inline constexpr INT CSIDL_DESKTOPDIRECTORY = 0x0010;

// The folder of `csidl` as a host path without a trailing slash into
// `path` (at least MAX_PATH bytes): CSIDL_DESKTOP and CSIDL_DESKTOPDIRECTORY
// the XDG desktop folder (XDG_DESKTOP_DIR of ~/.config/user-dirs.dirs, else
// ~/Desktop), CSIDL_PROGRAMS and CSIDL_STARTMENU the applications folder.
// With `create` the folder is made when missing. FALSE for another csidl, a
// path that does not fit, or a folder that cannot be made.
inline constexpr DWORD MAX_PATH = 260;
BOOL SHGetSpecialFolderPathA(HWND window, LPSTR path, INT csidl, BOOL create);

// The registry key whose values name the shell folders, below
// HKEY_CURRENT_USER, and its value names.
inline constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Writes "Desktop", "Programs" and "Start Menu" of kShellFoldersKey (as a
// desktop session keeps them up to date) from SHGetSpecialFolderPathA, so
// that programs reading the shell folders from the registry find the XDG
// folders. The wizards call it once at start. True when all three were
// written.
bool RegisterShellFolders();

// Shell change notification: the XDG desktops watch their folders
// themselves, so this does nothing.
inline constexpr LONG SHCNE_ASSOCCHANGED = 0x08000000;
inline constexpr UINT SHCNF_IDLIST = 0x0000;
void SHChangeNotify(LONG event_id, UINT flags, LPCVOID item1, LPCVOID item2);

// ---------------------------------------------------------------------------
// The part of COM that shortcuts need.

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};
using CLSID = GUID;
using IID = GUID;
using REFCLSID = const CLSID&;
using REFIID = const IID&;
bool operator==(const GUID& a, const GUID& b);

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

extern const CLSID CLSID_ShellLink;
extern const IID IID_IUnknown;
extern const IID IID_IShellLinkA;
extern const IID IID_IPersistFile;

// COM objects count their references; Release of the last frees them.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// A shortcut being made. Texts are copied; each setter fails with
// E_INVALIDARG on a null text or one longer than MAX_PATH bytes (the
// description: 1024), else S_OK.
struct IShellLinkA : IUnknown {
  virtual HRESULT SetPath(LPCSTR target) = 0;
  virtual HRESULT SetArguments(LPCSTR arguments) = 0;
  virtual HRESULT SetDescription(LPCSTR description) = 0;
  virtual HRESULT SetWorkingDirectory(LPCSTR folder) = 0;
  virtual HRESULT SetIconLocation(LPCSTR icon_path, INT icon_index) = 0;
};

// Writes the shortcut as a desktop entry. A link path ending in ".lnk"
// (any case) is written as the same name ending in ".desktop"; any other
// name gets ".desktop" appended. The target and working folder are system
// paths, converted to host paths; a target that names a program ("*.exe")
// becomes the entry's Exec line with the program and its arguments quoted
// by the desktop entry rules (so blanks, quotes and '%' in the path stay
// part of it), any other target an entry of Type=Link opening that file.
// The Name is the description (or the link's base name when it has none).
// A shortcut saved in a folder of the applications menu other than its top
// makes that folder a program group: a ".directory" file named after the
// folder is written when it has none. The file is written whole (temporary
// file, rename). S_OK, E_INVALIDARG without a target or path, E_FAIL when
// the file cannot be written.
struct IPersistFile : IUnknown {
  virtual HRESULT Save(LPCOLESTR link_path, BOOL remember) = 0;
};

// CoInitialize and CoUninitialize count per thread; S_OK on the first
// CoInitialize of a thread, S_FALSE on later ones.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// Makes the one class there is, CLSID_ShellLink, with IID_IShellLinkA,
// IID_IPersistFile or IID_IUnknown. REGDB_E_CLASSNOTREG for another class,
// E_NOINTERFACE for another interface, CLASS_E_NOAGGREGATION with an outer
// object, E_POINTER without `object`.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                         LPVOID* object);

// ---------------------------------------------------------------------------
// Browsing for a folder (FolderBrowser.cpp)

// An item of the shell's name space: here always a folder of the file
// system, by its host path. Made by SHBrowseForFolderA; freed with the
// shell's allocator.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

using BFFCALLBACK = int (*)(HWND window, UINT message, LPARAM lParam, LPARAM data);

struct BROWSEINFOA {
  HWND hwndOwner = nullptr;
  LPCITEMIDLIST pidlRoot = nullptr;  // not used: the whole file system
  LPSTR pszDisplayName = nullptr;    // at least MAX_PATH bytes: the chosen folder's name
  LPCSTR lpszTitle = nullptr;
  UINT ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;
  LPARAM lParam = 0;
  int iImage = 0;
};

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
// To the callback: the browser is up (lParam 0), the folder changed
// (lParam the item, valid during the call).
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
// To the browser: show this folder; wParam TRUE with a path text (a system
// path) in lParam, FALSE with an item. A folder that does not exist opens
// its nearest existing parent.
inline constexpr UINT BFFM_SETSELECTIONA = 0x0400 + 102;

// The folder browser: our own modal dialog over the real file system (the
// title, the chosen folder's path in an edit field that also takes a typed
// path, the list of its subfolders with ".." for the parent; a double click
// opens one; hidden folders are not listed). It starts in the home folder,
// or where the callback's BFFM_SETSELECTIONA puts it. OK returns the
// folder in the path field, when it is an existing folder; Cancel returns
// null. Every folder is a file-system folder, so BIF_RETURNONLYFSDIRS
// changes nothing.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);
// The item's path as the system writes paths into `path` (MAX_PATH
// bytes): a folder under the machine root's drive_c is "C:\\...", any
// other "\\home\\anna\\...". FALSE for null or a path that does not fit.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path);

// The shell's allocator (one for the process; Release does nothing).
struct IMalloc : IUnknown {
  virtual void* Alloc(size_t bytes) = 0;
  virtual void* Realloc(void* memory, size_t bytes) = 0;
  virtual void Free(void* memory) = 0;
  virtual size_t GetSize(void* memory) = 0;
  virtual int DidAlloc(void* memory) = 0;
  virtual void HeapMinimize() = 0;
};
HRESULT SHGetMalloc(IMalloc** allocator);

// ---------------------------------------------------------------------------
// Code-page conversions (the shortcut's path travels as UTF-16).

inline constexpr UINT CP_ACP = 0;  // the program's texts: UTF-8 here
inline constexpr UINT CP_UTF8 = 65001;

// As Windows: with `wide_size` 0 the length needed (in WCHARs) is returned;
// `size` -1 converts up to and including the terminating zero. 0 on an
// invalid sequence (MB_ERR_INVALID_CHARS is implied), an unknown code page
// or a buffer that is too small.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int size, LPWSTR wide,
                        int wide_size);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int wide_size, LPSTR text,
                        int size, LPCSTR default_char, BOOL* used_default);

namespace detail {

// The applications folder of this user (see the top of this header).
std::string ApplicationsFolder();
// The XDG desktop folder of this user.
std::string DesktopFolder();
// Quotes one argument of a desktop entry's Exec key by the desktop-entry
// format's own quoting rules, then escapes it for the string value type.
std::string QuoteExecArgument(const std::string& argument);

}  // namespace detail

}  // namespace platform::ui
