/*
 * Implements a set of Windows system calls on top of POSIX: files and folders, memory, named
 * mutexes, names, the version query and a stand-alone answer for comctl32. The file calls turn
 * system paths into host paths through Host, call the host and translate errno into a Windows
 * code. Failures are stored in a per-thread last error and reported as FALSE, null or 0, so a
 * caller reads GetLastError straight after the failing call. Kernel objects live in one table
 * shared by all threads under a mutex, keyed by the handle given out.
 */
#include "platform/ui/Kernel.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/File.h"
#include "platform/MachineRoot.h"
#include "platform/NamedMutex.h"
#include "platform/OsVersion.h"
#include "platform/PendingFileOperations.h"
#include "platform/ui/KernelInternal.h"
#include "platform/ui/ShellInternal.h"

namespace platform::ui {

namespace {

// One copy per thread, so a failure in one thread cannot overwrite the code another is about to
// read.
thread_local DWORD last_error = ERROR_SUCCESS;

// The handle given out for the calling process; never closed.
char current_process_tag;

// Guards HandleTable; hold it around every lookup, insertion or erasure.
std::mutex& HandleLock() {
  static std::mutex lock;
  return lock;
}
// Allocated once and never deleted, so handles still open at exit are not destroyed by static
// destructors. The returned reference may be used only while HandleLock is held.
std::unordered_map<HANDLE, std::unique_ptr<detail::KernelObject>>& HandleTable() {
  static auto* table = new std::unordered_map<HANDLE, std::unique_ptr<detail::KernelObject>>;
  return *table;
}

// Maps errno to the nearest Windows code. Several host errors share one answer, for example EROFS
// and EPERM both become ERROR_ACCESS_DENIED, which is also the answer for any errno not listed.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Returns FALSE so that a BOOL call can record its error and leave in one statement.
BOOL FailWith(DWORD error) {
  last_error = error;
  return FALSE;
}

// Reads errno, so it must run before any other call that could change it; code that has to clean
// up first saves errno and uses FailWith.
BOOL FailFromErrno() { return FailWith(ErrorFromErrno(errno)); }

// A system path as a host path; relative paths stay relative.
std::string Host(LPCSTR path) { return HostPath(path ? path : ""); }

// Only `text` is folded to lower case, so `suffix` must be given in lower case: "A.LNK" matches
// ".lnk", but no text ending in letters can match ".LNK". Folding is ASCII only and ignores the
// locale.
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = text[text.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a | 0x20);
    if (a != suffix[i]) return false;
  }
  return true;
}

// Copies a result and its terminator when it fits, as the path calls do.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  // The result tells success from a short buffer. For "/tmp/" a size of 6 copies the text and
  // returns 5, while a size of 5 writes nothing and returns 6, so success is a result below
  // `size`.
  if (!buffer || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// Ties a NamedMutex to a handle: the mutex lives as long as the table entry and is destroyed by
// CloseHandle.
class MutexObject : public detail::KernelObject {
 public:
  NamedMutex mutex;
};

// Only its address matters: it serves as a unique non-null module handle. It is not in
// HandleTable, so it goes to FreeLibrary and not to CloseHandle.
char comctl32_tag;
HMODULE Comctl32Module() { return reinterpret_cast<HMODULE>(&comctl32_tag); }

HRESULT Comctl32DllGetVersion(DLLVERSIONINFO* info) { return CommonControlsDllGetVersion(info); }

}  // namespace

namespace detail {

// The handle is the object's own address. It is read before the move, because `object` is null
// afterwards.
HANDLE RegisterKernelObject(std::unique_ptr<KernelObject> object) {
  HANDLE handle = object.get();
  std::lock_guard<std::mutex> hold(HandleLock());
  HandleTable()[handle] = std::move(object);
  return handle;
}

// The table keeps ownership, and the lock covers just the lookup. The pointer must not be used
// after CloseHandle on the same handle.
KernelObject* FindKernelObject(HANDLE handle) {
  std::lock_guard<std::mutex> hold(HandleLock());
  auto found = HandleTable().find(handle);
  return found == HandleTable().end() ? nullptr : found->second.get();
}

}  // namespace detail

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD error) { last_error = error; }

HANDLE GetCurrentProcess() { return &current_process_tag; }

