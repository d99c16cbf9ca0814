/*
 * Implements TCP sockets on non-blocking descriptors: a call waits in AwaitReady first and then
 * does its transfer without blocking. Calls take a shared reference to the current Descriptor
 * under the mutex and work on it unlocked, so Close() or Open() on another thread need not wait
 * for them. Closing sets a flag and shuts the connection down, which wakes the waiters, and they
 * report kSocketClosed. A server calls Open, Bind, Listen and Accept in that order, a client Open
 * and Connect. Errors are errno values added to kSocketErrorBase, and 0 means success.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/DescriptorWait.h"
#include "platform/MachineRoot.h"
#include "platform/StreamOptions.h"
#include "platform/Thread.h"

namespace platform {

// Built the same way as FromErrno's results, so a time-out reported by the kernel and one found by
// AwaitReady compare equal.
const int kSocketTimedOut = kSocketErrorBase + ETIMEDOUT;
const int kSocketInProgress = kSocketErrorBase + EINPROGRESS;
const int kSocketClosed = kSocketErrorBase + EBADF;
const int kSocketInvalid = kSocketErrorBase + EINVAL;

namespace {

int FromErrno(int e) { return kSocketErrorBase + e; }

// Endpoints hold address and port in host byte order; the conversion to network order happens only
// here and in FromSockaddr.
sockaddr_in ToSockaddr(const Ipv4Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return address;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& address) {
  return Ipv4Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

}  // namespace

// Only the ports listed in kFixedPorts are shifted. The comparison is made on ints, so a number
// outside the port range matches none of them and comes back unchanged.
int SystemPort(int port) {
  for (uint16_t fixed : kFixedPorts) {
    if (port == fixed) return OffsetPort(port);
  }
  return port;
}

// One descriptor. Calls hold a shared reference while they use it, so the
// descriptor is closed by whichever of Close() and the last call comes last.
struct TcpSocket::Descriptor {
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  // A copy would close the same descriptor a second time, perhaps after its number had gone to
  // another file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd); }

  const int fd;
  std::atomic<bool> closed{false};
  std::atomic<bool> blocking{true};
};

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() { Close(); }

// The copied pointer keeps the descriptor open for the length of the caller's work, so its number
// cannot be reused under a running call.
std::shared_ptr<TcpSocket::Descriptor> TcpSocket::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

int TcpSocket::Open() {
  Close();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return FromErrno(errno);
  SetStreamOptions(fd);
  auto descriptor = std::make_shared<Descriptor>(fd);
  // Declared outside the locked block, so that the shutdown and a possible close of the old
  // descriptor happen after the mutex is released.
  std::shared_ptr<Descriptor> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::move(current_);
    current_ = std::move(descriptor);
  }
  // Another thread may have opened the slot meanwhile; its descriptor goes.
  if (previous) {
    previous->closed = true;
    ::shutdown(previous->fd, SHUT_RDWR);
  }
  return 0;
}

bool TcpSocket::IsOpen() const { return Current() != nullptr; }

void TcpSocket::Close() {
  std::shared_ptr<Descriptor> descriptor;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moving the pointer out empties the slot: later calls get kSocketClosed, and a second Close()
    // finds nothing to do.
    descriptor = std::move(current_);
  }
  if (!descriptor) return;
  // Must come before the shutdown, so that a thread woken by it finds the flag set in AwaitReady.
  descriptor->closed = true;
  // Wakes every poll() and call on the descriptor; the close() itself runs
  // when the last reference goes, possibly on a thread that was blocked.
  ::shutdown(descriptor->fd, SHUT_RDWR);
}

// The descriptor itself is non-blocking either way. The flag is read by Connect alone; the other
// calls wait according to their own time-outs.
int TcpSocket::SetBlocking(bool blocking) {
  auto descriptor = Current();
  if (!descriptor) return kSocketClosed;
  descriptor->blocking = blocking;
  return 0;
}

int TcpSocket::SetOobInline(bool inline_oob) {
  auto descriptor = Current();
  if (!descriptor) return kSocketClosed;
  const int value = inline_oob ? 1 : 0;
  if (::setsockopt(descriptor->fd, SOL_SOCKET, SO_OOBINLINE, &value, sizeof value) != 0) {
    return FromErrno(errno);
  }
  return 0;
}

int TcpSocket::Bind(uint16_t port) {
  auto descriptor = Current();
  if (!descriptor) return kSocketClosed;
  // SO_REUSEADDR has to be set before bind() to count. It lets a restarted server take its port
  // again while old connections linger in TIME_WAIT.
  const int on = 1;
  if (::setsockopt(descriptor->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return FromErrno(errno);
  }
  // The port is used as given, without SystemPort. With 0 the system picks one, which
  // LocalEndpoint then tells.
  const sockaddr_in address = ToSockaddr(Ipv4Endpoint{INADDR_ANY, port});
  if (::bind(descriptor->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return FromErrno(errno);
  }
  return 0;
}

int TcpSocket::Listen(int backlog) {
  auto descriptor = Current();
  if (!descriptor) return kSocketClosed;
  if (::listen(descriptor->fd, backlog) != 0) return FromErrno(errno);
  return 0;
}

int TcpSocket::Accept(TcpSocket* accepted, Ipv4Endpoint* peer) {
  auto descriptor = Current();
  if (!descriptor) return kSocketClosed;
  for (;;) {
    if (int error = AwaitReady(*descriptor, POLLIN, kSocketWaitForever); error != 0) return error;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // An accepted socket does not inherit the listener's non-blocking mode on Linux, so it is
    // asked for here.
    const int fd = ::accept4(descriptor->fd, reinterpret_cast<sockaddr*>(&address), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      if (peer) *peer = FromSockaddr(address);
      SetStreamOptions(fd);
      auto incoming = std::make_shared<Descriptor>(fd);
      // Close() locks the same mutex, so it has to run before the lock is taken below.
      accepted->Close();
      std::lock_guard<std::mutex> lock(accepted->mutex_);
      accepted->current_ = std::move(incoming);
      return 0;
    }
    // A connection that went away before it was taken is not a failure of
    // the listener; neither is a wake-up that found nothing.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED ||
        errno == EPROTO) {
      continue;
    }
    return FromErrno(errno);
  }
}

int TcpSocket::Connect(const Ipv4Endpoint& peer) {
  auto descriptor = Current();
  if (!descriptor) return kSocketClosed;
  InterruptionPoint();
  const sockaddr_in address = ToSockaddr(peer);
  if (::connect(descriptor->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return 0;
  }
  // After EINTR the connection attempt carries on in the background, just as after EINPROGRESS, so
  // both are waited for rather than started again.
  if (errno != EINPROGRESS && errno != EINTR) return FromErrno(errno);
  // The caller finishes the attempt with PollConnected.
  if (!descriptor->blocking) return kSocketInProgress;
  return PollConnected(kSocketWaitForever);
}

int TcpSocket::PollConnected(int64_t timeout_ms) {
  auto descriptor = Current();
  if (!descriptor) return kSocketClosed;
  if (int error = AwaitReady(*descriptor, POLLOUT, timeout_ms); error != 0) return error;
  int error = 0;
  socklen_t length = sizeof error;
  // Writable only means that the attempt has ended; SO_ERROR tells how. Reading it clears it, so a
  // failure's own code is given once.
  if (::getsockopt(descriptor->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return FromErrno(errno);
  }
  if (error != 0) return FromErrno(error);
  // Writable without a pending error but not connected: the connection
  // was never started or was shut down.
  sockaddr_in address{};
  length = sizeof address;
  if (::getpeername(descriptor->fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return FromErrno(errno);
  }
  return 0;
}

// Returns after the first successful transfer, which may be shorter than n, so sending a whole
// buffer takes a loop. MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error
// instead of a SIGPIPE that could end the process.
size_t TcpSocket::Send(const void* bytes, size_t n, int64_t timeout_ms, int* error) {
  return Transfer(POLLOUT, n, timeout_ms, error,
                  [&](int fd) { return ::send(fd, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT); });
}

// For n above 0, a result of 0 with `error` 0 means that the peer has closed its side.
size_t TcpSocket::Receive(void* buffer, size_t n, int64_t timeout_ms, int* error) {
  return Transfer(POLLIN, n, timeout_ms, error,
                  [&](int fd) { return ::recv(fd, buffer, n, MSG_DONTWAIT); });
}

size_t TcpSocket::Transfer(short events, size_t n, int64_t timeout_ms, int* error,
                           const std::function<std::ptrdiff_t(int)>& transfer) {
  *error = 0;
  // Answered early because a receive of 0 bytes would look like the end of the stream.
  if (n == 0) return 0;
  auto descriptor = Current();
  if (!descriptor) {
    *error = kSocketClosed;
    return 0;
  }
  for (;;) {
    if ((*error = AwaitReady(*descriptor, events, timeout_ms)) != 0) return 0;
    const std::ptrdiff_t done = transfer(descriptor->fd);
    if (done > 0) return static_cast<size_t>(done);
    if (done == 0) return 0;  // a receive: the peer closed
    // The readiness that poll() saw was used up meanwhile; waiting again
    // keeps the time-out honest only approximately, which is all it
    // promises.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    *error = FromErrno(errno);
    return 0;
  }
}

int TcpSocket::AwaitReady(const Descriptor& descriptor, short events, int64_t timeout_ms) {
  const int ready = WaitForDescriptor(descriptor.fd, events, timeout_ms);
  // WaitForDescriptor's negative results are taken as negated errno values.
  if (ready < 0) return FromErrno(-ready);
  if (ready == 0) return kSocketTimedOut;
  // Checked after the wait, since a shutdown makes the descriptor look ready; without this a
  // closed socket would pass for one with data.
  if (descriptor.closed) return kSocketClosed;
  return 0;
}

int TcpSocket::WaitReadable(int64_t timeout_ms) {
  auto descriptor = Current();
  if (!descriptor) return kSocketClosed;
  return AwaitReady(*descriptor, POLLIN, timeout_ms);
}

int TcpSocket::LocalEndpoint(Ipv4Endpoint* local) const {
  auto descriptor = Current();
  if (!descriptor) return kSocketClosed;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(descriptor->fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return FromErrno(errno);
  }
  *local = FromSockaddr(address);
  return 0;
}

// The number stays valid for as long as the caller keeps `hold`. A Close() meanwhile shuts the
// connection down but leaves the descriptor open until `hold` is released.
int TcpSocket::LendDescriptor(std::shared_ptr<const void>* hold) const {
  auto descriptor = Current();
  if (!descriptor || descriptor->closed) {
    hold->reset();
    return -1;
  }
  // Read before the move below, which empties `descriptor`.
  const int fd = descriptor->fd;
  *hold = std::move(descriptor);
  return fd;
}

}  // namespace platform
