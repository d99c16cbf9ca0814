#include "server/logging/ClockAlarmService.h"

#include <chrono>
#include <new>
#include <vector>

#include "foundation/ThreadLib.h"

namespace {

constexpr int64_t kMsPerMinute = 60000;
constexpr const char* kPeekerName = "ClockAlarmService::Peeker";
constexpr const char* kPeekerOwnName = "ClockAlarm Peeker Thread";
constexpr const char* kPeekingAlarmName = "ClockAlarmService::Peeking::Alarm";
constexpr const char* kWakeupAlarmName = "ClockAlarmService::Wakeup::Alarm";

// The clock minute of an instant, rounded down also before 1970.
int64_t MinuteOf(int64_t unix_ms) {
  int64_t minute = unix_ms / kMsPerMinute;
  if (unix_ms % kMsPerMinute < 0) --minute;
  return minute;
}

uint32_t MinuteOfWeek(int32_t weekday, int32_t hour, int32_t minute) {
  return static_cast<uint32_t>(minute + 60 * hour + 1440 * weekday);
}

}  // namespace

ClockAlarmService::ClockAlarmService() = default;

ClockAlarmService::~ClockAlarmService() {
  WaitForCallbacks();
  while (AlarmEntry* entry = alarms_.PopFront()) delete entry;
}

uint32_t ClockAlarmService::NextDelay(int32_t weekday, int32_t hour, int32_t minute,
                                      const platform::SystemTime& now) {
  int32_t day = weekday;
  if (day == AlarmTime::kEveryDay) {
    const bool still_ahead = hour > now.hour || (hour == now.hour && minute > now.minute);
    day = (now.day_of_week + (still_ahead ? 0 : 1)) % 7;
  }
  const uint32_t alarm = MinuteOfWeek(day, hour, minute);
  const uint32_t current = MinuteOfWeek(now.day_of_week, now.hour, now.minute);
  return current < alarm ? alarm - current : alarm + kMinutesPerWeek - current;
}

uint32_t ClockAlarmService::DelayFrom(const AlarmEntry& entry, int64_t now_ms) {
  return NextDelay(entry.GetWeekday(), entry.GetHour(), entry.GetMinute(),
                   platform::LocalFromUnixMs(now_ms).time);
}

AlarmEntry* ClockAlarmService::AddAlarm(const AlarmTime& time, int32_t count,
                                        AlarmCallback callback, void* argument) {
  return reinterpret_cast<AlarmEntry*>(Call(5, kInsertAlarm, &time, count, callback, argument));
}

intptr_t ClockAlarmService::RemoveAlarm(AlarmEntry* alarm) { return Call(2, kDeleteAlarm, alarm); }

intptr_t ClockAlarmService::HandleMessage(uint32_t, int32_t count, ArgumentWord* words) {
  switch (static_cast<int32_t>(words[0])) {
    case kInsertAlarm: {
      if (count < 5 || words[1] == 0) return 0;
      return InsertAlarm(*reinterpret_cast<const AlarmTime*>(words[1]),
                         static_cast<int32_t>(words[2]), reinterpret_cast<AlarmCallback>(words[3]),
                         reinterpret_cast<void*>(words[4]));
    }
    case kDeleteAlarm:
      return count < 2 ? 0 : DeleteAlarm(reinterpret_cast<AlarmEntry*>(words[1]));
    case kWakeup:
      return count < 2 ? 0 : Wakeup(reinterpret_cast<AlarmEntry*>(words[1]));
    default:
      return 0;
  }
}

