// The records of the service database, shared by the controller's side
// (platform/Service.cpp) and the service program's side
// (platform/ServiceDispatcher.cpp). Not for use outside platform/.
//
// Thread contract: every function may be called from any thread. A record is
// read and written only while a ServiceDatabaseLock is held, which excludes
// every other thread and process that uses the database.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <cstdint>
#include <string>

#include "platform/Service.h"

namespace platform {

// Environment of a program started as a service: the service's name, and the
// descriptor on which its dispatcher reports that it is up.
inline constexpr const char* kServiceNameVariable = "VANTREL_SERVICE_NAME";
inline constexpr const char* kServiceReadyFdVariable = "VANTREL_SERVICE_READY_FD";

// The byte the dispatcher writes on the ready descriptor, and the answers of
// the control channel.
inline constexpr char kServiceReadyByte = 'R';
inline constexpr char kControlHandled = 1;
inline constexpr char kControlRefused = 0;

struct ServiceRecord {
  ServiceConfig config;
  ServiceStatus status;
  // Start time of the process (clock ticks since boot, /proc/<pid>/stat), so
  // that a reused process id is not taken for the service.
  uint64_t process_start = 0;
  bool delete_pending = false;
};

// Holds the database's lock for its lifetime. ok() is false when the
// database folder cannot be made or the lock cannot be taken.
class ServiceDatabaseLock {
 public:
  ServiceDatabaseLock();
  ~ServiceDatabaseLock();
  ServiceDatabaseLock(const ServiceDatabaseLock&) = delete;
  ServiceDatabaseLock& operator=(const ServiceDatabaseLock&) = delete;

  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// "<root>/services".
std::string ServiceDatabaseDirectory();

// True when the name may name a service.
bool ValidServiceName(const std::string& name);

// Reads the record of `name` (kDoesNotExist, kDatabaseUnavailable for an
// unreadable record). The caller holds the lock.
ServiceError LoadServiceRecord(const std::string& name, ServiceRecord* record);

// Writes the record atomically. The caller holds the lock.
bool SaveServiceRecord(const ServiceRecord& record);

// Removes the record of `name`. The caller holds the lock.
bool RemoveServiceRecord(const std::string& name);

// Marks a record whose process is gone as stopped (exit code
// kExitCodeProcessAborted unless it reported stopped) and saves it, or
// removes it when it was marked for delete. Returns false when a record that
// needed writing could not be written. The caller holds the lock.
bool SettleServiceRecord(ServiceRecord* record, bool* removed);

// Start time of a live process, 0 when there is none or it is a zombie.
uint64_t ProcessStartTime(int pid);

// Reads exactly `size` bytes, waiting at most `timeout_ms` for each piece
// (an interruption point). False on time-out, end of file or error.
bool ReadExactly(int fd, void* data, size_t size, int64_t timeout_ms);

// The control channel's address for `name`. A path too long for a socket
// address is reached through the folder's descriptor (/proc/self/fd/N/...),
// which `dir_fd` then holds and the caller closes after binding or
// connecting. False when the folder cannot be opened.
struct ControlAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  int dir_fd = -1;
  std::string path;  // the host path of the socket file
};
bool MakeControlAddress(const std::string& name, ControlAddress* address);

}  // namespace platform
