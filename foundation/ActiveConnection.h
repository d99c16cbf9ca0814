// ActiveConnection: one session connection as an ActiveSocketService
// watches it, its keep-alive timing, and the session connection's framing;
// ConnectionTable: a service's connections by connection and by socket.
//
// Session connection wire format (after the login that opened it; both
// directions alike):
//   beat            1 byte, 1 to 249: the sender's own keep-alive interval in
//                   seconds; it beats again after that many seconds
//   framed message  byte 250 (0xFA), u32 little-endian body length n, n body
//                   bytes (a serialised TaggedRecord in every push)
// A reader takes any byte from 250 to 255 where a beat may stand as the start
// of a framed message; writers always send 250.
//
// Keep-alive timing (all in whole seconds): each side announces in its beats
// how often it beats, and checks that the other side beats about as often
// as it announced. See KeepAliveTiming below.
//
// Thread contract of ActiveConnection: the send gate admits one sender at a
// time (framed messages and beats), the receive gate one reader (the
// service's Peeker leaves the socket alone while a worker reads a message
// body). The pending beat and the timing have their own lock. Close() may be
// called from any thread at any time: it closes the socket, so that blocked
// sends and receives fail, and closes both gates, so that threads waiting at
// them give up.
//
// Lifetime: a connection is shared by the service's threads through a count
// of holders (Retain/Drop, wrapped by ActiveConnection::Hold). The last
// holder to let go destroys it, which tells the listeners of its list (with
// the socket pointer) exactly once. Nobody uses the socket after that, so a
// listener may delete it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/Gate.h"
#include "foundation/IndexedTable.h"
#include "foundation/Listener.h"

class Socket;

// The adaptive keep-alive timing of one connection. A value; the owner
// guards it.
struct KeepAliveTiming {
  static constexpr int kLives = 5;
  static constexpr uint8_t kMinMeasured = 24;
  static constexpr uint8_t kMaxMeasured = 120;
  // The own interval never passes this, so a beat never reads as a marker.
  static constexpr uint8_t kMaxOwnInterval = 240;

  int lives = kLives;       // checks left before the connection counts as dead
  uint8_t measured = 60;    // estimate of the peer's beat interval, 24..120
  uint8_t next_check = 30;  // delay until the next check
  uint8_t own = 60;         // the value of the own beats and the time between them

  // A beat of value `beat` came since the last check; `target` is the
  // service's target own interval.
  //   1. measured := ceil((5 - lives) * measured * 0.5), clamped to 24..120.
  //   2. beat >= measured / 2: next check := ceil(beat - measured / 2),
  //      lives := 5; otherwise next check := beat, lives := 4.
  //   3. own moves 10 % toward target, rounded up; then, when own was not
  //      equal to the beat before this step, it is raised to the beat if it
  //      lies below it, but never above kMaxOwnInterval.
  void OnBeat(uint8_t beat, uint8_t target);

  // No beat came: next check := ceil(measured / 2). Lives are not restored.
  void OnSilence();

  // The check made when the next-check delay runs out: lives - 1, then
  // OnBeat with a pending beat (not 0), else dead when no lives are left,
  // else OnSilence. False when the connection is dead.
  bool Check(uint8_t pending_beat, uint8_t target);
};

// The target own interval for a service that watches `connections`
// connections: 2 * (20 + 5 * (n - 1)) seconds, n = 0 counted as 1, at most
// 240: 40 for one connection, 10 more for each further one.
uint8_t ComputeKeepAliveTarget(uint32_t connections);

class ActiveConnection : public ListenerList {
 public:
  using ReceiveCallback = std::function<void(ByteBuffer*)>;

  // The byte that opens a framed message; every byte from it up is read as
  // a marker.
  static constexpr uint8_t kMessageMarker = 250;
  // Time-outs of each send and receive call of a framed message, seconds.
  static constexpr int kSendTimeoutSeconds = 10;
  static constexpr int kReceiveTimeoutSeconds = 60;
  // The longest body accepted from a peer; a longer announcement drops the
  // connection before anything is allocated.
  static constexpr uint32_t kMaxMessageLength = 1u << 20;

  enum class BeatResult {
    kSent,    // the beat went out
    kNotNow,  // the socket could not take it at once; skipped
    kFailed,  // the connection is broken (or there is no socket)
  };

  // Keeps a connection from being destroyed while it is held; the holder
  // may use it (and its socket) without the service's lock.
  class Hold {
   public:
    Hold() = default;
    explicit Hold(ActiveConnection* connection);  // retains it (null: holds nothing)
    Hold(const Hold& other);
    Hold& operator=(const Hold& other);
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    ~Hold();

