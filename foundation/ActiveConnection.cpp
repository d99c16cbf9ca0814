/*
 * Runs a counted, shared connection: it adapts the beat timing, frames messages on the socket and
 * looks connections up by address. The caller polls a byte and either stores it as the pending
 * beat, which the next Check feeds to the timing, or takes it as a marker and calls
 * ReceiveMessage. The gates are only kept and closed here, so callers must pass them around their
 * own sends and reads. The table holds bare pointers and takes no part in the holder count.
 */
#include "foundation/ActiveConnection.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <new>
#include <utility>

#include "foundation/LittleEndian.h"
#include "foundation/SlotRecord.h"
#include "foundation/Socket.h"
#include "platform/Thread.h"

namespace {

// Clamps before the cast, because converting a double outside the range of uint8_t is undefined.
// 12.1 gives 13 and -3 gives 0.
uint8_t CeilToByte(double value) {
  return static_cast<uint8_t>(std::clamp(std::ceil(value), 0.0, 255.0));
}

}  // namespace

void KeepAliveTiming::OnBeat(uint8_t beat, uint8_t target) {
  // Check has already taken a life, so a beat at the first check after full lives halves the
  // estimate (60 becomes 30). One silent check before it leaves the estimate unchanged, and
  // further ones enlarge it.
  const double w = std::ceil((kLives - lives) * static_cast<double>(measured) * 0.5);
  measured = static_cast<uint8_t>(
      std::clamp(w, static_cast<double>(kMinMeasured), static_cast<double>(kMaxMeasured)));
  const double half = measured * 0.5;
  // With measured at 30, a beat of 60 sets the next check to 45 and restores 5 lives; a beat of 10
  // sets it to 10 and leaves 4.
  if (beat >= half) {
    next_check = CeilToByte(beat - half);
    lives = kLives;
  } else {
    next_check = beat;
    lives = kLives - 1;
  }
  // Must be noted before own moves. With own and beat both 60 and a target of 40, own drops to 58
  // and stays there; without this exception it would be raised back to 60, and two sides beating
  // alike could never slow to a lower value.
  const bool own_was_beat = own == beat;
  if (own > target) {
    own = static_cast<uint8_t>(own - CeilToByte((own - target) * 0.1));
  } else {
    own = static_cast<uint8_t>(own + CeilToByte((target - own) * 0.1));
  }
  const uint8_t raise_to = std::min(beat, kMaxOwnInterval);
  if (!own_was_beat && own < raise_to) own = raise_to;
  own = std::min(own, kMaxOwnInterval);
}

void KeepAliveTiming::OnSilence() { next_check = CeilToByte(measured * 0.5); }

bool KeepAliveTiming::Check(uint8_t pending_beat, uint8_t target) {
  // The life goes first, but a pending beat still saves a connection that has just lost its last
  // one. From 5 lives, the fifth silent check in a row returns false.
  --lives;
  if (pending_beat != 0) {
    OnBeat(pending_beat, target);
    return true;
  }
  if (lives <= 0) return false;
  OnSilence();
  return true;
}

uint8_t ComputeKeepAliveTarget(uint32_t connections) {
  const uint32_t n = std::max<uint32_t>(connections, 1);
  // 21 connections give exactly 2 * (20 + 100) = 240. Returning early keeps larger counts from
  // overflowing the product or the byte; 20 connections give 230.
  if (n >= 21) return KeepAliveTiming::kMaxOwnInterval;
  return static_cast<uint8_t>(2 * (20 + 5 * (n - 1)));
}

ActiveConnection::Hold::Hold(ActiveConnection* connection) : connection_(connection) {
  if (connection_) connection_->Retain();
}

ActiveConnection::Hold::Hold(const Hold& other) : Hold(other.connection_) {}

ActiveConnection::Hold& ActiveConnection::Hold::operator=(const Hold& other) {
  if (this != &other) {
    // The copy retains the new connection before the old one is dropped, so the count cannot touch
    // zero when both holds share one connection.
    Hold copy(other);
    std::swap(connection_, copy.connection_);
  }
  return *this;
}

ActiveConnection::Hold::Hold(Hold&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

ActiveConnection::Hold& ActiveConnection::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // Even if both holds share one connection, `other` still counts as a holder here, so this
    // cannot destroy it.
    reset();
    connection_ = std::exchange(other.connection_, nullptr);
  }
  return *this;
}

ActiveConnection::Hold::~Hold() { reset(); }

void ActiveConnection::Hold::reset() {
  // The pointer is cleared before Drop, so a listener that runs during the destruction finds this
  // hold already empty.
  if (ActiveConnection* connection = std::exchange(connection_, nullptr)) connection->Drop();
}

