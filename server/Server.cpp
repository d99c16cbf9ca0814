/*
 * Takes the messaging server from process entry to exit, either as a service or, with a debug
 * option, on a console. ServerEntry picks the mode; ServiceMain and RunDebug then follow the same
 * path: Init starts the services in table order, Run blocks until a stop is signalled and suspends
 * them, and Shutdown stops them and saves the settings. The control and console handlers stop
 * nothing themselves; they signal Run through the global Server, which must exist before
 * ServerEntry is called. Status reports can come from different threads, so a lock keeps them in
 * order.
 */
#include "server/Server.h"

#include <cstdio>
#include <string>

#include "foundation/Socket.h"
#include "foundation/SystemHelpers.h"
#include "foundation/ThreadLib.h"
#include "platform/ConsoleControl.h"
#include "platform/EventLog.h"
#include "platform/Program.h"
#include "platform/Service.h"
#include "platform/ServiceWait.h"
#include "platform/Thread.h"
#include "server/logging/ServerEvents.h"
#include "server/management/ManagementRequests.h"
#include "server/network/ClientProtocol.h"
#include "server/requests/RequestHandlers.h"
#include "server/requests/SessionLogin.h"
#include "server/requests/UpgradeRequest.h"

namespace {

// The service and console callbacks are plain functions without a context argument, so they find
// the server here. Set at the end of the constructor.
Server* g_server = nullptr;

constexpr int32_t kBannerMajor = 2;
constexpr int32_t kBannerMinor = 1;
constexpr int32_t kBannerBuild = 20010214;
constexpr int kClientProduct = 1;
constexpr int kManagementProduct = 2;
constexpr int kProtocolMajor = 2;
constexpr int kProtocolMinor = 0;

// The exit codes of a service run that failed to start: a code of the
// service's own, 1.
constexpr uint32_t kExitCodeServiceSpecific = 1066;
// Sent as the service's own code only together with kExitCodeServiceSpecific; with other exit
// codes that field is 0.
constexpr uint32_t kServiceExitInitFailed = 1;

// One service in the stop order: what SuspendServices and Shutdown do with
// it and print after it.
struct StopStep {
  const char* suspended_text;
  const char* stopped_text;
  // The results of suspend and stop are ignored by both loops, so one failing service does not
  // keep the rest from being stopped.
  int32_t (*suspend)(Server&);
  int32_t (*stop)(Server&);
};

// The services in the stop order: NetworkService, NetOutboundService, MultiConnectionService,
// ClockAlarmService, DirectoryService, ManagementService, LoggingService.
const StopStep kStopSteps[] = {
    {"networkService Suspended", "Done networkService ShutDown",
     [](Server& s) { return s.Network().Suspend(); }, [](Server& s) { return s.Network().Stop(); }},
    {"netoutboundService Suspended", "Done netoutboundService ShutDown",
     [](Server& s) { return s.NetOutbound().Suspend(); },
     [](Server& s) { return s.NetOutbound().Stop(); }},
    {"multiConnectionService Suspended", "Done multiConnectionService ShutDown",
     [](Server& s) { return s.MultiConnection().Suspend(); },
     [](Server& s) { return s.MultiConnection().Stop(); }},
    {"clockalarmService Suspended", "Done clockalarmService ShutDown",
     [](Server& s) { return static_cast<int32_t>(s.ClockAlarm().Suspend()); },
     [](Server& s) { return static_cast<int32_t>(s.ClockAlarm().Stop()); }},
    {"directoryService Suspended", "Done directoryService ShutDown",
     [](Server& s) { return s.Directory().Suspend(); },
     [](Server& s) { return s.Directory().Stop(); }},
    {"managementService Suspended", "Done managementService ShutDown",
     [](Server& s) { return s.Management().Suspend(); },
     [](Server& s) { return s.Management().Stop(); }},
    {"loggingService Suspended", "Done loggingService ShutDown",
     [](Server& s) { return static_cast<int32_t>(s.Logging().Suspend()); },
     [](Server& s) { return static_cast<int32_t>(s.Logging().Stop()); }},
};

// One service in the start order and how it starts.
struct StartStep {
  // Zero means failure and ends Init at this step. The services already started are left running
  // for Shutdown, which also calls stop on those that never started.
  int32_t (*start)(Server&);
};

// The services in the start order: ClockAlarmService, LoggingService,
// DirectoryService, MultiConnectionService (no pool), NetOutboundService,
// ManagementService, NetworkService (a pool of 100 workers).
const StartStep kStartSteps[] = {
    {[](Server& s) { return static_cast<int32_t>(s.ClockAlarm().Start()); }},
    {[](Server& s) { return static_cast<int32_t>(s.Logging().Start()); }},
    {[](Server& s) { return s.Directory().StartWithWorkers(0); }},
    {[](Server& s) { return s.MultiConnection().StartWithWorkers(0); }},
    {[](Server& s) { return s.NetOutbound().Start(); }},
    {[](Server& s) { return s.Management().Start(); }},
    {[](Server& s) { return s.Network().StartWithWorkers(NetworkService::kWorkerCount); }},
};

}  // namespace

