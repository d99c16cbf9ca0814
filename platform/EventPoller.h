// EventPoller: readiness notification over many non-blocking TCP
// descriptors (epoll), and the plain descriptor calls that go with it. Used
// by the load tools of bench/, which hold thousands of connections on one
// thread, and under platform/ReadinessSet.h; the system's own programs use
// platform/Socket.h.
//
// Descriptors here are plain ints owned by the caller, who closes them with
// CloseDescriptor; connected and accepted ones have Nagle's rule off, as
// the system's own (platform/StreamOptions.h). A poller belongs to one
// thread; the descriptor calls are safe from any thread on descriptors that
// thread owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct PollEvent {
  uint64_t tag = 0;       // what Add was given
  bool readable = false;  // also set on hang-up and error, so a read finds them
  bool writable = false;
};

class EventPoller {
 public:
  EventPoller();
  ~EventPoller();
  EventPoller(const EventPoller&) = delete;
  EventPoller& operator=(const EventPoller&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  // Watches the descriptor for reading, and for writing when `writable`;
  // events carry `tag`. False on failure.
  bool Add(int fd, uint64_t tag, bool writable);
  bool Modify(int fd, uint64_t tag, bool writable);
  void Remove(int fd);
  // Waits up to `timeout_ms` (-1 forever) and fills at most `max` events:
  // their count, 0 on time-out or interruption.
  int Wait(PollEvent* events, int max, int timeout_ms);
  // As Wait, as an interruption point of the thread layer (platform/Thread.h):
  // a suspend or terminate request of the calling thread ends the wait at
  // once. `timeout_ms` counts on the monotonic clock; negative: no limit.
  int WaitInterruptibly(PollEvent* events, int max, int64_t timeout_ms);

 private:
  int fd_ = -1;
};

// A non-blocking listener on the dotted address and port (SO_REUSEADDR,
// and SO_REUSEPORT when `shared`, so several threads can listen on one
// port); -1 on failure.
int ListenTcp(const std::string& address, int port, bool shared);
// A non-blocking connected descriptor, or -1 when none is waiting.
int AcceptTcp(int listener);
// Starts a non-blocking connect from `source` (dotted; empty for any) to
// the dotted address and port; -1 on failure. The source is bound without
// a port of its own (IP_BIND_ADDRESS_NO_PORT), so many connections share
// it. Writable means connected; ConnectResult then tells.
int ConnectTcp(const std::string& source, const std::string& address, int port);
// 0 when the connect succeeded, else the error number.
int ConnectResult(int fd);
// Read and write: the count moved; 0 when the peer has closed (reads);
// -1 when the call would block; -2 on any other failure.
long ReadSome(int fd, void* buffer, size_t n);
long WriteSome(int fd, const void* bytes, size_t n);
// Closes; with `reset` the peer gets a reset and no TIME_WAIT is left.
void CloseDescriptor(int fd, bool reset = false);

// Raises this process's descriptor limit towards `wanted` (up to the hard
// limit): the limit now in force.
long RaiseDescriptorLimit(long wanted);
// The resident memory of a process in bytes (/proc), 0 when unknown.
uint64_t ResidentBytes(long pid);
// The number of descriptors a process holds, -1 when unknown.
long DescriptorCount(long pid);

}  // namespace platform
