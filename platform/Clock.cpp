/*
 * Supplies the time through two process-wide pointers, one for the clock and one for the zone,
 * where null stands for the built-in system objects. Instants are Unix milliseconds: Split parts
 * them into the seconds that the C library can break down and a remainder, and FromTm joins both
 * into a SystemTime. The pointers are atomic and are read afresh on each call, but the objects
 * behind them are not owned here.
 */
#include "platform/Clock.h"

#include <time.h>

#include <chrono>
#include <utility>

namespace platform {
namespace {

class SystemClock : public Clock {
 public:
  int64_t NowUnixMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

const SystemClock kSystemClock;
const SystemTimeZone kSystemTimeZone;
std::atomic<const Clock*> g_clock{nullptr};
std::atomic<const TimeZone*> g_zone{nullptr};

// Splits milliseconds into whole seconds and the milliseconds past them,
// rounding towards the past for instants before 1970.
void Split(int64_t unix_ms, time_t* seconds, int* ms) {
  int64_t s = unix_ms / 1000;
  int64_t rest = unix_ms % 1000;
  // Division truncates towards zero, so -1 ms first gives 0 s and a rest of -1; the correction
  // turns that into -1 s and 999 ms, which keeps the rest within 0 to 999.
  if (rest < 0) {
    rest += 1000;
    --s;
  }
  *seconds = static_cast<time_t>(s);
  *ms = static_cast<int>(rest);
}

SystemTime FromTm(const tm& t, int ms) {
  SystemTime result;
  result.year = static_cast<uint16_t>(t.tm_year + 1900);
  result.month = static_cast<uint16_t>(t.tm_mon + 1);
  result.day_of_week = static_cast<uint16_t>(t.tm_wday);
  result.day = static_cast<uint16_t>(t.tm_mday);
  result.hour = static_cast<uint16_t>(t.tm_hour);
  result.minute = static_cast<uint16_t>(t.tm_min);
  result.second = static_cast<uint16_t>(t.tm_sec);
  result.milliseconds = static_cast<uint16_t>(ms);
  return result;
}

}  // namespace

bool SystemTimeZone::ToLocal(int64_t unix_ms, LocalTimeInfo* local) const {
  time_t seconds;
  int ms;
  Split(unix_ms, &seconds, &ms);
  tzset();  // follows a change of TZ or of /etc/localtime
  tm t{};
  if (!localtime_r(&seconds, &t)) return false;
  local->time = FromTm(t, ms);
  local->state = t.tm_isdst > 0    ? ZoneState::kDaylight
                 : t.tm_isdst == 0 ? ZoneState::kStandard
                                   : ZoneState::kUnknown;
  local->abbreviation = t.tm_zone ? t.tm_zone : "";
  return true;
}

FixedTimeZone::FixedTimeZone(int offset_minutes, ZoneState state, std::string abbreviation)
    : offset_minutes_(offset_minutes), state_(state), abbreviation_(std::move(abbreviation)) {}

bool FixedTimeZone::ToLocal(int64_t unix_ms, LocalTimeInfo* local) const {
  // Shifts the instant and breaks it down as if it were UTC: an offset of 60 adds 3,600,000 ms, so
  // 23:30 UTC reads 00:30 on the next day.
  local->time = UtcFromUnixMs(unix_ms + int64_t{offset_minutes_} * 60000);
  local->state = state_;
  local->abbreviation = abbreviation_;
  return true;
}

const Clock* InstallClock(const Clock* clock) { return g_clock.exchange(clock); }

const TimeZone* InstallTimeZone(const TimeZone* zone) { return g_zone.exchange(zone); }

int64_t NowUnixMs() {
  const Clock* clock = g_clock.load();
  return (clock ? clock : &kSystemClock)->NowUnixMs();
}

SystemTime UtcFromUnixMs(int64_t unix_ms) {
  time_t seconds;
  int ms;
  Split(unix_ms, &seconds, &ms);
  tm t{};
  // An instant whose year does not fit a tm comes back as all zeros, recognisable by month 0.
  if (!gmtime_r(&seconds, &t)) return SystemTime{};
  return FromTm(t, ms);
}

int64_t UnixMsFromUtc(const SystemTime& utc) {
  tm t{};
  t.tm_year = utc.year - 1900;
  t.tm_mon = utc.month - 1;
  t.tm_mday = utc.day;
  t.tm_hour = utc.hour;
  t.tm_min = utc.minute;
  t.tm_sec = utc.second;
  // timegm takes the fields as UTC whatever the local zone, and carries over those out of range:
  // 31 April counts as 1 May.
  return static_cast<int64_t>(timegm(&t)) * 1000 + utc.milliseconds;
}

LocalTimeInfo LocalFromUnixMs(int64_t unix_ms) {
  const TimeZone* zone = g_zone.load();
  LocalTimeInfo local;
  if ((zone ? zone : &kSystemTimeZone)->ToLocal(unix_ms, &local)) return local;
  // The zone may have filled in some fields before it failed, so start again from the defaults.
  local = LocalTimeInfo{};
  local.time = UtcFromUnixMs(unix_ms);
  return local;
}

SystemTime CurrentUtcTime() { return UtcFromUnixMs(NowUnixMs()); }

LocalTimeInfo CurrentLocalTime() { return LocalFromUnixMs(NowUnixMs()); }

}  // namespace platform
