/*
 * Takes the process from its command line to its exit code, either through one command on the
 * service database or through a long run as a service or in the console. Both long runs check the
 * start, bring the services up, wait for the stop signal, then suspend and stop them. That signal
 * comes from control handlers, static functions that find the object through instance_. Settings
 * are guarded by one lock and the reported service status by another. Sockets and ThreadLib have
 * to be up before the services start and are released after they stop.
 */
#include "admin/AdministrationApplication.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/Socket.h"
#include "foundation/ThreadLib.h"
#include "platform/ConsoleControl.h"
#include "platform/EventLog.h"
#include "platform/OsVersion.h"
#include "platform/Program.h"
#include "platform/Registry.h"
#include "platform/ServiceWait.h"
#include "platform/Thread.h"

namespace {

// CheckStart refuses lower major versions only; 4 itself passes.
constexpr uint32_t kRequiredMajorVersion = 4;

const char* const kUsageLines[] = {
    "****************************************",
    nullptr,  // the service name and " Usage:"
    "----------------------------------------",
    "debug\t\trun in console mode",
    "install\t\tinstall service",
    "start\t\tstart service",
    "stop\t\tstop service",
    "remove\t\tstop and remove service",
    "----------------------------------------",
    "version\t\tdisplay version info",
    "****************************************",
};

struct CommandName {
  const char* name;
  AdministrationApplication::Command command;
};

// ParseCommand compares these words without regard to case, and a word that is not listed leads to
// the usage text.
const CommandName kCommands[] = {
    {"debug", AdministrationApplication::Command::kDebug},
    {"version", AdministrationApplication::Command::kVersion},
    {"install", AdministrationApplication::Command::kInstall},
    {"start", AdministrationApplication::Command::kStart},
    {"stop", AdministrationApplication::Command::kStop},
    {"remove", AdministrationApplication::Command::kRemove},
};

// Pending states are the ones reported with a moving checkpoint and, when the manager asks for the
// status, with a wait hint.
bool IsPending(platform::ServiceState state) {
  return state == platform::ServiceState::kStartPending ||
         state == platform::ServiceState::kStopPending;
}

}  // namespace

// The handlers given to the platform take no object pointer, so they reach the application through
// this one.
AdministrationApplication* AdministrationApplication::instance_ = nullptr;

AdministrationApplication::AdministrationApplication()
    : product_key_(kProductRegistryKey),
      service_name_(kServiceName),
      server_service_name_(kServerServiceName),
      version_(kVersion),
      build_(kBuild),
      log_(*this),
      monitor_(*this, sessions_, log_),
      management_(*this, sessions_),
      print_lock_(1, 1) {
  // The first object made stays the one the handlers use. The destructor clears the pointer only
  // if it is its own, so destroying a second object does not cut off the first.
  if (!instance_) instance_ = this;
}

AdministrationApplication::~AdministrationApplication() {
  if (instance_ == this) instance_ = nullptr;
}

AdministrationApplication::Command AdministrationApplication::ParseCommand(
    int argc, const char* const* argv) {
  // No argument means a run as a service, which is how InstallService registers the program.
  if (argc < 2 || !argv[1]) return Command::kService;
  String argument(argv[1]);
  const char* text = argument.CStr();
  // One leading dash or slash is skipped, so "debug", "-debug" and "/DEBUG" are the same command.
  // "--debug" keeps its second dash, matches nothing and gives the usage.
  if (*text == '-' || *text == '/') ++text;
  String word(text);
  for (const CommandName& entry : kCommands) {
    if (word.EqualsIgnoreCase(String(entry.name))) return entry.command;
  }
  return Command::kUsage;
}

// ---- initialisation --------------------------------------------------------

void AdministrationApplication::Init(bool threads) {
  platform::RegistryKey product;
  // Emptied first, so a missing key or a value that is not a string leaves no folder from an
  // earlier call.
  root_folder_ = String();
  if (product.Open(platform::RegistryRoot::kLocalMachine, product_key_.View(),
                   platform::kRegistryRead) == platform::RegistryStatus::kOk) {
    char buffer[kRegistryBufferBytes];
    uint32_t size = sizeof buffer;
    uint32_t type = 0;
    if (product.Query(kRootFolderValue, &type, buffer, &size) == platform::RegistryStatus::kOk &&
        type == platform::kRegSz) {
      root_folder_ = String(buffer, size);
    }
  }
  service_name_ = kServiceName;
  build_ = kBuild;
  version_ = kVersion;
  const char* user = std::getenv("USER");
  user_name_ = user ? String(user) : String();

  if (!sockets_started_) sockets_started_ = InitSockets();
  if (threads && !threads_started_) threads_started_ = ThreadLib::Init(kThreadBuckets) != 0;

  // Both sets are loaded into locals before the lock is taken, so readers of the settings wait
  // only for the assignment.
  AdministrationSettings administration;
  administration.Load();
  ServerSettings server;
  bool server_loaded = server.Load() != 0;
  std::lock_guard<std::mutex> hold(settings_lock_);
  administration_settings_ = administration;
  // If the load fails, the server settings already in memory stay in force.
  if (server_loaded) server_settings_ = server;
}

