/*
 * Checks the conversions between Unix milliseconds and calendar time, and the replaceable clock
 * and time zone behind the current time. One moment in February 2001 serves all the tests, so the
 * expected hours can be compared between them. The installed clock and zone are state of the whole
 * process, as is TZ, so each test that changes them puts them back before it ends.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace platform {
namespace {

constexpr int64_t kValentines2001 = 982'161'005'250;  // Wed 2001-02-14 14:30:05.250 UTC

TEST(ClockTest, UtcConversionTable) {
  struct Case {
    // The weekday counts from Sunday as 0, so Thursday 1970-01-01 has 4.
    int64_t unix_ms;
    uint16_t year, month, day_of_week, day, hour, minute, second, ms;
  } cases[] = {
      {0, 1970, 1, 4, 1, 0, 0, 0, 0},
      {kValentines2001, 2001, 2, 3, 14, 14, 30, 5, 250},
      {951'782'400'000, 2000, 2, 2, 29, 0, 0, 0, 0},  // leap day
      {-1, 1969, 12, 3, 31, 23, 59, 59, 999},         // before 1970
      {4'102'444'799'000, 2099, 12, 4, 31, 23, 59, 59, 0},
  };
  for (const Case& c : cases) {
    SystemTime t = UtcFromUnixMs(c.unix_ms);
    EXPECT_EQ(t.year, c.year) << c.unix_ms;
    EXPECT_EQ(t.month, c.month) << c.unix_ms;
    EXPECT_EQ(t.day_of_week, c.day_of_week) << c.unix_ms;
    EXPECT_EQ(t.day, c.day) << c.unix_ms;
    EXPECT_EQ(t.hour, c.hour) << c.unix_ms;
    EXPECT_EQ(t.minute, c.minute) << c.unix_ms;
    EXPECT_EQ(t.second, c.second) << c.unix_ms;
    EXPECT_EQ(t.milliseconds, c.ms) << c.unix_ms;
    // The way back must give the same number, also for -1, where rounding toward zero would land
    // in 1970.
    EXPECT_EQ(UnixMsFromUtc(t), c.unix_ms);
  }
}

TEST(ClockTest, InstalledClockAndZoneReplaceTheSystemOnes) {
  ManualClock clock(kValentines2001);
  // The offset is in minutes east of UTC: 14:30 UTC less 480 minutes is 06:30.
  FixedTimeZone pacific(-8 * 60, ZoneState::kStandard, "PST");
  EXPECT_EQ(InstallClock(&clock), nullptr);
  EXPECT_EQ(InstallTimeZone(&pacific), nullptr);

  EXPECT_EQ(NowUnixMs(), kValentines2001);
  EXPECT_EQ(CurrentUtcTime().hour, 14);
  LocalTimeInfo local = CurrentLocalTime();
  EXPECT_EQ(local.time.hour, 6);
  EXPECT_EQ(local.time.minute, 30);
  EXPECT_EQ(local.state, ZoneState::kStandard);
  EXPECT_EQ(local.abbreviation, "PST");

  // UTC is now 00:30 on the 15th, but the zone is at 16:30 on the 14th, so the day must come from
  // the shifted time.
  clock.Advance(10 * 3600 * 1000);  // past local midnight
  local = CurrentLocalTime();
  EXPECT_EQ(local.time.day, 14);
  EXPECT_EQ(local.time.hour, 16);
  // 16:30 and 8 hours more is 00:30 on Thursday the 15th, in the zone too.
  clock.Advance(8 * 3600 * 1000);
  local = CurrentLocalTime();
  EXPECT_EQ(local.time.day, 15);
  EXPECT_EQ(local.time.day_of_week, 4);

  // Installing returns the one replaced, and null brings the system's back. Both objects are
  // locals, so they must be out before the test returns.
  EXPECT_EQ(InstallClock(nullptr), &clock);
  EXPECT_EQ(InstallTimeZone(nullptr), &pacific);
  EXPECT_NE(NowUnixMs(), clock.NowUnixMs());
}

// The system zone follows TZ; a POSIX rule needs no time-zone database.
TEST(ClockTest, SystemZoneGivesStateAndAbbreviation) {
  ::setenv("TZ", "PST8PDT,M3.2.0,M11.1.0", 1);
  LocalTimeInfo winter = LocalFromUnixMs(kValentines2001);
  EXPECT_EQ(winter.time.hour, 6);
  EXPECT_EQ(winter.state, ZoneState::kStandard);
  EXPECT_EQ(winter.abbreviation, "PST");
  // 120 days after 14 February is 14 June, and 14:30 UTC less 7 hours is 07:30.
  LocalTimeInfo summer = LocalFromUnixMs(kValentines2001 + 120LL * 86400 * 1000);  // mid June
  EXPECT_EQ(summer.time.hour, 7);
  EXPECT_EQ(summer.state, ZoneState::kDaylight);
  EXPECT_EQ(summer.abbreviation, "PDT");
  ::setenv("TZ", "UTC0", 1);
  // The new TZ must take effect although the test has not called tzset() since setting it.
  EXPECT_EQ(LocalFromUnixMs(kValentines2001).time.hour, 14);
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace platform
