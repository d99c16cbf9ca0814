// Files and folders of the host, reached by the system's own paths.
//
// Every path given here is a path as the system stores it (backslashes,
// drive letters); it is converted by HostPath (platform/MachineRoot.h) at
// this boundary and nowhere else. Every call is an interruption point of the
// thread layer (platform/Thread.h).
//
// Thread contract: a FileHandle or MappedFile belongs to one thread at a
// time; the free functions are safe from any thread. Windows sharing modes
// are not enforced: several handles may read and write one file at once, as
// POSIX allows; exclusive creation (kCreateNew) is what claims a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An open file descriptor. Not copyable; movable.
class FileHandle {
 public:
  enum class Mode {
    kReadExisting,       // read only; the file must exist
    kReadWriteExisting,  // read and write; the file must exist
    kOpenAlways,         // read and write; created when missing
    kAppend,             // write only, every write at the end; created when missing
    kCreateNew,          // read and write; fails when the file exists
    kCreateAlways,       // read and write; an existing file is emptied
  };
  enum class Origin { kBegin, kCurrent, kEnd };

  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  // Closes any open file, then opens `path`. A file that is created gets
  // mode 0600 when `owner_only` is set, else 0666 less the umask. True on
  // success; false leaves the handle closed.
  bool Open(const std::string& path, Mode mode, bool owner_only = false);

  // Closes the file; true also when nothing was open.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Read up to `n` bytes at the current position, stopping early only at
  // the end of the file. The count read (0 at the end), or -1 on an error.
  int64_t Read(void* buffer, size_t n);
  // Writes all `n` bytes at the current position (at the end in kAppend).
  // The count written, which is below `n` only when the device refused the
  // rest, or -1 on an error before anything was written.
  int64_t Write(const void* data, size_t n);
  // The same at an absolute offset; the current position is not moved.
  int64_t ReadAt(uint64_t offset, void* buffer, size_t n);
  int64_t WriteAt(uint64_t offset, const void* data, size_t n);

  // Moves the position; the new position, or -1 on an error (the position
  // is then unchanged).
  int64_t Seek(int64_t offset, Origin origin);
  // The file's size in bytes, or -1 on an error or when closed.
  int64_t Size() const;
  // Makes the written bytes durable (fsync). False on an error.
  bool Flush();
  // Sets the last-write time, in milliseconds since 1970 UTC.
  bool SetLastWriteTime(int64_t unix_ms);

  // The descriptor, for the other classes of this layer.
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

// A read-only view of a whole file. A zero-length file maps to nothing: the
// map succeeds with no data and size 0. Not copyable.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the file open in `file` (any mode that reads), releasing a view
  // held before. True on success.
  bool Map(const FileHandle& file);
  // Releases the view; true when one was held.
  bool Unmap();
  bool IsMapped() const { return mapped_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

enum class FileKind { kMissing, kFile, kDirectory, kOther };

struct DirectoryEntry {
  std::string name;
  bool is_directory = false;
};

// The entries of `folder` whose names match `pattern` ('*' any run, '?' one
// character, ASCII letters compared without case; "*" matches every name),
// without "." and "..", sorted by name with ASCII case folded (as the
// Windows file system listed them), ties by bytes. False when the folder
// cannot be read; `entries` is then empty.
bool ListDirectory(const std::string& folder, const std::string& pattern,
                   std::vector<DirectoryEntry>* entries);

// Whether `pattern` matches `name` by the rules of ListDirectory.
bool MatchesPattern(const std::string& name, const std::string& pattern);

FileKind GetFileKind(const std::string& path);
// The last-write time in milliseconds since 1970 UTC; false when the file
// cannot be examined.
bool GetLastWriteTime(const std::string& path, int64_t* unix_ms);
// Deletes a file (not a folder); true when it is gone by this call.
bool DeleteFile(const std::string& path);
// Renames `from` to `to`, replacing an existing `to` atomically.
bool MoveFileReplace(const std::string& from, const std::string& to);
// Creates one folder (mode 0700); fails when it exists or its parent does
// not.
bool CreateDirectory(const std::string& path);
// Removes an empty folder.
bool RemoveDirectory(const std::string& path);

}  // namespace platform