// Undoes Init in reverse order. Clearing the flags makes a second call harmless, which a service
// run needs: RunServiceMain calls this and Main calls it again.
void AdministrationApplication::Uninit() {
  if (threads_started_) {
    ThreadLib::Shutdown();
    threads_started_ = false;
  }
  if (sockets_started_) {
    CleanupSockets();
    sockets_started_ = false;
  }
}

// ---- settings ---------------------------------------------------------------

AdministrationSettings AdministrationApplication::GetAdministrationSettings() const {
  // The caller gets a copy made under the lock and can use it without holding anything.
  std::lock_guard<std::mutex> hold(settings_lock_);
  return administration_settings_;
}

void AdministrationApplication::SetAdministrationSettings(const AdministrationSettings& settings) {
  std::lock_guard<std::mutex> hold(settings_lock_);
  administration_settings_ = settings;
}

int AdministrationApplication::SaveAdministrationSettings() {
  // Writes out a copy, so the lock is not held while saving.
  AdministrationSettings settings = GetAdministrationSettings();
  return settings.Save();
}

ServerSettings AdministrationApplication::GetServerSettings() const {
  std::lock_guard<std::mutex> hold(settings_lock_);
  return server_settings_;
}

int AdministrationApplication::ReloadServerSettings() {
  ServerSettings fresh;
  // Loaded into a local first: a failed load returns 0 and leaves the current settings as they
  // were.
  if (!fresh.Load()) return 0;
  std::lock_guard<std::mutex> hold(settings_lock_);
  server_settings_ = fresh;
  return 1;
}

// ---- console and event log ---------------------------------------------------

void AdministrationApplication::Print(const String& text) {
  // Made with a count of 1, this lock lets one thread print at a time, so lines do not mix. If it
  // is not free within the timeout, the text is dropped rather than holding up the calling
  // service.
  if (!print_lock_.Wait(kPrintLockTimeoutMs)) return;
  std::fwrite(text.Data(), 1, text.Length(), stdout);
  std::fputc('\n', stdout);
  // Flushed for each line, so output sent to a file or pipe also appears at once.
  std::fflush(stdout);
  print_lock_.Release();
}

void AdministrationApplication::ReportEvent(const String& text, int kind) {
  // Values other than 0 and 1 count as information; the runs pass 2 for their started and stopped
  // lines.
  platform::EventType type = kind == 0   ? platform::EventType::kError
                             : kind == 1 ? platform::EventType::kWarning
                                         : platform::EventType::kInformation;
  platform::ReportEvent(type, service_name_.Str(), text.Str());
}

void AdministrationApplication::SignalStop() { stop_.Release(); }

void AdministrationApplication::WaitForStop() { stop_.Wait(); }

bool AdministrationApplication::WaitForStop(int64_t timeout_ms) {
  return stop_.Wait(timeout_ms) != 0;
}

void AdministrationApplication::PrintUsage() {
  for (const char* line : kUsageLines) {
    Print(line ? String(line) : service_name_ + " Usage:");
  }
}

void AdministrationApplication::PrintVersion() { Print(service_name_ + " - Version " + version_); }

// ---- start checks and services ---------------------------------------------

int AdministrationApplication::CheckStart(String& message) {
  if (platform::GetOsVersion().major < kRequiredMajorVersion) {
    message = kIncompatibleSystemText;
    return 0;
  }
  platform::RegistryKey installation;
  String path = product_key_ + "\\" + kInstallationKey;
  bool installed = installation.Open(platform::RegistryRoot::kLocalMachine, path.View(),
                                     platform::kRegistryRead) == platform::RegistryStatus::kOk;
  if (installed) {
    char buffer[kRegistryBufferBytes];
    uint32_t size = sizeof buffer;
    // Only the presence of the value matters here; its type and its content are not used.
    installed = installation.Query(kInstallationDirectoryValue, nullptr, buffer, &size) ==
                platform::RegistryStatus::kOk;
  }
  if (!installed) {
    message = kNotInstalledText;
    return 0;
  }
  // A mutex that cannot be made at all does not stop the start.
  if (mutex_.Create(service_name_.Str()) == platform::NamedMutex::Result::kAlreadyExists) {
    message = kAlreadyRunningText;
    return 0;
  }
  return 1;
}