    ActiveConnection* get() const { return connection_; }
    ActiveConnection* operator->() const { return connection_; }
    explicit operator bool() const { return connection_ != nullptr; }
    // Lets go (destroying the connection when this was the last holder).
    void reset();
    // Waits until this is the connection's only holder. Bounded only by the
    // other holders: close the connection first, so that they let go.
    void WaitUntilSoleHolder() const;

   private:
    friend class ActiveConnection;  // Create hands its first holder over
    ActiveConnection* connection_ = nullptr;
  };

  // A new connection with the initial timing and open gates, held by the
  // result; empty when memory runs out. `owns_socket`: the destructor
  // deletes the socket (the service always passes false: the socket stays
  // the caller's). `callback` may be empty.
  static Hold Create(Socket* socket, bool owns_socket, ReceiveCallback callback = nullptr);

  ActiveConnection(const ActiveConnection&) = delete;
  ActiveConnection& operator=(const ActiveConnection&) = delete;

  Socket* GetSocket() const { return socket_; }

  // Closes the socket (blocked calls on it fail) and both gates without
  // waiting for their holders. Returns 1.
  int Close();

  // Sends one beat byte when the socket can take it at once; never waits,
  // so a peer that does not read cannot hold the sender up.
  BeatResult SendKeepAlive(uint8_t beat);

  // Sends the framed message (marker, u32 length, body) with a time-out of
  // kSendTimeoutSeconds for each send call. False at the first failure, for
  // a body longer than kMaxMessageLength, or without a socket.
  bool SendMessage(const ByteBuffer& body);

  // Reads one byte into the last polled byte if one is waiting. True with
  // *count 0 or 1; false on error or when the peer has closed.
  bool PollByte(int* count);
  uint8_t LastPolledByte() const { return last_polled_; }

  // After a marker: the u32 length, then the body, each with a time-out of
  // kReceiveTimeoutSeconds per receive call. False when a step fails or the
  // length passes kMaxMessageLength (nothing is allocated then). A length of
  // 0 gives an empty body.
  bool ReceiveMessage(ByteBuffer* body);

  // The beat seen since the last check (0: none), under the lock.
  void SetPendingByte(uint8_t beat);
  uint8_t TakePendingByte();

  // Calls the receive callback with the body: true; false when there is none
  // (the message is dropped).
  bool InvokeCallback(ByteBuffer* body);

  // The timing steps and the check (KeepAliveTiming), under the lock.
  void OnBeat(uint8_t beat, uint8_t target);
  void OnSilence();
  // Takes the pending beat and makes the check; false when dead.
  bool Check(uint8_t target);
  KeepAliveTiming Timing() const;
  uint8_t OwnInterval() const;
  uint8_t NextCheck() const;

  Gate& SendGate() { return send_gate_; }
  Gate& ReceiveGate() { return receive_gate_; }

  // The count of holders. Retain adds one; Drop takes one off and destroys
  // the connection when it was the last.
  void Retain();
  void Drop();

 private:
  ActiveConnection(Socket* socket, bool owns_socket, ReceiveCallback callback);
  // Tells every listener (with the socket pointer) and deletes the socket
  // when owned.
  ~ActiveConnection() override;

  Socket* const socket_;
  const bool owns_socket_;
  const ReceiveCallback callback_;
  std::atomic<uint8_t> last_polled_{60};
  std::atomic<int> holders_{1};

  mutable std::mutex lock_;  // guards pending_ and timing_; never held across a wait
  uint8_t pending_ = 0;
  KeepAliveTiming timing_;

  Gate send_gate_;
  Gate receive_gate_;
};

// The connections of one service, by connection (column 0) and by socket
// (column 1), each a pointer slot. Guarded by the table's own lock; the
// service orders changes under its own. Does not own the connections.
class ConnectionTable {
 public:
  static constexpr uint32_t kColumns = 2;
  static constexpr uint32_t kBuckets = 97;
  static constexpr uint32_t kConnectionColumn = 0;
  static constexpr uint32_t kSocketColumn = 1;

  ConnectionTable();
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // True when the connection is present already or was inserted; false for
  // a null connection, one without a socket, or when the insert failed.
  bool Add(ActiveConnection* connection);
  // True when a row was removed.
  bool Remove(ActiveConnection* connection);
  bool Contains(ActiveConnection* connection) const;
  // The connection watching the socket, or null.
  ActiveConnection* FindBySocket(const Socket* socket) const;
  uint32_t Count() const;
  // All connections in insertion order; the count.
  uint32_t Snapshot(std::vector<ActiveConnection*>* out) const;
  // Removes every row and returns their connections in insertion order; the
  // count.
  uint32_t TakeAll(std::vector<ActiveConnection*>* out);

 private:
  IndexedTable table_;
};
