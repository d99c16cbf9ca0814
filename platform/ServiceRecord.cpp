/*
 * Keeps each service's record as a small text file in the database folder, turning a ServiceRecord
 * into text and back. A load goes from the name to a path, reads the whole file and parses it; a
 * save serializes the record to a temporary file and renames that over the old one.
 * SettleServiceRecord compares a loaded record with the live process in /proc and writes back or
 * removes it. These functions rely on the caller's ServiceDatabaseLock, whereas ListServices takes
 * the lock itself and so must not be called by a thread that holds it. Record files and control
 * sockets are named from the lower-cased service name.
 */
#include "platform/ServiceRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/DescriptorWait.h"
#include "platform/MachineRoot.h"
#include "platform/SafeFileName.h"
#include "platform/Thread.h"

namespace platform {
namespace {

// ListServices finds records by this ending, so the lock file, the "ctl-" sockets and a leftover
// "web.service.tmp" are passed over.
constexpr const char* kRecordSuffix = ".service";
constexpr const char* kLockFileName = ".lock";

struct StateName {
  ServiceState state;
  const char* text;
};
// Used both to write and to read records. A state without an entry would be written as UNKNOWN,
// which ParseState refuses, and the record could then no longer be loaded.
constexpr StateName kStateNames[] = {
    {ServiceState::kStopped, "STOPPED"},
    {ServiceState::kStartPending, "START_PENDING"},
    {ServiceState::kStopPending, "STOP_PENDING"},
    {ServiceState::kRunning, "RUNNING"},
    {ServiceState::kContinuePending, "CONTINUE_PENDING"},
    {ServiceState::kPausePending, "PAUSE_PENDING"},
    {ServiceState::kPaused, "PAUSED"},
};

// Records are written with `text`; `short_text` has to stay in lower case because the parser
// lower-cases its input before comparing.
struct StartTypeName {
  ServiceStartType type;
  const char* text;
  const char* short_text;  // as the tool takes it
};
constexpr StartTypeName kStartTypeNames[] = {
    {ServiceStartType::kAuto, "AUTO_START", "auto"},
    {ServiceStartType::kDemand, "DEMAND_START", "demand"},
    {ServiceStartType::kDisabled, "DISABLED", "disabled"},
};

bool ParseState(const std::string& text, ServiceState* state) {
  for (const StateName& n : kStateNames) {
    if (text == n.text) {
      *state = n.state;
      return true;
    }
  }
  return false;
}

// The result becomes part of file names on disk, so a change to either constant would lose the
// records of long names and part the two ends of a control channel. The product wraps modulo 2^64,
// and the loop takes unsigned bytes so that values from 0x80 up are not sign-extended.
uint64_t Fnv1a64(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Padding with zeros makes the text 16 digits long for each value, which with the terminator fills
// the 17 bytes: 255 gives "00000000000000ff".
std::string Hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Encoded names longer than this are cut and completed by a hash of the
// whole name, so that every file name stays within the file system's limit.
// '~' is encoded in every other file name, so the two forms never meet.
constexpr size_t kMaxEncodedName = 180;

// "Web" and "web" lead to the same record. The longest file name is 180 + 1 + 16 + 8 = 205 bytes,
// and 209 with the ".tmp" that SaveServiceRecord appends.
std::string RecordPath(const std::string& name) {
  std::string lower = LowerAscii(name);
  std::string file = SafeFileName(lower);
  // The hash covers the whole lower-cased name, not the cut one, so two long names with the same
  // first 180 encoded bytes still get different files.
  if (file.size() > kMaxEncodedName)
    file = file.substr(0, kMaxEncodedName) + "~" + Hex64(Fnv1a64(lower));
  return ServiceDatabaseDirectory() + "/" + file + kRecordSuffix;
}

// The record file format. One line per field, "Key=Value", in this order:
//   Name, DisplayName, Program, Argument (once per argument, in order),
//   StartType (AUTO_START, DEMAND_START, DISABLED),
//   State (STOPPED, START_PENDING, STOP_PENDING, RUNNING, ...),
//   ControlsAccepted, ExitCode, ServiceExitCode, Checkpoint, WaitHint,
//   ProcessId, ProcessStart (decimal numbers), DeletePending (0 or 1).
// A value escapes '\' as "\\", line feed as "\n", carriage return as "\r" and
// every other control byte as "\xHH". Lines starting with '#' and unknown
// keys are skipped on reading.
std::string Escape(const std::string& value) {
  // Parse splits the text at line feeds, so a raw one inside a value would break the record. '='
  // needs no escape, because Parse splits a line at its first '=' and the keys contain none.
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : value) {
    // With a signed char, bytes from 0x80 up would be negative, pass the test for control bytes
    // and index kHex out of range. As unsigned values they are copied unchanged, so UTF-8 text
    // stays readable.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes Escape. A backslash at the end, an unknown escape letter or a bad hex digit fails the
// whole value, and `out` then holds only the part decoded so far.
bool Unescape(const std::string& value, std::string* out) {
  out->clear();
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      *out += value[i];
      continue;
    }
    if (++i >= value.size()) return false;
    switch (value[i]) {
      case '\\':
        *out += '\\';
        break;
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 'x': {
        // Here i is at the 'x', and both digits must follow it. For "\x1b" the size is 4 and i is
        // 1, so 3 >= 4 is false and decoding goes on; "\x1" has size 3 and fails.
        if (i + 2 >= value.size()) return false;
        int hi = HexDigit(value[i + 1]);
        int lo = HexDigit(value[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        // Leaves i on the second digit; the loop's own increment then steps past it.
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Takes plain decimal digits only, without sign or blanks. On failure `value` is left alone, so
// Parse's n stays 0.
bool ParseNumber(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

// The counterpart of Parse: a field added here needs a branch there, or it is dropped as an
// unknown key on the next load and lost on the next save.
std::string Serialize(const ServiceRecord& r) {
  std::string out = "# Vantrel service record\n";
  auto line = [&out](const char* key, const std::string& value) {
    out += key;
    out += '=';
    out += Escape(value);
    out += '\n';
  };
  line("Name", r.config.name);
  line("DisplayName", r.config.display_name);
  line("Program", r.config.program);
  // An empty argument is written as "Argument=" and comes back as an empty argument, so the number
  // and order of arguments survive.
  for (const std::string& a : r.config.arguments) line("Argument", a);
  line("StartType", ServiceStartTypeText(r.config.start_type));
  line("State", ServiceStateText(r.status.state));
  line("ControlsAccepted", std::to_string(r.status.controls_accepted));
  line("ExitCode", std::to_string(r.status.exit_code));
  line("ServiceExitCode", std::to_string(r.status.service_exit_code));
  line("Checkpoint", std::to_string(r.status.checkpoint));
  line("WaitHint", std::to_string(r.status.wait_hint_ms));
  line("ProcessId", std::to_string(r.status.process_id));
  line("ProcessStart", std::to_string(r.process_start));
  line("DeletePending", r.delete_pending ? "1" : "0");
  return out;
}

// Starts from a default record, so an absent key keeps its default; only Name is required. When a
// key is repeated the last line wins, except for Argument, which appends. After a false return `r`
// may be partly filled.
bool Parse(const std::string& text, ServiceRecord* r) {
  *r = ServiceRecord();
  bool have_name = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // Lets a last line without a line feed count as well; pos then lands beyond the text and ends
    // the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq);
    std::string value;
    if (!Unescape(line.substr(eq + 1), &value)) return false;
    uint64_t n = 0;
    // Worked out for every line, though only the numeric keys use it. The bound keeps the casts
    // below from cutting a value: "ExitCode=4294967296" is not numeric here, falls through to the
    // last branch and fails the record.
    bool numeric = ParseNumber(value, &n) && n <= 0xffffffffu;
    if (key == "Name") {
      r->config.name = value;
      have_name = true;
    } else if (key == "DisplayName") {
      r->config.display_name = value;
    } else if (key == "Program") {
      r->config.program = value;
    } else if (key == "Argument") {
      r->config.arguments.push_back(value);
    } else if (key == "StartType") {
      if (!ParseServiceStartType(value, &r->config.start_type)) return false;
    } else if (key == "State") {
      if (!ParseState(value, &r->status.state)) return false;
    } else if (key == "ControlsAccepted" && numeric) {
      r->status.controls_accepted = static_cast<uint32_t>(n);
    } else if (key == "ExitCode" && numeric) {
      r->status.exit_code = static_cast<uint32_t>(n);
    } else if (key == "ServiceExitCode" && numeric) {
      r->status.service_exit_code = static_cast<uint32_t>(n);
    } else if (key == "Checkpoint" && numeric) {
      r->status.checkpoint = static_cast<uint32_t>(n);
    } else if (key == "WaitHint" && numeric) {
      r->status.wait_hint_ms = static_cast<uint32_t>(n);
    } else if (key == "ProcessId" && numeric && n <= 0x7fffffff) {
      // The process id is a signed int, hence the tighter bound in this branch's condition;
      // 2147483648 is refused.
      r->status.process_id = static_cast<int>(n);
    } else if (key == "ProcessStart" && ParseNumber(value, &n)) {
      // The start time has 64 bits and may exceed the 32-bit bound in `numeric`, so this branch
      // parses the value again without that bound.
      r->process_start = n;
    } else if (key == "DeletePending") {
      r->delete_pending = value == "1";
    } else if (key == "ControlsAccepted" || key == "ExitCode" || key == "ServiceExitCode" ||
               key == "Checkpoint" || key == "WaitHint" || key == "ProcessId" ||
               key == "ProcessStart") {
      return false;  // a known number that does not read as one
    }
  }
  return have_name;
}

// `missing` separates a file that does not exist from one that cannot be read, which
// LoadServiceRecord reports as different errors.
bool ReadWholeFile(const std::string& path, std::string* text, bool* missing) {
  *missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return false;
  }
  text->clear();
  char buffer[4096];
  // Reads up to end of file rather than asking for the size first, because ProcessStartTime uses
  // this on /proc files, which report a size of 0.
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// A write may take only part of the data, so the loop goes on from `done` until all of it is
// written.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

const char* ServiceErrorText(ServiceError error) {
  switch (error) {
    case ServiceError::kNone:
      return "The operation completed successfully.";
    case ServiceError::kDatabaseUnavailable:
      return "The service database cannot be opened.";
    case ServiceError::kInvalidName:
      return "The name is invalid.";
    case ServiceError::kInvalidParameter:
      return "The parameter is incorrect.";
    case ServiceError::kDoesNotExist:
      return "The specified service does not exist as an installed service.";
    case ServiceError::kExists:
      return "The specified service already exists.";
    case ServiceError::kMarkedForDelete:
      return "The specified service has been marked for deletion.";
    case ServiceError::kDisabled:
      return "The service cannot be started because it is disabled.";
    case ServiceError::kAlreadyRunning:
      return "An instance of the service is already running.";
    case ServiceError::kNotActive:
      return "The service has not been started.";
    case ServiceError::kCannotAcceptControl:
      return "The service cannot accept control messages at this time.";
    case ServiceError::kStartFailed:
      return "The service program could not be started.";
    case ServiceError::kNoResponse:
      return "The service did not respond to the start or control request in a timely fashion.";
  }
  // Reached only by a value that none of the cases lists.
  return "Unknown error.";
}

const char* ServiceStateText(ServiceState state) {
  for (const StateName& n : kStateNames) {
    if (n.state == state) return n.text;
  }
  return "UNKNOWN";
}

const char* ServiceStartTypeText(ServiceStartType type) {
  for (const StartTypeName& n : kStartTypeNames) {
    if (n.type == type) return n.text;
  }
  return "UNKNOWN";
}

// The long form must match exactly, the short form in either case: "AUTO_START" and "Auto" are
// accepted, "auto_start" is not. On failure `type` is unchanged.
bool ParseServiceStartType(const std::string& text, ServiceStartType* type) {
  for (const StartTypeName& n : kStartTypeNames) {
    if (text == n.text || LowerAscii(text) == n.short_text) {
      *type = n.type;
      return true;
    }
  }
  return false;
}

std::string ServiceDatabaseDirectory() { return MachineRootPath("services"); }

// The length is counted in bytes, not characters. Bytes from 0x80 up are allowed, so a name may
// hold UTF-8 text.
bool ValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > kMaxServiceNameLength) return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// fd_ is set only once the lock is held, so each early return leaves ok() false. Every instance
// opens the file anew, and flock() treats such descriptors as separate owners: two threads of one
// process exclude each other, and a thread that locks twice waits for itself.
ServiceDatabaseLock::ServiceDatabaseLock() {
  // Comes before the open(), so an interruption taken here leaves no descriptor behind.
  InterruptionPoint();
  std::string dir = ServiceDatabaseDirectory();
  if (!EnsureDirectory(dir)) return;
  // O_CLOEXEC matters for the lock too: a program started meanwhile would otherwise inherit the
  // descriptor and keep the lock after this object is gone.
  int fd = open((dir + "/" + kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return;
    }
  }
  fd_ = fd;
}

ServiceDatabaseLock::~ServiceDatabaseLock() {
  if (fd_ >= 0) close(fd_);  // closing the descriptor drops the lock
}

// A file that opens but does not parse gives kDatabaseUnavailable rather than kDoesNotExist, so a
// damaged record is not taken for a free name.
ServiceError LoadServiceRecord(const std::string& name, ServiceRecord* record) {
  if (!ValidServiceName(name)) return ServiceError::kInvalidName;
  std::string text;
  bool missing = false;
  if (!ReadWholeFile(RecordPath(name), &text, &missing)) {
    return missing ? ServiceError::kDoesNotExist : ServiceError::kDatabaseUnavailable;
  }
  if (!Parse(text, record)) return ServiceError::kDatabaseUnavailable;
  return ServiceError::kNone;
}

// Returns an empty list both when there are no services and when the lock or the folder cannot be
// had. Records that cannot be read or parsed are left out.
std::vector<std::string> ListServices() {
  std::vector<std::string> names;
  ServiceDatabaseLock lock;
  if (!lock.ok()) return names;
  std::string dir = ServiceDatabaseDirectory();
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  const std::string suffix = kRecordSuffix;
  while (dirent* e = readdir(d)) {
    std::string file = e->d_name;
    // The size test keeps the subtraction from wrapping and skips a file called just ".service".
    // For "web.service" the comparison starts at 11 - 8 = 3.
    if (file.size() <= suffix.size() ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string text;
    bool missing = false;
    ServiceRecord record;
    std::string path = dir;
    path += '/';
    path += file;
    if (ReadWholeFile(path, &text, &missing) && Parse(text, &record)) {
      // The name comes from inside the record, since the file name is lower-cased, encoded and
      // perhaps cut.
      names.push_back(record.config.name);
    }
  }
  closedir(d);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return LowerAscii(a) < LowerAscii(b);
  });
  return names;
}

// The rename replaces the old record in one step, so a failed or interrupted save leaves the old
// one whole. The temporary name is fixed for each service, which is why two savers must be kept
// apart by the lock.
bool SaveServiceRecord(const ServiceRecord& record) {
  std::string path = RecordPath(record.config.name);
  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Without the fsync() a crash after the rename could leave the record's name on data that never
  // reached the disk.
  bool ok = WriteAll(fd, Serialize(record)) && fsync(fd) == 0;
  // close() stands first so that it runs even when the write has failed.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// A record that is already gone counts as removed, so the call can be repeated.
bool RemoveServiceRecord(const std::string& name) {
  return unlink(RecordPath(name).c_str()) == 0 || errno == ENOENT;
}

// 0 also stands for "could not be found out", so a caller has to rule it out before comparing two
// start times.
uint64_t ProcessStartTime(int pid) {
  if (pid <= 0) return 0;
  std::string text;
  bool missing = false;
  if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", &text, &missing)) return 0;
  // "pid (comm) state ppid ..."; comm may hold blanks and parentheses, so the
  // fields are counted from the last ')'. The start time is field 22.
  size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return 0;
  size_t pos = close_paren + 1;
  // fields[0] is the state, field 3 of the line, so field 22 is fields[19]. If the line is too
  // short that entry stays empty, ParseNumber refuses it and the result is 0.
  std::string fields[20];
  for (int i = 0; i < 20 && pos < text.size(); ++i) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    fields[i] = text.substr(pos, end - pos);
    pos = end;
  }
  if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") return 0;  // dead, not yet reaped
  uint64_t start = 0;
  if (!ParseNumber(fields[19], &start)) return 0;
  return start;
}

bool SettleServiceRecord(ServiceRecord* record, bool* removed) {
  *removed = false;
  ServiceStatus& s = record->status;
  // Id and start time must both match: if the record has a start time of 9000 and the process with
  // that id now shows 12000, the id was reused and the service is gone. The test against 0 keeps
  // an unset start time from matching the 0 of a missing process.
  bool alive = s.process_id > 0 && record->process_start != 0 &&
               ProcessStartTime(s.process_id) == record->process_start;
  // A record that already says stopped keeps the exit code that was reported with it.
  if (s.state == ServiceState::kStopped || alive) return true;
  // `s` refers into the caller's record, so the caller sees the settled status as well.
  s.state = ServiceState::kStopped;
  s.controls_accepted = 0;
  s.checkpoint = 0;
  s.wait_hint_ms = 0;
  s.process_id = 0;
  s.exit_code = kExitCodeProcessAborted;
  record->process_start = 0;
  if (record->delete_pending) {
    *removed = true;
    return RemoveServiceRecord(record->config.name);
  }
  return SaveServiceRecord(*record);
}

// The time-out starts anew for each read: four bytes arriving singly with a limit of 100 ms may
// take almost 400 ms. After a failure the buffer may hold some of the bytes.
bool ReadExactly(int fd, void* data, size_t size, int64_t timeout_ms) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    if (WaitForDescriptor(fd, POLLIN, timeout_ms) <= 0) return false;
    ssize_t n = read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool MakeControlAddress(const std::string& name, ControlAddress* address) {
  // "ctl-" and 16 hex digits make 20 bytes whatever the name's length, and both ends of the
  // channel get the same file from the name alone.
  std::string file = "ctl-" + Hex64(Fnv1a64(LowerAscii(name)));
  std::string dir = ServiceDatabaseDirectory();
  address->path = dir + "/" + file;
  address->address = sockaddr_un{};
  address->address.sun_family = AF_UNIX;
  address->dir_fd = -1;
  std::string socket_path = address->path;
  // An equal size is already too long, as the terminator needs a byte. With the 108 bytes of
  // sun_path on Linux, a folder path of 86 bytes fits (86 + 1 + 20 = 107), while one of 87 takes
  // the detour.
  if (socket_path.size() >= sizeof address->address.sun_path) {
    int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // The address names this descriptor by number, so closing it before the bind or connect would
    // leave the path leading nowhere.
    address->dir_fd = fd;
    socket_path = "/proc/self/fd/" + std::to_string(fd) + "/" + file;
  }
  // Copies the terminator too, and `length` below counts it.
  std::memcpy(address->address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  address->length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_path.size() + 1);
  return true;
}

}  // namespace platform
