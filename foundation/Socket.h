// Socket: the system's TCP endpoint, and the host name helpers.
//
// A Socket is one IPv4 stream socket whose sends and receives wait at most a
// given number of seconds (-1: without limit). It has no lock of its own:
// its owner keeps one sender and one receiver at a time (session connections
// do so with their send and receive gates). Any thread may Close() or
// Reset() a Socket while another is blocked in it; the blocked call then
// fails at once. Every wait is an interruption point of the thread layer.
//
// Failures leave their cause in the last error: one of the own codes below,
// or a code of the platform layer (platform::kSocketErrorBase + the system's
// error number, platform/Socket.h).
//
// Send and Receive are virtual so that tests can put a socket in place that
// fails or splits a chosen call; everything else goes through them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/Socket.h"

class Socket {
 public:
  // Own codes kept in the last error.
  static constexpr int kErrorUnresolved = 1;    // Connect: host neither dotted nor resolvable
  static constexpr int kErrorNotConnected = 2;  // Send, Receive, GetPeerAddress
  static constexpr int kErrorNoMemory = 3;      // Accept: no memory for the new Socket
  static constexpr int kErrorWouldBlock = 5;    // Connect: non-blocking connect under way

  // The largest piece that one send of SendAll and SendAllAtRate carries.
  static constexpr size_t kSendPiece = 4096;
  // The rate of SendAllAtRate when it is given none (bytes a second).
  static constexpr int64_t kDefaultSendRate = 102400;
  // The longest single sleep of SendAllAtRate, after which it looks whether
  // another thread closed the socket.
  static constexpr int64_t kRatePauseStepMs = 500;

  // No handle, no peer, not connected, last error 0.
  Socket();
  // Close().
  virtual ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Closes any handle, clears peer, connected flag and last error, and makes
  // a new unconnected socket with out-of-band data not inline. False when
  // that fails (error recorded, no handle).
  bool Create();

  // Not connected afterwards; the handle is closed (blocked calls on it wake
  // and fail). True, also when there was no handle.
  bool Close();

  bool IsValid() const;      // there is a handle
  bool IsConnected() const;  // the connected flag

  // When connected: the peer's dotted address into the buffer, cut to fit
  // and always terminated (size > 0); true. Otherwise error 2 and false.
  bool GetPeerAddress(char* buffer, size_t size);

  // When not connected: binds to every local address and the port (the
  // system's fixed ports move by the port offset, platform::SystemPort; 0
  // takes any free port). False with the error recorded otherwise.
  bool Bind(int port);

  // Listens with the system's backlog (platform::kListenBacklog).
  bool Listen();

  // Waits for a connection and returns it as a new connected Socket owned by
  // the caller; null with the error recorded (own error 3 without memory).
  Socket* Accept();

  // 1: Connect returns at once with error 5 while the connection is under
  // way; 0: Connect waits. False without a handle.
  bool SetNonBlocking(int on);

  // Connects to the host (dotted address, or a name resolved within
  // platform::kResolveTimeoutMs) and port (fixed ports move by the port
  // offset). Makes the handle when there is none. True when connected; false
  // with error 1 (not resolvable), 5 (non-blocking, under way) or the
  // platform's code.
  bool Connect(const char* host, int port);

  // After a non-blocking connect: 1 when connected (the flag is set), 0 when
  // not yet, or on failure with the error recorded; 0 without a handle.
  int PollConnected();

  // When connected: closes the handle (waking calls blocked on it) and makes
  // a fresh unconnected one; true when that was made. True without doing
  // anything when not connected.
  bool Reset();

  // One send after the socket became writable within `seconds`: the count
  // sent (at least 1, perhaps fewer than n); 0 on time-out or failure (error
  // recorded; error 2 when not connected).
  virtual size_t Send(const void* bytes, size_t n, int seconds);
  size_t Send(const void* bytes, size_t n);

  // One receive after the socket became readable within `seconds`: the
  // count read; 0 on time-out or failure (error recorded; error 2 when not
  // connected) and when the peer has closed (no error recorded).
  virtual size_t Receive(void* buffer, size_t n, int seconds);
  size_t Receive(void* buffer, size_t n);

  // All n bytes in pieces of at most kSendPiece, each piece sent again and
  // again until it is gone, the time-out applying to each send. True when
  // all went (n = 0 at once); false at the first send that sent nothing.
  bool SendAll(const void* bytes, size_t n);
  bool SendAll(const void* bytes, size_t n, int seconds);

  // As SendAll without time-outs, pausing after each piece so that the data
  // goes at no more than `rate` bytes a second (0 or less: the default
  // rate). The pause is slept in steps of kRatePauseStepMs; when another
  // thread closes the socket meanwhile, it returns whether all was sent.
  bool SendAllAtRate(const void* bytes, size_t n, int64_t rate);

  // Exactly n bytes, the time-out applying to each receive. True when all
  // arrived (n = 0 at once); false when a receive gave nothing.
  bool ReceiveExact(void* buffer, size_t n, int seconds);
  bool ReceiveExact(void* buffer, size_t n);

  // Reads one byte if one is waiting, without waiting. True with *count 0
  // (nothing there) or 1 (the byte stored); false on failure or when the
  // peer has closed. Records no error and leaves the connected flag alone.
  bool PollByte(unsigned char* byte, int* count);

  // Waits until the peer closes or sends, or `seconds` pass. True at once
  // when not connected; otherwise true after either outcome, with the
  // connected flag cleared; false on failure (error recorded). The handle
  // stays open.
  bool WaitForPeerClose(int seconds);

  // The last failure (0 when none since Create).
  int GetLastError() const;

  // The local port of the handle (after Bind or Connect), 0 when none.
  int LocalPort() const;

  // The platform socket underneath, for waits over many sockets at once
  // (platform/ReadinessSet.h).
  const platform::TcpSocket& PlatformSocket() const { return socket_; }

 private:
  void SetError(int code);

  platform::TcpSocket socket_;
  std::atomic<uint32_t> peer_address_{0};
  std::atomic<uint16_t> peer_port_{0};
  std::atomic<int> connected_{0};
  std::atomic<int> last_error_{0};
};

// The pause in milliseconds after a piece of `piece` bytes that went out
// between `before_ms` and `after_ms` (monotonic), so that the data goes at
// `rate` bytes a second (0 or less: Socket::kDefaultSendRate). Negative or 0
// means no pause. Signed 64-bit throughout, so a slow piece never turns into
// a huge pause.
int64_t ComputeRatePause(int64_t before_ms, int64_t after_ms, size_t piece, int64_t rate);

// Nothing to start on this platform; kept for the programs' start-up and
// shut-down sequence. Both return true.
bool InitSockets();
bool CleanupSockets();

// This host's address as dotted text into the buffer (cut to fit, always
// terminated): the first address of the host's name that is not a loopback
// address, else the first such address of its network interfaces, else the
// first address of its name. False when there is none.
bool GetLocalAddress(char* buffer, size_t size);

// This host's official name into the zeroed buffer, cut to fit and always
// terminated. False when the name cannot be read or resolved.
bool GetLocalHostName(char* buffer, size_t size);

// Replaces the host name held in the buffer by its first address as dotted
// text (cut to fit, always terminated). False, the buffer unchanged, when
// the name does not resolve.
bool ResolveAddress(char* buffer, size_t size);

// True when the dotted text is one of this host's addresses: those of its
// name and those of its network interfaces (loopback included).
bool IsLocalAddress(const char* text);

// The dotted address as a 32-bit word whose bytes in memory are the four
// numbers in order (network order); 0 when the text is not a dotted address.
uint32_t ParseDottedAddress(const char* text);