void AdministrationApplication::CloseMutex() { mutex_.Close(); }

// Stops at the first service that does not start and leaves the earlier ones running. The caller
// has to suspend and stop them, as both runs do.
int AdministrationApplication::StartServices(bool print) {
  struct Step {
    MService* service;
    const char* up;
  };
  // The session service comes first and the log before the monitor, because the later ones were
  // built with references to them.
  const Step steps[] = {
      {&sessions_, "ActiveSocketService: Up"},
      {&log_, "LogService: Up"},
      {&management_, "ManagementService: Up"},
      {&monitor_, "ServerMonitoringService: Up"},
  };
  for (const Step& step : steps) {
    if (!step.service->Start()) return 0;
    if (print) Print(step.up);
  }
  return 1;
}

// All four are suspended before the first is stopped, so no service takes new posts while another
// is already going down.
void AdministrationApplication::SuspendServices() {
  sessions_.Suspend();
  monitor_.Suspend();
  management_.Suspend();
  log_.Suspend();
}

void AdministrationApplication::StopServices(bool print) {
  struct Step {
    MService* service;
    const char* down;
  };
  // Not the reverse of the start order: the sessions go first, and the log goes last because the
  // monitor holds a reference to it.
  const Step steps[] = {
      {&sessions_, "ActiveSocketService: Down."},
      {&monitor_, "ServerMonitoringService: Down."},
      {&management_, "ManagementService: Down."},
      {&log_, "LogService: Down."},
  };
  for (const Step& step : steps) {
    // A stop that returns 0 only loses its line; the loop still goes on to the others. This also
    // runs after a start that failed half way, so Stop has to cope with a service that never came
    // up.
    if (step.service->Stop() && print) Print(step.down);
  }
}

// ---- the runs -----------------------------------------------------------------

int AdministrationApplication::Main(int argc, char** argv) {
  Command command = ParseCommand(argc, argv);
  // A service run leaves ThreadLib out here, because the thread that posts to the services is the
  // one in RunServiceMain, which calls Init again.
  Init(command != Command::kService);
  int result = 1;
  switch (command) {
    case Command::kService:
      result = RunService();
      break;
    case Command::kDebug:
      result = RunInConsole();
      break;
    case Command::kVersion:
      PrintVersion();
      break;
    case Command::kInstall:
      result = InstallService();
      break;
    case Command::kStart:
      result = StartNamedService(service_name_);
      break;
    case Command::kStop:
      result = StopNamedService(service_name_);
      break;
    case Command::kRemove:
      result = RemoveService();
      break;
    case Command::kUsage:
      PrintUsage();
      result = 0;
      break;
  }
  Uninit();
  // Inside the program 1 means success, while the process reports success as 0. The version
  // command keeps the initial 1 and exits with 0; the usage text sets 0 and exits with 1.
  return result ? 0 : 1;
}

int AdministrationApplication::RunService() {
  Print("StartServiceCtrlDispatcher systemcall is called.");
  Print("This may take several seconds.  Please wait.");
  // Connects this thread to the service manager, which then has ServiceMain called. It fails, for
  // instance, when the program is started by hand without an argument.
  if (!platform::RunServiceDispatcher(service_name_.Str(),
                                      &AdministrationApplication::ServiceMain)) {
    ReportEvent("StartServiceCtrlDispatcher failed.", 0);
    return 0;
  }
  return 1;
}

void AdministrationApplication::ServiceMain(int, char**) {
  if (instance_) instance_->RunServiceMain();
}