intptr_t ClockAlarmService::InsertAlarm(const AlarmTime& time, int32_t count,
                                        AlarmCallback callback, void* argument) {
  const int32_t weekday = time.GetWeekday(), hour = time.GetHour(), minute = time.GetMinute();
  // Beyond the -1 hour or minute that marks an unset time, a time out of
  // range is refused too: its delay would be meaningless.
  if (count == 0 || callback == nullptr) return 0;
  if (weekday < AlarmTime::kEveryDay || weekday > 6 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59) {
    return 0;
  }
  AlarmEntry* entry = new (std::nothrow) AlarmEntry;
  if (entry == nullptr) return 0;
  entry->SetWeekday(weekday);
  entry->SetHour(hour);
  entry->SetMinute(minute);
  entry->SetRepeatCount(count);
  entry->SetCallback(callback);
  entry->SetArgument(argument);
  entry->SetRemainingCount(count);
  SemaphoreHold guard(list_lock_);
  const int64_t now_ms = platform::NowUnixMs();
  if (!ListLocked(entry, DelayFrom(*entry, now_ms), now_ms)) {
    delete entry;
    return 0;
  }
  return reinterpret_cast<intptr_t>(entry);
}

intptr_t ClockAlarmService::DeleteAlarm(AlarmEntry* alarm) {
  SemaphoreHold guard(list_lock_);
  if (!alarms_.Remove(alarm)) return 0;
  delete alarm;
  return 1;
}

intptr_t ClockAlarmService::Wakeup(AlarmEntry* alarm) {
  SemaphoreHold guard(list_lock_);
  if (!alarms_.Remove(alarm)) return 0;
  const uint32_t thread = StartAlarmThread(*alarm, kWakeupAlarmName);
  delete alarm;  // no longer listed, and its thread has what it needs
  return thread != 0 ? 1 : 0;
}

bool ClockAlarmService::ListLocked(AlarmEntry* entry, uint32_t delay, int64_t now_ms) {
  const int64_t now_minute = MinuteOf(now_ms);
  if (now_minute < list_minute_) RelistAllLocked(now_ms);
  // The head's delay counts from the list's minute, which lags behind the
  // clock until the Peeker catches up.
  const int64_t lag = now_minute - list_minute_;
  const int64_t listed = static_cast<int64_t>(delay) + lag;
  return alarms_.Insert(entry, listed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(listed)) ==
         1;
}

void ClockAlarmService::RelistAllLocked(int64_t now_ms) {
  std::vector<AlarmEntry*> entries;
  while (AlarmEntry* entry = alarms_.PopFront()) entries.push_back(entry);
  list_minute_ = MinuteOf(now_ms);
  for (AlarmEntry* entry : entries) {
    if (!alarms_.Insert(entry, DelayFrom(*entry, now_ms))) delete entry;
  }
}

int32_t ClockAlarmService::CatchUpLocked(int64_t now_ms) {
  const int64_t now_minute = MinuteOf(now_ms);
  if (now_minute < list_minute_) {
    RelistAllLocked(now_ms);
    return 0;
  }
  uint64_t elapsed = static_cast<uint64_t>(now_minute - list_minute_);
  list_minute_ = now_minute;

  // Every alarm due within the elapsed minutes is taken off first; the
  // repeating ones are listed again afterwards, from now, so that none is
  // counted down by minutes that passed before it was listed again.
  std::vector<AlarmEntry*> due;
  for (;;) {
    while (alarms_.HeadDue()) due.push_back(alarms_.PopFront());
    if (elapsed == 0 || alarms_.IsEmpty()) break;
    elapsed -= alarms_.Advance(elapsed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(elapsed));
  }
  int32_t fired = 0;
  for (AlarmEntry* entry : due) {
    if (StartAlarmThread(*entry, kPeekingAlarmName) != 0) ++fired;
    if (entry->GetRemainingCount() == 1 || !ListLocked(entry, DelayFrom(*entry, now_ms), now_ms)) {
      delete entry;
    }
  }
  return fired;
}

namespace {

// What an alarm thread needs; it owns this and frees it when it ends.
struct AlarmRun {
  ClockAlarmService* service;
  AlarmCallback callback;
  void* argument;
  uint32_t thread = 0;
};

}  // namespace

