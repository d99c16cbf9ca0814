/*
 * Carries out file, mapping and folder operations with POSIX calls. Calls that open a file, move
 * data or take a path pass InterruptionPoint before they change anything, and paths go through
 * HostPath on their way to the host. The four transfer methods share TransferAll, which carries on
 * after short reads and writes. Failures come back as return values, and a failed Open or Map
 * leaves its object empty, not with the old file or view.
 */
#include "platform/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/MachineRoot.h"
#include "platform/Thread.h"

namespace platform {
namespace {

constexpr mode_t kOwnerOnlyFileMode = 0600;
constexpr mode_t kDefaultFileMode = 0666;
// Modes for newly made files and folders only; the umask can still take bits away, and existing
// ones keep theirs.
constexpr mode_t kFolderMode = 0700;

int OpenFlags(FileHandle::Mode mode) {
  switch (mode) {
    case FileHandle::Mode::kReadExisting:
      return O_RDONLY;
    case FileHandle::Mode::kReadWriteExisting:
      return O_RDWR;
    case FileHandle::Mode::kOpenAlways:
      return O_RDWR | O_CREAT;
    case FileHandle::Mode::kAppend:
      return O_WRONLY | O_APPEND | O_CREAT;
    case FileHandle::Mode::kCreateNew:
      // O_EXCL makes the check and the creation one step, so of several callers racing for a name
      // exactly one succeeds.
      return O_RDWR | O_CREAT | O_EXCL;
    case FileHandle::Mode::kCreateAlways:
      return O_RDWR | O_CREAT | O_TRUNC;
  }
  // Reached only with a value outside the enum.
  return O_RDONLY;
}

// Only A to Z change: 'A' (65) becomes 'a' (97). Bytes of non-ASCII characters pass unchanged, so
// those letters compare with case.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool Match(const char* name, const char* pattern) {
  // Iterative wildcard match with back-tracking to the last '*'.
  const char* star = nullptr;
  // Where the name continues if the last '*' has to take one more byte. For "a.b.c" against "*.c",
  // the first '.' matches but 'b' fails against 'c'; `resume` moves on until ".c" is left, which
  // matches. Earlier stars need no retry, since the last one can take up whatever they would have.
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && FoldCase(*pattern) == FoldCase(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Pattern left over after trailing stars means the name was too short.
  return *pattern == '\0';
}

// Repeats `step(done)` (a read or write of the rest after `done` bytes)
// until `n` bytes are moved or a step moves none. The count moved; -1 when
// the first step fails.
template <typename Step>
int64_t TransferAll(size_t n, Step step) {
  size_t total = 0;
  while (total < n) {
    ssize_t moved = step(total);
    if (moved < 0) {
      // Interrupted before anything moved: the same step is repeated with `total` unchanged.
      if (errno == EINTR) continue;
      // An error after some progress gives the partial count, not -1. If 4 of 10 bytes moved, the
      // result is 4, so a caller must compare the count with `n`.
      return total > 0 ? static_cast<int64_t>(total) : -1;
    }
    // For a read this is the end of the file; stopping also prevents an endless loop.
    if (moved == 0) break;
    total += static_cast<size_t>(moved);
  }
  return static_cast<int64_t>(total);
}

// tv_nsec must lie in 0 to 999,999,999, but C++ division rounds towards zero. For -1500 ms it
// gives -1 s and -500 ms, corrected to -2 s and 500,000,000 ns.
timespec ToTimespec(int64_t unix_ms) {
  timespec ts;
  int64_t seconds = unix_ms / 1000;
  int64_t ms = unix_ms % 1000;
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(ms * 1000000);
  return ts;
}

}  // namespace

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the file it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileHandle::Open(const std::string& path, Mode mode, bool owner_only) {
  InterruptionPoint();
  Close();
  if (path.empty()) return false;
  const std::string host = HostPath(path);
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from programs this process starts.
    fd = ::open(host.c_str(), OpenFlags(mode) | O_CLOEXEC,
                owner_only ? kOwnerOnlyFileMode : kDefaultFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  // A read-only open succeeds on a folder, so folders are turned away here. `fd_` is set only
  // after this check.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool FileHandle::Close() {
  if (fd_ < 0) return true;
  // The handle forgets the descriptor before closing it. Linux releases the number even when close
  // reports an error, so a second close could hit a file opened since.
  int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

int64_t FileHandle::Read(void* buffer, size_t n) {
  InterruptionPoint();
  // A null buffer is accepted only together with `n` 0, which then returns 0.
  if (fd_ < 0 || (!buffer && n > 0)) return -1;
  char* bytes = static_cast<char*>(buffer);
  return TransferAll(n, [&](size_t done) { return ::read(fd_, bytes + done, n - done); });
}

int64_t FileHandle::Write(const void* data, size_t n) {
  InterruptionPoint();
  if (fd_ < 0 || (!data && n > 0)) return -1;
  const char* bytes = static_cast<const char*>(data);
  return TransferAll(n, [&](size_t done) { return ::write(fd_, bytes + done, n - done); });
}

int64_t FileHandle::ReadAt(uint64_t offset, void* buffer, size_t n) {
  InterruptionPoint();
  if (fd_ < 0 || (!buffer && n > 0)) return -1;
  char* bytes = static_cast<char*>(buffer);
  return TransferAll(n, [&](size_t done) {
    return ::pread(fd_, bytes + done, n - done, static_cast<off_t>(offset + done));
  });
}

int64_t FileHandle::WriteAt(uint64_t offset, const void* data, size_t n) {
  InterruptionPoint();
  if (fd_ < 0 || (!data && n > 0)) return -1;
  const char* bytes = static_cast<const char*>(data);
  return TransferAll(n, [&](size_t done) {
    // Both the data pointer and the offset advance by `done`, so a short write resumes exactly
    // where it stopped.
    return ::pwrite(fd_, bytes + done, n - done, static_cast<off_t>(offset + done));
  });
}

int64_t FileHandle::Seek(int64_t offset, Origin origin) {
  InterruptionPoint();
  if (fd_ < 0) return -1;
  int whence = origin == Origin::kBegin     ? SEEK_SET
               : origin == Origin::kCurrent ? SEEK_CUR
                                            : SEEK_END;
  // A position past the end is allowed and does not change the file's size by itself.
  off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t FileHandle::Size() const {
  if (fd_ < 0) return -1;
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool FileHandle::Flush() {
  InterruptionPoint();
  return fd_ >= 0 && ::fsync(fd_) == 0;
}

bool FileHandle::SetLastWriteTime(int64_t unix_ms) {
  InterruptionPoint();
  if (fd_ < 0) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1] = ToTimespec(unix_ms);
  return ::futimens(fd_, times) == 0;
}

MappedFile::~MappedFile() { Unmap(); }

bool MappedFile::Map(const FileHandle& file) {
  InterruptionPoint();
  Unmap();
  int64_t size = file.Size();
  if (size < 0) return false;
  // mmap refuses a length of 0, so an empty file is handled apart: `mapped_` is true while `data_`
  // stays null.
  if (size == 0) {
    mapped_ = true;  // nothing to map; the view is empty
    return true;
  }
  // The mapping outlives the descriptor, so `file` may be closed afterwards. The view keeps the
  // size measured above and does not grow with the file.
  void* view =
      ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, file.Descriptor(), 0);
  if (view == MAP_FAILED) return false;
  data_ = static_cast<const uint8_t*>(view);
  size_ = static_cast<size_t>(size);
  mapped_ = true;
  return true;
}

bool MappedFile::Unmap() {
  if (!mapped_) return false;
  // Null for the view of an empty file, where there is nothing to unmap.
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
  return true;
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  return Match(name.c_str(), pattern.c_str());
}

bool ListDirectory(const std::string& folder, const std::string& pattern,
                   std::vector<DirectoryEntry>* entries) {
  InterruptionPoint();
  entries->clear();
  const std::string host = HostPath(folder.empty() ? std::string(".") : folder);
  DIR* dir = ::opendir(host.c_str());
  if (!dir) return false;
  while (dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == ".." || !MatchesPattern(name, pattern)) continue;
    bool is_directory = item->d_type == DT_DIR;
    // Some file systems give no type, and a link's own type says nothing of its target. fstatat
    // with flags 0 follows the link, so a link to a folder counts as a folder and a dangling one
    // does not.
    if (item->d_type == DT_UNKNOWN || item->d_type == DT_LNK) {
      struct stat st;
      is_directory = ::fstatat(dirfd(dir), item->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries->push_back({std::move(name), is_directory});
  }
  ::closedir(dir);
  // readdir promises no order. Names compare folded first, as unsigned bytes so that non-ASCII
  // follows ASCII; then a prefix comes first ("log" before "log1"); then raw bytes settle names
  // differing only in case ("A" before "a").
  std::sort(entries->begin(), entries->end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
      char x = FoldCase(a.name[i]);
      char y = FoldCase(b.name[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
  });
  return true;
}

FileKind GetFileKind(const std::string& path) {
  InterruptionPoint();
  struct stat st;
  // stat follows links, so a dangling link is kMissing, as is a path that cannot be examined for
  // any other reason.
  if (path.empty() || ::stat(HostPath(path).c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kFile;
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

// Parts of a millisecond are dropped. `unix_ms` is written only on success.
bool GetLastWriteTime(const std::string& path, int64_t* unix_ms) {
  InterruptionPoint();
  struct stat st;
  if (path.empty() || ::stat(HostPath(path).c_str(), &st) != 0) return false;
  *unix_ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return true;
}

bool DeleteFile(const std::string& path) {
  InterruptionPoint();
  return !path.empty() && ::unlink(HostPath(path).c_str()) == 0;
}

bool MoveFileReplace(const std::string& from, const std::string& to) {
  InterruptionPoint();
  if (from.empty() || to.empty()) return false;
  // rename works only within one file system; across two it fails and nothing is copied.
  // SyncDirectory makes the new name durable.
  return std::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
}

bool CreateDirectory(const std::string& path) {
  InterruptionPoint();
  return !path.empty() && ::mkdir(HostPath(path).c_str(), kFolderMode) == 0;
}

bool RemoveDirectory(const std::string& path) {
  InterruptionPoint();
  return !path.empty() && ::rmdir(HostPath(path).c_str()) == 0;
}

}  // namespace platform