// Does not check for null: call it only while a Server is alive.
Server& TheServer() { return *g_server; }

Server::Server() {
  status_.state = platform::ServiceState::kStopped;
  // The program's folder is a host path; the system appends to it with
  // backslashes, which the platform layer turns back into '/'.
  const std::string program_path = platform::ProgramPath();
  const size_t slash = program_path.rfind('/');
  // For "/opt/app/server" this gives "/opt/app", to which the next line adds the backslash. A path
  // without a slash gives an empty folder.
  program_directory_ =
      String(slash == std::string::npos ? std::string() : program_path.substr(0, slash));
  AppendBackslash(program_directory_);
  platform::SetCurrentFolder(program_directory_.Str());
  ServerSettings defaults;
  defaults.account_directory = program_directory_ + "accounts\\";
  defaults.log_directory = program_directory_ + "logs\\";
  // Put in place before Init loads the configuration, so the folders have values even when loading
  // fails.
  settings_.Set(defaults);
  upgrade_directory_ = program_directory_ + "upgrade\\";
  upgrade_program_path_ = upgrade_directory_ + "upgrade.exe";
  upgrade_configuration_path_ = upgrade_directory_ + "upgrade.cfg";
  client_version_.Read(upgrade_configuration_path_);
  if (!client_version_.upgrade_reason.IsEmpty()) {
    client_version_.upgrade_reason = UnescapeUpgradeReason(client_version_.upgrade_reason);
  }
  // With the constants above the version reads "2.01b": the minor number is padded to two digits
  // and the b is literal text.
  banner_ = String::Format("Vantrel Messaging Server %d.%02db Build %d %s", kBannerMajor,
                           kBannerMinor, kBannerBuild, "");
  client_protocol_.Build(kClientProduct, kProtocolMajor, kProtocolMinor);
  management_protocol_.Build(kManagementProduct, kProtocolMajor, kProtocolMinor);
  // Print takes this lock with Wait and gives it back with Release, so it is put in the released
  // state before anything can print.
  print_lock_.Release();
  SetManagementRequestHandlers(management_, management_request_host_);
  SetRequestHandlers(network_, request_host_);
  // The handlers hold a pointer to this object, so the Server must stay at its address for as long
  // as the network service can call them.
  network_.SetHandler(kRequestSessionLogin, [this](Socket& socket, const MessageHeader& header) {
    return SESSIONLOGIN(login_host_, socket, header);
  });
  network_.SetHandler(kRequestVersionUpgrade, [this](Socket& socket, const MessageHeader& header) {
    return VERSIONUPGRADE(upgrade_host_, socket, header);
  });
  g_server = this;
}

