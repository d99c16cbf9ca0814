// WaitingConnections: accepted client connections that have not sent
// anything yet, held by the socket dispatcher of NetworkService so that a
// silent connection costs a descriptor and a watch, never a request worker.
//
// Every protocol on the client ports begins with the client's request
// header, so a connection is handed on to a worker once its first bytes
// arrive, or once the peer closed it or it failed (the worker's read then
// sees that and the worker closes it). A connection that stays silent for
// the time-out is closed here without a reply, as a worker would have
// closed it after its first receive ran out of time.
//
// At most `limit` connections wait; one more closes the oldest waiting
// connection. A flood of silent connections therefore pushes out its own
// oldest members, while a client that sends its header at once waits here
// only for the moment its bytes take to arrive and is never the oldest.
// Refusing new connections instead would let such a flood lock every client
// out for as long as it is kept up.
//
// Ownership: Admit takes the socket; TakeReady hands sockets back to the
// caller; every other waiting socket is closed and freed here (time-out,
// eviction, CloseAll, destructor).
//
// Thread contract: one thread (the dispatcher) admits, takes and closes;
// Wake may be called from any thread. Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Socket.h"
#include "platform/ReadinessSet.h"

class WaitingConnections {
 public:
  // The most connections that wait at once.
  static constexpr size_t kDefaultLimit = 10000;
  // The most ready connections one TakeReady hands back.
  static constexpr int kReadyBatch = 64;

  explicit WaitingConnections(size_t limit = kDefaultLimit);
  // Closes and frees every connection still waiting.
  ~WaitingConnections();
  WaitingConnections(const WaitingConnections&) = delete;
  WaitingConnections& operator=(const WaitingConnections&) = delete;

  // False when the system could not make the readiness set: nothing can
  // wait then, and TakeReady would not wait either.
  bool IsValid() const { return readiness_.IsValid(); }

  // How long a connection may stay silent before it is closed (negative:
  // without limit); the same for every connection, so they time out in the
  // order they came. Only while none waits.
  void SetTimeout(int64_t timeout_ms) { timeout_ms_ = timeout_ms; }

  // Takes the socket to wait for its first bytes: null. When the socket
  // cannot be watched (no set, no memory, the system's watch limit) it is
  // handed back, for the caller to serve at once as if it had sent.
  std::unique_ptr<Socket> Admit(std::unique_ptr<Socket> socket);

  // Waits until a connection has something to read, the oldest one's time
  // runs out, or Wake is called (without a limit when none waits). Closes
  // the connections whose time has run out and hands back those that became
  // readable (at most kReadyBatch; the rest come with the next call). An
  // interruption point of the thread layer.
  std::vector<std::unique_ptr<Socket>> TakeReady();

  // Makes the TakeReady under way, or else the next one, return at once.
  // Any thread.
  void Wake() { readiness_.Wake(); }

  // Closes and frees every waiting connection, without a reply.
  void CloseAll();

  size_t Count() const { return waiting_.size(); }

 private:
  struct Waiting {
    std::unique_ptr<Socket> socket;
    int64_t deadline_ms = 0;
  };

  static int64_t NowMs();
  void CloseOldest();
  void CloseExpired(int64_t now_ms);

  const size_t limit_;
  int64_t timeout_ms_;
  platform::ReadinessSet readiness_;
  // By admission number, which is also the tag in the readiness set: the
  // oldest first.
  std::map<uint64_t, Waiting> waiting_;
  uint64_t next_number_ = 1;
};
