/*
 * Runs the logging service against a real folder and a clock set by hand, then compares the log
 * files byte for byte. Records go in through Submit and reach the file on their own schedule, so a
 * test either stops the service or polls before it reads. The alarm service shares the installed
 * clock and tells the logging service when to begin a new file; it has to be started first while
 * logging is on. Settings live in one shared object that tests change while the service runs.
 */
#include "server/logging/LoggingService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "foundation/ThreadLib.h"
#include "foundation/tests/support/ThreadBody.h"
#include "platform/Clock.h"
#include "platform/testing/WaitUntil.h"
#include "server/logging/ClockAlarmService.h"
#include "server/logging/SharedServerSettings.h"

namespace {

// Local time of the test clock: the UTC time minus eight hours, "PST".
int64_t LocalMs(int day, int hour, int minute, int second) {
  // The fields are first read as if they were UTC, then eight hours are added, because local time
  // is behind. LocalMs(14, 14, 7, 33) is thus 22:07:33 UTC on the 14th, and LocalMs(15, 0, 0, 5)
  // is 08:00:05 UTC on the 15th.
  platform::SystemTime utc;
  utc.year = 2001;
  utc.month = 2;
  utc.day = static_cast<uint16_t>(day);
  utc.hour = static_cast<uint16_t>(hour);
  utc.minute = static_cast<uint16_t>(minute);
  utc.second = static_cast<uint16_t>(second);
  return platform::UnixMsFromUtc(utc) + 8 * 3600 * 1000;
}

// A file that does not exist reads as an empty string, so callers can poll for a line before the
// file has been created.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LoggingServiceTest : public testing_support::ThreadLibTest {
 protected:
  void SetUp() override {
    ThreadLibTest::SetUp();
    clock_.Set(LocalMs(14, 14, 7, 33));
    platform::InstallClock(&clock_);
    platform::InstallTimeZone(&zone_);
    // The closing slash matters: file names, and the subfolder of one test, are appended to this
    // text directly.
    log_directory_ = root_.path() + "/logs/";
    std::filesystem::create_directories(log_directory_);
    ServerSettings s;
    s.logging_enabled = 1;
    s.log_directory = String(log_directory_);
    settings_.Set(s);
  }
  void TearDown() override {
    // Both services stop while the clock and zone are still installed, since the shutdown line
    // needs a time stamp. Most tests have already called Stop, so a second call must do no harm.
    logging_.Stop();
    alarms_.Stop();
    platform::InstallClock(nullptr);
    platform::InstallTimeZone(nullptr);
    ThreadLibTest::TearDown();
  }

  void Change(void (*change)(ServerSettings&)) {
    ServerSettings s = settings_.Get();
    change(s);
    settings_.Set(s);
  }

  // A failed ASSERT in here leaves only this helper; the test body that called it carries on.
  void Start() {
    ASSERT_EQ(alarms_.Start(), 1);
    ASSERT_EQ(logging_.Start(), 1);
  }

  std::string File(const char* date) { return Read(log_directory_ + "VTRL" + date + ".log"); }

  static std::string Line(const char* time, const char* rest) {
    return std::string(time) + ", " + rest + "\r\n";
  }

  platform::ManualClock clock_{0};
  platform::FixedTimeZone zone_{-8 * 60, platform::ZoneState::kStandard, "PST"};
  std::string log_directory_;
  SharedServerSettings settings_;
  ClockAlarmService alarms_;
  // Declared after the settings and alarms it is built from, so that it is constructed last and
  // destroyed first.
  LoggingService logging_{settings_, alarms_};
};

constexpr const char* kNoon = "Wednesday 14:07:33 PM PST 2001/02/14";