BOOL CloseHandle(HANDLE handle) {
  // The pseudo handle is not in the table, so without this test closing it would fail as an
  // invalid handle.
  if (handle == GetCurrentProcess()) return TRUE;
  // Declared outside the locked block so that the object's destructor runs after the lock is
  // released and cannot hold up or re-enter the table.
  std::unique_ptr<detail::KernelObject> object;
  {
    std::lock_guard<std::mutex> hold(HandleLock());
    auto found = HandleTable().find(handle);
    if (found == HandleTable().end()) return FailWith(ERROR_INVALID_HANDLE);
    object = std::move(found->second);
    HandleTable().erase(found);
  }
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR name) {
  auto object = std::make_unique<MutexObject>();
  NamedMutex::Result result = object->mutex.Create(name ? name : "");
  if (result == NamedMutex::Result::kFailed) {
    last_error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  // Written on success too: the caller tells a new mutex from a taken one by the last error, and a
  // stale ERROR_ALREADY_EXISTS from an earlier call would mislead it.
  last_error = result == NamedMutex::Result::kAlreadyExists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
  return detail::RegisterKernelObject(std::move(object));
}

// A request for 0 bytes allocates 1, so null means failure and nothing else. Memory comes from the
// C heap and must go back through GlobalFree or LocalFree.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  void* memory =
      (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!memory) last_error = ERROR_NOT_ENOUGH_MEMORY;
  return memory;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  std::free(memory);
  return nullptr;
}

HLOCAL LocalAlloc(UINT flags, size_t bytes) { return GlobalAlloc(flags, bytes); }
HLOCAL LocalFree(HLOCAL memory) { return GlobalFree(memory); }

