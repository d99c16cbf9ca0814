#include "platform/ReadinessSet.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

namespace platform {

ReadinessSet::ReadinessSet() {
  if (!poller_.IsValid()) return;
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ >= 0 && !poller_.Add(wake_fd_, kWakeTag, false)) {
    close(wake_fd_);
    wake_fd_ = -1;
  }
}

ReadinessSet::~ReadinessSet() {
  // The poller's own close drops every watch; the holds go with the map.
  if (wake_fd_ >= 0) close(wake_fd_);
}

bool ReadinessSet::IsValid() const { return wake_fd_ >= 0; }

bool ReadinessSet::Add(const TcpSocket& socket, uint64_t tag) {
  if (!IsValid() || tag == kWakeTag || watched_.count(tag) != 0) return false;
  Watched watched;
  watched.fd = socket.LendDescriptor(&watched.hold);
  if (watched.fd < 0 || !poller_.Add(watched.fd, tag, false)) return false;
  watched_.emplace(tag, std::move(watched));
  return true;
}

void ReadinessSet::Remove(uint64_t tag) {
  auto it = watched_.find(tag);
  if (it == watched_.end()) return;
  poller_.Remove(it->second.fd);
  watched_.erase(it);
}

int ReadinessSet::Wait(uint64_t* ready, int max, int64_t timeout_ms) {
  if (!IsValid() || max <= 0) return 0;
  // One slot more than asked for, so that the wake never crowds out a socket.
  std::vector<PollEvent> events(static_cast<size_t>(max) + 1);
  const int n = poller_.WaitInterruptibly(events.data(), max + 1, timeout_ms);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const uint64_t tag = events[i].tag;
    if (tag == kWakeTag) {
      uint64_t wakes = 0;
      // Non-blocking: a wake that another read took already leaves nothing.
      [[maybe_unused]] const ssize_t got = read(wake_fd_, &wakes, sizeof wakes);
      continue;
    }
    if (count == max || watched_.count(tag) == 0) continue;
    Remove(tag);
    ready[count++] = tag;
  }
  return count;
}

void ReadinessSet::Wake() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter (never in practice) still leaves the set readable.
  [[maybe_unused]] const ssize_t sent = write(wake_fd_, &one, sizeof one);
}

}  // namespace platform
