// DatabaseStorage: the file operations of the account database, behind one
// narrow interface.
//
// The database reaches its files only through this interface, so that tests
// can keep files in memory or fail a chosen call (a full disk, a failed
// flush, a rename that does not happen) and so prove the error paths.
// DatabaseStorage::Default() is the real file system through the platform
// layer. Paths are system paths ("C:\Vantrel\accounts\vrnacc.dbx"); the
// storage maps them onto the host.
//
// Thread contract: a DatabaseFile belongs to one thread at a time. The
// default storage may be used from several threads at once.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/String.h"

// One open file with positioned reads and writes.
class DatabaseFile {
 public:
  DatabaseFile() = default;
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;
  // Closes the file.
  virtual ~DatabaseFile() = default;

  // Reads up to `size` bytes at `offset`: the count read (short at the end
  // of the file), or -1 on an error.
  virtual int64_t ReadAt(uint64_t offset, void* data, uint32_t size) = 0;
  // Writes `size` bytes at `offset`, growing the file when needed: the count
  // written (short or -1 on an error).
  virtual int64_t WriteAt(uint64_t offset, const void* data, uint32_t size) = 0;
  // Forces what was written down to the disk: true on success.
  virtual bool Flush() = 0;
  // The file's size in bytes, or -1 on an error.
  virtual int64_t Size() = 0;
};

class DatabaseStorage {
 public:
  enum class Access {
    kRead,       // reading only; others may read and write
    kReadWrite,  // reading and writing; refused while another holds the
                 // file for writing (the database is written by one
                 // program at a time)
  };

  DatabaseStorage() = default;
  DatabaseStorage(const DatabaseStorage&) = delete;
  DatabaseStorage& operator=(const DatabaseStorage&) = delete;
  virtual ~DatabaseStorage() = default;

  // The real file system.
  static DatabaseStorage& Default();

  // Opens an existing file: null when it does not exist, is refused, or is
  // held for writing by another (kReadWrite only).
  virtual std::unique_ptr<DatabaseFile> Open(const String& path, Access access) = 0;
  // Creates the file for reading and writing, replacing a file of that name,
  // readable and writable by its owner only: null on failure.
  virtual std::unique_ptr<DatabaseFile> Create(const String& path) = 0;
  // True when a file of that name exists.
  virtual bool Exists(const String& path) = 0;
  // Removes the file: true on success, false also when it did not exist.
  virtual bool Remove(const String& path) = 0;
  // Renames the file, replacing an existing `to` in one step: true on
  // success.
  virtual bool Rename(const String& from, const String& to) = 0;
  // Gives the existing file a second name `to` (which must not exist), so
  // that both names reach the same contents: true on success, false also
  // where the file system has no such links.
  virtual bool Link(const String& existing, const String& to) = 0;
  // Forces the directory's entries (creations, renames) down to the disk:
  // true on success.
  virtual bool SyncDirectory(const String& directory) = 0;
};
