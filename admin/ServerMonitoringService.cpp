#include "admin/ServerMonitoringService.h"

#include <memory>
#include <new>

#include "admin/AdministrationApplication.h"
#include "admin/LogService.h"
#include "admin/WorkerSteps.h"
#include "foundation/ActiveSocketService.h"
#include "foundation/Socket.h"
#include "foundation/SystemHelpers.h"
#include "foundation/ThreadLib.h"
#include "platform/Reboot.h"

ServerMonitoringService::ServerMonitoringService(AdministrationApplication& application,
                                                 ActiveSocketService& sessions, LogService& log)
    : application_(application),
      sessions_(sessions),
      log_(log),
      session_(sessions, this),
      user_name_(kUserName),
      server_address_(kServerAddress) {}

ServerMonitoringService::~ServerMonitoringService() = default;

int32_t ServerMonitoringService::PostCheck() { return Post(1, kMessageCheck); }
int32_t ServerMonitoringService::PostReboot() { return Post(1, kMessageReboot); }
int32_t ServerMonitoringService::PostPause() { return Post(1, kMessagePause); }
int32_t ServerMonitoringService::PostResume() { return Post(1, kMessageResume); }

int ServerMonitoringService::OnUpdate(ListenerList*, void* socket) {
  // Never the lock here: the session service may be telling us while a
  // holder of the lock waits for it in a detach.
  Post(2, kMessageDropped, socket);
  return 1;
}

bool ServerMonitoringService::HasSession() {
  std::lock_guard<std::mutex> hold(session_.Lock());
  return session_.Current() != nullptr;
}

bool ServerMonitoringService::WaitForStopSignal(int64_t timeout_ms) {
  if (!stop_signal_.Wait(timeout_ms)) return false;
  stop_signal_.Release();
  return true;
}

TaggedRecord ServerMonitoringService::BuildLoginRecord() {
  String identifier;
  GetMachineIdentifier(identifier);
  TaggedRecord login;
  login.SetString("UserName", String(kUserName));
  login.SetString("Password", identifier);
  login.SetInt("IsBehindProxy", 0);
  login.SetInt("UserStatus", 1);
  login.SetString("StatusLabel", String());
  login.SetString("StatusDescription", String());
  login.SetString("AllowList", String());
  login.SetString("BlockList", String());
  login.SetInt("PrivacyMode", 1);
  return login;
}

int32_t ServerMonitoringService::Worker(uint32_t poster, int32_t count, ArgumentWord* words) {
  NameWorker("ServerMonitoringService::Worker");
  const int32_t code = count > 0 ? static_cast<int32_t>(words[0]) : -1;
  switch (code) {
    case kMessageCheck: {
      NameWorker("ServerMonitoringService::Check");
      if (!BeginCheck()) {  // paused since it was posted
        AnswerPoster(*this, poster, 1);
        return 0;
      }
      // Counted out also when a stop ends this worker in the middle.
      struct Ended {
        ServerMonitoringService& service;
        ~Ended() { service.EndCheck(); }
      } ended{*this};
      std::unique_ptr<Socket> socket(new (std::nothrow) Socket);
      if (socket && !socket->Create()) socket.reset();
      AnswerPoster(*this, poster, socket ? 1 : 0);
      if (!socket) {
        log_.PostConnectResult(0);
        return 0;
      }
      Check(socket.release());
      return 1;
    }
    case kMessageReboot:
      NameWorker("ServerMonitoringService::Reboot");
      AnswerPoster(*this, poster, 1);
      Reboot();
      return 1;
    case kMessagePause: {
      NameWorker("ServerMonitoringService::Pause");
      int32_t result = Pause();
      AnswerPoster(*this, poster, result);
      return result;
    }
    case kMessageResume: {
      NameWorker("ServerMonitoringService::Resume");
      int32_t result = Resume();
      AnswerPoster(*this, poster, result);
      return result;
    }
    case kMessageDropped: {
      NameWorker("ServerMonitoringService::Dropped");
      auto* socket = count > 1 ? reinterpret_cast<Socket*>(words[1]) : nullptr;
      AnswerPoster(*this, poster, 1);
      std::lock_guard<std::mutex> hold(session_.Lock());
      session_.Dropped(socket);
      return 1;
    }
    default:
      AnswerPoster(*this, poster, 0);
      return 0;
  }
}

void ServerMonitoringService::Check(Socket* socket) {
  // Owned here until the session takes it, also when a stop terminates
  // this worker in the middle of the login.
  std::unique_ptr<Socket> owned(socket);
  checks_made_.fetch_add(1);
  TaggedRecord login = BuildLoginRecord();
  bool had_session = false;
  {
    std::lock_guard<std::mutex> hold(session_.Lock());
    had_session = session_.Current() != nullptr;
    session_.End();
  }
  // Give the server time to see the old session go before the new login.
  if (had_session && WaitForStopSignal(timing_.settle_ms)) {
    log_.PostConnectResult(0);
    return;
  }
  ServerLoginClient client(timing_.login);
  bool attached = false;
  if (client.Login(server_address_.CStr(), owned.get(), login)) {
    std::lock_guard<std::mutex> hold(session_.Lock());
    attached = session_.Attach(owned.get(), 1);
    if (attached) static_cast<void>(owned.release());  // the session's now
  }
  if (owned) owned->Close();
  owned.reset();
  log_.PostConnectResult(attached ? 1 : 0);
}

