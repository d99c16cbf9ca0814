// DateTime: a time value taken from the clock in UTC, and the system's three
// time texts: the compact local stamp of the stored time (names note and
// system-message files), the long local text of the current time (log
// lines, login and logout stamps, the server's start time) and the local
// date of the current time (names the daily log files).
//
// The clock and the zone are the installed ones of platform/Clock.h, so
// tests fix both. A value; safe to copy; const members safe from any thread.
#pragma once

#include "foundation/String.h"
#include "platform/Clock.h"

class DateTime {
 public:
  // Takes the current time in UTC.
  DateTime();
  // A given time in UTC.
  explicit DateTime(const platform::SystemTime& utc) : utc_(utc) {}

  // The stored time in local time, "%04d%02d%02d%02d%02d%02d" from year,
  // month, day, hour, minute, second: 14 digits.
  String ToLocalStamp() const;

  // The current local time, read at the call: weekday, time, zone initials
  // and date, e.g. "Wednesday 14:07:33 PM PST 2001/02/14". The hour stays on
  // the 24-hour clock; only the suffix is "AM" below 12 and "PM" from 12.
  // With no zone initials two blanks stand between the time and the date.
  String ToLongLocalText() const;

  // The current local date, "%04d%02d%02d": 8 digits.
  String ToLocalDate() const;

  const platform::SystemTime& Utc() const { return utc_; }

  // The long text of a given local time and zone report.
  static String FormatLongText(const platform::LocalTimeInfo& local);
  // The zone initials of the long text: the zone's abbreviation, at most
  // three characters; empty when the zone state is unknown.
  static String ZoneInitials(const platform::LocalTimeInfo& local);

 private:
  platform::SystemTime utc_;
};

// Converts a UTC time into the local time of the installed zone, with the
// zone's rules for that date. Returns 1.
int ConvertUtcToLocal(const platform::SystemTime& utc, platform::SystemTime& local);

// 1: the platform layer reports the Windows NT platform (platform/OsVersion.h).
int IsWindowsNT();