TEST_F(LoggingServiceTest, WritesStartupRecordsAndShutdownLinesExactly) {
  Start();
  LogRecord record(LogRecord::SESSIONLOGIN, 1);
  record.text[0] = "alice";
  record.text[5] = "last";
  EXPECT_EQ(logging_.Submit(record), 1);
  // Numbers 31 and 99 have no type name; such records are still accepted and written, as UNKNOWN.
  EXPECT_EQ(logging_.Submit(LogRecord(31, 0)), 1);
  EXPECT_EQ(logging_.Submit(LogRecord(99, 1)), 1);
  EXPECT_EQ(logging_.Stop(), 1);
  // The log names users and their addresses: the server's user alone reads it.
  EXPECT_EQ(std::filesystem::status(log_directory_ + "VTRL20010214.log").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(File("20010214"), Line(kNoon, "SERVER_STARTUP, SUCCESS, , , , , , ") +
                                  Line(kNoon, "SESSIONLOGIN, SUCCESS, alice, , , , , last") +
                                  Line(kNoon, "UNKNOWN, FAILURE, , , , , , ") +
                                  Line(kNoon, "UNKNOWN, SUCCESS, , , , , , ") +
                                  Line(kNoon, "SERVER_SHUTDOWN, SUCCESS, , , , , , "));
}

TEST_F(LoggingServiceTest, LoggingDisabledWritesNothing) {
  Change([](ServerSettings& s) { s.logging_enabled = 0; });
  Start();
  EXPECT_EQ(logging_.Submit(LogRecord(LogRecord::SESSIONLOGIN, 1)), 0);
  EXPECT_EQ(logging_.Stop(), 1);
  // An empty folder shows that the startup and shutdown lines are held back too, not just the
  // submitted record.
  EXPECT_TRUE(std::filesystem::is_empty(log_directory_));
}

TEST_F(LoggingServiceTest, EnabledFlagAndFolderAreReadForEveryRecord) {
  Start();
  Change([](ServerSettings& s) { s.logging_enabled = 0; });
  // A record submitted while logging is off is turned away at once; it does not turn up in the
  // file after logging is switched on again.
  EXPECT_EQ(logging_.Submit(LogRecord(LogRecord::ACCOUNTLOOKUP, 1)), 0);
  Change([](ServerSettings& s) { s.logging_enabled = 1; });
  EXPECT_EQ(logging_.Submit(LogRecord(LogRecord::ACCOUNTUPDATE, 1)), 1);
  EXPECT_EQ(logging_.Stop(), 1);
  std::string text = File("20010214");
  EXPECT_EQ(text.find("ACCOUNTLOOKUP"), std::string::npos);
  EXPECT_NE(text.find("ACCOUNTUPDATE"), std::string::npos);
}

TEST_F(LoggingServiceTest, StartFailsWithoutTheAlarmServiceWhileLoggingIsOn) {
  // The alarm service has not been started here. The failed start leaves the object usable, as the
  // second Start on it succeeds.
  EXPECT_EQ(logging_.Start(), 0);
  Change([](ServerSettings& s) { s.logging_enabled = 0; });
  EXPECT_EQ(logging_.Start(), 1) << "no alarm is needed while logging is off";
}

TEST_F(LoggingServiceTest, MissingFolderLosesLinesQuietly) {
  Change([](ServerSettings& s) { s.log_directory = s.log_directory + "missing/"; });
  Start();
  // The answer 1 means the record was accepted, not that its line reached a file.
  EXPECT_EQ(logging_.Submit(LogRecord(LogRecord::SESSIONLOGIN, 1)), 1);
  EXPECT_EQ(logging_.Stop(), 1);
  EXPECT_FALSE(std::filesystem::exists(log_directory_ + "missing"));
}

TEST_F(LoggingServiceTest, NewFileAtTheConfiguredMinuteOfTheClock) {
  // Thirty seconds before midnight, so the next setting of the clock crosses into a new date.
  clock_.Set(LocalMs(14, 23, 59, 30));
  Start();
  EXPECT_EQ(logging_.Submit(LogRecord(LogRecord::STATUSUPDATE, 1)), 1);
  // The writer appends to the file named when it writes, so the line must be
  // out before the date changes.
  ASSERT_TRUE(platform::WaitUntil(
      [&] { return File("20010214").find("STATUSUPDATE") != std::string::npos; }));
  clock_.Set(LocalMs(15, 0, 0, 5));
  EXPECT_EQ(alarms_.CheckClock(), 1) << "the every-day alarm for 00:00 falls due";
  // The switch to the new file may come after CheckClock has returned. Submitting before the path
  // has changed could put the next line into the old file.
  ASSERT_TRUE(platform::WaitUntil(
      [&] { return logging_.CurrentLogPath() == String(log_directory_ + "VTRL20010215.log"); }));
  EXPECT_EQ(logging_.Submit(LogRecord(LogRecord::STATUSLOOKUP, 1)), 1);
  EXPECT_EQ(logging_.Stop(), 1);
  const char* before = "Wednesday 23:59:30 PM PST 2001/02/14";
  const char* after = "Thursday 00:00:05 AM PST 2001/02/15";
  EXPECT_EQ(File("20010214"), Line(before, "SERVER_STARTUP, SUCCESS, , , , , , ") +
                                  Line(before, "STATUSUPDATE, SUCCESS, , , , , , "));
  EXPECT_EQ(File("20010215"), Line(after, "STATUSLOOKUP, SUCCESS, , , , , , ") +
                                  Line(after, "SERVER_SHUTDOWN, SUCCESS, , , , , , "));
}

TEST_F(LoggingServiceTest, ReconfigureMovesTheAlarm) {
  Start();
  Change([](ServerSettings& s) {
    s.log_file_creation_day_of_week = 4;  // Thursday
    s.log_file_creation_hour = 6;
    s.log_file_creation_minute = 30;
  });
  // Reconfigure takes no arguments and works from the shared settings, so they have to be changed
  // before it is called.
  EXPECT_EQ(logging_.Reconfigure(), 1);
  clock_.Set(LocalMs(15, 0, 0, 5));
  EXPECT_EQ(alarms_.CheckClock(), 0) << "midnight is no longer the alarm's minute";
  // February 15, 2001 is a Thursday, and one second past 06:30 still lies within the alarm's
  // minute.
  clock_.Set(LocalMs(15, 6, 30, 1));
  EXPECT_EQ(alarms_.CheckClock(), 1);
}

class LoggingServiceConcurrency : public LoggingServiceTest {};

TEST_F(LoggingServiceConcurrency, EveryLineSubmittedBeforeTheStopIsWritten) {
  Start();
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::unique_ptr<testing_support::ThreadBody>> submitters;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop goes on changing t while earlier
    // threads run.
    submitters.push_back(std::make_unique<testing_support::ThreadBody>([this, t] {
      for (int i = 0; i < kLines; ++i) {
        LogRecord record(LogRecord::STATUSUPDATE, 1);
        record.text[0] = String::Format("%d-%d", t, i);
        logging_.Submit(record);
      }
      return 0;
    }));
    ASSERT_NE(submitters.back()->Start(), 0u);
  }
  // Every submitter has to end before Stop, otherwise some records might be submitted too late to
  // count.
  for (auto& s : submitters) ASSERT_TRUE(s->WaitEnded());
  EXPECT_EQ(logging_.Stop(), 1);
  std::string text = File("20010214");
  size_t lines = 0;
  for (size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2) ++lines;
  // Four threads with 200 lines each, plus the startup and shutdown lines, make 802.
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines + 2));
  // The last shutdown text must begin exactly one shutdown line before the end of the file, so
  // nothing was written after it.
  EXPECT_EQ(text.rfind("SERVER_SHUTDOWN"),
            text.size() - std::string("SERVER_SHUTDOWN, SUCCESS, , , , , , \r\n").size());
}

}  // namespace
