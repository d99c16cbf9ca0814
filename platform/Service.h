// Service control: the service database and the controller's side of it.
//
// The service database lives under the machine root (folder "services"): one
// record per service with its name, display name, program and arguments,
// start type, and its last reported status (state, process id, checkpoint,
// wait hint, exit codes). Service names are compared ignoring ASCII case.
//
// Starting a service starts its program as a detached process (its own
// session, no terminal, standard streams on /dev/null, current folder "/")
// that knows from its environment that it was started as that service; the
// program's side is in platform/ServiceDispatcher.h. Controls (stop,
// shutdown, interrogate) travel over a per-service control channel, a Unix
// socket beside the record that only the owner of the machine root can
// reach. A record whose process has died without reporting itself stopped
// reads as stopped (exit code kExitCodeProcessAborted).
//
// Every function is thread-safe, and safe between processes: the database is
// guarded by a lock file held with flock, and records are written atomically
// (temporary file, fsync, rename), mode 0600. Nothing here needs root or
// systemd.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class ServiceState : uint32_t {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
  kContinuePending = 5,
  kPausePending = 6,
  kPaused = 7,
};

enum class ServiceStartType : uint32_t {
  kAuto = 2,      // started by `vantrel-svc boot`, as at the machine's start-up
  kDemand = 3,    // started only when asked
  kDisabled = 4,  // cannot be started
};

// Control codes a controller sends and a service's control handler receives.
inline constexpr uint32_t kServiceControlStop = 1;
inline constexpr uint32_t kServiceControlPause = 2;
inline constexpr uint32_t kServiceControlContinue = 3;
inline constexpr uint32_t kServiceControlInterrogate = 4;
inline constexpr uint32_t kServiceControlShutdown = 5;

// Bits of ServiceStatus::controls_accepted.
inline constexpr uint32_t kServiceAcceptStop = 1;
inline constexpr uint32_t kServiceAcceptPauseContinue = 2;
inline constexpr uint32_t kServiceAcceptShutdown = 4;

// The exit code a record gets when its process ended without reporting
// itself stopped ("the process terminated unexpectedly").
inline constexpr uint32_t kExitCodeProcessAborted = 1067;

// The wait hint of a freshly started service until it reports its own.
inline constexpr uint32_t kStartWaitHintMs = 2000;

// How long a start waits for the program's dispatcher to come up, and a
// control for the service's handler to return.
inline constexpr int64_t kServiceResponseTimeoutMs = 30000;

struct ServiceStatus {
  ServiceState state = ServiceState::kStopped;
  uint32_t controls_accepted = 0;
  uint32_t exit_code = 0;
  uint32_t service_exit_code = 0;
  uint32_t checkpoint = 0;
  uint32_t wait_hint_ms = 0;
  int process_id = 0;  // 0 while stopped
};

struct ServiceConfig {
  std::string name;
  std::string display_name;  // the name when left empty
  std::string program;       // absolute, as a host path or a drive path ("C:\...")
  std::vector<std::string> arguments;
  ServiceStartType start_type = ServiceStartType::kDemand;
};

enum class ServiceError {
  kNone,
  kDatabaseUnavailable,  // the service database cannot be reached or written
  kInvalidName,          // empty, longer than kMaxServiceNameLength, or holds '/', '\' or a control
                         // character
  kInvalidParameter,     // a program path that is not absolute, an unknown control
  kDoesNotExist,
  kExists,
  kMarkedForDelete,  // deleted while running; gone once it stops
  kDisabled,
  kAlreadyRunning,
  kNotActive,            // a control for a service that is not running
  kCannotAcceptControl,  // the service does not accept this control now
  kStartFailed,          // the program could not be started
  kNoResponse,           // the program or its handler did not answer in time, or ended first
};

inline constexpr size_t kMaxServiceNameLength = 256;

// A message for the error, for tools and logs ("The specified service does
// not exist.").
const char* ServiceErrorText(ServiceError error);

// Text of a state or start type for tools ("RUNNING", "AUTO_START"), and
// back; the parsers return false for an unknown text.
const char* ServiceStateText(ServiceState state);
const char* ServiceStartTypeText(ServiceStartType type);
bool ParseServiceStartType(const std::string& text, ServiceStartType* type);

// True when the service database can be reached (its folder exists or can be
// made, and its lock can be taken): what opening the service manager means.
bool ServiceDatabaseAvailable();

// Adds a stopped service. kExists when the name is taken (kMarkedForDelete
// while a deleted service of that name still runs), kInvalidName or
// kInvalidParameter for a bad name or program path.
ServiceError CreateService(const ServiceConfig& config);

// Removes a service: at once when it is stopped, else it is marked for delete
// and removed when it stops. kMarkedForDelete when it was marked already.
ServiceError DeleteService(const std::string& name);

// Starts the service's program and returns once the service is up: its
// dispatcher runs and its main has made its first status report (or
// returned, or kStartWaitHintMs went by), so the record holds the service's
// own state, checkpoint and wait hint. kAlreadyRunning, kDisabled,
// kMarkedForDelete, kStartFailed (the program could not be started), or
// kNoResponse when the program ended first, or was not up within
// kServiceResponseTimeoutMs.
ServiceError StartService(const std::string& name);

// Sends a control to the running service and waits until its control handler
// has returned; `status` (optional) then receives the current status.
// kNotActive when the service is not running, kCannotAcceptControl when its
// accepted controls do not include the control (interrogate is always
// accepted by a running service), kNoResponse when the handler did not
// return within kServiceResponseTimeoutMs.
ServiceError ControlService(const std::string& name, uint32_t control, ServiceStatus* status);

// The service's last reported status; a dead process reads as stopped.
ServiceError QueryServiceStatus(const std::string& name, ServiceStatus* status);

// The service's configuration.
ServiceError QueryServiceConfig(const std::string& name, ServiceConfig* config);

// The names of every service in the database, sorted ignoring case.
std::vector<std::string> ListServices();

}  // namespace platform