Server::~Server() {
  // A Server constructed later may have taken the pointer over; its entry must not be cleared.
  if (g_server == this) g_server = nullptr;
}

void Server::SetStatusHandle(platform::ServiceStatusHandle handle) {
  std::lock_guard<std::mutex> lock(status_lock_);
  status_handle_ = handle;
}

platform::ServiceState Server::CurrentState() const {
  std::lock_guard<std::mutex> lock(status_lock_);
  return status_.state;
}

int Server::RunDebug() {
  // Set first: Print is silent without it, and it keeps the pending reports from going to a
  // service manager that did not start this process.
  debug_ = 1;
  Print("Debugging Mode ...");
  Print(banner_);
  // Before Init starts any thread, so that every thread leaves Ctrl+C and
  // Ctrl+Break to the console handler's own thread.
  platform::SetConsoleControlHandler(ConsoleCtrlHandler, true);
  if (Init()) {
    Print("Service Init Done ...");
    Run();
  } else {
    Print("Fail to start the service");
  }
  // Needed after a failed Init too, since Init does not undo the steps it completed.
  Shutdown();
  return 0;
}

// Called between slow steps. Each call sends a higher checkpoint, which tells the service manager
// that the start is still moving.
void Server::ReportStartPending() {
  if (!debug_) ReportServiceStatus(platform::ServiceState::kStartPending, 0, kStartWaitHintMs);
}

void Server::ReportStopPending() {
  if (!debug_) ReportServiceStatus(platform::ServiceState::kStopPending, 0, kStopWaitHintMs);
}

// Returns 1 when all services have started and 0 at the first failure. It cleans up nothing on
// failure, so the caller must follow with Shutdown in either case.
int Server::Init() {
  if (!CheckWindowsVersion(os_kind_)) {
    ReportEvent("Vantrel Messaging Server will only run under Windows NT version 4.0 or later.",
                kServerEventError);
    return 0;
  }
  // Comes before the settings are loaded and services started, so a second copy leaves without
  // touching what the running one uses.
  if (!CreateInstanceMutex()) {
    ReportEvent("Another copy of the Vantrel Messaging Server is already running !!!",
                kServerEventError);
    return 0;
  }
  ReportStartPending();
  ThreadLib::Init(kThreadBuckets);
  InitSockets();
  ReportStartPending();
  if (!settings_.Load()) return 0;
  // From here Shutdown may write the settings back, even if a later step of Init fails.
  settings_loaded_ = true;
  if (!GatherServerInfo()) return 0;
  for (const StartStep& step : kStartSteps) {
    ReportStartPending();
    if (!step.start(*this)) return 0;
  }
  return 1;
}

// Blocks until SignalStop. Returns 1 after a normal stop and 0 when the stop came while still
// trying to start the administration service; in both cases the services are suspended but not yet
// stopped.
int Server::Run() {
  if (!debug_) {
    const String administration(kAdministrationServiceName);
    for (int attempt = 1; attempt <= kAdministrationStartAttempts; ++attempt) {
      // Asked anew before every attempt: someone else may have started it
      // meanwhile.
      if (IsServiceRunning(administration) || StartServiceAndWait(administration)) break;
      // Serves as the pause between attempts and as a check for a stop, so stopping does not have
      // to sit out the remaining retries.
      if (stop_.Wait(kAdministrationRetryMs)) {
        SuspendServices();
        return 0;
      }
      // Only a warning: after the last attempt the server goes on without the administration
      // service.
      if (attempt == kAdministrationStartAttempts) {
        ReportEvent("Unable to start Vantrel Administration Service.", kServerEventWarning);
      }
    }
  }
  stop_.Wait();
  SuspendServices();
  return 1;
}

// Only wakes Run, so a handler's thread returns at once and the slow work happens on the thread
// that called Run.
void Server::SignalStop() { stop_.Release(); }

// All services are suspended before Shutdown stops the first one.
int Server::SuspendServices() {
  for (const StopStep& step : kStopSteps) {
    step.suspend(*this);
    Print(step.suspended_text);
  }
  return 1;
}

