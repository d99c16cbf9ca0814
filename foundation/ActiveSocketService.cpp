#include "foundation/ActiveSocketService.h"

#include <chrono>
#include <vector>

#include "foundation/Listener.h"
#include "foundation/Socket.h"
#include "foundation/ThreadLib.h"
#include "platform/Thread.h"

namespace {

constexpr const char kServiceName[] = "ActiveSocketService";

// Renames the calling thread; a trace point.
void Trace(uint32_t self, const char* name) { ThreadLib::SetThreadName(self, name); }

// Leaves a gate on every path out of a scope, the exceptional ones included.
class GateHold {
 public:
  explicit GateHold(Gate* gate) : gate_(gate) {}
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  ~GateHold() { Leave(); }
  void Leave() {
    if (gate_) gate_->Leave();
    gate_ = nullptr;
  }
  // The gate passes to someone else, who leaves it.
  void Release() { gate_ = nullptr; }

 private:
  Gate* gate_;
};

}  // namespace

// The reader side of the service's lock for a scope; it may be left and
// entered again inside the scope.
class ActiveSocketService::Reader {
 public:
  explicit Reader(ActiveSocketService* service) : service_(service) { Lock(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() { Unlock(); }
  void Lock() {
    if (!held_) service_->ReadLock();
    held_ = true;
  }
  void Unlock() {
    if (held_) service_->ReadUnlock();
    held_ = false;
  }

 private:
  ActiveSocketService* service_;
  bool held_ = false;
};

class ActiveSocketService::Writer {
 public:
  explicit Writer(ActiveSocketService* service) : service_(service) { service_->WriteLock(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { service_->WriteUnlock(); }

 private:
  ActiveSocketService* service_;
};

ActiveSocketService::ActiveSocketService()
    : MService(kServiceName),
      write_lock_(1, 1),
      peeker_wake_(0, 1),
      sender_wake_(0, 1),
      receiver_wake_(0, 1) {}

ActiveSocketService::~ActiveSocketService() = default;

void ActiveSocketService::ReadLock() {
  std::lock_guard<std::mutex> lock(reader_count_lock_);
  // Later readers wait behind the first while it waits for the write lock.
  if (readers_ == 0) write_lock_.Wait();
  ++readers_;
}

bool ActiveSocketService::ReadLockWithin(int64_t timeout_ms) {
  std::lock_guard<std::mutex> lock(reader_count_lock_);
  if (readers_ == 0 && write_lock_.Wait(timeout_ms) != 1) return false;
  ++readers_;
  return true;
}

void ActiveSocketService::ReadUnlock() {
  std::lock_guard<std::mutex> lock(reader_count_lock_);
  if (--readers_ == 0) write_lock_.Release();
}

void ActiveSocketService::WriteLock() { write_lock_.Wait(); }

void ActiveSocketService::WriteUnlock() { write_lock_.Release(); }

void ActiveSocketService::WakeAll() {
  peeker_wake_.Release();
  sender_wake_.Release();
  receiver_wake_.Release();
}

int ActiveSocketService::MESSAGE_ATTACH(Socket* socket, Listener* listener,
                                        ActiveConnection::ReceiveCallback callback) {
  if (!EnterEntryPoint("ActiveSocketService::MESSAGE_ATTACH") || Stopping()) return 0;
  if (!socket) return 0;
  ActiveConnection::Hold connection = ActiveConnection::Create(socket, false, std::move(callback));
  if (!connection) return 0;
  {
    Writer writer(this);
    // A stop that began meanwhile has taken the connections already.
    if (Stopping() || connections_.FindBySocket(socket)) return 0;
    if (!sender_timers_.Insert(connection.get(), 0)) return 0;
    if (!receiver_timers_.Insert(connection.get(), connection->NextCheck())) {
      sender_timers_.Remove(connection.get());
      return 0;
    }
    if (!connections_.Add(connection.get())) {
      sender_timers_.Remove(connection.get());
      receiver_timers_.Remove(connection.get());
      return 0;
    }
    connection->Retain();  // the table's hold
    if (listener) connection->Add(listener);
    target_ = ComputeKeepAliveTarget(connections_.Count());
    ++connection_count_;
    // Every attach wakes the threads: a timer list may have run empty while
    // the table still held a connection on its way out.
    WakeAll();
  }
  return 1;
}

int ActiveSocketService::MESSAGE_SEND(Socket* socket, const ByteBuffer& body) {
  if (!EnterEntryPoint("ActiveSocketService::MESSAGE_SEND") || Stopping()) return 0;
  // A body the far end would refuse is the caller's mistake, not the
  // connection's: it stays.
  if (!socket || body.Length() > ActiveConnection::kMaxMessageLength) return 0;
  const uint32_t self = ThreadLib::GetCurrentThreadId();
  Trace(self, "ActiveSocketService::Request_Send::#1");
  ActiveConnection::Hold connection;
  {
    Reader reader(this);
    connection = ActiveConnection::Hold(connections_.FindBySocket(socket));
  }
  if (!connection) return 0;
  Trace(self, "ActiveSocketService::Request_Send::#2");
  // A closed gate means the connection is being deleted.
  if (!connection->SendGate().Enter()) return 0;
  GateHold gate(&connection->SendGate());
  Trace(self, "ActiveSocketService::Request_Send::#4");
  {
    Reader reader(this);
    if (!connections_.Contains(connection.get())) return 0;
  }
  // The hold, not the lock, keeps the connection while the body goes out,
  // so a slow peer never holds up attaching or deleting.
  Trace(self, "ActiveSocketService::Request_Send::#5");
  if (!connection->SendMessage(body)) {
    // Deleted here rather than through a worker: the caller's thread is
    // free to take the writer side, and nothing then waits for the
    // FrontDesk.
    Trace(self, "ActiveSocketService::Request_Send::#6");
    gate.Leave();
    DeleteConnection(connection.get());
    return 0;
  }
  Trace(self, "ActiveSocketService::Request_Send::#7");
  return 1;
}

int ActiveSocketService::MESSAGE_DETACH(Socket* socket, Listener* listener) {
  if (!EnterEntryPoint("ActiveSocketService::MESSAGE_DETACH") || Stopping()) return 0;
  if (!socket) return 0;
  ActiveConnection::Hold connection;
  {
    Writer writer(this);
    connection = ActiveConnection::Hold(connections_.FindBySocket(socket));
    if (!connection) return 0;
    // Taken out first, so that the destruction does not tell it.
    if (listener) connection->Remove(listener);
    RemoveLocked(connection.get());
  }
  connection->Drop();  // the table's hold
  // The caller may free the socket on return: wait for the threads that
  // were still using it (the close has woken them).
  connection.WaitUntilSoleHolder();
  return 1;
}

bool ActiveSocketService::RemoveLocked(ActiveConnection* connection) {
  if (!connections_.Contains(connection)) return false;
  connection->Close();
  sender_timers_.Remove(connection);
  receiver_timers_.Remove(connection);
  connections_.Remove(connection);
  target_ = ComputeKeepAliveTarget(connections_.Count());
  --connection_count_;
  return true;
}

void ActiveSocketService::DeleteConnection(ActiveConnection* connection) {
  bool removed = false;
  {
    Writer writer(this);
    removed = RemoveLocked(connection);
  }
  // Outside the lock: when this was the last hold, the listeners hear of it
  // now, and may call into the service or take their own locks.
  if (removed) connection->Drop();
}

int32_t ActiveSocketService::Worker(uint32_t poster, int32_t count, ArgumentWord* words) {
  const uint32_t self = ThreadLib::GetCurrentThreadId();
  Trace(self, "ActiveSocketService::Worker");
  const int32_t code = count > 0 ? static_cast<int32_t>(words[0]) : -1;
  auto* connection = count > 1 ? reinterpret_cast<ActiveConnection*>(words[1]) : nullptr;
  ThreadMessage answer;
  if ((code == kMessageRecv || code == kMessageDelete) && connection) {
    if (code == kMessageRecv) {
      Trace(self, "ActiveSocketService::MESSAGE_RECV");
      RecvMessage(poster, connection);
    } else {
      Trace(self, "ActiveSocketService::MESSAGE_DELETE");
      DeleteMessage(poster, connection);
    }
    return 1;
  }
  Trace(self, "ActiveSocketService::UNKNKOWN");
  answer.code = 0;
  ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &answer);
  return 0;
}

void ActiveSocketService::RecvMessage(uint32_t poster, ActiveConnection* connection) {
  // The poster keeps the connection alive until it is answered; from then
  // on the hold does, and the receive gate the Peeker took is ours to leave.
  ActiveConnection::Hold hold(connection);
  GateHold gate(&connection->ReceiveGate());
  ThreadMessage answer;
  answer.code = 1;
  ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &answer);
  ByteBuffer body;
  if (!connection->ReceiveMessage(&body)) {
    gate.Leave();
    DeleteConnection(connection);
    return;
  }
  gate.Leave();
  try {
    connection->InvokeCallback(&body);
  } catch (const platform::ThreadTerminated&) {
    throw;
  } catch (...) {
    // A failing callback loses its own message only.
  }
}

void ActiveSocketService::DeleteMessage(uint32_t poster, ActiveConnection* connection) {
  ActiveConnection::Hold hold(connection);
  ThreadMessage answer;
  answer.code = 1;
  ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &answer);
  DeleteConnection(connection);
}

void ActiveSocketService::Sweep(uint32_t self) {
  Reader reader(this);
  Trace(self, "ActiveSocketService::Peeker::#1");
  if (connections_.Count() == 0) {
    reader.Unlock();
    peeker_wake_.Wait();
    return;
  }
  std::vector<ActiveConnection*> snapshot;
  connections_.Snapshot(&snapshot);
  for (ActiveConnection* connection : snapshot) {
    if (Stopping()) return;
    if (!connections_.Contains(connection)) continue;
    Trace(self, "ActiveSocketService::Peeker::#2");
    if (!connection->ReceiveGate().TryEnter()) {
      // A worker is reading a message body: the connection is alive. The
      // marker stands in for the beat; the timing never lets it through as
      // an own interval.
      Trace(self, "ActiveSocketService::Peeker::#3");
      connection->SetPendingByte(connection->LastPolledByte());
      continue;
    }
    GateHold gate(&connection->ReceiveGate());
    Trace(self, "ActiveSocketService::Peeker::#4");
    int read = 0;
    if (!connection->PollByte(&read)) {
      Trace(self, "ActiveSocketService::Peeker::#5");
      gate.Leave();
      Post(2, kMessageDelete, connection);
      // Let the deleting worker in before going on.
      reader.Unlock();
      reader.Lock();
      continue;
    }
    Trace(self, "ActiveSocketService::Peeker::#6");
    if (read == 0) {
      Trace(self, "ActiveSocketService::Peeker::#12");
      continue;
    }
    Trace(self, "ActiveSocketService::Peeker::#7");
    const uint8_t byte = connection->LastPolledByte();
    if (byte >= ActiveConnection::kMessageMarker) {
      Trace(self, "ActiveSocketService::Peeker::#11");
      // The receiving worker leaves the gate; if none could be started, the
      // gate is left here.
      if (Post(2, kMessageRecv, connection) != 0) gate.Release();
      continue;
    }
    Trace(self, "ActiveSocketService::Peeker::#8");
    gate.Leave();
    Trace(self, "ActiveSocketService::Peeker::#9");
    connection->SetPendingByte(byte);
    Trace(self, "ActiveSocketService::Peeker::#10");
  }
}

int32_t ActiveSocketService::PeekerThread(void* argument) {
  auto* service = static_cast<ActiveSocketService*>(argument);
  const uint32_t self = ThreadLib::GetCurrentThreadId();
  while (!service->Stopping()) {
    service->Sweep(self);
    if (service->Stopping()) break;
    ThreadMessage message;
    if (const uint32_t sender = ThreadLib::ReceiveWithTimeout(&message, service->tick_ms_)) {
      ThreadLib::Reply(sender, &message);
      return 1;
    }
  }
  return AnswerStop();
}

void ActiveSocketService::Beat(ActiveConnection* connection) {
  uint32_t delay = kBeatRetryTicks;
  if (connection->SendGate().TryEnter()) {
    GateHold gate(&connection->SendGate());
    const uint8_t own = connection->OwnInterval();
    switch (connection->SendKeepAlive(own)) {
      case ActiveConnection::BeatResult::kSent:
        delay = own;
        break;
      case ActiveConnection::BeatResult::kNotNow:
        break;
      case ActiveConnection::BeatResult::kFailed:
        gate.Leave();
        Post(2, kMessageDelete, connection);
        return;  // not queued again
    }
  }
  sender_timers_.Insert(connection, delay);
}

void ActiveSocketService::CheckConnection(ActiveConnection* connection) {
  if (!connection->Check(target_.load())) {
    Post(2, kMessageDelete, connection);
    return;  // dead: not queued again
  }
  receiver_timers_.Insert(connection, connection->NextCheck());
}

int32_t ActiveSocketService::RunTimers(Timers* timers, Semaphore* wake,
                                       void (ActiveSocketService::*step)(ActiveConnection*)) {
  using Clock = std::chrono::steady_clock;
  const auto tick = std::chrono::milliseconds(tick_ms_);
  auto next_tick = Clock::now() + tick;
  bool advance = false;
  while (!Stopping()) {
    {
      Reader reader(this);
      // Entries due before the tick first, then the tick's own, so that an
      // entry queued due at once does not swallow the tick of the others.
      std::vector<ActiveConnection*> due;
      while (timers->HeadDue()) due.push_back(timers->PopFront());
      if (advance) timers->Advance(1);
      while (timers->HeadDue()) due.push_back(timers->PopFront());
      for (ActiveConnection* connection : due) (this->*step)(connection);
      if (timers->IsEmpty()) {
        reader.Unlock();
        wake->Wait();
        next_tick = Clock::now() + tick;
        advance = false;
        continue;
      }
    }
    const auto now = Clock::now();
    // After a long stall (a suspended service) the ticks start afresh
    // rather than racing to catch up.
    if (now > next_tick + 5 * tick) next_tick = now;
    const int64_t wait_ms = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - now).count());
    ThreadMessage message;
    if (const uint32_t sender = ThreadLib::ReceiveWithTimeout(&message, wait_ms)) {
      ThreadLib::Reply(sender, &message);
      return 1;
    }
    next_tick += tick;
    advance = true;
  }
  return AnswerStop();
}

