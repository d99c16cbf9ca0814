/*
 * Checks the local-time texts of DateTime against a clock and a time zone that the tests control.
 * Both are installed for the whole process, so DateTime() and the formatting calls read them
 * without being handed anything. Most tests use a fixed zone eight hours behind UTC, and one uses
 * the host's zone through the TZ variable. Some texts describe the moment the object was made and
 * others the moment of the call, so the order of clock changes matters.
 */
#include "foundation/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

constexpr int64_t kHourMs = 3600 * 1000;

// Leaves day_of_week unset; a test that formats the value directly has to fill it in.
platform::SystemTime Time(int year, int month, int day, int hour, int minute, int second) {
  platform::SystemTime t;
  t.year = static_cast<uint16_t>(year);
  t.month = static_cast<uint16_t>(month);
  t.day = static_cast<uint16_t>(day);
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  return t;
}

// A clock and a Pacific zone (UTC - 8 h, standard time) for one test.
class DateTimeTest : public ::testing::Test {
 protected:
  // The platform gets pointers to these members, so the destructor must uninstall them before they
  // are destroyed.
  DateTimeTest() : clock_(0), zone_(-8 * 60, platform::ZoneState::kStandard, "PST") {
    platform::InstallClock(&clock_);
    platform::InstallTimeZone(&zone_);
  }
  ~DateTimeTest() override {
    platform::InstallClock(nullptr);
    platform::InstallTimeZone(nullptr);
  }
  // Sets the clock to a local time of the Pacific zone.
  void SetLocal(const platform::SystemTime& local) {
    // UnixMsFromUtc reads the local fields as if they were UTC, and the added 8 hours correct
    // that: local 09:30:05 becomes 17:30:05 UTC.
    clock_.Set(platform::UnixMsFromUtc(local) + 8 * kHourMs);
  }

  platform::ManualClock clock_;
  platform::FixedTimeZone zone_;
};

TEST_F(DateTimeTest, LongTextTable) {
  // The hour stays on the 24-hour scale while the AM or PM mark changes at noon, so 13:05:09 is
  // followed by PM. The 4th and the 17th cover Sunday and Saturday, the two ends of the weekday
  // range.
  struct Case {
    int day, hour, minute, second;
    const char* text;
  } cases[] = {
      {14, 0, 0, 0, "Wednesday 00:00:00 AM PST 2001/02/14"},
      {14, 0, 5, 0, "Wednesday 00:05:00 AM PST 2001/02/14"},
      {14, 1, 0, 0, "Wednesday 01:00:00 AM PST 2001/02/14"},
      {14, 6, 0, 0, "Wednesday 06:00:00 AM PST 2001/02/14"},
      {14, 9, 30, 5, "Wednesday 09:30:05 AM PST 2001/02/14"},
      {14, 11, 59, 59, "Wednesday 11:59:59 AM PST 2001/02/14"},
      {14, 12, 0, 0, "Wednesday 12:00:00 PM PST 2001/02/14"},
      {14, 12, 30, 0, "Wednesday 12:30:00 PM PST 2001/02/14"},
      {14, 13, 5, 9, "Wednesday 13:05:09 PM PST 2001/02/14"},
      {14, 14, 7, 33, "Wednesday 14:07:33 PM PST 2001/02/14"},
      {14, 18, 45, 0, "Wednesday 18:45:00 PM PST 2001/02/14"},
      {14, 23, 59, 59, "Wednesday 23:59:59 PM PST 2001/02/14"},
      {4, 8, 0, 0, "Sunday 08:00:00 AM PST 2001/02/04"},
      {17, 8, 0, 0, "Saturday 08:00:00 AM PST 2001/02/17"},
  };
  for (const Case& c : cases) {
    SetLocal(Time(2001, 2, c.day, c.hour, c.minute, c.second));
    EXPECT_EQ(DateTime().ToLongLocalText(), c.text);
  }
}

TEST_F(DateTimeTest, ZoneInitialsTable) {
  using platform::ZoneState;
  // Only the first three characters of the abbreviation are printed, so "CEST" becomes "CES". An
  // empty abbreviation or an unknown state prints nothing, but the spaces on both sides stay,
  // which gives two in a row.
  struct Case {
    ZoneState state;
    const char* abbreviation;
    const char* text;
  } cases[] = {
      {ZoneState::kStandard, "PST", "Wednesday 14:07:33 PM PST 2001/02/14"},
      {ZoneState::kDaylight, "PDT", "Wednesday 14:07:33 PM PDT 2001/02/14"},
      {ZoneState::kDaylight, "CEST", "Wednesday 14:07:33 PM CES 2001/02/14"},
      {ZoneState::kStandard, "+03", "Wednesday 14:07:33 PM +03 2001/02/14"},
      {ZoneState::kStandard, "", "Wednesday 14:07:33 PM  2001/02/14"},
      {ZoneState::kUnknown, "PST", "Wednesday 14:07:33 PM  2001/02/14"},
  };
  for (const Case& c : cases) {
    platform::LocalTimeInfo local;
    local.time = Time(2001, 2, 14, 14, 7, 33);
    // Weekdays count from Sunday = 0, so 3 is Wednesday.
    local.time.day_of_week = 3;
    local.state = c.state;
    local.abbreviation = c.abbreviation;
    EXPECT_EQ(DateTime::FormatLongText(local), c.text) << c.abbreviation;
  }
}

