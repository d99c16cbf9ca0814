#include "server/logging/ClockAlarmService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/ThreadLib.h"
#include "foundation/tests/support/ThreadBody.h"
#include "platform/Clock.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

namespace {

using testing_support::kPrompt;
constexpr int64_t kMinute = 60000;
constexpr int64_t kDay = 1440 * kMinute;
// Saturday 2026-12-19 22:58:30 UTC, 23:58:30 in the zone of the tests.
constexpr int64_t kSaturdayLate = 1797721110000;
constexpr int kZoneOffsetMinutes = 60;

platform::SystemTime Local(int weekday, int hour, int minute) {
  platform::SystemTime t;
  t.day_of_week = static_cast<uint16_t>(weekday);
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  return t;
}

TEST(ClockAlarmDelay, DelaysAroundTheEndOfTheWeek) {
  struct Case {
    int weekday, hour, minute;  // the alarm's
    platform::SystemTime now;
    uint32_t delay;
  } cases[] = {
      {-1, 0, 0, Local(6, 23, 59), 1},       // every day, midnight, from Saturday's last minute
      {0, 0, 0, Local(6, 23, 59), 1},        // Sunday midnight from Saturday's last minute
      {6, 23, 59, Local(0, 0, 0), 10079},    // Saturday's last minute from Sunday midnight
      {6, 23, 59, Local(6, 23, 59), 10080},  // the current minute: a week ahead
      {-1, 14, 30, Local(3, 14, 30), 1440},  // every day, the current minute: a day ahead
      {-1, 23, 59, Local(0, 0, 0), 1439},   {-1, 14, 31, Local(3, 14, 30), 1},
      {-1, 14, 29, Local(6, 14, 30), 1439},  // passed today: tomorrow, across the week's end
      {1, 9, 0, Local(1, 8, 59), 1},        {1, 9, 0, Local(1, 9, 1), 10079},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClockAlarmService::NextDelay(c.weekday, c.hour, c.minute, c.now), c.delay)
        << c.weekday << " " << c.hour << ":" << c.minute << " from " << c.now.day_of_week << " "
        << c.now.hour << ":" << c.now.minute;
  }
}

// What the alarm callbacks saw.
struct Firings {
  std::mutex lock;
  std::vector<String> thread_names;
  platform::Semaphore fired{0, 1000};

  static int32_t Record(void* self) {
    Firings* f = static_cast<Firings*>(self);
    {
      std::lock_guard<std::mutex> guard(f->lock);
      f->thread_names.push_back(ThreadLib::GetThreadName(ThreadLib::GetCurrentThreadId()));
    }
    f->fired.Release();
    return 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return thread_names.size();
  }
};

class ClockAlarmTest : public testing_support::ThreadLibTest {
 protected:
  void SetUp() override {
    platform::InstallClock(&clock_);
    platform::InstallTimeZone(&zone_);
    ThreadLibTest::SetUp();
  }
  void TearDown() override {
    alarms_.Stop();
    ThreadLibTest::TearDown();
    platform::InstallTimeZone(nullptr);
    platform::InstallClock(nullptr);
  }
  // Moves the clock and lets the alarms catch up: the number that fired,
  // once their callbacks have run.
  int32_t Advance(int64_t ms) {
    clock_.Advance(ms);
    const int32_t fired = alarms_.CheckClock();
    for (int32_t i = 0; i < fired; ++i) EXPECT_TRUE(firings_.fired.Wait(kPrompt));
    return fired;
  }

  platform::ManualClock clock_{kSaturdayLate};
  platform::FixedTimeZone zone_{kZoneOffsetMinutes, platform::ZoneState::kStandard, "CET"};
  ClockAlarmService alarms_;
  Firings firings_;
};
using ClockAlarmConcurrency = ClockAlarmTest;

