/*
 * Keeps the waiting connections in a map ordered by admission number and watches each socket in
 * the readiness set under that same number. One time-out applies to all, so admission order is
 * also deadline order, and eviction, expiry and the next wait need only the map's first entry.
 */
#include "server/network/WaitingConnections.h"

#include <chrono>
#include <limits>

#include "server/network/ClientProtocol.h"

WaitingConnections::WaitingConnections(size_t limit)
    : limit_(limit > 0 ? limit : 1), timeout_ms_(int64_t{kRequestTimeoutSeconds} * 1000) {}

WaitingConnections::~WaitingConnections() { CloseAll(); }

int64_t WaitingConnections::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

}  // namespace

std::unique_ptr<Socket> WaitingConnections::Admit(std::unique_ptr<Socket> socket) {
  if (socket == nullptr) return nullptr;
  if (waiting_.size() >= limit_) CloseOldest();
  const uint64_t number = next_number_++;
  if (!readiness_.Add(socket->PlatformSocket(), number)) return socket;
  const int64_t deadline = timeout_ms_ < 0 ? kNever : NowMs() + timeout_ms_;
  waiting_.emplace(number, Waiting{std::move(socket), deadline});
  return nullptr;
}

std::vector<std::unique_ptr<Socket>> WaitingConnections::TakeReady() {
  int64_t wait_ms = -1;
  if (!waiting_.empty() && waiting_.begin()->second.deadline_ms != kNever) {
    const int64_t left = waiting_.begin()->second.deadline_ms - NowMs();
    // An overdue deadline must become 0: a connection 1 ms late would otherwise give -1, the value
    // for a wait without limit.
    wait_ms = left > 0 ? left : 0;
  }
  uint64_t tags[kReadyBatch];
  const int n = readiness_.Wait(tags, kReadyBatch, wait_ms);
  std::vector<std::unique_ptr<Socket>> ready;
  ready.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto it = waiting_.find(tags[i]);
    if (it == waiting_.end()) continue;
    ready.push_back(std::move(it->second.socket));
    waiting_.erase(it);
  }
  // Runs after the ready sockets have left the map, so a connection in this batch is handed back
  // even when its deadline passed during the wait.
  CloseExpired(NowMs());
  return ready;
}

void WaitingConnections::CloseOldest() {
  auto oldest = waiting_.begin();
  if (oldest == waiting_.end()) return;
  // The watch is removed while the socket is still open, since erasing the entry closes it.
  readiness_.Remove(oldest->first);
  waiting_.erase(oldest);  // the socket's destructor closes it
}

void WaitingConnections::CloseExpired(int64_t now_ms) {
  while (!waiting_.empty() && waiting_.begin()->second.deadline_ms <= now_ms) CloseOldest();
}

void WaitingConnections::CloseAll() {
  while (!waiting_.empty()) CloseOldest();
}
