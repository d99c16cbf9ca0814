// The wall clock and the local time zone, both replaceable for tests.
//
// The system clock is the host's real-time clock; the system zone is the
// host's zone from the time-zone database (TZ, else /etc/localtime). A test
// installs a ManualClock or a FixedTimeZone for the whole process and puts
// the system ones back (nullptr) when done. Waits never use this clock: they
// measure on the monotonic clock (platform/Semaphore.h).
//
// Thread contract: every function and class here is safe from any thread.
// An installed object must outlive its installation.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

// A broken-down time with the fields of the system's time values.
struct SystemTime {
  uint16_t year = 0;         // four digits
  uint16_t month = 0;        // 1 January .. 12 December
  uint16_t day_of_week = 0;  // 0 Sunday .. 6 Saturday
  uint16_t day = 0;          // 1 .. 31
  uint16_t hour = 0;         // 0 .. 23
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

enum class ZoneState { kUnknown, kStandard, kDaylight };

// A local time and what the zone reports for it.
struct LocalTimeInfo {
  SystemTime time;
  ZoneState state = ZoneState::kUnknown;
  std::string abbreviation;  // "PST", "CEST", "UTC"; empty when unknown
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 00:00 UTC.
  virtual int64_t NowUnixMs() const = 0;
};

class TimeZone {
 public:
  virtual ~TimeZone() = default;
  // The local time of an instant. False when the zone cannot say.
  virtual bool ToLocal(int64_t unix_ms, LocalTimeInfo* local) const = 0;
};

// The host's zone from the time-zone database.
class SystemTimeZone : public TimeZone {
 public:
  bool ToLocal(int64_t unix_ms, LocalTimeInfo* local) const override;
};

// A zone with one offset from UTC, one state and one abbreviation.
class FixedTimeZone : public TimeZone {
 public:
  FixedTimeZone(int offset_minutes, ZoneState state, std::string abbreviation);
  bool ToLocal(int64_t unix_ms, LocalTimeInfo* local) const override;

 private:
  int offset_minutes_;
  ZoneState state_;
  std::string abbreviation_;
};

// A clock that moves only when told to.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t unix_ms) : now_(unix_ms) {}
  int64_t NowUnixMs() const override { return now_.load(); }
  void Set(int64_t unix_ms) { now_.store(unix_ms); }
  void Advance(int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<int64_t> now_;
};

// Install a clock or zone for the whole process; nullptr puts the system
// one back. Each returns the one installed before (nullptr for the system's).
const Clock* InstallClock(const Clock* clock);
const TimeZone* InstallTimeZone(const TimeZone* zone);

// The current instant from the installed clock.
int64_t NowUnixMs();

// Conversions between an instant and its broken-down UTC time. A SystemTime
// converted back ignores its day of the week.
SystemTime UtcFromUnixMs(int64_t unix_ms);
int64_t UnixMsFromUtc(const SystemTime& utc);

// The local time of an instant in the installed zone. When the zone cannot
// say, the UTC time with state kUnknown and no abbreviation.
LocalTimeInfo LocalFromUnixMs(int64_t unix_ms);

// The current time in UTC and in the installed zone.
SystemTime CurrentUtcTime();
LocalTimeInfo CurrentLocalTime();

}  // namespace platform
