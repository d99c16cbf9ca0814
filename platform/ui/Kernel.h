// The non-window system calls of the console and the wizards: the calling
// thread's last error, files and folders by system paths, delayed moves and
// deletions, the program's own names, kernel handles, and the version query
// of the common controls.
//
// Paths are the system's texts (backslashes, drive letters); each call
// converts them at the file-system boundary (platform/MachineRoot.h). A
// move or deletion "at the next restart" is recorded under the machine root
// and carried out by `vantrel-svc boot` (platform/PendingFileOperations.h).
//
// Thread contract: every call is safe from any thread; the last error is
// kept per thread.
#pragma once

#include "platform/ui/Shell.h"
#include "platform/ui/Types.h"

namespace platform::ui {

// ---------------------------------------------------------------------------
// Errors

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_TOKEN = 1008;

// The last error of the calling thread, set by the calls of this header
// (and of Security.h) when they fail.
DWORD GetLastError();
void SetLastError(DWORD error);

inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr DWORD MAKELANGID(WORD primary, WORD sub) {
  return static_cast<DWORD>(sub) << 10 | primary;
}

// The text of a system error code (the codes of this header and NetApi.h)
// with FORMAT_MESSAGE_FROM_SYSTEM, ending with "\r\n"; the language is
// ignored (English). Inserts are never expanded. With
// FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` is really a char** that receives
// a text to free with LocalFree; otherwise the text is copied into `buffer`
// of `size` bytes. The length without the terminator; 0 with
// ERROR_MR_MID_NOT_FOUND for an unknown code, ERROR_INSUFFICIENT_BUFFER
// for a short buffer, ERROR_INVALID_PARAMETER for another source.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id, LPSTR buffer,
                     DWORD size, void* arguments);

// ---------------------------------------------------------------------------
// Kernel handles

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// The calling process (a pseudo handle that needs no closing).
HANDLE GetCurrentProcess();
// Closes a handle that a call of this layer gave out (mutex, token).
// FALSE with ERROR_INVALID_HANDLE for null or a handle already closed.
BOOL CloseHandle(HANDLE handle);

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// A named mutex shared between processes (a lock file under the machine
// root that frees itself when its process ends). When another holder has
// the name, the handle is still returned and the last error is
// ERROR_ALREADY_EXISTS (the caller then holds nothing); null when the lock
// file cannot be made. Attributes and the initial-owner flag are ignored:
// the first creator always owns it.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);

// ---------------------------------------------------------------------------
// Memory

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
using HGLOBAL = void*;
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// Null on success, as Windows.
HGLOBAL GlobalFree(HGLOBAL memory);
inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
using HLOCAL = void*;
HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL memory);

// ---------------------------------------------------------------------------
// Files and folders

// One folder; FALSE with ERROR_ALREADY_EXISTS when it exists,
// ERROR_PATH_NOT_FOUND when its parent does not. A drive's folder under the
// machine root ("C:" is <root>/drive_c) is made when missing, as a drive's
// root always exists. The security attributes
// are ignored (folders are made 0700 under the machine root, else 0777
// less the umask).
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
// Removes an empty folder. A program group whose only entry is its
// ".directory" file counts as empty (the file goes with it).
BOOL RemoveDirectoryA(LPCSTR path);
// Deletes a file. A shortcut name ("*.lnk") also deletes the desktop entry
// that IPersistFile::Save wrote for it ("*.desktop"): TRUE when either was
// there and is gone.
BOOL DeleteFileA(LPCSTR path);
// Copies the file's bytes (written whole: temporary file, rename) and its
// permission bits. With `fail_if_exists`, FALSE with ERROR_FILE_EXISTS when
// the target exists.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL fail_if_exists);

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Renames a file or folder; FALSE with ERROR_ALREADY_EXISTS when `to`
// exists, ERROR_NOT_SAME_DEVICE across file systems.
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// MoveFileA, replacing an existing file with MOVEFILE_REPLACE_EXISTING and
// copying across file systems with MOVEFILE_COPY_ALLOWED (files only).
// With MOVEFILE_DELAY_UNTIL_REBOOT nothing moves now: the move (or, with a
// null or empty `to`, the deletion) is recorded under the machine root for
// `vantrel-svc boot`, which carries the records out in order; `from` need
// not exist yet. FALSE with ERROR_ACCESS_DENIED when the record cannot be
// written.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

// The temporary folder with a trailing '/': $TMPDIR, else /tmp. The length
// written without the terminator; when `size` is too small, the size
// needed (terminator included) and nothing written.
DWORD GetTempPathA(DWORD size, LPSTR buffer);
// The running program's own host path (module null or the program's
// instance). The length written; `size` when cut short (terminated, last
// error ERROR_INSUFFICIENT_BUFFER); 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// There are no short names: the path as given, when it exists. Results as
// GetTempPathA; 0 with ERROR_FILE_NOT_FOUND when it does not exist.
DWORD GetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size);

// ---------------------------------------------------------------------------
// Names

inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
// This computer's host name in capitals, cut at the first dot. `size` holds
// the buffer's size and becomes the length written (without terminator);
// on a short buffer FALSE, ERROR_BUFFER_OVERFLOW, and `size` the size
// needed.
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
BOOL GetComputerNameA(LPSTR buffer, DWORD* size);
// The name of the account this process runs as. `size` holds the buffer's
// size and becomes the length written with the terminator; on a short
// buffer FALSE, ERROR_INSUFFICIENT_BUFFER and `size` the size needed.
BOOL GetUserNameA(LPSTR buffer, DWORD* size);

// ---------------------------------------------------------------------------
// The system's version

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize = 0;
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  char szCSDVersion[128] = {};
};

// The version platform/OsVersion.h reports (the NT family, 5.0, the host
// kernel's build and name). FALSE with ERROR_INSUFFICIENT_BUFFER unless
// dwOSVersionInfoSize is the structure's size.
BOOL GetVersionExA(OSVERSIONINFOA* info);

// ---------------------------------------------------------------------------
// Libraries and the common controls' version

// Any function; cast it to its real type (a cast from this type draws no
// warning).
using FARPROC = void (*)();

struct DLLVERSIONINFO {
  DWORD cbSize = 0;
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformID = 0;
};
inline constexpr DWORD DLLVER_PLATFORM_NT = 2;
using DLLGETVERSIONPROC = HRESULT (*)(DLLVERSIONINFO*);

// The version the layer's common controls answer: newer than every version
// the programs check for, so none of them installs an update.
inline constexpr DWORD kCommonControlsMajor = 5;
inline constexpr DWORD kCommonControlsMinor = 81;

// The only library there is: "comctl32.dll" (any case, with or without the
// extension), the layer's common controls. Anything else: null and
// ERROR_MOD_NOT_FOUND.
HMODULE LoadLibraryA(LPCSTR name);
// "DllGetVersion" of comctl32 (call it as a DLLGETVERSIONPROC); null and
// ERROR_PROC_NOT_FOUND for any other name or module.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// comctl32's version: kCommonControlsMajor.kCommonControlsMinor, platform
// NT. E_INVALIDARG unless cbSize is the structure's size (20).
HRESULT CommonControlsDllGetVersion(DLLVERSIONINFO* info);

}  // namespace platform::ui
