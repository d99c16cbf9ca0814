// vantrel-svc: the service database from the command line, for
// administrators and black-box tests.
//
//   vantrel-svc create [--display TEXT] [--start auto|demand|disabled] NAME PROGRAM [ARG...]
//   vantrel-svc delete NAME
//   vantrel-svc start NAME    start and wait until it runs
//   vantrel-svc stop NAME     stop and wait until it has stopped
//   vantrel-svc query NAME
//   vantrel-svc list
//   vantrel-svc boot          carry out the moves and deletions put off until
//                             the next restart, then start every automatic
//                             service that is not running
//
// Exit status: 0 success, 1 the operation failed, 2 bad arguments.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PendingFileOperations.h"
#include "platform/Service.h"
#include "platform/ServiceWait.h"

namespace {

using namespace platform;

// Carries out one command on the service database and reports the outcome as text and an exit
// status. main checks the argument count, except for create, which parses its own options.
// Starting and stopping do not end when the request is accepted: they wait until the recorded
// state is no longer pending and then check which state was reached. boot first finishes the
// postponed file operations and then uses the same start-and-wait path for one service after
// another.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// How long past its wait hint a pending state may stay without progress.
constexpr int64_t kProgressSlackMs = 1000;

const char kUsage[] =
    "usage: vantrel-svc create [--display TEXT] [--start auto|demand|disabled] NAME PROGRAM "
    "[ARG...]\n"
    "       vantrel-svc delete NAME\n"
    "       vantrel-svc start NAME\n"
    "       vantrel-svc stop NAME\n"
    "       vantrel-svc query NAME\n"
    "       vantrel-svc list\n"
    "       vantrel-svc boot\n";

// problem may be null, as when no command is given; then only the usage is printed.
int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "vantrel-svc: %s\n", problem);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int Fail(const std::string& name, ServiceError error) {
  std::fprintf(stderr, "vantrel-svc: %s: %s\n", name.c_str(), ServiceErrorText(error));
  return kExitFailed;
}

// Leaving start-pending is not yet success: a service that gives up during its start goes to
// stopped instead. The state is therefore checked as well as the outcome of the wait, and both it
// and the exit code appear in the message.
int StartAndWait(const std::string& name) {
  ServiceError error = StartService(name);
  if (error != ServiceError::kNone) return Fail(name, error);
  ServiceStatus status;
  bool settled = WaitWhilePending(name, ServiceState::kStartPending, &status, kProgressSlackMs) ==
                 PendingWaitOutcome::kSettled;
  if (!settled || status.state != ServiceState::kRunning) {
    std::fprintf(stderr, "vantrel-svc: %s: the service did not start (state %s, exit code %u)\n",
                 name.c_str(), ServiceStateText(status.state), status.exit_code);
    return kExitFailed;
  }
  std::printf("%s: %s\n", name.c_str(), ServiceStateText(status.state));
  return kExitOk;
}

// A refused stop, such as one for a service that has not been started, ends in Fail before any
// waiting. Otherwise the wait lasts while the record says stop-pending, and only a recorded
// stopped state counts as success.
int StopAndWait(const std::string& name) {
  ServiceStatus status;
  ServiceError error = ControlService(name, kServiceControlStop, &status);
  if (error != ServiceError::kNone) return Fail(name, error);
  // A service keeps its process for a moment after it reports stopped; the
  // record says stopped as soon as it reports it or its process is gone.
  bool settled = WaitWhilePending(name, ServiceState::kStopPending, &status, kProgressSlackMs) ==
                 PendingWaitOutcome::kSettled;
  if (settled && status.state == ServiceState::kRunning) settled = false;
  if (!settled || status.state != ServiceState::kStopped) {
    std::fprintf(stderr, "vantrel-svc: %s: the service did not stop (state %s)\n", name.c_str(),
                 ServiceStateText(status.state));
    return kExitFailed;
  }
  std::printf("%s: %s\n", name.c_str(), ServiceStateText(status.state));
  return kExitOk;
}

// Each name is added with a blank before it, and substr(1) drops the first blank: stop and
// shutdown together build " STOP SHUTDOWN" and return "STOP SHUTDOWN". With none of the three bits
// set the result is NONE.
std::string ControlsText(uint32_t controls) {
  std::string text;
  if (controls & kServiceAcceptStop) text += " STOP";
  if (controls & kServiceAcceptPauseContinue) text += " PAUSE_CONTINUE";
  if (controls & kServiceAcceptShutdown) text += " SHUTDOWN";
  return text.empty() ? "NONE" : text.substr(1);
}

int Query(const std::string& name) {
  ServiceConfig config;
  ServiceStatus status;
  // Both records are read before the first line is printed, so an error leaves stdout empty. The
  // name printed is the one in the configuration, not the argument, so its spelling may differ
  // from what was typed.
  ServiceError error = QueryServiceConfig(name, &config);
  if (error == ServiceError::kNone) error = QueryServiceStatus(name, &status);
  if (error != ServiceError::kNone) return Fail(name, error);
  std::printf("Name: %s\n", config.name.c_str());
  std::printf("DisplayName: %s\n", config.display_name.c_str());
  std::printf("State: %s\n", ServiceStateText(status.state));
  std::printf("ProcessId: %d\n", status.process_id);
  std::printf("Checkpoint: %u\n", status.checkpoint);
  std::printf("WaitHint: %u\n", status.wait_hint_ms);
  std::printf("ExitCode: %u\n", status.exit_code);
  std::printf("ServiceExitCode: %u\n", status.service_exit_code);
  std::printf("ControlsAccepted: %s\n", ControlsText(status.controls_accepted).c_str());
  std::printf("StartType: %s\n", ServiceStartTypeText(config.start_type));
  std::printf("Program: %s\n", config.program.c_str());
  for (const std::string& a : config.arguments) std::printf("Argument: %s\n", a.c_str());
  return kExitOk;
}

