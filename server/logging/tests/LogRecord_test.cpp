/*
 * Pins down the exact text of a formatted log line: local time stamp, type name, outcome and text
 * fields, closed by a carriage return and line feed. The fixture installs a clock and time zone
 * with set values, so the stamp is the same on every run, and a helper hands the formatted text to
 * the tests. Type names are also checked directly, without a record.
 */
#include "server/logging/LogRecord.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace {

// 2001-02-14 14:07:33 in a zone eight hours behind UTC, called PST.
class LogRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SystemTime utc;
    utc.year = 2001;
    utc.month = 2;
    utc.day = 14;
    utc.hour = 22;
    utc.minute = 7;
    utc.second = 33;
    clock_.Set(platform::UnixMsFromUtc(utc));
    platform::InstallClock(&clock_);
    platform::InstallTimeZone(&zone_);
  }
  void TearDown() override {
    // The clock and zone are members and end with the fixture, so their installed addresses are
    // withdrawn here.
    platform::InstallClock(nullptr);
    platform::InstallTimeZone(nullptr);
  }

  static String Line(const LogRecord& record) {
    String line;
    EXPECT_EQ(record.Format(line), 1);
    return line;
  }

  platform::ManualClock clock_{0};
  platform::FixedTimeZone zone_{-8 * 60, platform::ZoneState::kStandard, "PST"};
};

TEST_F(LogRecordTest, StartupLineIsExact) {
  EXPECT_EQ(Line(LogRecord(LogRecord::SERVER_STARTUP, 1)),
            "Wednesday 14:07:33 PM PST 2001/02/14, SERVER_STARTUP, SUCCESS, , , , , , \r\n");
}

TEST_F(LogRecordTest, NewRecordIsUnknownFailureWithEmptyTexts) {
  LogRecord record;
  EXPECT_EQ(record.type, -1);
  EXPECT_EQ(record.success, 0);
  EXPECT_EQ(Line(record), "Wednesday 14:07:33 PM PST 2001/02/14, UNKNOWN, FAILURE, , , , , , \r\n");
}

TEST_F(LogRecordTest, TypeNameTable) {
  // The rows sit on the edges of the known numbers: 30 and 33 have names while 31 and 32 between
  // them do not.
  struct Case {
    int32_t type;
    const char* name;
  } cases[] = {
      {0, "SERVER_DEBUG"},
      {2, "SERVER_SHUTDOWN"},
      {10, "STATUSUPDATENOTIFYFORWARD_INBOUND"},
      {11, "SESSIONLOGIN"},
      {30, "WATCHERLISTRETRIEVE"},
      {31, "UNKNOWN"},
      {32, "UNKNOWN"},
      {33, "LOGIN_MANAGEMENTCONSOLE"},
      {41, "ACCOUNT_DATABASE_COMPRESS"},
      {42, "UNKNOWN"},
      {99, "UNKNOWN"},
      {-1, "UNKNOWN"},
      {INT32_MIN, "UNKNOWN"},
  };
  for (const Case& c : cases) EXPECT_STREQ(LogRecord::TypeName(c.type), c.name) << c.type;
}

TEST_F(LogRecordTest, TextsAreWrittenInOrderAndCannotForgeLines) {
  LogRecord record(LogRecord::SESSIONLOGIN, 0);
  record.text[0] = "alice";
  record.text[1] = "10.0.0.1";
  // The line break must come out as the visible \x0D\x0A so that the text cannot begin a second
  // line; its commas pass through unchanged.
  record.text[2] = "x\r\nWednesday 14:07:33 PM PST 2001/02/14, SERVER_SHUTDOWN, SUCCESS";
  // The length is given because a plain C string would end at the zero byte, after three
  // characters.
  record.text[3] = String("nul\0byte", 8);
  record.text[4] = "back\\slash\ttab";
  record.text[5] = "\x7f";
  EXPECT_EQ(Line(record),
            "Wednesday 14:07:33 PM PST 2001/02/14, SESSIONLOGIN, FAILURE, alice, 10.0.0.1, "
            "x\\x0D\\x0AWednesday 14:07:33 PM PST 2001/02/14, SERVER_SHUTDOWN, SUCCESS, "
            "nul\\x00byte, back\\\\slash\\x09tab, \\x7F\r\n");
}

}  // namespace
