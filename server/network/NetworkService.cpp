#include "server/network/NetworkService.h"

#include <memory>
#include <utility>

#include "foundation/SemaphoreLock.h"
#include "foundation/SlotRecord.h"
#include "foundation/ThreadLib.h"
#include "platform/Socket.h"
#include "server/logging/ServerEvents.h"
#include "server/network/ClientProtocol.h"

namespace {

constexpr char kServiceName[] = "NetworkService";
constexpr char kWorkerName[] = "NetworkService::Worker";
constexpr char kDispatcherName[] = "Server socket dispatcher thread";

void NameCurrentThread(const char* name) {
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(), name);
}

void CloseAndFree(Socket* socket) {
  if (socket == nullptr) return;
  socket->Close();
  delete socket;
}

// The wait before the next attempt to listen after `failures` failures in a
// row: doubling from the first wait up to the longest.
int64_t RetryDelayMs(uint32_t failures) {
  int64_t delay = NetworkService::kListenRetryFirstMs;
  for (uint32_t i = 1; i < failures && delay < NetworkService::kListenRetryMaxMs; ++i) {
    delay *= 2;
  }
  return delay < NetworkService::kListenRetryMaxMs ? delay : NetworkService::kListenRetryMaxMs;
}

// Warnings are written for the first failure of a run and then at every
// doubling of the count, so that a port held for days does not flood the
// event log.
bool WorthReporting(uint32_t failures) { return (failures & (failures - 1)) == 0; }

}  // namespace

NetworkService::NetworkService()
    : MService(kServiceName),
      network_daemon_(kNetworkPort, "Server Network Daemon",
                      "NetworkService::NetworkDaemon::Socket creation failure, recovering..."),
      account_daemon_(kAccountPort, "Server Account Daemon",
                      "NetworkService::AccountDaemon::Socket creation failure, recovering..."),
      request_timeout_seconds_(kRequestTimeoutSeconds) {
  daemon_lock_.Release();
}

NetworkService::~NetworkService() = default;

void NetworkService::SetRequestTimeout(int seconds) {
  request_timeout_seconds_ = seconds;
  waiting_.SetTimeout(int64_t{seconds} * 1000);
}

void NetworkService::SetHandler(uint32_t type, RequestHandler handler) {
  if (handler) {
    handlers_[type] = std::move(handler);
  } else {
    handlers_.erase(type);
  }
}

const NetworkService::RequestHandler* NetworkService::HandlerFor(uint32_t type) const {
  auto it = handlers_.find(type);
  return it != handlers_.end() ? &it->second : nullptr;
}

bool NetworkService::Stopping() const { return IsSuspended() != 0; }

void NetworkService::SetStopping(bool stopping) { suspended_ = stopping ? 1 : 0; }

std::unique_ptr<Socket> NetworkService::PostConnection(std::unique_ptr<Socket> socket) {
  if (socket == nullptr ||
      Post(2, kMessageConnection, reinterpret_cast<ArgumentWord>(socket.get())) != 1) {
    return socket;
  }
  // The worker that took the post owns the socket from here on.
  static_cast<void>(socket.release());
  return nullptr;
}

int NetworkService::StartThread(int (*procedure)(void*), std::atomic<uint32_t>& field) {
  const uint32_t id = ThreadLib::CreateThread(procedure, this);
  if (id == 0) return 0;
  field = id;
  if (!ThreadLib::ResumeThread(id)) {
    ThreadLib::TerminateThread(id);
    field = 0;
    return 0;
  }
  return 1;
}

int32_t NetworkService::OnStart() {
  SetStopping(false);
  dispatcher_end_ = false;
  // A dispatcher that ended just after an earlier stop stopped waiting for
  // it left its release behind.
  while (dispatcher_done_.Wait(0)) {
  }
  // Without its readiness set the dispatcher could neither wait for the
  // listeners nor for the clients.
  if (waiting_.IsValid() && StartThread(&NetworkService::SocketDispatcher, dispatcher_thread_) &&
      (network_daemon_.thread != 0 ||
       StartThread(&NetworkService::NetworkDaemon, network_daemon_.thread)) &&
      (account_daemon_.thread != 0 ||
       StartThread(&NetworkService::AccountDaemon, account_daemon_.thread))) {
    return 1;
  }
  SetStopping(true);
  StopDaemon(network_daemon_);
  StopDaemon(account_daemon_);
  EndDispatcher();
  return 0;
}

int32_t NetworkService::OnStop() {
  SetStopping(true);
  StopDaemon(network_daemon_);
  StopDaemon(account_daemon_);
  EndDispatcher();
  return 1;
}

int32_t NetworkService::OnSuspend() {
  const int32_t result = MService::OnSuspend();
  waiting_.Wake();
  return result;
}

void NetworkService::ClearQueue() {
  // The queue's Clear closes and frees every queued socket.
  accept_queue_.Clear();
}

void NetworkService::EndDispatcher() {
  const uint32_t dispatcher = dispatcher_thread_;
  if (dispatcher == 0) return;
  dispatcher_end_ = true;
  ClearQueue();
  waiting_.Wake();
  if (!dispatcher_done_.Wait(kThreadStopWaitMs)) {
    // Returns once the dispatcher has unwound (every wait of it is an
    // interruption point), so the waiting sockets are this thread's to close.
    ThreadLib::TerminateThread(dispatcher);
    dispatcher_thread_ = 0;
  }
  ClearQueue();
  waiting_.CloseAll();
}

