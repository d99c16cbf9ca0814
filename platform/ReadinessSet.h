// ReadinessSet: many TcpSockets watched at once until each has something to
// read, so that one thread can wait for all of them without a thread per
// socket. A socket that becomes readable (data, the peer's close, or an
// error) leaves the set and is reported once by its tag.
//
// The set does not own the sockets: it borrows their descriptors
// (TcpSocket::LendDescriptor), and the hold it keeps means that a socket
// closed while it is watched reports readable and its descriptor number is
// not reused until the set lets go. The caller removes a socket (or sees it
// reported) before it frees the TcpSocket.
//
// Thread contract: one thread adds, removes and waits; Wake may be called
// from any thread. Wait is an interruption point of the thread layer
// (platform/Thread.h). Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/EventPoller.h"
#include "platform/Socket.h"

namespace platform {

class ReadinessSet {
 public:
  // The one tag the caller may not use (it marks the wake).
  static constexpr uint64_t kWakeTag = UINT64_MAX;

  ReadinessSet();
  // Lets go of every socket still watched; closes none of them.
  ~ReadinessSet();
  ReadinessSet(const ReadinessSet&) = delete;
  ReadinessSet& operator=(const ReadinessSet&) = delete;

  // False when the system could not make the set; every Add then fails.
  bool IsValid() const;

  // Watches `socket` under `tag` until it becomes readable. False, and the
  // socket not watched, when the slot is empty or closed, the tag is
  // kWakeTag or already in use, or the system refuses (out of memory, too
  // many watches).
  bool Add(const TcpSocket& socket, uint64_t tag);

  // Stops watching the socket of `tag`; nothing when none is watched.
  void Remove(uint64_t tag);

  // The number of sockets watched.
  size_t Count() const { return watched_.size(); }

  // Waits up to `timeout_ms` on the monotonic clock (negative: no limit)
  // until a watched socket is readable or Wake is called. Puts the tags of
  // at most `max` readable sockets into `ready`; those sockets are no longer
  // watched. Returns their count: 0 after a time-out or a wake.
  int Wait(uint64_t* ready, int max, int64_t timeout_ms);

  // Makes the Wait under way, or else the next one, return at once. Wakes
  // before that Wait returns count once.
  void Wake();

 private:
  struct Watched {
    int fd = -1;
    std::shared_ptr<const void> hold;
  };

  EventPoller poller_;
  int wake_fd_ = -1;
  std::unordered_map<uint64_t, Watched> watched_;
};

}  // namespace platform
