// ClockAlarmService: weekly and daily alarms with minute resolution.
//
// Alarms wait in a delta list whose delays are minutes. The Peeker thread
// ("ClockAlarmService::Peeker", then "ClockAlarm Peeker Thread") wakes at
// every minute boundary of the clock and brings the list up to the clock's
// minute: it takes off as many minutes as the clock has moved since its last
// look, so a late wake-up neither counts a minute twice nor loses one, and
// every alarm whose minute has passed fires once. A firing alarm runs its
// callback on a thread of its own ("ClockAlarmService::Peeking::Alarm"), so
// a slow callback never delays the others; a repeating alarm is then listed
// again for its next minute, reckoned from the local time now. The stop waits
// for the callbacks still running (terminating them after a bounded wait), so
// an owner that has stopped the service may go away without a callback still
// using it.
//
// Time comes from the installed clock and zone of platform/Clock.h, the
// clock that DateTime reads, so tests move it by hand. When the clock goes
// back, every alarm is reckoned again from the new time.
//
// Messages (ClockAlarmService::HandleMessage, through Service::Call):
//   100  AlarmTime*, count, callback, argument  InsertAlarm: the AlarmEntry*, or 0
//   101  AlarmEntry*                            DeleteAlarm: 1 when it was listed
//   102  AlarmEntry*                            Wakeup: 1 when its thread started
// An entry is the service's while it is listed; DeleteAlarm, Wakeup and the
// last firing of an alarm free it, and so does the destructor for those
// still listed.
//
// Thread contract: the entry points may be called from any ThreadLib thread;
// the FrontDesk and the Peeker share the list under the list lock. A
// callback must not wait for its own alarm to be listed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "foundation/DeltaList.h"
#include "foundation/Semaphore.h"
#include "foundation/SlotRecord.h"
#include "platform/Clock.h"
#include "server/logging/Service.h"

class ClockAlarmService : public Service {
 public:
  static constexpr int32_t kInsertAlarm = 100;
  static constexpr int32_t kDeleteAlarm = 101;
  static constexpr int32_t kWakeup = 102;

  static constexpr uint32_t kMinutesPerDay = 1440;
  static constexpr uint32_t kMinutesPerWeek = 10080;
  // How long the stop waits for the Peeker before terminating it.
  static constexpr int64_t kPeekerStopWaitMs = 10000;
  // How long the stop waits for running callbacks before terminating them.
  static constexpr int64_t kCallbackStopWaitMs = 5000;

  ClockAlarmService();
  ~ClockAlarmService() override;

  intptr_t HandleMessage(uint32_t caller, int32_t count, ArgumentWord* words) override;
  intptr_t OnStart() override;
  intptr_t OnStop() override;

  // Lists an alarm at `time` (weekday 0 Sunday to 6 Saturday, or -1 for
  // every day; hour 0-23; minute 0-59) that fires `count` times (1 once, -1
  // for ever), each time running callback(argument) on a new thread. The
  // entry, or null when the service is not running, count is 0, the time is
  // out of range or the callback is null.
  AlarmEntry* AddAlarm(const AlarmTime& time, int32_t count, AlarmCallback callback,
                       void* argument);
  // Takes the alarm off the list and frees it: 1; 0 when it is not listed
  // (the pointer is then not followed).
  intptr_t RemoveAlarm(AlarmEntry* alarm);

  // Brings the alarms up to the clock now, on the calling thread, as the
  // Peeker does at each minute boundary: for after the clock was moved. The
  // number of alarms that fired.
  int32_t CheckClock();

  // Minutes from the local time `now` to the next occurrence of an alarm at
  // weekday (or -1), hour and minute: 1 to 10080. An alarm of the current
  // minute is next due a week (every day: a day) ahead.
  static uint32_t NextDelay(int32_t weekday, int32_t hour, int32_t minute,
                            const platform::SystemTime& now);

  uint32_t GetPeekerThread() const { return peeker_; }

  // The thread procedure of the Peeker, with the service as argument.
  static int32_t Peeker(void* service);

 private:
  intptr_t InsertAlarm(const AlarmTime& time, int32_t count, AlarmCallback callback,
                       void* argument);
  intptr_t DeleteAlarm(AlarmEntry* alarm);
  intptr_t Wakeup(AlarmEntry* alarm);

  // The steps below run under the list lock.
  // Moves the list to the clock's minute at `now_ms`, firing what fell due.
  int32_t CatchUpLocked(int64_t now_ms);
  // Lists an entry due `delay` minutes after `now_ms`.
  bool ListLocked(AlarmEntry* entry, uint32_t delay, int64_t now_ms);
  // Reckons every listed alarm again from `now_ms` (after the clock went back).
  void RelistAllLocked(int64_t now_ms);
  static uint32_t DelayFrom(const AlarmEntry& entry, int64_t now_ms);
  uint32_t StartAlarmThread(const AlarmEntry& entry, const char* name);
  // The body of an alarm thread: the callback, then the end of its run.
  static int32_t RunAlarm(void* run);
  // Waits for the running callbacks, terminating those that outlast the wait.
  void WaitForCallbacks();

  uint32_t peeker_ = 0;
  Semaphore list_lock_;
  DeltaList<AlarmEntry> alarms_;
  // The clock minute (since 1970, UTC) that the head's delay counts from.
  int64_t list_minute_ = 0;
  Semaphore peeker_wake_;
  Semaphore peeker_done_;

  // The threads of the callbacks that are running.
  std::mutex runs_mutex_;
  std::condition_variable runs_ended_;
  std::unordered_set<uint32_t> running_;
};
