/*
 * Wraps one epoll instance and the socket calls used around it. A caller gets a descriptor from
 * ListenTcp, AcceptTcp or ConnectTcp, registers it with Add under a tag, and gets that tag back
 * from Wait; the poller keeps no table of descriptors and closes only its own. Watching is
 * level-triggered, so a descriptor with unread input is reported again by the next Wait. The last
 * three functions are apart from this and read process figures from the resource limits and /proc.
 */
#include "platform/EventPoller.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/DescriptorWait.h"
#include "platform/StreamOptions.h"

namespace platform {

namespace {

// Empty text leaves the zeroed address, which is INADDR_ANY, and counts as success. Anything else
// must be a dotted IPv4 address; a host name is not looked up and gives false. Port 0 leaves the
// choice of port to the kernel.
bool FillAddress(const std::string& text, int port, sockaddr_in* out) {
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  return text.empty() || inet_pton(AF_INET, text.c_str(), &out->sin_addr) == 1;
}

// EPOLLHUP and EPOLLERR are not listed because epoll reports them unasked; EPOLLRDHUP, the peer
// closing its sending side, has to be requested.
uint32_t EventsOf(bool writable) { return EPOLLIN | EPOLLRDHUP | (writable ? EPOLLOUT : 0u); }

}  // namespace

EventPoller::EventPoller() : fd_(epoll_create1(EPOLL_CLOEXEC)) {}

EventPoller::~EventPoller() {
  if (fd_ >= 0) close(fd_);
}

bool EventPoller::Add(int fd, uint64_t tag, bool writable) {
  epoll_event event{};
  event.events = EventsOf(writable);
  event.data.u64 = tag;
  return epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The new mask and tag replace the old ones completely, so the tag must be passed again even when
// only `writable` changes.
bool EventPoller::Modify(int fd, uint64_t tag, bool writable) {
  epoll_event event{};
  event.events = EventsOf(writable);
  event.data.u64 = tag;
  return epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void EventPoller::Remove(int fd) { epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr); }

int EventPoller::Wait(PollEvent* events, int max, int timeout_ms) {
  std::vector<epoll_event> raw(static_cast<size_t>(max));
  const int n = epoll_wait(fd_, raw.data(), max, timeout_ms);
  // A time-out (0) and a failure or signal (-1) both end here, and `events` is then untouched.
  if (n <= 0) return 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t e = raw[i].events;
    events[i].tag = raw[i].data.u64;
    events[i].readable = (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
    // Errors and hang-ups set both flags, even when writing was not asked for. A refused connect,
    // reported as EPOLLERR | EPOLLHUP, thus wakes a caller waiting for writability, who learns the
    // cause from ConnectResult.
    events[i].writable = (e & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0;
  }
  return n;
}

int EventPoller::WaitInterruptibly(PollEvent* events, int max, int64_t timeout_ms) {
  // The epoll descriptor is readable while events are pending, so the shared
  // descriptor wait (which also watches the thread's wake) does the waiting.
  if (WaitForDescriptor(fd_, POLLIN, timeout_ms) <= 0) return 0;
  // The time was already spent above, so this only collects what is pending and does not block.
  return Wait(events, max, 0);
}

int ListenTcp(const std::string& address, int port, bool shared) {
  sockaddr_in where;
  if (!FillAddress(address, port, &where)) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  // The reuse options have to be set before bind, which is where the kernel checks them.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (shared) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd, 4096) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int AcceptTcp(int listener) {
  // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both flags
  // are asked for here.
  const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) SetStreamOptions(fd);
  return fd;
}

int ConnectTcp(const std::string& source, const std::string& address, int port) {
  sockaddr_in where;
  if (!FillAddress(address, port, &where)) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  SetStreamOptions(fd);
  if (!source.empty()) {
    const int on = 1;
    // Must precede bind. The kernel then picks the port at connect, when the destination is known,
    // so one port can serve several destinations.
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in from;
    if (!FillAddress(source, 0, &from) ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  // A non-blocking connect normally answers EINPROGRESS; that is a started connect, not a failure.
  if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reading SO_ERROR also clears it, so the result should be kept: a second call may return 0 after
// a failed connect.
int ConnectResult(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Signals are retried and never reach the caller. With `n` 0 the result is 0 as well, which looks
// like a closed peer.
long ReadSome(int fd, void* buffer, size_t n) {
  while (true) {
    const ssize_t got = read(fd, buffer, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : -2;
  }
}

long WriteSome(int fd, const void* bytes, size_t n) {
  while (true) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, and so -2, instead of a
    // SIGPIPE that would end the process by default.
    const ssize_t sent = send(fd, bytes, n, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : -2;
  }
}

void CloseDescriptor(int fd, bool reset) {
  if (fd < 0) return;
  if (reset) {
    // Lingering on with zero seconds makes close drop unsent data and reset the connection.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  close(fd);
}

long RaiseDescriptorLimit(long wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  // With a soft limit of 1024, a hard limit of 4096 and 10000 wanted, the target is 4096. A target
  // at or below the soft limit changes nothing, so the limit is never lowered.
  const rlim_t target =
      static_cast<rlim_t>(wanted) < limit.rlim_max ? static_cast<rlim_t>(wanted) : limit.rlim_max;
  if (target > limit.rlim_cur) {
    limit.rlim_cur = target;
    setrlimit(RLIMIT_NOFILE, &limit);
    // Read back because setrlimit may have refused, while `limit` already holds the wished value.
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<long>(limit.rlim_cur);
}

uint64_t ResidentBytes(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/status", pid);
  std::FILE* in = std::fopen(path, "r");
  if (!in) return 0;
  char line[256];
  uint64_t kb = 0;
  while (std::fgets(line, sizeof line, in)) {
    unsigned long long v = 0;
    // The blank in the format matches any run of blanks and tabs. Without such a line `kb` stays
    // 0, the "unknown" answer.
    if (std::sscanf(line, "VmRSS: %llu kB", &v) == 1) {
      kb = v;
      break;
    }
  }
  std::fclose(in);
  return kb * 1024;
}

long DescriptorCount(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/fd", pid);
  DIR* dir = opendir(path);
  if (!dir) return -1;
  long count = 0;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and ".."; the other entries are one per open descriptor.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace platform