int32_t ActiveSocketService::SenderThread(void* argument) {
  auto* service = static_cast<ActiveSocketService*>(argument);
  return service->RunTimers(&service->sender_timers_, &service->sender_wake_,
                            &ActiveSocketService::Beat);
}

int32_t ActiveSocketService::ReceiverThread(void* argument) {
  auto* service = static_cast<ActiveSocketService*>(argument);
  return service->RunTimers(&service->receiver_timers_, &service->receiver_wake_,
                            &ActiveSocketService::CheckConnection);
}

int32_t ActiveSocketService::AnswerStop() {
  ThreadMessage message;
  if (const uint32_t sender = ThreadLib::Receive(&message)) ThreadLib::Reply(sender, &message);
  return 1;
}

int32_t ActiveSocketService::OnStart() {
  suspended_ = 0;
  running_ = true;
  connection_count_ = 0;
  target_ = ComputeKeepAliveTarget(0);
  struct ServiceThread {
    ThreadLib::Entry entry;
    const char* name;
    std::atomic<uint32_t>* id;
  } threads[] = {
      {&PeekerThread, "ActiveSocketService::Peeker", &peeker_thread_},
      {&SenderThread, "ActiveSocketService::Sender", &sender_thread_},
      {&ReceiverThread, "ActiveSocketService::Receiver", &receiver_thread_},
  };
  int32_t resumed = 0;
  for (const ServiceThread& thread : threads) {
    const uint32_t id = ThreadLib::CreateThread(thread.entry, this);
    *thread.id = id;
    if (id == 0) continue;
    ThreadLib::SetThreadName(id, thread.name);
    if (ThreadLib::ResumeThread(id)) ++resumed;
  }
  if (resumed == 3) return 1;
  // A start that failed leaves no thread behind.
  running_ = false;
  WakeAll();
  for (const ServiceThread& thread : threads) {
    if (const uint32_t id = thread.id->exchange(0)) ThreadLib::TerminateThread(id);
  }
  return 0;
}

