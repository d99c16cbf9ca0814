// LoggingService: the server's activity log.
//
// Request handlers and services describe each event in a LogRecord and hand
// it to Submit, which formats the line (LogRecord::Format) and queues it on
// the caller's thread; a writer thread of the service
// appends the queued lines to the current log file. Lines are made only while the setting
// "LoggingEnabled" is on; the setting and "LogDirectory" are read from the
// server's settings for every record, so a change counts from the next one.
//
// The log file is "<LogDirectory>VTRL<yyyymmdd>.log", the local date of when
// the name was made; lines are appended, and the file is made when missing.
// A new name is made at start and whenever the log-file alarm of
// ClockAlarmService fires: at "LogFileCreationHour":"LogFileCreationMinute"
// on "LogFileCreationDayOfWeek" (0 Sunday to 6 Saturday; 7 every day). The
// start writes a SERVER_STARTUP line and the stop a SERVER_SHUTDOWN line
// when logging is on. A line that cannot be appended (a missing folder, a
// file that cannot be opened) is lost without a report.
//
// The writer ends only once the queue is empty, so every line queued before
// the stop, the SERVER_SHUTDOWN line included, is in the file when Stop
// returns (unless the writer needed more than kWriterStopWaitMs).
//
// Messages (through Service::Call):
//   100  LogRecord*   as Submit: 1 when a line was queued, else 0 (Submit
//                     itself does without the FrontDesk)
//   101  (none)       move the alarm to the current settings and make the
//                     file name anew: 1 when all three steps succeeded
//
// Threads: the FrontDesk of Service; the writer, created as
// "LoggingService::Logging Thread", which names itself "LoggingService
// Logging Thread"; the alarm's thread, which names itself "LoggingService Log
// File Creation Thread".
//
// Thread contract: Submit and Reconfigure may be called from any ThreadLib
// thread; Submit waits only while another line is queued, Reconfigure
// while the FrontDesk runs it. The line queue
// has a lock of its own; the current log path is read and replaced under
// the path lock. Start and Stop as for every Service. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/LockedQueue.h"
#include "foundation/Semaphore.h"
#include "foundation/SlotRecord.h"
#include "foundation/String.h"
#include "server/logging/ClockAlarmService.h"
#include "server/logging/LogRecord.h"
#include "server/logging/Service.h"
#include "server/logging/SharedServerSettings.h"

class LoggingService : public Service {
 public:
  static constexpr int32_t kWriteRecord = 100;
  static constexpr int32_t kReconfigure = 101;

  // "LogFileCreationDayOfWeek" for every day.
  static constexpr int32_t kEveryDaySetting = 7;
  // How long the stop waits for the writer before terminating it.
  static constexpr int64_t kWriterStopWaitMs = 10000;

  // Reads its settings from `settings` and sets its alarm in `alarms`; both
  // must outlive the service.
  LoggingService(SharedServerSettings& settings, ClockAlarmService& alarms);
  ~LoggingService() override;

  // The record's line is formatted and queued before this returns: 1, or 0
  // when logging is off or the service is not running.
  intptr_t Submit(const LogRecord& record);
  // After a change of the settings: the alarm moves to the new weekday, hour
  // and minute and the file name is made anew. 1 on success.
  intptr_t Reconfigure();

  // The file the next line goes to (a system path).
  String CurrentLogPath() const;

  intptr_t HandleMessage(uint32_t caller, int32_t count, ArgumentWord* words) override;
  intptr_t OnStart() override;
  intptr_t OnStop() override;

  // The alarm's callback, on a thread of its own: the next line goes to the
  // file of the new date. `service` is the LoggingService. Returns 1.
  static int32_t LogFileCreation(void* service);
  // The writer thread, with the service as argument.
  static int32_t Logging(void* service);

 private:
  // Queues a line, waking the writer when the queue was empty. 1 when queued.
  int QueueLine(const String& line);
  // Queues the line of a record of `type` with success and empty texts when
  // logging is on.
  void QueueEventLine(int32_t type);
  int NewLogFileName();
  int AddLogFileAlarm();
  int RemoveLogFileAlarm();
  // Appends the lines waiting in the queue (at most kLinesPerOpening) to
  // the current log file through one opening of it.
  void AppendLines();
  static constexpr uint32_t kLinesPerOpening = 256;

  SharedServerSettings& settings_;
  ClockAlarmService& alarms_;
  String log_path_;
  mutable Semaphore path_lock_;
  AlarmEntry* alarm_ = nullptr;  // the FrontDesk's
  LogLineQueue lines_;
  uint32_t writer_ = 0;
  Semaphore writer_wake_{0, 1};
  Semaphore writer_done_{0, 1};
  std::atomic<bool> stopping_{false};
  // Held while a line is queued, and while the stop queues its last one;
  // accepting_ is read and changed under it.
  Semaphore submit_lock_;
  bool accepting_ = false;
};