namespace {

// The system's error texts, in this layer's own words.
const char* SystemMessage(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return "The operation succeeded.";
    case ERROR_FILE_NOT_FOUND:
      return "The file was not found.";
    case ERROR_PATH_NOT_FOUND:
      return "The folder was not found.";
    case ERROR_ACCESS_DENIED:
      return "Access was refused.";
    case ERROR_INVALID_HANDLE:
      return "The handle is not valid.";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "There is not enough memory for this operation.";
    case ERROR_NOT_SAME_DEVICE:
      return "The file cannot be moved to another file system.";
    case ERROR_SHARING_VIOLATION:
      return "The file is in use by another program.";
    case ERROR_BAD_NETPATH:
      return "The computer was not found.";
    case ERROR_FILE_EXISTS:
      return "The file exists.";
    case ERROR_INVALID_PARAMETER:
      return "A parameter is not valid.";
    case ERROR_BUFFER_OVERFLOW:
      return "The name is too long for the buffer.";
    case ERROR_INSUFFICIENT_BUFFER:
      return "The buffer is too small for the data.";
    case ERROR_MOD_NOT_FOUND:
      return "The library was not found.";
    case ERROR_PROC_NOT_FOUND:
      return "The procedure was not found.";
    case ERROR_DIR_NOT_EMPTY:
      return "The folder is not empty.";
    case ERROR_ALREADY_EXISTS:
      return "The file or folder exists already.";
    case ERROR_FILENAME_EXCED_RANGE:
      return "The file name is too long.";
    case ERROR_MORE_DATA:
      return "More data is available.";
    case ERROR_NO_TOKEN:
      return "No token was found.";
    case 2351:
      return "The computer name is not valid.";  // NERR_InvalidComputer
    default:
      // Null lets FormatMessageA report an unknown code instead of inventing a text.
      return nullptr;
  }
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPSTR buffer, DWORD size,
                     void*) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
    last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  const char* message = SystemMessage(message_id);
  if (!message) {
    last_error = ERROR_MR_MID_NOT_FOUND;
    return 0;
  }
  std::string text = std::string(message) + "\r\n";
  // Here `buffer` is the address of the caller's char*, and `size` is not consulted. LocalAlloc
  // has already set the last error if it returns null.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    auto* copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, text.size() + 1));
    if (!copy) return 0;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *reinterpret_cast<char**>(buffer) = copy;
    return static_cast<DWORD>(text.size());
  }
  // The terminator must fit as well: code 5 gives 19 characters plus "\r\n", so it returns 21 and
  // needs a buffer of at least 22.
  if (text.size() + 1 > size) {
    last_error = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  std::string host = Host(path);
  if (host.empty()) return FailWith(ERROR_PATH_NOT_FOUND);
  std::string root = MachineRoot();
  // A drive's own folder always exists, as a drive's root does.
  if (path[0] && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    EnsureDirectory(HostPath(std::string(path, 2)));
  // The slash is part of the comparison so that a sibling sharing the prefix does not match: with
  // root "/r", "/r/a" is under it and "/rx/a" is not.
  bool under_root = host.compare(0, root.size() + 1, root + "/") == 0;
  if (mkdir(host.c_str(), under_root ? 0700 : 0777) == 0) return TRUE;
  // From mkdir, ENOENT means a missing parent, so it is reported as a path error rather than the
  // file error ErrorFromErrno would give.
  if (errno == ENOENT) return FailWith(ERROR_PATH_NOT_FOUND);
  return FailFromErrno();
}

BOOL RemoveDirectoryA(LPCSTR path) {
  std::string host = Host(path);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (rmdir(host.c_str()) == 0) return TRUE;
  // POSIX lets rmdir report a folder with contents by either of these codes.
  if (errno == ENOTEMPTY || errno == EEXIST) {
    // A program group holding nothing but its own description goes too.
    std::vector<DirectoryEntry> entries;
    // The description is unlinked only when it is the sole entry and not a folder, so a group with
    // other contents keeps it.
    if (ListDirectory(host, "*", &entries) && entries.size() == 1 &&
        entries[0].name == ".directory" && !entries[0].is_directory &&
        unlink((host + "/.directory").c_str()) == 0) {
      if (rmdir(host.c_str()) == 0) return TRUE;
    }
    return FailWith(ERROR_DIR_NOT_EMPTY);
  }
  return FailFromErrno();
}

BOOL DeleteFileA(LPCSTR path) {
  std::string host = Host(path);
  struct stat info;
  bool deleted = false;
  int error = ENOENT;
  // lstat does not follow links, so a symbolic link to a folder passes this test and the link
  // itself is unlinked.
  if (lstat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return FailWith(ERROR_ACCESS_DENIED);
  if (unlink(host.c_str()) == 0)
    deleted = true;
  else
    error = errno;
  // The desktop entry is tried even if the ".lnk" itself was missing. Its errno replaces the first
  // only when that was ENOENT, so a more telling failure such as EACCES on the ".lnk" is kept.
  if (EndsWithIgnoringCase(host, ".lnk")) {
    std::string entry = detail::ShortcutFilePath(host);
    if (unlink(entry.c_str()) == 0)
      deleted = true;
    else if (error == ENOENT)
      error = errno;
  }
  if (deleted) return TRUE;
  return FailWith(ErrorFromErrno(error));
}

namespace {

// Copies `from` over `to` through a temporary file beside `to`.
BOOL CopyWhole(const std::string& from, const std::string& to, bool fail_if_exists) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FailFromErrno();
  struct stat info;
  // Checks the open descriptor rather than the path, so the type and mode belong to the very file
  // being read.
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(in);
    return FailWith(ERROR_ACCESS_DENIED);
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may change errno.
      int error = errno;
      close(in);
      return FailWith(ErrorFromErrno(error));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  close(in);
  if (fail_if_exists) {
    struct stat existing;
    // lstat makes a dangling symbolic link count as an existing target.
    if (lstat(to.c_str(), &existing) == 0) return FailWith(ERROR_FILE_EXISTS);
  }
  // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644.
  if (!detail::WriteFileWhole(to, bytes, info.st_mode & 07777)) return FailFromErrno();
  return TRUE;
}

}  // namespace

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL fail_if_exists) {
  return CopyWhole(Host(from), Host(to), fail_if_exists != FALSE);
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, 0); }

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!from || !*from) return FailWith(ERROR_INVALID_PARAMETER);
  bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  // Handled before the source is looked up, since a delayed operation may name a file that does
  // not exist yet.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    PendingFileOperation operation;
    operation.from = Host(from);
    if (to && *to) {
      operation.kind = PendingFileOperation::Kind::kMove;
      operation.to = Host(to);
      operation.replace = replace;
    }
    if (!RecordPendingFileOperation(operation)) return FailWith(ERROR_ACCESS_DENIED);
    return TRUE;
  }
  if (!to || !*to) return FailWith(ERROR_INVALID_PARAMETER);
  std::string source = Host(from), target = Host(to);
  struct stat info;
  if (lstat(source.c_str(), &info) != 0) return FailFromErrno();
  // rename would silently replace an existing target, so the refusal has to come first.
  if (!replace && lstat(target.c_str(), &info) == 0) return FailWith(ERROR_ALREADY_EXISTS);
  if (rename(source.c_str(), target.c_str()) == 0) return TRUE;
  // rename cannot cross file systems and fails with EXDEV; the copy stands in for it when the
  // caller allows it and the source is a regular file.
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(info.st_mode)) {
    // The source is unlinked only after the copy has succeeded, so a failed copy leaves it in
    // place.
    if (!CopyWhole(source, target, !replace)) return FALSE;
    if (unlink(source.c_str()) != 0) return FailFromErrno();
    return TRUE;
  }
  return FailFromErrno();
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, because its meaning would depend on the current folder.
  std::string folder = tmp && *tmp == '/' ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return CopyOut(folder, buffer, size);
}

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    last_error = ERROR_FILE_NOT_FOUND;
    return 0;
  }
  if (!buffer || size == 0) {
    last_error = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  size_t length = static_cast<size_t>(n);
  // For a path of 20 characters and a size of 10, 9 characters and a terminator are written and 10
  // is returned. readlink adds no terminator, so lengths are used throughout.
  if (length + 1 > size) {
    std::memcpy(buffer, path, size - 1);
    buffer[size - 1] = '\0';
    last_error = ERROR_INSUFFICIENT_BUFFER;
    return size;
  }
  std::memcpy(buffer, path, length);
  buffer[length] = '\0';
  return static_cast<DWORD>(length);
}