int NetworkService::NetworkDaemon(void* service) {
  auto* self = static_cast<NetworkService*>(service);
  return self->RunDaemon(self->network_daemon_);
}

int NetworkService::AccountDaemon(void* service) {
  auto* self = static_cast<NetworkService*>(service);
  return self->RunDaemon(self->account_daemon_);
}

int NetworkService::RunDaemon(Daemon& daemon) {
  NameCurrentThread(daemon.thread_name);
  uint32_t failures = 0;
  for (;;) {
    bool listening = false;
    {
      SemaphoreLock hold(daemon_lock_);
      if (Stopping()) break;
      // A socket that does not listen would wait in its accept for ever
      // here, so a failed bind or listen counts as a failed accept.
      listening =
          daemon.socket.Create() && daemon.socket.Bind(daemon.port) && daemon.socket.Listen();
    }
    bool accepted_any = false;
    while (Socket* accepted = listening ? daemon.socket.Accept() : nullptr) {
      accepted_any = true;
      if (!accept_queue_.Push(AcceptedSocket(accepted))) {
        CloseAndFree(accepted);  // no memory for the queue entry
        continue;
      }
      // Every push wakes the dispatcher: with two listeners, waking only
      // when the queue went from empty to one entry loses the wake when both
      // push before either counts (each sees two), and the dispatcher would
      // sleep with connections queued. A wake it finds nothing for costs one
      // more look at the queue.
      waiting_.Wake();
    }
    if (Stopping()) break;
    if (accepted_any) failures = 0;
    ++failures;
    if (WorthReporting(failures)) ReportServerEvent(daemon.warning, kServerEventWarning);
    {
      SemaphoreLock hold(daemon_lock_);
      daemon.socket.Close();
    }
    // A stop releases the wake, so a listener never waits out its back-off
    // while the service stops.
    daemon.retry_wake.Wait(RetryDelayMs(failures));
  }
  // Wait for the stop's message so that the stopper knows this thread has
  // left its socket alone.
  ThreadMessage message;
  const uint32_t stopper = ThreadLib::Receive(&message);
  daemon.thread = 0;
  if (stopper != 0) ThreadLib::Reply(stopper, &message);
  return 1;
}

void NetworkService::StopDaemon(Daemon& daemon) {
  const uint32_t thread = daemon.thread;
  if (thread == 0) return;
  {
    SemaphoreLock hold(daemon_lock_);
    daemon.socket.Close();
  }
  daemon.retry_wake.Release();
  ThreadMessage message;
  if (ThreadLib::SendWithTimeout(thread, &message, kThreadStopWaitMs) == 0) {
    ThreadLib::TerminateThread(thread);
    daemon.thread = 0;
  }
  // A release the listener did not take would cut its next back-off short.
  while (daemon.retry_wake.Wait(0)) {
  }
}

int NetworkService::SocketDispatcher(void* service) {
  auto* self = static_cast<NetworkService*>(service);
  NameCurrentThread(kDispatcherName);
  self->RunDispatcher();
  self->dispatcher_thread_ = 0;
  self->dispatcher_done_.Release();
  return 1;
}

void NetworkService::RunDispatcher() {
  for (;;) {
    TakeAccepted();
    if (dispatcher_end_) break;
    if (Stopping()) waiting_.CloseAll();
    for (std::unique_ptr<Socket>& socket : waiting_.TakeReady()) {
      // Owned here until a worker has taken it; a refused post (suspended,
      // or the service stopping) closes it.
      if (!Stopping()) socket = PostConnection(std::move(socket));
    }
  }
  waiting_.CloseAll();
}

void NetworkService::TakeAccepted() {
  AcceptedSocket entry;
  while (accept_queue_.Pop(entry)) {
    std::unique_ptr<Socket> socket(entry.GetSocket());
    // Closed at once while suspended.
    if (socket == nullptr || Stopping()) continue;
    socket = waiting_.Admit(std::move(socket));
    // One that cannot be watched is served as before, by a worker's wait.
    socket = PostConnection(std::move(socket));
  }
}

int32_t NetworkService::Worker(uint32_t poster, int32_t count, ArgumentWord* arguments) {
  NameCurrentThread(kWorkerName);
  if (count < 2 || arguments[0] != kMessageConnection) {
    ThreadMessage refusal;
    refusal.code = 0;
    ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &refusal);
    return 0;
  }
  // Owned from here on, so that a worker terminated at a stop still closes
  // and frees its socket as it unwinds.
  std::unique_ptr<Socket> socket(reinterpret_cast<Socket*>(arguments[1]));
  ThreadMessage answer;
  answer.code = 1;
  ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &answer);
  return Serve(std::move(socket));
}

int NetworkService::Serve(std::unique_ptr<Socket> owned) {
  if (owned == nullptr) return 0;
  MessageHeader header;
  if (ReadRequestHeader(*owned, header, request_timeout_seconds_) == 0) return 0;
  const uint32_t type = header.type_or_status;
  const char* name = ClientRequestName(type);
  const RequestHandler* handler = name != nullptr ? HandlerFor(type) : nullptr;
  if (handler == nullptr) return 0;
  NameCurrentThread(name);
  const int result = (*handler)(*owned, header);
  // A login that succeeded has handed its socket to a session service.
  if (type == kRequestSessionLogin && result != 0) static_cast<void>(owned.release());
  return result;
}
