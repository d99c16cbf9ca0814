#include "platform/ServiceDispatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SafeFileName.h"
#include "platform/ServiceRecord.h"

namespace platform {

// The one dispatcher of the process; its address is the status handle.
struct ServiceStatusHandleData {
  std::mutex mutex;
  std::string name;
  bool active = false;
  bool stopped_reported = false;
  ServiceControlHandler handler = nullptr;
  int wake_write = -1;  // written once the service has ended
  int ready_fd = -1;    // the starter's channel until the service is up
};

namespace {

// How long the dispatcher waits for a connected controller to send its code.
constexpr int64_t kControlReadTimeoutMs = 5000;
constexpr int kListenBacklog = 8;

ServiceStatusHandleData& Dispatcher() {
  static ServiceStatusHandleData* dispatcher =
      new ServiceStatusHandleData;  // lives to the end of the process
  return *dispatcher;
}

// Tells the starter that the service is up, once: at its first status
// report, when its main returns, or kStartWaitHintMs after the dispatcher
// started, whichever comes first. So a starter that follows the service's
// checkpoints reads the service's own wait hint rather than the database's
// first guess.
void ReportUp() {
  ServiceStatusHandleData& d = Dispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.ready_fd < 0) return;
  char byte = kServiceReadyByte;
  ssize_t ignored = write(d.ready_fd, &byte, 1);
  (void)ignored;  // a starter that gave up finds the service through its record
  close(d.ready_fd);
  d.ready_fd = -1;
}

void WakeDispatcher() {
  ServiceStatusHandleData& d = Dispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.wake_write >= 0) {
    char byte = 1;
    ssize_t ignored = write(d.wake_write, &byte, 1);
    (void)ignored;  // the pipe holds at least one byte; a full pipe is already awake
  }
}

// Writes the status into the record of `name`. kStopped clears the process.
bool WriteStatus(const std::string& name, const ServiceStatus& status) {
  ServiceDatabaseLock lock;
  if (!lock.ok()) return false;
  ServiceRecord record;
  if (LoadServiceRecord(name, &record) != ServiceError::kNone) return false;
  record.status = status;
  if (status.state == ServiceState::kStopped) {
    record.status.process_id = 0;
    record.status.controls_accepted = 0;
    record.process_start = 0;
    if (record.delete_pending) return RemoveServiceRecord(name);
  } else {
    record.status.process_id = static_cast<int>(getpid());
    record.process_start = ProcessStartTime(record.status.process_id);
  }
  return SaveServiceRecord(record);
}

// One controller connection: the peer must run as this user (or root), sends
// a 4-byte little-endian control code and gets one byte back once the
// handler has returned.
void ServeControl(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      (peer.uid != getuid() && peer.uid != 0)) {
    return;
  }
  unsigned char code[4];
  if (!ReadExactly(fd, code, sizeof code, kControlReadTimeoutMs)) return;
  uint32_t control =
      code[0] | (code[1] << 8) | (code[2] << 16) | (static_cast<uint32_t>(code[3]) << 24);
  ServiceControlHandler handler;
  {
    std::lock_guard<std::mutex> lock(Dispatcher().mutex);
    handler = Dispatcher().handler;
  }
  char answer = kControlRefused;
  if (handler) {
    handler(control);
    answer = kControlHandled;
  }
  ssize_t ignored = send(fd, &answer, 1, MSG_NOSIGNAL);
  (void)ignored;  // a controller that left does not want the answer
}

int OpenControlChannel(const std::string& name, std::string* path) {
  ControlAddress address;
  if (!MakeControlAddress(name, &address)) return -1;
  *path = address.path;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0;
  if (ok) {
    unlink(address.path.c_str());  // left behind by a process that died
    ok = bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0 &&
         chmod(address.path.c_str(), 0600) == 0 && listen(fd, kListenBacklog) == 0;
  }
  if (address.dir_fd >= 0) close(address.dir_fd);
  if (!ok && fd >= 0) {
    close(fd);
    unlink(address.path.c_str());
    fd = -1;
  }
  return fd;
}

}  // namespace

bool StartedAsService(const std::string& name) {
  const char* service = std::getenv(kServiceNameVariable);
  return service && std::getenv(kServiceReadyFdVariable) && LowerAscii(service) == LowerAscii(name);
}

bool RunServiceDispatcher(const std::string& name, ServiceMainFunction service_main) {
  if (!service_main || !StartedAsService(name)) return false;
  int ready_fd = std::atoi(std::getenv(kServiceReadyFdVariable));
  unsetenv(kServiceReadyFdVariable);
  unsetenv(kServiceNameVariable);  // programs this service starts are not it

  std::string socket_path;
  int listen_fd = OpenControlChannel(name, &socket_path);
  int wake[2] = {-1, -1};
  if (listen_fd < 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (listen_fd >= 0) close(listen_fd);
    if (ready_fd > 2) close(ready_fd);
    return false;
  }
  ServiceStatusHandleData& d = Dispatcher();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.name = name;
    d.active = true;
    d.stopped_reported = false;
    d.handler = nullptr;
    d.wake_write = wake[1];
    d.ready_fd = ready_fd > 2 ? ready_fd : -1;
  }
  std::thread main_thread([name, service_main] {
    std::vector<char> arg0(name.begin(), name.end());
    arg0.push_back('\0');
    char* argv[] = {arg0.data(), nullptr};
    service_main(1, argv);
    ReportUp();
    WakeDispatcher();
  });

  const auto up_deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitHintMs);
  bool up_pending = true;
  for (;;) {
    int timeout_ms = -1;
    if (up_pending) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          up_deadline - std::chrono::steady_clock::now());
      timeout_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    int n = poll(fds, 2, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && up_pending) {
      ReportUp();
      up_pending = false;
      continue;
    }
    if (n < 0 || fds[1].revents != 0) break;
    if (fds[0].revents != 0) {
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        ServeControl(fd);
        close(fd);
      }
    }
  }
  close(listen_fd);
  unlink(socket_path.c_str());
  main_thread.join();

  bool stopped_reported;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    stopped_reported = d.stopped_reported;
    d.active = false;
    d.handler = nullptr;
    d.wake_write = -1;
  }
  close(wake[0]);
  close(wake[1]);
  if (!stopped_reported) {
    // The service main returned without saying so: the service has ended all
    // the same, and a record left "running" would have no channel behind it.
    ServiceStatus status;
    status.exit_code = kExitCodeProcessAborted;
    WriteStatus(name, status);
  }
  return true;
}

ServiceStatusHandle RegisterServiceControlHandler(const std::string& name,
                                                  ServiceControlHandler handler) {
  ServiceStatusHandleData& d = Dispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.active || LowerAscii(d.name) != LowerAscii(name)) return nullptr;
  d.handler = handler;
  return &d;
}

bool SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
  ServiceStatusHandleData& d = Dispatcher();
  if (handle != &d) return false;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.active) return false;
    name = d.name;
  }
  bool ok = WriteStatus(name, status);
  ReportUp();
  if (status.state == ServiceState::kStopped) {
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      d.stopped_reported = true;
    }
    WakeDispatcher();
  }
  return ok;
}

}  // namespace platform