int List() {
  // ListServices gives back names and no error, so an unavailable database has to be told apart
  // from an empty one beforehand.
  if (!ServiceDatabaseAvailable()) return Fail("list", ServiceError::kDatabaseUnavailable);
  for (const std::string& name : ListServices()) {
    ServiceConfig config;
    ServiceStatus status;
    if (QueryServiceConfig(name, &config) != ServiceError::kNone ||
        QueryServiceStatus(name, &status) != ServiceError::kNone) {
      continue;  // deleted meanwhile
    }
    // The widths are minimums: STOPPED gets nine blanks of padding and one separator, while a
    // longer text would shift the rest of its line rather than be cut.
    std::printf("%-16s %-13s %s\n", ServiceStateText(status.state),
                ServiceStartTypeText(config.start_type), name.c_str());
  }
  return kExitOk;
}

// As a start-up does, before any service runs: an operation that cannot be
// carried out is reported and dropped.
int CarryOutPendingOperations() {
  std::vector<PendingFileOutcome> outcomes;
  bool emptied = CarryOutPendingFileOperations(&outcomes);
  for (const PendingFileOutcome& outcome : outcomes) {
    if (outcome.done) continue;
    const PendingFileOperation& operation = outcome.operation;
    if (operation.kind == PendingFileOperation::Kind::kDelete) {
      std::fprintf(stderr, "vantrel-svc: boot: cannot delete %s: %s\n", operation.from.c_str(),
                   outcome.problem.c_str());
    } else {
      std::fprintf(stderr, "vantrel-svc: boot: cannot move %s to %s: %s\n", operation.from.c_str(),
                   operation.to.c_str(), outcome.problem.c_str());
    }
  }
  // An operation that failed was reported above but does not change the exit status by itself;
  // only a record that could not be read or emptied does.
  if (emptied) return kExitOk;
  std::fprintf(stderr, "vantrel-svc: boot: the record %s cannot be read or emptied\n",
               PendingFileOperationsPath().c_str());
  return kExitFailed;
}

int Boot() {
  // A failure here is kept in result but does not prevent the services from being started; boot
  // then still ends with status 1.
  int result = CarryOutPendingOperations();
  if (!ServiceDatabaseAvailable()) return Fail("boot", ServiceError::kDatabaseUnavailable);
  for (const std::string& name : ListServices()) {
    ServiceConfig config;
    ServiceStatus status;
    if (QueryServiceConfig(name, &config) != ServiceError::kNone ||
        QueryServiceStatus(name, &status) != ServiceError::kNone) {
      continue;
    }
    if (config.start_type != ServiceStartType::kAuto || status.state != ServiceState::kStopped)
      continue;
    // One service that fails to start does not keep the others from being tried.
    if (StartAndWait(name) != kExitOk) result = kExitFailed;
  }
  return result;
}

// The program as an absolute path: drive paths stay as written, host paths
// are made absolute against the current folder.
std::string AbsoluteProgram(const std::string& program) {
  if (program.size() >= 2 && program[1] == ':') return program;
  char resolved[PATH_MAX];
  // realpath succeeds only for a path that exists, and it also resolves symbolic links. A relative
  // program that is not there falls through and is joined to the current folder: "bin/tool" in
  // /srv gives /srv/bin/tool.
  if (realpath(program.c_str(), resolved)) return resolved;
  if (!program.empty() && program[0] == '/') return program;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return program;
  return std::string(cwd) + "/" + program;
}

int Create(const std::vector<std::string>& args) {
  ServiceConfig config;
  size_t i = 0;
  // Options are read in pairs up to the first word that does not begin with two dashes, so dashes
  // in the program's own arguments pass through untouched. For "--start auto Mail /bin/mail -v", i
  // ends at 2: the name is args[2], the program args[3], and the arguments begin at args[4].
  while (i < args.size() && args[i].compare(0, 2, "--") == 0) {
    // This comes before the option is looked at, so args[i + 1] is valid in the branches below. An
    // unknown option in last place is therefore reported as missing its value.
    if (i + 1 >= args.size()) return Usage(("missing value after " + args[i]).c_str());
    if (args[i] == "--display") {
      config.display_name = args[i + 1];
    } else if (args[i] == "--start") {
      if (!ParseServiceStartType(args[i + 1], &config.start_type)) {
        return Usage(("unknown start type: " + args[i + 1]).c_str());
      }
    } else {
      return Usage(("unknown option: " + args[i]).c_str());
    }
    i += 2;
  }
  if (args.size() < i + 2) return Usage("create needs a NAME and a PROGRAM");
  config.name = args[i];
  config.program = AbsoluteProgram(args[i + 1]);
  config.arguments.assign(args.begin() + static_cast<long>(i) + 2, args.end());
  ServiceError error = CreateService(config);
  if (error != ServiceError::kNone) return Fail(config.name, error);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(nullptr);
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "create") return Create(args);
  if (command == "list" || command == "boot") {
    if (!args.empty()) return Usage((command + " takes no arguments").c_str());
    return command == "list" ? List() : Boot();
  }
  if (command == "delete" || command == "start" || command == "stop" || command == "query") {
    // The exact count makes args[0] valid below; a name with blanks has to arrive as one argument.
    if (args.size() != 1) return Usage((command + " needs one NAME").c_str());
    const std::string& name = args[0];
    if (command == "delete") {
      ServiceError error = DeleteService(name);
      return error == ServiceError::kNone ? kExitOk : Fail(name, error);
    }
    if (command == "start") return StartAndWait(name);
    if (command == "stop") return StopAndWait(name);
    return Query(name);
  }
  return Usage(("unknown command: " + command).c_str());
}