TEST_F(ClockAlarmTest, BadAlarmsAreRefusedAndNothingIsListed) {
  EXPECT_EQ(alarms_.AddAlarm(AlarmTime(-1, 0, 0), -1, &Firings::Record, &firings_),
            nullptr);  // not started
  ASSERT_EQ(alarms_.Start(), 1);
  struct Case {
    AlarmTime time;
    int32_t count;
    AlarmCallback callback;
  } cases[] = {
      {AlarmTime(-1, 0, 0), 0, &Firings::Record},   {AlarmTime(-1, -1, 0), -1, &Firings::Record},
      {AlarmTime(-1, 0, -1), -1, &Firings::Record}, {AlarmTime(-1, 24, 0), -1, &Firings::Record},
      {AlarmTime(-1, 0, 60), -1, &Firings::Record}, {AlarmTime(7, 0, 0), -1, &Firings::Record},
      {AlarmTime(-2, 0, 0), -1, &Firings::Record},  {AlarmTime(-1, 0, 0), -1, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(alarms_.AddAlarm(c.time, c.count, c.callback, &firings_), nullptr);
  EXPECT_EQ(Advance(7 * kDay + kMinute), 0);
  EXPECT_EQ(alarms_.Stop(), 1);
}

TEST_F(ClockAlarmConcurrency, EveryDayAlarmFollowsTheLocalMinute) {
  ASSERT_EQ(alarms_.Start(), 1);
  AlarmEntry* midnight = alarms_.AddAlarm(AlarmTime(AlarmTime::kEveryDay, 0, 0),
                                          AlarmEntry::kForever, &Firings::Record, &firings_);
  ASSERT_NE(midnight, nullptr);
  EXPECT_EQ(Advance(kMinute), 0);      // 23:59:30 local
  EXPECT_EQ(Advance(kMinute), 1);      // Sunday 00:00:30 local
  EXPECT_EQ(alarms_.CheckClock(), 0);  // a second look in the same minute counts nothing
  EXPECT_EQ(Advance(kDay - kMinute), 0);
  EXPECT_EQ(Advance(kMinute), 1);  // Monday 00:00:30
  EXPECT_EQ(alarms_.RemoveAlarm(midnight), 1);
  EXPECT_EQ(alarms_.RemoveAlarm(midnight), 0);
  EXPECT_EQ(Advance(kDay), 0);
  EXPECT_EQ(firings_.thread_names, (std::vector<String>(2, "ClockAlarmService::Peeking::Alarm")));
  EXPECT_EQ(alarms_.Stop(), 1);
}

TEST_F(ClockAlarmConcurrency, OnceAlarmFiresOnceAndWeeklyRepeats) {
  ASSERT_EQ(alarms_.Start(), 1);
  // Sunday 00:02 local: one firing; Sunday 00:01 local: every week.
  AlarmEntry* once = alarms_.AddAlarm(AlarmTime(0, 0, 2), 1, &Firings::Record, &firings_);
  AlarmEntry* weekly =
      alarms_.AddAlarm(AlarmTime(0, 0, 1), AlarmEntry::kForever, &Firings::Record, &firings_);
  ASSERT_NE(once, nullptr);
  ASSERT_NE(weekly, nullptr);
  EXPECT_EQ(Advance(3 * kMinute), 1);       // 00:01:30: the weekly one
  EXPECT_EQ(Advance(kMinute), 1);           // 00:02:30: the single one
  EXPECT_EQ(alarms_.RemoveAlarm(once), 0);  // gone after its firing
  EXPECT_EQ(Advance(7 * kDay - 2 * kMinute), 0);
  EXPECT_EQ(Advance(kMinute), 1);  // a week after the first: the weekly one only
  EXPECT_EQ(alarms_.RemoveAlarm(weekly), 1);
  EXPECT_EQ(alarms_.Stop(), 1);
}

TEST_F(ClockAlarmConcurrency, MissedMinutesStillFireOnceAndTheNextComesOnTime) {
  ASSERT_EQ(alarms_.Start(), 1);
  AlarmEntry* a = alarms_.AddAlarm(AlarmTime(AlarmTime::kEveryDay, 0, 1), AlarmEntry::kForever,
                                   &Firings::Record, &firings_);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Advance(10 * kMinute), 1);  // slept through 00:01: fires once, late
  // Listed again from now (00:08:30) for tomorrow 00:01.
  EXPECT_EQ(Advance(kDay - 8 * kMinute), 0);  // 00:00:30 the next day
  EXPECT_EQ(Advance(kMinute), 1);             // 00:01:30 the next day
  EXPECT_EQ(alarms_.RemoveAlarm(a), 1);
  EXPECT_EQ(alarms_.Stop(), 1);
}

TEST_F(ClockAlarmConcurrency, ClockGoingBackIsReckonedFromTheNewTime) {
  ASSERT_EQ(alarms_.Start(), 1);
  AlarmEntry* a = alarms_.AddAlarm(AlarmTime(AlarmTime::kEveryDay, 0, 3), AlarmEntry::kForever,
                                   &Firings::Record, &firings_);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Advance(-60 * kMinute), 0);  // back to 22:58:30 local
  EXPECT_EQ(Advance(64 * kMinute), 0);   // 00:02:30
  EXPECT_EQ(Advance(kMinute), 1);        // 00:03:30
  EXPECT_EQ(alarms_.RemoveAlarm(a), 1);
  EXPECT_EQ(alarms_.Stop(), 1);
}