TEST_F(DateTimeTest, WeekdayOutOfRangeIsUnknown) {
  platform::LocalTimeInfo local;
  local.time = Time(2001, 2, 14, 0, 0, 0);
  // The first value past Saturday = 6. The zone state and abbreviation keep their defaults, which
  // print as an empty zone.
  local.time.day_of_week = 7;
  EXPECT_EQ(DateTime::FormatLongText(local), "UNKNONW 00:00:00 AM  2001/02/14");
}

TEST_F(DateTimeTest, StampIsOfTheStoredTimeAndTheOthersOfNow) {
  SetLocal(Time(2001, 2, 14, 9, 30, 5));
  DateTime taken;
  clock_.Advance(20 * kHourMs);  // local 2001-02-15 05:30:05
  EXPECT_EQ(taken.ToLocalStamp(), "20010214093005");
  EXPECT_EQ(taken.ToLocalDate(), "20010215");
  EXPECT_EQ(taken.ToLongLocalText(), "Thursday 05:30:05 AM PST 2001/02/15");
  // Utc() belongs to the stored moment: 09:30 local plus 8 hours is 17. The advanced clock would
  // give 13.
  EXPECT_EQ(taken.Utc().hour, 17);
  EXPECT_EQ(DateTime().ToLocalStamp(), "20010215053005");
}

TEST_F(DateTimeTest, LocalDateFollowsTheZoneAcrossMidnight) {
  SetLocal(Time(2001, 2, 4, 23, 59, 59));  // 07:59:59 UTC on the 5th
  EXPECT_EQ(DateTime().ToLocalDate(), "20010204");
  EXPECT_EQ(DateTime().Utc().day, 5);
  // One second takes local time from 23:59:59 to midnight. The UTC day was already the 5th, so
  // only the local date changes.
  clock_.Advance(1000);
  EXPECT_EQ(DateTime().ToLocalDate(), "20010205");
}

TEST_F(DateTimeTest, ConvertUtcToLocalUsesTheZone) {
  platform::SystemTime local;
  // 03:00 minus 8 hours is 19:00 the day before, which also carries the month and year back to
  // December 2000.
  EXPECT_EQ(ConvertUtcToLocal(Time(2001, 1, 1, 3, 0, 0), local), 1);
  EXPECT_EQ(local.year, 2000);
  EXPECT_EQ(local.month, 12);
  EXPECT_EQ(local.day, 31);
  EXPECT_EQ(local.hour, 19);
  EXPECT_EQ(local.day_of_week, 0);
}

// The host zone from TZ, with the rules for each date: a POSIX rule string
// needs no time-zone database.
TEST(DateTimeSystemZoneTest, HostZoneGivesItsAbbreviationAndDaylightRules) {
  ::setenv("TZ", "PST8PDT,M3.2.0,M11.1.0", 1);
  // The rule string puts standard time 8 hours behind UTC and daylight time 7 hours behind, so
  // 22:07:33 UTC is 14:07:33 in February and 16:00 UTC is 09:00 in July.
  platform::ManualClock clock(platform::UnixMsFromUtc(Time(2001, 2, 14, 22, 7, 33)));
  platform::InstallClock(&clock);
  EXPECT_EQ(DateTime().ToLongLocalText(), "Wednesday 14:07:33 PM PST 2001/02/14");
  EXPECT_EQ(DateTime().ToLocalStamp(), "20010214140733");
  clock.Set(platform::UnixMsFromUtc(Time(2001, 7, 4, 16, 0, 0)));
  EXPECT_EQ(DateTime().ToLongLocalText(), "Wednesday 09:00:00 AM PDT 2001/07/04");
  // The clock is a local object and must be uninstalled before it goes. Clearing TZ and calling
  // tzset keeps this zone from reaching later tests.
  platform::InstallClock(nullptr);
  ::unsetenv("TZ");
  ::tzset();
}

TEST(DateTimeSystemZoneTest, ThePlatformIsNt) { EXPECT_EQ(IsWindowsNT(), 1); }

}  // namespace
