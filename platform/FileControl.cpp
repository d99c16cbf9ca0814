/*
 * Thin wrappers over single host calls for links, syncing, locks, modes and sizes, each passing
 * InterruptionPoint first and reporting failure as false.
 */
#include "platform/FileControl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/MachineRoot.h"
#include "platform/Thread.h"

namespace platform {

bool CreateHardLink(const std::string& existing, const std::string& link) {
  InterruptionPoint();
  if (existing.empty() || link.empty()) return false;
  return ::link(HostPath(existing).c_str(), HostPath(link).c_str()) == 0;
}

bool SyncDirectory(const std::string& folder) {
  InterruptionPoint();
  const std::string host = folder.empty() ? std::string(".") : HostPath(folder);
  const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // The descriptor is closed whether or not the sync worked, so the result is kept first.
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool TryLockExclusive(const FileHandle& file) {
  InterruptionPoint();
  if (!file.IsOpen()) return false;
  int rc;
  do {
    // LOCK_NB makes a lock held elsewhere fail at once. False therefore covers both a busy file
    // and a real error.
    rc = ::flock(file.Descriptor(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool RestrictToOwner(const FileHandle& file) {
  InterruptionPoint();
  return file.IsOpen() && ::fchmod(file.Descriptor(), S_IRUSR | S_IWUSR) == 0;
}

bool TruncateFile(const FileHandle& file, uint64_t size) {
  InterruptionPoint();
  // off_t is signed; a size above INT64_MAX would turn negative in the cast, so it is refused
  // first.
  return file.IsOpen() && size <= static_cast<uint64_t>(INT64_MAX) &&
         ::ftruncate(file.Descriptor(), static_cast<off_t>(size)) == 0;
}

}  // namespace platform
