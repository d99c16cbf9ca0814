/*
 * Keeps each event as one line of four tab-separated fields: UTC time, type, source and text.
 * ReportEvent escapes source and text, so a raw tab or newline in the line it builds is a
 * separator; ReadEventLog splits on those, undoes the escapes and skips lines that do not fit the
 * form. Both get the file from EventLogPath, where an empty path means a refused name. Writers
 * append under an exclusive file lock, while the reader takes none.
 */
#include "platform/EventLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/MachineRoot.h"
#include "platform/Thread.h"

namespace platform {
namespace {

constexpr size_t kMaxLogName = 64;
constexpr const char* kEventLogFolder = "eventlog";

// Neither a dot nor a slash passes, so the name stays a single file directly inside the log
// folder.
bool ValidLogName(const std::string& log) {
  if (log.empty() || log.size() > kMaxLogName) return false;
  for (char c : log) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The limit counts bytes of the field before escaping, and the rest is dropped silently. The
// output can be four times as long, since a byte 0x1F becomes the four characters \x1F. Bytes from
// 0x80 up pass unchanged.
void AppendEscaped(std::string& out, const std::string& field, size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t n = field.size() < limit ? field.size() : limit;
  for (size_t i = 0; i < n; ++i) {
    // Where char is signed, a byte such as 0xC3 would be negative and be taken for a control
    // character below 0x20.
    unsigned char c = static_cast<unsigned char>(field[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes AppendEscaped; false for a malformed escape.
bool Unescape(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x': {
        // With i on the x, the second digit is at i + 2: \x1F has size 4 and passes, while \x1 has
        // size 3 and is refused.
        if (i + 2 >= in.size()) return false;
        int hi = HexValue(in[i + 1]);
        int lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

std::string UtcTimeText() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buffer;
}

// Compares with the words of EventTypeName, so reader and writer share one spelling, case
// included. On failure type keeps its value.
bool ParseType(const std::string& word, EventType& type) {
  for (EventType t : {EventType::kError, EventType::kWarning, EventType::kInformation}) {
    if (word == EventTypeName(t)) {
      type = t;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* EventTypeName(EventType type) {
  switch (type) {
    case EventType::kError:
      return "Error";
    case EventType::kWarning:
      return "Warning";
    case EventType::kInformation:
      return "Information";
  }
  // A value that matches no case still gets a word that ParseType accepts, so its line can be read
  // back.
  return "Information";
}

std::string EventLogPath(const std::string& log) {
  if (!ValidLogName(log)) return std::string();
  return MachineRootPath(std::string(kEventLogFolder) + "/" + log + ".log");
}

bool ReportEvent(EventType type, const std::string& source, const std::string& text,
                 const std::string& log) {
  // Stands before the file is opened, so a thread that unwinds here leaves no descriptor or lock
  // behind.
  InterruptionPoint();
  const std::string path = EventLogPath(log);
  if (path.empty()) return false;
  if (!EnsureDirectory(MachineRootPath(kEventLogFolder))) return false;

  std::string line = UtcTimeText();
  line += '\t';
  line += EventTypeName(type);
  line += '\t';
  AppendEscaped(line, source, kMaxEventText);
  line += '\t';
  AppendEscaped(line, text, kMaxEventText);
  line += '\n';

  // O_APPEND places each write at the current end of the file, even after another process has
  // extended it.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The line is short-lived work under the lock; it is written whole even if
  // the thread is asked to stop meanwhile.
  UninterruptibleScope quiet;
  bool ok = flock(fd, LOCK_EX) == 0;
  size_t done = 0;
  // One line may take several writes; the lock keeps other writers' bytes from landing between
  // them. If the lock was not obtained, nothing is written.
  while (ok && done < line.size()) {
    ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);  // also drops the lock
  return ok;
}

std::vector<EventRecord> ReadEventLog(const std::string& log) {
  std::vector<EventRecord> events;
  const std::string path = EventLogPath(log);
  if (path.empty()) return events;
  // A log that does not exist fails to open, so the loop ends at once and the result is empty, as
  // for a refused name.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t t1 = line.find('\t');
    // A missing tab hands npos on to the later searches, so the test of t3 covers all three. A
    // fourth tab rejects the line as well.
    size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    size_t t3 = t2 == std::string::npos ? t2 : line.find('\t', t2 + 1);
    if (t3 == std::string::npos || line.find('\t', t3 + 1) != std::string::npos) continue;
    EventRecord event;
    event.time = line.substr(0, t1);
    if (!ParseType(line.substr(t1 + 1, t2 - t1 - 1), event.type)) continue;
    if (!Unescape(line.substr(t2 + 1, t3 - t2 - 1), event.source)) continue;
    if (!Unescape(line.substr(t3 + 1), event.text)) continue;
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace platform
