#include "platform/Service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/MachineRoot.h"
#include "platform/SafeFileName.h"
#include "platform/ServiceRecord.h"

extern char** environ;

namespace platform {
namespace {

// The descriptor number on which a started program finds its ready channel.
constexpr int kChildReadyFd = 3;

// How long a start waits for the new process to report its id; the process
// writes it right after fork, before it loads the program.
constexpr int64_t kProcessIdTimeoutMs = 5000;

// Loads a record and settles it (a dead process reads as stopped) under
// `lock`, which the caller keeps for as long as it works on the record.
ServiceError LoadSettled(const ServiceDatabaseLock& lock, const std::string& name,
                         ServiceRecord* record) {
  if (!lock.ok()) return ServiceError::kDatabaseUnavailable;
  ServiceError error = LoadServiceRecord(name, record);
  if (error != ServiceError::kNone) return error;
  bool removed = false;
  if (!SettleServiceRecord(record, &removed)) return ServiceError::kDatabaseUnavailable;
  return removed ? ServiceError::kDoesNotExist : ServiceError::kNone;
}

// A settled copy of the record, under the lock for the moment it is read.
ServiceError QueryRecord(const std::string& name, ServiceRecord* record) {
  ServiceDatabaseLock lock;
  return LoadSettled(lock, name, record);
}

// Everything the new process needs, built before fork: after fork in a
// threaded program only async-signal-safe calls are allowed.
struct Launch {
  std::string program;
  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

void PrepareLaunch(const ServiceRecord& record, Launch* launch) {
  launch->program = HostPath(record.config.program);
  launch->argv_storage.push_back(launch->program);
  for (const std::string& a : record.config.arguments) launch->argv_storage.push_back(a);
  const std::string name_prefix = std::string(kServiceNameVariable) + "=";
  const std::string fd_prefix = std::string(kServiceReadyFdVariable) + "=";
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (entry.compare(0, name_prefix.size(), name_prefix) == 0) continue;
    if (entry.compare(0, fd_prefix.size(), fd_prefix) == 0) continue;
    launch->env_storage.push_back(entry);
  }
  launch->env_storage.push_back(name_prefix + record.config.name);
  launch->env_storage.push_back(fd_prefix + std::to_string(kChildReadyFd));
  for (std::string& s : launch->argv_storage) launch->argv.push_back(s.data());
  launch->argv.push_back(nullptr);
  for (std::string& s : launch->env_storage) launch->envp.push_back(s.data());
  launch->envp.push_back(nullptr);
}

// Runs in the new process after the second fork: a fresh signal state, no
// terminal, the ready channel on kChildReadyFd and no other inherited
// descriptor. Reports its process id on `report_fd` (close-on-exec), and the
// errno there when the program cannot be run. Never returns.
[[noreturn]] void ExecService(const Launch& launch, int report_fd, int ready_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);

  pid_t self = getpid();
  if (write(report_fd, &self, sizeof self) != static_cast<ssize_t>(sizeof self)) _exit(127);
  // Both channels move above the standard descriptors first, whatever
  // numbers they came with.
  int report = fcntl(report_fd, F_DUPFD_CLOEXEC, 10);
  int ready = fcntl(ready_fd, F_DUPFD, 10);
  int null_fd = open("/dev/null", O_RDWR);
  int error = 0;
  if (report < 0 || ready < 0 || null_fd < 0) {
    error = errno;
  } else {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    dup2(ready, kChildReadyFd);  // the new descriptor is not close-on-exec
    dup2(report, kChildReadyFd + 1);
    fcntl(kChildReadyFd + 1, F_SETFD, FD_CLOEXEC);
    report = kChildReadyFd + 1;
    close_range(kChildReadyFd + 2, ~0U, 0);
    if (chdir("/") != 0) {
      error = errno;
    } else {
      execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
      error = errno;
    }
  }
  if (report >= 0) {
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
  }
  _exit(127);
}

}  // namespace

bool ServiceDatabaseAvailable() { return ServiceDatabaseLock().ok(); }

ServiceError CreateService(const ServiceConfig& config) {
  if (!ValidServiceName(config.name)) return ServiceError::kInvalidName;
  std::string host = HostPath(config.program);
  if (host.empty() || host[0] != '/') return ServiceError::kInvalidParameter;
  ServiceStartType type = config.start_type;
  if (type != ServiceStartType::kAuto && type != ServiceStartType::kDemand &&
      type != ServiceStartType::kDisabled) {
    return ServiceError::kInvalidParameter;
  }
  ServiceDatabaseLock lock;
  ServiceRecord existing;
  ServiceError error = LoadSettled(lock, config.name, &existing);
  if (error == ServiceError::kNone) {
    return existing.delete_pending ? ServiceError::kMarkedForDelete : ServiceError::kExists;
  }
  if (error != ServiceError::kDoesNotExist) return error;
  ServiceRecord record;
  record.config = config;
  if (record.config.display_name.empty()) record.config.display_name = config.name;
  return SaveServiceRecord(record) ? ServiceError::kNone : ServiceError::kDatabaseUnavailable;
}

ServiceError DeleteService(const std::string& name) {
  ServiceDatabaseLock lock;
  ServiceRecord record;
  ServiceError error = LoadSettled(lock, name, &record);
  if (error != ServiceError::kNone) return error;
  if (record.delete_pending) return ServiceError::kMarkedForDelete;
  if (record.status.state == ServiceState::kStopped) {
    return RemoveServiceRecord(name) ? ServiceError::kNone : ServiceError::kDatabaseUnavailable;
  }
  record.delete_pending = true;
  return SaveServiceRecord(record) ? ServiceError::kNone : ServiceError::kDatabaseUnavailable;
}

