// A small service program for the service-control tests.
//
//   test-service NAME [MODE]
//
// Runs the service dispatcher for NAME. The service main reports two start
// checkpoints, runs accepting stop and shutdown, and on either control
// reports stop-pending and then stopped. Every step is appended to
// "<root>/test-service.log" as one line, so tests can see what happened.
// MODE "no-dispatcher" exits at once without running the dispatcher;
// MODE "return-early" returns from the service main while running;
// MODE "stuck-pending" reports one start checkpoint and then nothing more;
// MODE "fail-start" reports a start checkpoint and then stopped.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/MachineRoot.h"
#include "platform/Semaphore.h"
#include "platform/ServiceDispatcher.h"

namespace {

std::string g_name;
std::string g_mode;
platform::Semaphore g_stop(0, 1);
platform::ServiceStatusHandle g_handle = nullptr;
uint32_t g_checkpoint = 0;
// Short, so that a test giving up on a stuck start is quick.
constexpr uint32_t kStuckWaitHintMs = 300;
// Held from a status report until its line is in the log, and by the
// handler while it logs a control: a control can only come once the
// report that accepts it is visible, so its line always follows the
// report's, as it happened.
std::mutex g_report_lock;

void Log(const std::string& line) {
  std::string path = platform::MachineRootPath("test-service.log");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
  close(fd);
}

void Report(platform::ServiceState state, uint32_t wait_hint) {
  std::lock_guard<std::mutex> hold(g_report_lock);
  platform::ServiceStatus status;
  status.state = state;
  status.wait_hint_ms = wait_hint;
  bool pending = state == platform::ServiceState::kStartPending ||
                 state == platform::ServiceState::kStopPending;
  status.checkpoint = pending ? ++g_checkpoint : 0;
  if (state == platform::ServiceState::kRunning) {
    status.controls_accepted = platform::kServiceAcceptStop | platform::kServiceAcceptShutdown;
  }
  bool ok = platform::SetServiceStatus(g_handle, status);
  Log(std::string("status ") + platform::ServiceStateText(state) + " " +
      std::to_string(status.checkpoint) + (ok ? "" : " failed"));
}

void Handler(uint32_t control) {
  {
    std::lock_guard<std::mutex> hold(g_report_lock);
    Log("control " + std::to_string(control));
  }
  if (control == platform::kServiceControlStop || control == platform::kServiceControlShutdown) {
    Report(platform::ServiceState::kStopPending, 1000);
    g_stop.Release();
  }
}

void Main(int argc, char** argv) {
  // The marks of a service start are gone from the environment by now, so
  // that programs this one starts are not taken for it.
  Log("main " + std::to_string(argc) + " " + argv[0] +
      (platform::StartedAsService(g_name) ? " still marked" : ""));
  g_handle = platform::RegisterServiceControlHandler(g_name, Handler);
  if (!g_handle) {
    Log("register failed");
    return;
  }
  if (g_mode == "stuck-pending") {
    Report(platform::ServiceState::kStartPending, kStuckWaitHintMs);
    g_stop.Wait();  // no stop is accepted while pending: it waits to be killed
    return;
  }
  Report(platform::ServiceState::kStartPending, 1000);
  if (g_mode == "fail-start") {
    Report(platform::ServiceState::kStopped, 0);
    return;
  }
  Report(platform::ServiceState::kStartPending, 1000);
  Report(platform::ServiceState::kRunning, 0);
  if (g_mode == "return-early") return;
  g_stop.Wait();
  Report(platform::ServiceState::kStopped, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_name = argv[1];
  g_mode = argc > 2 ? argv[2] : "";
  char cwd[4096];
  Log(std::string("process cwd ") + (getcwd(cwd, sizeof cwd) ? cwd : "?"));
  if (g_mode == "no-dispatcher") return 0;
  bool ok = platform::RunServiceDispatcher(g_name, Main);
  Log(ok ? "dispatcher done" : "dispatcher failed");
  return ok ? 0 : 3;
}