ActiveConnection::Hold ActiveConnection::Create(Socket* socket, bool owns_socket,
                                                ReceiveCallback callback) {
  // Starts empty on purpose: the retaining constructor would raise the count to 2, and nobody
  // would drop the extra one.
  Hold hold;
  // The new object starts with one holder, which the hold takes over.
  hold.connection_ = new (std::nothrow) ActiveConnection(socket, owns_socket, std::move(callback));
  return hold;
}

ActiveConnection::ActiveConnection(Socket* socket, bool owns_socket, ReceiveCallback callback)
    : socket_(socket), owns_socket_(owns_socket), callback_(std::move(callback)) {}

ActiveConnection::~ActiveConnection() {
  // A destructor cannot unwind: the listeners hear of the end with the
  // thread's interruption points held off, so a terminate request waits for
  // the thread's next interruption point after the notice.
  platform::UninterruptibleScope notifying;
  NotifyAll(socket_);
  if (owns_socket_) delete socket_;
}

namespace {

// Guards every change of a holder count that WaitUntilSoleHolder may be
// waiting for. Shared by all connections, so that waking a waiter never
// touches a connection that its last holder has already destroyed.
std::mutex g_holders_lock;
std::condition_variable g_holders_changed;

}  // namespace

// Takes no lock because a rising count cannot end a wait for a sole holder. The caller must be
// sure that another holder keeps the connection alive meanwhile.
void ActiveConnection::Retain() { holders_.fetch_add(1); }

// Counting down under the lock keeps a waiter from missing the change between its test and its
// sleep. Afterwards only the local `left` is used, since another holder may destroy the object at
// once. The delete stays outside the lock because a listener may drop holds of its own, and the
// mutex is not recursive. All waiters are woken, as they may be waiting for different connections.
void ActiveConnection::Drop() {
  int left = 0;
  {
    std::lock_guard<std::mutex> lock(g_holders_lock);
    left = holders_.fetch_sub(1) - 1;
  }
  if (left == 0) {
    delete this;
  } else if (left == 1) {
    g_holders_changed.notify_all();
  }
}

void ActiveConnection::Hold::WaitUntilSoleHolder() const {
  if (!connection_) return;
  std::unique_lock<std::mutex> lock(g_holders_lock);
  // The waiting hold itself is the one that remains, and it keeps connection_ valid during the
  // wait. Nothing here prevents new holders later.
  g_holders_changed.wait(lock, [this] { return connection_->holders_.load() <= 1; });
}

int ActiveConnection::Close() {
  if (socket_) socket_->Close();
  send_gate_.Close();
  receive_gate_.Close();
  return 1;
}

ActiveConnection::BeatResult ActiveConnection::SendKeepAlive(uint8_t beat) {
  if (!socket_) return BeatResult::kFailed;
  if (socket_->Send(&beat, 1, 0) == 1) return BeatResult::kSent;
  return socket_->IsConnected() && socket_->GetLastError() == platform::kSocketTimedOut
             ? BeatResult::kNotNow
             : BeatResult::kFailed;
}

// The length limit also keeps the sum with the frame head from overflowing. The caller must have
// the send gate, or a beat could land inside a frame that goes out in several pieces.
bool ActiveConnection::SendMessage(const ByteBuffer& body) {
  if (!socket_ || body.Length() > kMaxMessageLength) return false;
  // One buffer for marker, length and body, so that the frame leaves in as
  // few segments as the body allows.
  constexpr uint32_t kFrameHead = 5;
  ByteBuffer frame(kFrameHead + body.Length());
  if (frame.Length() != kFrameHead + body.Length()) return false;
  uint8_t* bytes = frame.Data();
  bytes[0] = kMessageMarker;
  StoreLittleEndian32(bytes + 1, body.Length());
  std::copy(body.Data(), body.Data() + body.Length(), bytes + kFrameHead);
  return socket_->SendAll(frame.Data(), frame.Length(), kSendTimeoutSeconds);
}

bool ActiveConnection::PollByte(int* count) {
  *count = 0;
  if (!socket_) return false;
  unsigned char byte = 0;
  if (!socket_->PollByte(&byte, count)) return false;
  // When no byte was waiting, the previous value stays, so callers must look at *count before they
  // use LastPolledByte().
  if (*count == 1) last_polled_ = byte;
  return true;
}

// Expects the marker to have been read already. A body of 300 bytes is announced as 2C 01 00 00.
// After a failure the stream may stand in the middle of a frame, where beats and markers can no
// longer be told apart.
bool ActiveConnection::ReceiveMessage(ByteBuffer* body) {
  if (!socket_) return false;
  uint8_t length_bytes[4];
  if (!socket_->ReceiveExact(length_bytes, sizeof length_bytes, kReceiveTimeoutSeconds))
    return false;
  const uint32_t length = LoadLittleEndian32(length_bytes);
  if (length > kMaxMessageLength) return false;
  if (length == 0) {
    *body = ByteBuffer();
    return true;
  }
  if (!body->Allocate(length)) return false;
  return socket_->ReceiveExact(body->Data(), length, kReceiveTimeoutSeconds);
}