void AdministrationApplication::RunServiceMain() {
  // This thread posts to the services, so ThreadLib is started here.
  Init(true);
  String message;
  bool started = false;
  if (!CheckStart(message)) {
    ReportEvent(message, 0);
    Print(message);
  } else {
    {
      // The handler may be called as soon as it is registered, on another thread. Holding the lock
      // makes its status calls wait until the handle is stored.
      std::lock_guard<std::mutex> hold(status_lock_);
      status_handle_ = platform::RegisterServiceControlHandler(
          service_name_.Str(), &AdministrationApplication::ServiceControlHandler);
    }
    if (status_handle_) {
      // Reported before the services start, since that can take a while; the hint tells the
      // manager how long to wait for the next report.
      SetStatus(platform::ServiceState::kStartPending, 0, kPendingWaitHintMs);
      if (StartServices(false)) {
        started = true;
      } else {
        // A failed start may have left some services running; they are taken down here before the
        // stopped state is reported.
        SuspendServices();
        StopServices(false);
      }
    }
  }
  if (started) {
    SetStatus(platform::ServiceState::kRunning, 0, 0);
    ReportEvent(service_name_ + " is started", 2);
    WaitForStop();
    SetStatus(platform::ServiceState::kStopPending, 0, kPendingWaitHintMs);
    SuspendServices();
    StopServices(false);
    CloseMutex();
    Uninit();
    ReportEvent(service_name_ + " is stopped", 2);
  } else {
    CloseMutex();
    Uninit();
  }
  // Reported last, after everything is released: once the manager hears that the service has
  // stopped, the dispatcher can return in Main and the process may end.
  SetStatus(platform::ServiceState::kStopped, 0, 0);
}

void AdministrationApplication::SetStatus(platform::ServiceState state, uint32_t exit_code,
                                          uint32_t wait_hint) {
  // Called from the service's own thread and from the control handler, so the status fields and
  // the checkpoint change under the lock.
  std::lock_guard<std::mutex> hold(status_lock_);
  // Without a registered handler there is nothing to report to; a start refused by CheckStart gets
  // here in that state.
  if (!status_handle_) return;
  status_.state = state;
  status_.exit_code = exit_code;
  status_.service_exit_code = 0;
  status_.wait_hint_ms = wait_hint;
  // Stop and shutdown are accepted only while running, so the manager does not deliver them during
  // the start or a second time during the stop.
  status_.controls_accepted = state == platform::ServiceState::kRunning
                                  ? platform::kServiceAcceptStop | platform::kServiceAcceptShutdown
                                  : 0;
  // Each pending report must show progress, other states report 0. With the counter at 0, start
  // pending gives 1, running gives 0, and stop pending from the handler and then from
  // RunServiceMain gives 2 and 3, as the counter itself is not reset.
  status_.checkpoint = IsPending(state) ? ++checkpoint_ : 0;
  if (!platform::SetServiceStatus(status_handle_, status_)) {
    platform::ReportEvent(platform::EventType::kError, service_name_.Str(),
                          "SetServiceStatus failed");
  }
}

void AdministrationApplication::ServiceControlHandler(uint32_t control) {
  AdministrationApplication* self = instance_;
  if (!self) return;
  platform::ServiceState state;
  {
    // Only the read is done under the lock. SetStatus takes the same lock below, and a std::mutex
    // must not be locked twice by one thread.
    std::lock_guard<std::mutex> hold(self->status_lock_);
    state = self->status_.state;
  }
  switch (control) {
    case platform::kServiceControlStop:
    case platform::kServiceControlShutdown:
      self->SignalStop();
      self->SetStatus(platform::ServiceState::kStopPending, 0, kPendingWaitHintMs);
      break;
    case platform::kServiceControlInterrogate:
      // Repeats the current state. A pending one keeps its wait hint, and its checkpoint moves on
      // by one.
      self->SetStatus(state, 0, IsPending(state) ? kPendingWaitHintMs : 0);
      break;
    default:
      self->SetStatus(state, 0, 0);
      break;
  }
}

bool AdministrationApplication::ConsoleCtrlHandler(uint32_t event) {
  AdministrationApplication* self = instance_;
  // False passes the event on to the next handler, in the end the system's default. True for
  // Ctrl+C and Ctrl+Break keeps that default from ending the process before the services are
  // stopped.
  if (!self || (event != platform::kCtrlCEvent && event != platform::kCtrlBreakEvent)) return false;
  self->Print("Stopping application...");
  self->SignalStop();
  return true;
}

int AdministrationApplication::RunInConsole() {
  // Installed before the services start, so Ctrl+C during the start becomes a stop signal as well.
  platform::SetConsoleControlHandler(&AdministrationApplication::ConsoleCtrlHandler, true);
  String message;
  int result = 0;
  if (!CheckStart(message)) {
    ReportEvent(message, 0);
    Print(message);
  } else if (StartServices(true)) {
    Print(service_name_ + " is started\n");
    WaitForStop();
    SuspendServices();
    StopServices(true);
    Print(service_name_ + " is stopped\n");
    result = 1;
  } else {
    SuspendServices();
    // Takes down whatever came up before the failing service; the result stays 0.
    StopServices(true);
  }
  // Reached on every path, also after a refused or failed start, so the name is free for the next
  // run.
  CloseMutex();
  return result;
}