// A clock that runs at real speed from a chosen instant.
class RunningClock : public platform::Clock {
 public:
  explicit RunningClock(int64_t start_ms)
      : start_ms_(start_ms), started_(std::chrono::steady_clock::now()) {}
  int64_t NowUnixMs() const override {
    return start_ms_ + std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started_)
                           .count();
  }

 private:
  int64_t start_ms_;
  std::chrono::steady_clock::time_point started_;
};

TEST_F(ClockAlarmConcurrency, PeekerFiresAtTheMinuteBoundaryAndStopsPromptly) {
  // One second before Sunday 00:00 local.
  RunningClock running(kSaturdayLate + 89 * 1000);
  platform::InstallClock(&running);
  ASSERT_EQ(alarms_.Start(), 1);
  ASSERT_NE(alarms_.AddAlarm(AlarmTime(AlarmTime::kEveryDay, 0, 0), 1, &Firings::Record, &firings_),
            nullptr);
  EXPECT_TRUE(firings_.fired.Wait(kPrompt));
  const uint32_t peeker = alarms_.GetPeekerThread();
  EXPECT_EQ(ThreadLib::GetThreadName(peeker),
            "ClockAlarm Peeker Thread");  // named itself on its way in
  EXPECT_EQ(alarms_.Stop(), 1);
  EXPECT_TRUE(testing_support::WaitForThreadState(peeker, ThreadLib::Ended));
  platform::InstallClock(&clock_);
}

TEST_F(ClockAlarmTest, WakeupRunsAListedAlarmAtOnce) {
  ASSERT_EQ(alarms_.Start(), 1);
  AlarmEntry* a =
      alarms_.AddAlarm(AlarmTime(3, 12, 0), AlarmEntry::kForever, &Firings::Record, &firings_);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(alarms_.Call(2, ClockAlarmService::kWakeup, a), 1);
  EXPECT_TRUE(firings_.fired.Wait(kPrompt));
  EXPECT_EQ(firings_.thread_names, std::vector<String>{"ClockAlarmService::Wakeup::Alarm"});
  EXPECT_EQ(alarms_.Call(2, ClockAlarmService::kWakeup, a), 0);  // no longer listed
  EXPECT_EQ(alarms_.RemoveAlarm(a), 0);
  EXPECT_EQ(alarms_.Stop(), 1);
}

TEST_F(ClockAlarmTest, AlarmsStillListedAreFreedWithTheService) {
  auto service = std::make_unique<ClockAlarmService>();
  ASSERT_EQ(service->Start(), 1);
  ASSERT_NE(
      service->AddAlarm(AlarmTime(1, 1, 1), AlarmEntry::kForever, &Firings::Record, &firings_),
      nullptr);
  EXPECT_EQ(service->Stop(), 1);
  service.reset();  // the leak checker of the sanitizer build watches this
}

// A callback that is still running when the service stops: the stop waits
// for it, so its owner may be freed right after the stop.
struct SlowCallback {
  platform::Semaphore started{0, 1};
  platform::Semaphore go_on{0, 1};
  std::atomic<bool> ended{false};
  static int32_t Run(void* self) {
    SlowCallback* c = static_cast<SlowCallback*>(self);
    c->started.Release();
    c->go_on.Wait(kPrompt);
    c->ended = true;
    return 0;
  }
};

TEST_F(ClockAlarmConcurrency, StopWaitsForCallbacksStillRunning) {
  ASSERT_EQ(alarms_.Start(), 1);
  SlowCallback callback;
  AlarmEntry* a =
      alarms_.AddAlarm(AlarmTime(3, 12, 0), AlarmEntry::kForever, &SlowCallback::Run, &callback);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(alarms_.Call(2, ClockAlarmService::kWakeup, a), 1);
  ASSERT_TRUE(callback.started.Wait(kPrompt));
  testing_support::ThreadBody releaser([&] {
    platform::Sleep(50);
    callback.go_on.Release();
    return 0;
  });
  ASSERT_NE(releaser.Start(), 0u);
  EXPECT_EQ(alarms_.Stop(), 1);
  EXPECT_TRUE(callback.ended.load()) << "the stop returned while the callback still ran";
  EXPECT_TRUE(releaser.WaitEnded());
}

}  // namespace