DWORD GetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size) {
  struct stat info;
  if (!path || stat(Host(path).c_str(), &info) != 0) {
    last_error = ERROR_FILE_NOT_FOUND;
    return 0;
  }
  // Gives back the caller's own text, not the host path used for the check.
  return CopyOut(path, buffer, size);
}

BOOL GetComputerNameA(LPSTR buffer, DWORD* size) {
  if (!size) return FailWith(ERROR_INVALID_PARAMETER);
  // Zero filling and passing one byte less keep the name terminated even if gethostname cuts it
  // short.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return FailFromErrno();
  std::string name = host;
  // Without a dot, find gives npos and substr keeps the whole name.
  name = name.substr(0, name.find('.'));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // For "PC7" the buffer must hold 4 bytes; success sets `size` to 3, a short buffer sets it to 4.
  if (!buffer || name.size() + 1 > *size) {
    *size = static_cast<DWORD>(name.size() + 1);
    return FailWith(ERROR_BUFFER_OVERFLOW);
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

BOOL GetUserNameA(LPSTR buffer, DWORD* size) {
  if (!size) return FailWith(ERROR_INVALID_PARAMETER);
  struct passwd entry;
  struct passwd* found = nullptr;
  char scratch[4096];
  std::string name;
  // getpwuid_r returns 0 with a null `found` when the account has no entry; the user id in digits
  // is then the name.
  if (getpwuid_r(geteuid(), &entry, scratch, sizeof scratch, &found) == 0 && found)
    name = found->pw_name;
  else
    name = std::to_string(geteuid());
  if (!buffer || name.size() + 1 > *size) {
    *size = static_cast<DWORD>(name.size() + 1);
    return FailWith(ERROR_INSUFFICIENT_BUFFER);
  }
  // The size reported counts the terminator, unlike GetComputerNameA: "ann" gives 4.
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size() + 1);
  return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  // The caller must fill in the size beforehand; it shows that the structure has the layout
  // written below.
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
    return FailWith(ERROR_INSUFFICIENT_BUFFER);
  OsVersion version = GetOsVersion();
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  info->dwBuildNumber = version.build;
  info->dwPlatformId = version.platform_id;
  // A longer text is cut to fit the field and still terminated.
  std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "%s", version.service_pack.c_str());
  return TRUE;
}

HMODULE LoadLibraryA(LPCSTR name) {
  std::string text = name ? name : "";
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  if (text == "comctl32.dll" || text == "comctl32") return Comctl32Module();
  last_error = ERROR_MOD_NOT_FOUND;
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // IS_INTRESOURCE is tested before strcmp because an ordinal is a small number passed as a
  // pointer and must not be read as text.
  if (module == Comctl32Module() && name && !IS_INTRESOURCE(name) &&
      std::strcmp(name, "DllGetVersion") == 0)
    return reinterpret_cast<FARPROC>(&Comctl32DllGetVersion);
  last_error = ERROR_PROC_NOT_FOUND;
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  // Loads are not counted, so the module stays usable after any number of calls.
  if (module == Comctl32Module()) return TRUE;
  return FailWith(ERROR_INVALID_HANDLE);
}

HRESULT CommonControlsDllGetVersion(DLLVERSIONINFO* info) {
  // cbSize must be set by the caller; on a mismatch nothing is written, and the error is the
  // HRESULT alone, with the last error untouched.
  if (!info || info->cbSize != sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
  info->dwMajorVersion = kCommonControlsMajor;
  info->dwMinorVersion = kCommonControlsMinor;
  info->dwBuildNumber = 0;
  info->dwPlatformID = DLLVER_PLATFORM_NT;
  return S_OK;
}

}  // namespace platform::ui