// A newer beat replaces one that no check has taken yet.
void ActiveConnection::SetPendingByte(uint8_t beat) {
  std::lock_guard<std::mutex> lock(lock_);
  pending_ = beat;
}

uint8_t ActiveConnection::TakePendingByte() {
  std::lock_guard<std::mutex> lock(lock_);
  return std::exchange(pending_, 0);
}

// Runs without lock_, so the callback may use the beat and timing methods.
bool ActiveConnection::InvokeCallback(ByteBuffer* body) {
  if (!callback_) return false;
  callback_(body);
  return true;
}

// Takes no life, unlike Check. Called with all 5 lives left, the formula gives 0 and the estimate
// falls to its minimum of 24.
void ActiveConnection::OnBeat(uint8_t beat, uint8_t target) {
  std::lock_guard<std::mutex> lock(lock_);
  timing_.OnBeat(beat, target);
}

void ActiveConnection::OnSilence() {
  std::lock_guard<std::mutex> lock(lock_);
  timing_.OnSilence();
}

bool ActiveConnection::Check(uint8_t target) {
  std::lock_guard<std::mutex> lock(lock_);
  // Empties pending_ directly, because TakePendingByte() would lock the same mutex again. One lock
  // over both steps also keeps the beat and the timing together.
  return timing_.Check(std::exchange(pending_, 0), target);
}

KeepAliveTiming ActiveConnection::Timing() const {
  std::lock_guard<std::mutex> lock(lock_);
  return timing_;
}

uint8_t ActiveConnection::OwnInterval() const {
  std::lock_guard<std::mutex> lock(lock_);
  return timing_.own;
}

uint8_t ActiveConnection::NextCheck() const {
  std::lock_guard<std::mutex> lock(lock_);
  return timing_.next_check;
}

namespace {

// The address itself is the key, so finding or removing a row never reads the object behind the
// pointer.
ByteBuffer Key(const void* pointer) { return SlotRecord::EncodePointer(pointer); }

}  // namespace

ConnectionTable::ConnectionTable() : table_(kColumns, kBuckets) {}

bool ConnectionTable::Add(ActiveConnection* connection) {
  if (!connection || !connection->GetSocket()) return false;
  // Keeps a repeated Add from making a second row. The test and the insert are separate table
  // calls, so callers must not add the same connection from two threads at once.
  if (Contains(connection)) return true;
  BufferArray row(kColumns);
  if (row.Count() != kColumns || !row.Set(kConnectionColumn, Key(connection)) ||
      !row.Set(kSocketColumn, Key(connection->GetSocket()))) {
    return false;
  }
  return table_.Insert(row) == 1;
}

bool ConnectionTable::Remove(ActiveConnection* connection) {
  return table_.Remove(kConnectionColumn, Key(connection)).Count() > 0;
}

bool ConnectionTable::Contains(ActiveConnection* connection) const {
  return table_.Find(kConnectionColumn, Key(connection)).Count() > 0;
}

// The result is not retained; the caller must take a Hold while something else still keeps the
// connection alive.
ActiveConnection* ConnectionTable::FindBySocket(const Socket* socket) const {
  const BufferArray row = table_.Find(kSocketColumn, Key(socket));
  return static_cast<ActiveConnection*>(SlotRecord::DecodePointer(row.Slot(kConnectionColumn)));
}

uint32_t ConnectionTable::Count() const { return table_.Count(); }

namespace {

// Replaces whatever `out` held and keeps the order of the rows. The pointers come back without
// being retained.
uint32_t Connections(const std::vector<BufferArray>& rows, std::vector<ActiveConnection*>* out) {
  out->clear();
  out->reserve(rows.size());
  for (const BufferArray& row : rows) {
    out->push_back(static_cast<ActiveConnection*>(
        SlotRecord::DecodePointer(row.Slot(ConnectionTable::kConnectionColumn))));
  }
  return static_cast<uint32_t>(out->size());
}

}  // namespace

uint32_t ConnectionTable::Snapshot(std::vector<ActiveConnection*>* out) const {
  std::vector<BufferArray> rows;
  table_.Snapshot(rows);
  return Connections(rows, out);
}

uint32_t ConnectionTable::TakeAll(std::vector<ActiveConnection*>* out) {
  std::vector<BufferArray> rows;
  // Reading and emptying are one table call, so no row can slip in between and be removed without
  // being returned.
  table_.TakeAll(rows);
  return Connections(rows, out);
}
