#include "server/logging/LoggingService.h"

#include "foundation/DateTime.h"
#include "foundation/File.h"
#include "foundation/SemaphoreLock.h"
#include "foundation/ThreadLib.h"

namespace {

constexpr const char* kWriterCreatedName = "LoggingService::Logging Thread";
constexpr const char* kWriterName = "LoggingService Logging Thread";
constexpr const char* kFileCreationName = "LoggingService Log File Creation Thread";

}  // namespace

LoggingService::LoggingService(SharedServerSettings& settings, ClockAlarmService& alarms)
    : settings_(settings), alarms_(alarms) {
  path_lock_.Release();
  submit_lock_.Release();
}

LoggingService::~LoggingService() = default;

intptr_t LoggingService::Submit(const LogRecord& record) {
  // Formatted and queued on the caller's thread: every request and every
  // push submits a record, and a trip through the FrontDesk for each would
  // cost two thread switches. The submit lock keeps the FrontDesk's order
  // where it matters: no line after the stop's SERVER_SHUTDOWN line.
  if (!settings_.Read([](const ServerSettings& s) { return s.logging_enabled; })) return 0;
  String line;
  record.Format(line);
  SemaphoreLock hold(submit_lock_);
  if (!accepting_ || IsSuspended() != 0) return 0;
  return QueueLine(line);
}

intptr_t LoggingService::Reconfigure() { return Call(1, kReconfigure); }

String LoggingService::CurrentLogPath() const {
  path_lock_.Wait();
  String path = log_path_;
  path_lock_.Release();
  return path;
}

intptr_t LoggingService::HandleMessage(uint32_t, int32_t count, ArgumentWord* words) {
  if (count < 1 || !words) return 0;
  switch (words[0]) {
    case kWriteRecord: {
      const LogRecord* record = count >= 2 ? reinterpret_cast<const LogRecord*>(words[1]) : nullptr;
      return record ? Submit(*record) : 0;
    }
    case kReconfigure:
      return RemoveLogFileAlarm() && NewLogFileName() && AddLogFileAlarm() ? 1 : 0;
    default:
      return 0;
  }
}

int LoggingService::QueueLine(const String& line) {
  int pushed = lines_.Push(line);
  // The writer waits only on an empty queue: the line that ends the wait is
  // the first one after it.
  if (pushed && lines_.Count() == 1) writer_wake_.Release();
  return pushed;
}

void LoggingService::QueueEventLine(int32_t type) {
  if (!settings_.Read([](const ServerSettings& s) { return s.logging_enabled; })) return;
  String line;
  LogRecord(type, 1).Format(line);
  QueueLine(line);
}

int LoggingService::NewLogFileName() {
  String directory = settings_.Read([](const ServerSettings& s) { return s.log_directory; });
  String path = directory + "VTRL" + DateTime().ToLocalDate() + ".log";
  path_lock_.Wait();
  log_path_ = path;
  path_lock_.Release();
  return 1;
}

int LoggingService::AddLogFileAlarm() {
  ServerSettings settings = settings_.Get();
  alarm_ = nullptr;
  if (!settings.logging_enabled) return 1;
  if (!alarms_.IsStarted()) return 0;
  int32_t weekday = settings.log_file_creation_day_of_week == kEveryDaySetting
                        ? AlarmTime::kEveryDay
                        : settings.log_file_creation_day_of_week;
  AlarmTime time(weekday, settings.log_file_creation_hour, settings.log_file_creation_minute);
  alarm_ = alarms_.AddAlarm(time, AlarmEntry::kForever, LogFileCreation, this);
  return 1;
}

int LoggingService::RemoveLogFileAlarm() {
  if (!alarms_.IsStarted()) return 0;
  if (!alarm_) return 1;
  AlarmEntry* alarm = alarm_;
  alarm_ = nullptr;
  return alarms_.RemoveAlarm(alarm) ? 1 : 0;
}

int32_t LoggingService::LogFileCreation(void* service) {
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(), kFileCreationName);
  static_cast<LoggingService*>(service)->NewLogFileName();
  return 1;
}

void LoggingService::AppendLines() {
  String line;
  if (!lines_.Pop(line)) return;
  // The lines waiting now go out through one opening of the file, so that
  // a busy server does not open and close the file for every line.
  File file(CurrentLogPath(), File::kAppend);
  uint32_t written = 0;
  do {
    if (file.IsOpen()) file.Write(line.Data(), line.Length());
  } while (++written < kLinesPerOpening && lines_.Pop(line));
}

int32_t LoggingService::Logging(void* service) {
  LoggingService* self = static_cast<LoggingService*>(service);
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(), kWriterName);
  for (;;) {
    if (self->lines_.Count() > 0) {
      self->AppendLines();
      continue;
    }
    // Only an empty queue lets the writer end.
    if (self->stopping_.load()) break;
    self->writer_wake_.Wait();
  }
  self->writer_done_.Release();
  return 0;
}

intptr_t LoggingService::OnStart() {
  stopping_.store(false);
  QueueEventLine(LogRecord::SERVER_STARTUP);
  if (!NewLogFileName() || !AddLogFileAlarm()) return 0;
  writer_ = ThreadLib::CreateThread(Logging, this);
  if (!writer_) return 0;
  ThreadLib::SetThreadName(writer_, kWriterCreatedName);
  if (!ThreadLib::ResumeThread(writer_)) return 0;
  SemaphoreLock hold(submit_lock_);
  accepting_ = true;
  return 1;
}

intptr_t LoggingService::OnStop() {
  {
    SemaphoreLock hold(submit_lock_);
    accepting_ = false;
    QueueEventLine(LogRecord::SERVER_SHUTDOWN);
  }
  stopping_.store(true);
  RemoveLogFileAlarm();
  alarm_ = nullptr;  // a stopped alarm service keeps it no longer
  writer_wake_.Release();
  if (!writer_done_.Wait(kWriterStopWaitMs)) ThreadLib::TerminateThread(writer_);
  writer_ = 0;
  return 1;
}
