// IPv4 TCP sockets of the platform layer.
//
// A TcpSocket is a slot that holds at most one IPv4 stream descriptor. It is
// safe for concurrent use: one thread may send while another receives, and
// any thread may Close() the slot while others are blocked in it. Close()
// shuts the connection down, which wakes every call blocked on it (they fail
// with kSocketClosed or the system's error), and the descriptor itself is
// closed only when the last call that was using it has returned, so a
// descriptor number is never reused under a running call.
//
// Every wait is a poll() on the one descriptor (never select(), so
// descriptors above 1024 work) together with the calling thread's wake
// descriptor, and is an interruption point of the thread layer
// (platform/Thread.h): a suspended thread parks there and a terminated one
// unwinds from there with ThreadTerminated. Sends never raise SIGPIPE, and
// leave at once: Nagle's rule is off (platform/StreamOptions.h).
//
// At the system level every descriptor is non-blocking; "blocking" is the
// slot's own mode and only decides whether Connect() waits for the
// connection or reports kSocketInProgress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// Time-out value that waits for ever (as platform/Semaphore.h).
inline constexpr int64_t kSocketWaitForever = -1;

// Failure codes: kSocketErrorBase + the system's errno value. The base keeps
// them apart from the small codes that callers keep beside them.
inline constexpr int kSocketErrorBase = 10000;
extern const int kSocketTimedOut;    // a wait ran out of time
extern const int kSocketInProgress;  // a non-blocking connect is under way
extern const int kSocketClosed;      // no descriptor, or closed by this side
extern const int kSocketInvalid;     // an argument out of range (a port)

// An IPv4 endpoint, both numbers in host order (127.0.0.1 is 0x7F000001).
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

// The ports the system listens on by default (client requests, accounts,
// the server's management and the administration service). SystemPort
// moves exactly these by the port offset of VANTREL_PORT_OFFSET
// (platform/MachineRoot.h) and returns every other port unchanged, so that
// callers pass the fixed port and servers run side by side in tests.
inline constexpr uint16_t kFixedPorts[] = {5000, 5020, 5010, 5015};
int SystemPort(int port);

// The listen backlog of the system's listeners. The system's design asked
// for 5; under a burst of logins such a queue overflows and every dropped
// connect waits a second or more for the client's retry, so the queue is as
// long as the kernel allows by default (net.core.somaxconn caps it).
inline constexpr int kListenBacklog = 4096;

class TcpSocket {
 public:
  TcpSocket();
  ~TcpSocket();  // Close()
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Closes any descriptor the slot holds and makes a new unconnected one in
  // blocking mode. 0 on success, else the failure code (slot left empty).
  int Open();

  // True while the slot holds a descriptor (it may be shut down already).
  bool IsOpen() const;

  // Empties the slot: shuts the connection down so that blocked calls wake
  // and fail, and closes the descriptor once no call is using it. Safe from
  // any thread, at any time; closing an empty slot does nothing.
  void Close();

  // Chooses whether Connect() waits (true, the initial mode) or returns
  // kSocketInProgress at once. 0, or kSocketClosed without a descriptor.
  int SetBlocking(bool blocking);

  // Turns out-of-band data inline (true) or not. 0 or the failure code.
  int SetOobInline(bool inline_oob);

  // Binds to every local address and the port (0: any free port), with
  // SO_REUSEADDR so that a restarted listener can take its port back at
  // once. 0 or the failure code.
  int Bind(uint16_t port);

  // Starts listening. 0 or the failure code.
  int Listen(int backlog);

  // Waits without limit for a connection and puts it into `accepted` (which
  // is closed first), in blocking mode; `peer` receives its address.
  // 0 or the failure code (kSocketClosed when the slot was closed).
  int Accept(TcpSocket* accepted, Ipv4Endpoint* peer);

  // Connects to the endpoint. In blocking mode it waits for the outcome: 0
  // or the failure code. In non-blocking mode it returns kSocketInProgress
  // when the connection is under way (finish with PollConnected).
  int Connect(const Ipv4Endpoint& peer);

  // After a non-blocking connect: 0 when connected, kSocketTimedOut when
  // still under way after `timeout_ms`, else the failure code.
  int PollConnected(int64_t timeout_ms);

  // Waits up to `timeout_ms` (kSocketWaitForever: no limit) until the
  // socket is writable, then sends what fits of the bytes without waiting
  // again. The count sent (at least 1) on success; 0 with `*error` set on
  // failure (kSocketTimedOut on time-out). `n` of 0 returns 0, error 0.
  size_t Send(const void* bytes, size_t n, int64_t timeout_ms, int* error);

  // Waits up to `timeout_ms` until the socket is readable, then reads at
  // most `n` bytes. The count read (at least 1); 0 with `*error` 0 when the
  // peer has closed; 0 with `*error` set on failure or time-out.
  size_t Receive(void* buffer, size_t n, int64_t timeout_ms, int* error);

  // Waits up to `timeout_ms` until the socket is readable (data, the peer's
  // close or a failure). 0 when readable, else the failure code
  // (kSocketTimedOut on time-out).
  int WaitReadable(int64_t timeout_ms);

  // The local endpoint of the descriptor. 0 or the failure code.
  int LocalEndpoint(Ipv4Endpoint* local) const;

  // Lends the descriptor to a wait over many sockets (platform/ReadinessSet.h):
  // its number, and in `hold` a reference that keeps the descriptor open (so
  // the number is not reused) until the hold is dropped, as a running call
  // does. -1 and an empty hold when the slot is empty or closed.
  int LendDescriptor(std::shared_ptr<const void>* hold) const;

 private:
  struct Descriptor;
  std::shared_ptr<Descriptor> Current() const;
  // Waits for `events`: 0 when ready, else the failure code.
  static int AwaitReady(const Descriptor& descriptor, short events, int64_t timeout_ms);
  // One send or receive (`transfer` given the descriptor) after the socket
  // became ready, as Send and Receive promise.
  size_t Transfer(short events, size_t n, int64_t timeout_ms, int* error,
                  const std::function<std::ptrdiff_t(int)>& transfer);

  mutable std::mutex mutex_;  // guards current_ (not the descriptor)
  std::shared_ptr<Descriptor> current_;
};

}  // namespace platform
