// The event log: where programs report start-up, shut-down, failures and
// the end of a thread by an exception, for administrators to read later.
//
// Each log is an append-only file "<machine root>/eventlog/<log>.log" (mode
// 0600, folder 0700), one line per event, four fields separated by a tab:
//
//   time     UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ"
//   type     "Error", "Warning" or "Information"
//   source   the reporting component ("ThreadLib", a service name)
//   text     the event text
//
// ended by "\n". Inside source and text a backslash is written "\\", a tab
// "\t", a line feed "\n", a carriage return "\r" and every other control
// byte "\xHH", so an event can never forge or split lines; the reader undoes
// this. Texts longer than kMaxEventText bytes are cut there. An event is
// written with one write() on a descriptor opened for appending, under an
// exclusive flock, so processes and threads that report at once never mix
// their lines.
//
// Thread-safe; several processes may write one log at the same time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The log that sources report to unless they name another.
inline constexpr const char* kApplicationLog = "Application";

// The longest event text kept; longer texts are cut.
inline constexpr size_t kMaxEventText = 32 * 1024;

enum class EventType { kError, kWarning, kInformation };

// The word that names the type in the file: "Error", "Warning",
// "Information".
const char* EventTypeName(EventType type);

struct EventRecord {
  std::string time;
  EventType type = EventType::kInformation;
  std::string source;
  std::string text;
};

// Appends one event to `log` (letters, digits, blanks, '-' and '_' only, at
// most 64 bytes, so a name never reaches outside the log folder). True when
// the line was written; false for a bad log name or when the folder or file
// cannot be made or written. An interruption point.
bool ReportEvent(EventType type, const std::string& source, const std::string& text,
                 const std::string& log = kApplicationLog);

// Every event of `log` in the order written; empty when the log does not
// exist. Lines that do not parse are skipped.
std::vector<EventRecord> ReadEventLog(const std::string& log = kApplicationLog);

// The host path of the file of `log`; empty for a bad log name.
std::string EventLogPath(const std::string& log = kApplicationLog);

}  // namespace platform
