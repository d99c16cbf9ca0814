// Durability and ownership controls for files the system must not lose or
// share: second names (hard links), forcing a folder's entries to the disk,
// an exclusive lock on an open file, and owner-only access.
//
// Paths are the system's own (converted by HostPath at this boundary). Every
// call is an interruption point of the thread layer (platform/Thread.h).
//
// Thread contract: the functions are safe from any thread; a FileHandle they
// take belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"

namespace platform {

// Gives the existing file `existing` the second name `link`, which must not
// exist yet; both names then reach the same contents. False when the file
// system refuses (no such links on it, `link` exists, `existing` missing).
bool CreateHardLink(const std::string& existing, const std::string& link);

// Forces the entries of a folder (files created, renamed or removed in it)
// down to the disk. The empty path means the current folder. False on an
// error.
bool SyncDirectory(const std::string& folder);

// Takes an exclusive lock on the open file without waiting: true when this
// handle holds it now. Another handle of the file, in this process or
// another, is refused until this one is closed; the lock ends with the
// handle, however its process ends. Plain reads and writes are not blocked:
// the lock binds only those who ask for it.
bool TryLockExclusive(const FileHandle& file);

// Makes the open file readable and writable by its owner only (mode 0600).
bool RestrictToOwner(const FileHandle& file);

// Cuts or extends the open file to `size` bytes (new bytes read as zeros).
bool TruncateFile(const FileHandle& file, uint64_t size);

}  // namespace platform
