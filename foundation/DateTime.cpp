/*
 * Turns clock readings into fixed-format texts. ToLocalStamp converts the time stored in the
 * object, while ToLongLocalText and ToLocalDate read the clock anew at each call and ignore the
 * stored time. FormatLongText and ZoneInitials work only on the report passed in, so they give the
 * same text for the same input.
 */
#include "foundation/DateTime.h"

#include "platform/OsVersion.h"

namespace {

constexpr uint32_t kMaxZoneInitials = 3;
constexpr int kNoon = 12;

const char* WeekdayName(int day_of_week) {
  static const char* const kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
  return day_of_week >= 0 && day_of_week < 7 ? kNames[day_of_week] : "UNKNONW";
}

}  // namespace

DateTime::DateTime() : utc_(platform::CurrentUtcTime()) {}

String DateTime::ToLocalStamp() const {
  platform::SystemTime local;
  ConvertUtcToLocal(utc_, local);
  // Zero-padded fields, largest unit first, make stamps with four-digit years sort as text in time
  // order: 2001-02-14 14:07:33 gives 20010214140733.
  return String::Format("%04d%02d%02d%02d%02d%02d", local.year, local.month, local.day, local.hour,
                        local.minute, local.second);
}

String DateTime::ToLongLocalText() const { return FormatLongText(platform::CurrentLocalTime()); }

String DateTime::ToLocalDate() const {
  const platform::SystemTime local = platform::CurrentLocalTime().time;
  return String::Format("%04d%02d%02d", local.year, local.month, local.day);
}

String DateTime::ZoneInitials(const platform::LocalTimeInfo& local) {
  if (local.state == platform::ZoneState::kUnknown) return String();
  const std::string& name = local.abbreviation;
  // Cuts by position, not by word: "PST" stays whole, while "Pacific Standard Time" would give
  // "Pac".
  return String(name.substr(0, kMaxZoneInitials));
}

String DateTime::FormatLongText(const platform::LocalTimeInfo& local) {
  const platform::SystemTime& t = local.time;
  String time =
      String::Format("%02d:%02d:%02d %s", t.hour, t.minute, t.second, t.hour < kNoon ? "AM" : "PM");
  String date = String::Format("%04d/%02d/%02d", t.year, t.month, t.day);
  return String(WeekdayName(t.day_of_week)) + " " + time + " " + ZoneInitials(local) + " " + date;
}

int ConvertUtcToLocal(const platform::SystemTime& utc, platform::SystemTime& local) {
  // Goes through Unix milliseconds so that the platform layer picks the zone offset for that
  // moment, not for today.
  local = platform::LocalFromUnixMs(platform::UnixMsFromUtc(utc)).time;
  return 1;
}

int IsWindowsNT() { return platform::GetOsVersion().platform_id == platform::kPlatformNt ? 1 : 0; }