uint32_t ClockAlarmService::StartAlarmThread(const AlarmEntry& entry, const char* name) {
  AlarmRun* run = new (std::nothrow) AlarmRun{this, entry.GetCallback(), entry.GetArgument()};
  if (!run) return 0;
  const uint32_t thread = ThreadLib::CreateThread(&ClockAlarmService::RunAlarm, run);
  if (thread == 0) {
    delete run;
    return 0;
  }
  run->thread = thread;
  {
    std::lock_guard<std::mutex> lock(runs_mutex_);
    running_.insert(thread);
  }
  ThreadLib::SetThreadName(thread, name);
  if (!ThreadLib::ResumeThread(thread)) {
    // A thread that never ran its body never ends its run itself.
    ThreadLib::TerminateThread(thread);
    std::lock_guard<std::mutex> lock(runs_mutex_);
    if (running_.erase(thread)) delete run;
    runs_ended_.notify_all();
    return 0;
  }
  return thread;
}

int32_t ClockAlarmService::RunAlarm(void* argument) {
  AlarmRun* run = static_cast<AlarmRun*>(argument);
  // The run ends however the callback ends, by a return or by an unwind.
  struct EndOfRun {
    AlarmRun* run;
    ~EndOfRun() {
      ClockAlarmService* service = run->service;
      std::lock_guard<std::mutex> lock(service->runs_mutex_);
      service->running_.erase(run->thread);
      delete run;
      service->runs_ended_.notify_all();
    }
  } end{run};
  return run->callback(run->argument);
}

void ClockAlarmService::WaitForCallbacks() {
  std::unique_lock<std::mutex> lock(runs_mutex_);
  if (runs_ended_.wait_for(lock, std::chrono::milliseconds(kCallbackStopWaitMs),
                           [this] { return running_.empty(); })) {
    return;
  }
  std::vector<uint32_t> stuck(running_.begin(), running_.end());
  lock.unlock();
  for (uint32_t thread : stuck) ThreadLib::TerminateThread(thread);
  lock.lock();
  runs_ended_.wait_for(lock, std::chrono::milliseconds(kCallbackStopWaitMs),
                       [this] { return running_.empty(); });
}

int32_t ClockAlarmService::CheckClock() {
  if (IsStarted() == 0) return 0;  // before the first start the list lock is still taken
  SemaphoreHold guard(list_lock_);
  return CatchUpLocked(platform::NowUnixMs());
}

intptr_t ClockAlarmService::OnStart() {
  suspended_.store(0);
  list_lock_.Release();  // made taken; a second start finds it free already
  {
    SemaphoreHold guard(list_lock_);
    // Alarms kept from an earlier run are reckoned from now.
    RelistAllLocked(platform::NowUnixMs());
  }
  peeker_ = ThreadLib::CreateThread(&ClockAlarmService::Peeker, this);
  if (peeker_ == 0) return 0;
  ThreadLib::SetThreadName(peeker_, kPeekerName);
  return ThreadLib::ResumeThread(peeker_) ? 1 : 0;
}

intptr_t ClockAlarmService::OnStop() {
  suspended_.store(1);
  peeker_wake_.Release();
  if (peeker_done_.Wait(kPeekerStopWaitMs) != 1) ThreadLib::TerminateThread(peeker_);
  WaitForCallbacks();
  return 1;
}

int32_t ClockAlarmService::Peeker(void* argument) {
  ClockAlarmService* service = static_cast<ClockAlarmService*>(argument);
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(), kPeekerOwnName);
  for (;;) {
    // Sleeps to the next minute boundary of the clock. Waking a little early
    // or late does no harm: the catch-up goes by the clock's minute.
    const int64_t now_ms = platform::NowUnixMs();
    const int64_t into_minute = now_ms - MinuteOf(now_ms) * kMsPerMinute;
    const int64_t wait_ms = into_minute > 0 ? kMsPerMinute - into_minute : kMsPerMinute;
    const bool woken = service->peeker_wake_.Wait(wait_ms) == 1;
    if (woken && service->suspended_.load() != 0) break;
    SemaphoreHold guard(service->list_lock_);
    service->CatchUpLocked(platform::NowUnixMs());
  }
  service->peeker_done_.Release();
  return 1;
}