int32_t ServerMonitoringService::SendToMonitor(int32_t code) {
  uint32_t thread = monitor_thread_.load();
  if (thread == 0) return 0;
  ThreadMessage message;
  message.code = code;
  if (!ThreadLib::SendWithTimeout(thread, &message, timing_.answer_ms)) return 0;
  return message.code == kThreadAnswer ? 1 : 0;
}

bool ServerMonitoringService::BeginCheck() {
  std::lock_guard<std::mutex> hold(checks_lock_);
  if (checks_held_off_) return false;
  ++checks_running_;
  return true;
}

void ServerMonitoringService::EndCheck() {
  std::lock_guard<std::mutex> hold(checks_lock_);
  if (--checks_running_ == 0) checks_done_.notify_all();
}

void ServerMonitoringService::HoldOffChecks() {
  std::unique_lock<std::mutex> hold(checks_lock_);
  checks_held_off_ = true;
  // A check's login is bounded by its own timing.
  checks_done_.wait(hold, [&] { return checks_running_ == 0; });
}

void ServerMonitoringService::AllowChecks() {
  std::lock_guard<std::mutex> hold(checks_lock_);
  checks_held_off_ = false;
}

int32_t ServerMonitoringService::Pause() { return SendToMonitor(kThreadPause); }
int32_t ServerMonitoringService::Resume() { return SendToMonitor(kThreadResume); }

void ServerMonitoringService::EndMonitorThread() {
  uint32_t thread = monitor_thread_.exchange(0);
  if (thread == 0) return;
  ThreadMessage message;
  message.code = kThreadEnd;
  if (!ThreadLib::SendWithTimeout(thread, &message, timing_.answer_ms)) {
    ThreadLib::SuspendThread(thread);
    ThreadLib::TerminateThread(thread);
  }
}

void ServerMonitoringService::Reboot() {
  // No privilege to enable first: the reboot command carries its own
  // rights (platform/Reboot.h).
  stop_signal_.Release();
  EndMonitorThread();
  platform::RebootMachine(application_.GetServiceName().Str());
}

int32_t ServerMonitoringService::OnStart() {
  while (stop_signal_.Wait(0)) {
  }
  uint32_t thread = ThreadLib::CreateThread(&ServerMonitoringService::MonitorThread, this);
  if (thread == 0) return 0;
  ThreadLib::SetThreadName(thread, "ServerMonitoringService::MonitorThread");
  monitor_thread_.store(thread);
  if (!ThreadLib::ResumeThread(thread)) {
    monitor_thread_.store(0);
    ThreadLib::TerminateThread(thread);
    return 0;
  }
  return 1;
}

int32_t ServerMonitoringService::OnSuspend() {
  // A worker may be inside an entry point of the session service, holding
  // its lock; parked there, it would keep that service's stop waiting for
  // ever. The suspended flag already refuses every new post, and the stop
  // terminates the workers that are still busy.
  return 1;
}

int32_t ServerMonitoringService::OnStop() {
  stop_signal_.Release();
  EndMonitorThread();
  std::lock_guard<std::mutex> hold(session_.Lock());
  session_.FreeAll();
  return 1;
}

int32_t ServerMonitoringService::MonitorThread(void* service) {
  return static_cast<ServerMonitoringService*>(service)->RunMonitor();
}

int32_t ServerMonitoringService::RunMonitor() {
  // Messages are taken during every wait, the first one included, so a
  // pause or the end is answered at once whenever it comes; the stop and
  // the reboot end the thread by code 1.
  bool paused = false;
  int64_t wait_ms = timing_.first_check_ms;
  for (;;) {
    ThreadMessage message;
    uint32_t sender = ThreadLib::ReceiveWithTimeout(&message, paused ? timing_.period_ms : wait_ms);
    if (sender == 0) {
      if (paused) continue;
      PostCheck();
      wait_ms = timing_.period_ms;
      continue;
    }
    ThreadMessage answer;
    answer.code = kThreadAnswer;
    switch (message.code) {
      case kThreadEnd:
        ThreadLib::Reply(sender, &answer);
        return 1;
      case kThreadPause:
        if (!paused) {
          HoldOffChecks();
          {
            std::lock_guard<std::mutex> hold(session_.Lock());
            session_.End();
          }
          application_.Print(kPausedText);
          paused = true;
        }
        break;
      case kThreadResume:
        if (paused) {
          AllowChecks();
          application_.Print(kResumedText);
          paused = false;
          wait_ms = timing_.first_check_ms;
        } else {
          wait_ms = timing_.period_ms;  // running: the wait starts anew
        }
        break;
      default:
        answer.code = 0;
        break;
    }
    ThreadLib::Reply(sender, &answer);
  }
}