ServiceError StartService(const std::string& name) {
  int ready[2] = {-1, -1};
  {
    ServiceDatabaseLock lock;
    ServiceRecord record;
    ServiceError error = LoadSettled(lock, name, &record);
    if (error != ServiceError::kNone) return error;
    if (record.delete_pending) return ServiceError::kMarkedForDelete;
    if (record.config.start_type == ServiceStartType::kDisabled) return ServiceError::kDisabled;
    if (record.status.state != ServiceState::kStopped) return ServiceError::kAlreadyRunning;

    Launch launch;
    PrepareLaunch(record, &launch);
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0) return ServiceError::kStartFailed;
    if (pipe2(ready, O_CLOEXEC) != 0) {
      close(report[0]);
      close(report[1]);
      return ServiceError::kStartFailed;
    }
    // Two forks, so that the service is no child of the caller (no zombie
    // to reap, no tie to the caller's life) and leads a session of its own.
    pid_t child = fork();
    if (child == 0) {
      setsid();
      pid_t service = fork();
      if (service == 0) ExecService(launch, report[1], ready[1]);
      _exit(service > 0 ? 0 : 1);
    }
    close(report[1]);
    close(ready[1]);
    if (child > 0) {
      int child_status = 0;
      while (waitpid(child, &child_status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_t service_pid = 0;
    int exec_error = 0;
    bool started = child > 0 &&
                   ReadExactly(report[0], &service_pid, sizeof service_pid, kProcessIdTimeoutMs) &&
                   service_pid > 0;
    // The report channel closes when the program is loaded; an errno on it
    // means it could not be.
    if (started && ReadExactly(report[0], &exec_error, sizeof exec_error, kProcessIdTimeoutMs))
      started = false;
    close(report[0]);
    if (!started) {
      close(ready[0]);
      return ServiceError::kStartFailed;
    }
    record.status = ServiceStatus();
    record.status.state = ServiceState::kStartPending;
    record.status.wait_hint_ms = kStartWaitHintMs;
    record.status.process_id = service_pid;
    record.process_start = ProcessStartTime(service_pid);
    if (!SaveServiceRecord(record)) {
      close(ready[0]);
      kill(service_pid, SIGKILL);
      return ServiceError::kDatabaseUnavailable;
    }
  }
  // The lock is free again: the new program's dispatcher reports through the
  // database while we wait for it.
  char byte = 0;
  bool up = ReadExactly(ready[0], &byte, 1, kServiceResponseTimeoutMs) && byte == kServiceReadyByte;
  close(ready[0]);
  return up ? ServiceError::kNone : ServiceError::kNoResponse;
}

ServiceError ControlService(const std::string& name, uint32_t control, ServiceStatus* status) {
  uint32_t needed = 0;
  switch (control) {
    case kServiceControlStop:
      needed = kServiceAcceptStop;
      break;
    case kServiceControlShutdown:
      needed = kServiceAcceptShutdown;
      break;
    case kServiceControlPause:
    case kServiceControlContinue:
      needed = kServiceAcceptPauseContinue;
      break;
    case kServiceControlInterrogate:
      break;
    default:
      return ServiceError::kInvalidParameter;
  }
  {
    ServiceDatabaseLock lock;
    ServiceRecord record;
    ServiceError error = LoadSettled(lock, name, &record);
    if (error != ServiceError::kNone) return error;
    if (record.status.state == ServiceState::kStopped) return ServiceError::kNotActive;
    if ((record.status.controls_accepted & needed) != needed)
      return ServiceError::kCannotAcceptControl;
  }
  ControlAddress address;
  if (!MakeControlAddress(name, &address)) return ServiceError::kDatabaseUnavailable;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool connected = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address.address),
                                      address.length) == 0;
  if (address.dir_fd >= 0) close(address.dir_fd);
  if (!connected) {
    if (fd >= 0) close(fd);
    return ServiceError::kCannotAcceptControl;
  }
  unsigned char code[4] = {
      static_cast<unsigned char>(control), static_cast<unsigned char>(control >> 8),
      static_cast<unsigned char>(control >> 16), static_cast<unsigned char>(control >> 24)};
  char answer = 0;
  bool sent = send(fd, code, sizeof code, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof code);
  bool answered = sent && ReadExactly(fd, &answer, 1, kServiceResponseTimeoutMs);
  close(fd);
  if (!answered) return ServiceError::kNoResponse;
  if (answer != kControlHandled) return ServiceError::kCannotAcceptControl;
  if (status) {
    ServiceError error = QueryServiceStatus(name, status);
    if (error != ServiceError::kNone) return error;
  }
  return ServiceError::kNone;
}

ServiceError QueryServiceStatus(const std::string& name, ServiceStatus* status) {
  ServiceRecord record;
  ServiceError error = QueryRecord(name, &record);
  if (error == ServiceError::kNone && status) *status = record.status;
  return error;
}

ServiceError QueryServiceConfig(const std::string& name, ServiceConfig* config) {
  ServiceRecord record;
  ServiceError error = QueryRecord(name, &record);
  if (error == ServiceError::kNone && config) *config = record.config;
  return error;
}

}  // namespace platform
