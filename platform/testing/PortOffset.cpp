#include "platform/testing/PortOffset.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/Socket.h"

namespace platform {
namespace {

bool PortIsFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// Takes the lock file of one offset; the descriptor stays open (and the
// lock held) until the process ends.
bool LockOffset(const std::string& folder, int offset) {
  const std::string path = folder + "/" + std::to_string(offset) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;
}

int PickOffset() {
  const std::string folder = "/tmp/vantrel-test-ports-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int slots = (kTestPortOffsetLast - kTestPortOffsetFirst) / kTestPortOffsetStep + 1;
  // Start at a different slot in each process so that parallel tests rarely
  // try the same lock first.
  const unsigned seed =
      static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(std::time(nullptr));
  for (int i = 0; i < slots; ++i) {
    const int offset =
        kTestPortOffsetFirst + static_cast<int>((seed + i) % slots) * kTestPortOffsetStep;
    if (!LockOffset(folder, offset)) continue;
    bool all_free = true;
    for (uint16_t port : kFixedPorts) all_free = all_free && PortIsFree(port + offset);
    if (all_free) return offset;
    // Busy for some other reason: the lock stays taken, which only makes
    // later tests of this process skip the slot too.
  }
  return -1;
}

}  // namespace

int ReserveTestPortOffset() {
  static std::mutex mutex;
  static int offset = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (offset == 0) offset = PickOffset();
  if (offset > 0) ::setenv("VANTREL_PORT_OFFSET", std::to_string(offset).c_str(), 1);
  return offset;
}

}  // namespace platform
