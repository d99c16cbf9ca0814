// ServerMonitoringService: checks that the messaging server on this machine
// still accepts logins. The monitor thread has a check made 5 s after the
// start and then every 60 s; each check logs in on 127.0.0.1 as "#VDQ" with
// the machine identifier as password (ServerLoginClient), keeps the session
// connection attached to the program's ActiveSocketService until the next
// check, and posts its result to the LogService, which decides on the
// reboot. The console pauses and resumes the monitor around its stop and
// start of the server, and can order the reboot.
//
// Messages (MService::Post):
//   101 a check (from the monitor thread)       answered at once: 1, or 0
//                                               when no socket can be made
//   102 the reboot (LogService, the console)    answered 1 at once
//   103 pause (the console's stop)              answered with the result
//   104 resume (the console's start)            answered with the result
//   105 the session connection dropped (posted by OnUpdate; the worker
//       frees the socket under the lock)        answered 1 at once
// Thread messages to the monitor thread: 1 end, 2 pause, 3 resume; it
// answers 1. It takes them during every wait, the first one included, and
// a pause while paused and a resume while running are answered too, since
// the monitor is then in the state asked for. A pause is answered only once
// no check is under way any more, and a check posted before it is skipped,
// so that no login reaches the server after the pause was confirmed.
//
// Thread contract: the posts may come from any ThreadLib thread; the lock
// of the session (AttachedSession) guards the session socket against the
// workers, the monitor thread, the stop and the drop notice. Not copyable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "admin/AttachedSession.h"
#include "admin/ServerLoginClient.h"
#include "foundation/Listener.h"
#include "foundation/MService.h"
#include "foundation/ReservedNames.h"
#include "foundation/Semaphore.h"
#include "foundation/String.h"

class AdministrationApplication;
class ActiveSocketService;
class LogService;
class Socket;

class ServerMonitoringService : public MService, public Listener {
 public:
  static constexpr int32_t kMessageCheck = 101;
  static constexpr int32_t kMessageReboot = 102;
  static constexpr int32_t kMessagePause = 103;
  static constexpr int32_t kMessageResume = 104;
  static constexpr int32_t kMessageDropped = 105;

  static constexpr int32_t kThreadEnd = 1;
  static constexpr int32_t kThreadPause = 2;
  static constexpr int32_t kThreadResume = 3;
  static constexpr int32_t kThreadAnswer = 1;

  static constexpr auto& kUserName = kAdministrationUserName;
  static constexpr char kServerAddress[] = "127.0.0.1";
  static constexpr char kPausedText[] = "Server Monitoring Paused ...";
  static constexpr char kResumedText[] = "Server Monitoring Resumed ...";

  struct Timing {
    int64_t first_check_ms = 5000;  // after the start and after a resume
    int64_t period_ms = 60000;      // between checks
    int64_t settle_ms = 5000;       // after dropping the previous session
    int64_t answer_ms = 5000;       // for the monitor thread to answer
    ServerLoginClient::Timing login;
  };

  ServerMonitoringService(AdministrationApplication& application, ActiveSocketService& sessions,
                          LogService& log);
  ~ServerMonitoringService() override;

  // Before Start; tests shorten the waits.
  void SetTiming(const Timing& timing) { timing_ = timing; }

  int32_t PostCheck();
  int32_t PostReboot();
  // 1 when the monitor thread confirmed the pause or resume.
  int32_t PostPause();
  int32_t PostResume();

  // The session connection dropped: posts the notice (105). Returns 1.
  int OnUpdate(ListenerList* list, void* socket) override;

  // The steps of the messages, on the calling thread.
  void Check(Socket* socket);
  int32_t Pause();
  int32_t Resume();
  void Reboot();

  // The login record of a check, in its order.
  static TaggedRecord BuildLoginRecord();

  // For tests: whether a session connection is held now, and the checks
  // made so far.
  bool HasSession();
  uint32_t GetChecksMade() const { return checks_made_.load(); }

 protected:
  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words) override;
  int32_t OnStart() override;
  int32_t OnStop() override;
  // Leaves the workers running (see the .cpp).
  int32_t OnSuspend() override;

 private:
  static int32_t MonitorThread(void* service);
  int32_t RunMonitor();
  // Waits on the stop signal and leaves it released for every other
  // waiter: true when the service stops.
  bool WaitForStopSignal(int64_t timeout_ms);
  int32_t SendToMonitor(int32_t code);
  // Ends the monitor thread: code 1, else suspend and terminate.
  void EndMonitorThread();
  // A check counts itself in (false while checks are held off) and out.
  bool BeginCheck();
  void EndCheck();
  // Holds further checks off and waits until none is under way; and back.
  void HoldOffChecks();
  void AllowChecks();

  AdministrationApplication& application_;
  ActiveSocketService& sessions_;
  LogService& log_;
  Timing timing_;
  Semaphore stop_signal_;
  AttachedSession session_;
  String user_name_;
  String server_address_;
  std::atomic<uint32_t> monitor_thread_{0};
  std::atomic<uint32_t> checks_made_{0};
  std::mutex checks_lock_;
  std::condition_variable checks_done_;
  int checks_running_ = 0;
  bool checks_held_off_ = false;
};