// Works after a complete run as well as after an Init that failed part way. The order matters:
// services first, then settings, sockets and the thread library that they may still use.
int Server::Shutdown() {
  for (const StopStep& step : kStopSteps) {
    // Reported before each step, because a single stop may take long and the checkpoint has to
    // keep rising.
    ReportStopPending();
    step.stop(*this);
    Print(step.stopped_text);
  }
  ReportStopPending();
  // Settings never loaded are the defaults: saving them would overwrite the
  // configuration of a running instance, or make one where there was none.
  if (settings_loaded_) settings_.Save();
  // Keeps a second Shutdown from saving again.
  settings_loaded_ = false;
  CleanupSockets();
  ThreadLib::Shutdown();
  // Released last, so another copy cannot get past its own check in Init while this one is still
  // saving or stopping.
  instance_mutex_.Close();
  return 1;
}

int Server::GatherServerInfo() {
  info_.Gather();
  return 1;
}

String Server::MachineIdentifier() {
  String identifier;
  GetMachineIdentifier(identifier);
  return identifier;
}

bool Server::IsServiceRunning(const String& name) {
  platform::ServiceStatus status;
  // A failed query counts as not running, so Run then tries to start the service.
  return platform::QueryServiceStatus(name.Str(), &status) == platform::ServiceError::kNone &&
         status.state == platform::ServiceState::kRunning;
}

bool Server::StartServiceAndWait(const String& name) {
  // Stays null only for kRunning; the other outcomes listed set a text and lead to a false result.
  const char* failure = nullptr;
  switch (platform::StartServiceAndWait(name.Str())) {
    case platform::ServiceStartOutcome::kRunning:
      break;
    case platform::ServiceStartOutcome::kDatabaseUnavailable:
      failure = "Unable to open service control manager.";
      break;
    case platform::ServiceStartOutcome::kCannotOpen:
      failure = "Unable to open the service.";
      break;
    case platform::ServiceStartOutcome::kCannotStart:
      failure = "Unable to start the service.";
      break;
    case platform::ServiceStartOutcome::kCannotQuery:
      failure = "Unable to query the service.";
      break;
    case platform::ServiceStartOutcome::kNoProgress:
      failure = "Checkpoint has not been incremented.";
      break;
    case platform::ServiceStartOutcome::kNotRunning:
      failure = "An error has occured during starting the service.";
      break;
  }
  if (failure) {
    Print(failure);
    Print("Fail to start the service.");
    return false;
  }
  Print("Success to start the service.");
  return true;
}

bool Server::ReportServiceStatus(platform::ServiceState state, uint32_t exit_code,
                                 uint32_t wait_hint_ms) {
  bool reported;
  {
    // Held across SetServiceStatus, so that reports from the control handler and from ServiceMain
    // arrive in the order of their checkpoints.
    std::lock_guard<std::mutex> lock(status_lock_);
    status_.state = state;
    // Stop and shutdown requests are accepted only while running; during a pending start or stop
    // none are.
    status_.controls_accepted =
        state == platform::ServiceState::kRunning
            ? platform::kServiceAcceptStop | platform::kServiceAcceptShutdown
            : 0;
    status_.exit_code = exit_code;
    status_.service_exit_code = exit_code == kExitCodeServiceSpecific ? kServiceExitInitFailed : 0;
    status_.wait_hint_ms = wait_hint_ms;
    bool pending = state == platform::ServiceState::kStartPending ||
                   state == platform::ServiceState::kStopPending;
    // Two pending reports followed by running send n, n + 1 and 0. The counter is not reset, so a
    // later stop carries on from n + 2.
    status_.checkpoint = pending ? checkpoint_++ : 0;
    reported = platform::SetServiceStatus(status_handle_, status_);
  }
  // Outside the lock's scope, so writing the event does not hold up other status reports or
  // CurrentState.
  if (!reported) ReportEvent("SetServiceStatus failed.", kServerEventError);
  return reported;
}