int32_t ActiveSocketService::KillWorkers() {
  // Closing every connection ends the waits of the workers on them. A worker
  // that a suspend parked while it held the writer side keeps the lock until
  // it is terminated, so the close waits for the lock a bounded time only:
  // the terminate below wakes and unwinds every worker all the same.
  if (ReadLockWithin(kKillWorkersLockWaitMs)) {
    std::vector<ActiveConnection*> all;
    connections_.Snapshot(&all);
    for (ActiveConnection* connection : all) connection->Close();
    ReadUnlock();
  }
  return MService::KillWorkers();
}

int32_t ActiveSocketService::OnStop() {
  running_ = false;
  suspended_ = 1;
  WakeAll();
  for (std::atomic<uint32_t>* thread : {&peeker_thread_, &sender_thread_, &receiver_thread_}) {
    const uint32_t id = thread->exchange(0);
    if (id == 0) continue;
    ThreadMessage stop;
    if (ThreadLib::SendWithTimeout(id, &stop, kStopAnswerMs) == 0) ThreadLib::TerminateThread(id);
  }
  std::vector<ActiveConnection::Hold> ended;
  {
    Writer writer(this);
    while (sender_timers_.PopFront()) {
    }
    while (receiver_timers_.PopFront()) {
    }
    std::vector<ActiveConnection*> all;
    connections_.TakeAll(&all);
    for (ActiveConnection* connection : all) {
      connection->Close();
      ended.push_back(ActiveConnection::Hold(connection));
      connection->Drop();  // the table's hold, now in `ended`
    }
    connection_count_ = 0;
    target_ = ComputeKeepAliveTarget(0);
  }
  // Every listener has heard of its connection's end when the stop returns.
  for (ActiveConnection::Hold& connection : ended) {
    connection.WaitUntilSoleHolder();
    connection.reset();
  }
  return 1;
}
