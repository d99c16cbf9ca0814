#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/MachineRoot.h"
#include "platform/SafeFileName.h"

namespace platform {

NamedMutex::Result NamedMutex::Create(const std::string& name) {
  Close();
  std::string dir = MachineRootPath("locks");
  if (!EnsureDirectory(dir)) return Result::kFailed;
  // The file stays when the mutex is let go: removing it would let a second
  // process lock a fresh file while a third still holds the old one.
  std::string path = dir + "/" + SafeFileName(name) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Result::kFailed;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    bool taken = errno == EWOULDBLOCK;
    close(fd);
    return taken ? Result::kAlreadyExists : Result::kFailed;
  }
  fd_ = fd;
  return Result::kCreated;
}

void NamedMutex::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace platform