bool Server::CreateInstanceMutex() {
  // Anything but kCreated counts as failure, so Init reports another running copy even if the
  // mutex could not be made for a different reason.
  return instance_mutex_.Create(kServiceName) == platform::NamedMutex::Result::kCreated;
}

void Server::Print(const String& text) {
  if (!debug_) return;
  // Keeps the text and its newline together when several threads print.
  print_lock_.Wait();
  std::fwrite(text.Data(), 1, text.Length(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  print_lock_.Release();
}

int Server::ReportEvent(const String& text, int kind) {
  ReportServerEvent(text, kind);
  return 1;
}

int ServerEntry(int argc, char** argv) {
  // Every session holds a descriptor.
  platform::RaiseDescriptorLimit();
  // An argument starting with '-' or '/' never leads to the service path: "-debug" and "/DEBUG"
  // run on the console, while an unknown option just exits with 0.
  if (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
    if (String(argv[1] + 1).EqualsIgnoreCase("debug")) TheServer().RunDebug();
    return 0;
  }
  if (!platform::RunServiceDispatcher(Server::kServiceName, ServiceMain)) {
    TheServer().ReportEvent("StartServiceCtrlDispatcher failed.", kServerEventError);
    return 1;
  }
  return 0;
}

// Called by the dispatcher for the service's whole run. The status handle has to be stored before
// the first report, because ReportServiceStatus sends through it.
void ServiceMain(int, char**) {
  Server& server = TheServer();
  platform::ServiceStatusHandle handle =
      platform::RegisterServiceControlHandler(Server::kServiceName, ServiceControlHandler);
  server.SetStatusHandle(handle);
  if (!handle) {
    server.ReportEvent("Invalid ServiceStatusHandle.", kServerEventError);
    server.ReportServiceStatus(platform::ServiceState::kStopped, 0, 0);
    return;
  }
  // Sent before Init, whose own checks come ahead of its first pending report.
  server.ReportServiceStatus(platform::ServiceState::kStartPending, 0, Server::kStartWaitHintMs);
  bool started = server.Init() != 0;
  if (started) {
    server.ReportServiceStatus(platform::ServiceState::kRunning, 0, 0);
    server.ReportEvent("Vantrel Messaging Server was started", kServerEventInformation);
    server.Run();
  } else {
    server.ReportEvent("Fail to initialize Vantrel Messaging Server.", kServerEventError);
  }
  server.ReportServiceStatus(platform::ServiceState::kStopPending, 0, Server::kStopWaitHintMs);
  server.Shutdown();
  server.ReportEvent("Vantrel Messaging Server was stopped", kServerEventInformation);
  // Must be the last report, after all work is done, since the process may be ended once the
  // service counts as stopped. A failed start gives exit code 1066 with service code 1, a normal
  // run gives 0 and 0.
  server.ReportServiceStatus(platform::ServiceState::kStopped,
                             started ? 0 : kExitCodeServiceSpecific, 0);
}

void ServiceControlHandler(uint32_t control) {
  Server& server = TheServer();
  if (control == platform::kServiceControlStop || control == platform::kServiceControlShutdown) {
    server.SignalStop();
    server.ReportServiceStatus(platform::ServiceState::kStopPending, 0, Server::kStopWaitHintMs);
  } else {
    // Other controls are answered by repeating the current state. If that state is pending, the
    // repeat also uses up a checkpoint.
    server.ReportServiceStatus(server.CurrentState(), 0, 0);
  }
}

bool ConsoleCtrlHandler(uint32_t event) {
  // False leaves other events, such as closing the console, to the next handler or the default
  // one.
  if (event != platform::kCtrlCEvent && event != platform::kCtrlBreakEvent) return false;
  TheServer().Print("Stopping ...");
  TheServer().SignalStop();
  return true;
}