// ---- the service database ----------------------------------------------------

int AdministrationApplication::InstallService() {
  std::string program = platform::ProgramPath();
  if (program.empty()) {
    Print("Unable to locate the service module.");
    Print("Install service: failed.");
    return 0;
  }
  bool installed = false;
  if (!platform::ServiceDatabaseAvailable()) {
    Print("Unable to open service control manager.");
  } else {
    platform::ServiceConfig config;
    config.name = service_name_.Str();
    config.display_name = service_name_.Str();
    // The path goes in without a command word, so when the manager starts the program,
    // ParseCommand chooses the service run.
    config.program = program;
    // Started on demand: installing does not make the service come up with the system.
    config.start_type = platform::ServiceStartType::kDemand;
    platform::ServiceError error = platform::CreateService(config);
    if (error == platform::ServiceError::kNone) {
      installed = true;
    } else {
      Print("Fail to install the service.");
      if (error == platform::ServiceError::kExists) {
        Print("The specified service already exists. Please remove it before install.");
      }
    }
  }
  Print(installed ? "Install service: succeeded." : "Install service: failed.");
  return installed ? 1 : 0;
}

int AdministrationApplication::RemoveService() {
  bool removed = false;
  platform::ServiceConfig config;
  if (!platform::ServiceDatabaseAvailable()) {
    Print("Unable to open service control manager.");
  } else if (platform::QueryServiceConfig(service_name_.Str(), &config) !=
             platform::ServiceError::kNone) {
    Print("Unable to open the service.");
  } else {
    platform::ServiceStatus status;
    // Starts as true because a stop request that fails, for example since the service is not
    // running, does not keep it from being deleted.
    bool stopped = true;
    if (platform::ControlService(service_name_.Str(), platform::kServiceControlStop, &status) ==
        platform::ServiceError::kNone) {
      while (status.state == platform::ServiceState::kStopPending) {
        platform::Sleep(kStopPollMs);
        if (platform::QueryServiceStatus(service_name_.Str(), &status) !=
            platform::ServiceError::kNone)
          break;
      }
      // The loop ends when the state is no longer pending or a query fails; anything but the
      // stopped state at that point prevents the deletion.
      stopped = status.state == platform::ServiceState::kStopped;
      if (!stopped) Print("An error has occured during stopping the service (service status).");
    }
    if (stopped) {
      if (platform::DeleteService(service_name_.Str()) == platform::ServiceError::kNone) {
        removed = true;
      } else {
        Print("An error has occured during removing the service (service delete).");
      }
    }
  }
  Print(removed ? "Remove service: succeeded." : "Remove service: failed.");
  return removed ? 1 : 0;
}

int AdministrationApplication::StartNamedService(const String& name) {
  // Blocks until the outcome is known, and only a service that is really running counts as 1.
  return platform::StartServiceAndWait(name.Str()) == platform::ServiceStartOutcome::kRunning ? 1
                                                                                              : 0;
}

int AdministrationApplication::StopNamedService(const String& name) {
  if (!platform::ServiceDatabaseAvailable()) return 0;
  platform::ServiceConfig config;
  platform::ServiceError error = platform::QueryServiceConfig(name.Str(), &config);
  // A service that is not installed has nothing to stop, so this counts as success; other query
  // errors do not.
  if (error == platform::ServiceError::kDoesNotExist) return 1;
  if (error != platform::ServiceError::kNone) return 0;
  StopNamedServiceAndWait(name);
  return 1;
}

// Sends the stop and then polls until the service reports stopped. Here 1 means it is really down,
// which is the status ServerAction passes on to the console.
int AdministrationApplication::StopNamedServiceAndWait(const String& name) {
  platform::ServiceStatus status;
  platform::ServiceError error =
      platform::ControlService(name.Str(), platform::kServiceControlStop, &status);
  if (error == platform::ServiceError::kNotActive) return 1;  // stopped already
  if (error != platform::ServiceError::kNone) return 0;
  // There is no time limit: the caller waits as long as the service takes, and only a failed query
  // ends the wait early, with 0. A service already reported as stopped skips the loop.
  while (status.state != platform::ServiceState::kStopped) {
    platform::Sleep(kStopPollMs);
    if (platform::QueryServiceStatus(name.Str(), &status) != platform::ServiceError::kNone)
      return 0;
  }
  return 1;
}
