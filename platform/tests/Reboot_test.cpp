/*
 * Checks that a reboot runs the command named in an environment variable, and that a refusal or a
 * failing command returns false and writes an error to the event log. No real reboot takes place,
 * since the tests set harmless shell commands. The event log is read under the fixture's temporary
 * root.
 */
#include "platform/Reboot.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "platform/EventLog.h"
#include "platform/testing/ShellQuote.h"
#include "platform/testing/TempRoot.h"

namespace platform {
namespace {

class RebootTest : public ::testing::Test {
 protected:
  // The environment outlives the test, so a command left set would reach the next one.
  void TearDown() override { unsetenv(kRebootCommandVariable); }

  std::string LastEvent() {
    std::vector<EventRecord> events = ReadEventLog();
    if (events.empty()) return "";
    const EventRecord& e = events.back();
    return std::string(EventTypeName(e.type)) + " " + e.source + ": " + e.text;
  }

  TempRoot root_;
};

TEST_F(RebootTest, RunsTheConfiguredCommand) {
  // A name the shell would otherwise split, expand or end a quote in.
  std::string marker = root_.path() + "/it's $HOME rebooted";
  // The command appends, so running it twice would leave two lines and fail the comparison below.
  setenv(kRebootCommandVariable, ("echo called >> " + ShellQuote(marker)).c_str(), 1);
  EXPECT_TRUE(RebootMachine("Test Source"));
  std::ifstream in(marker);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "called\n");
  EXPECT_TRUE(ReadEventLog().empty());
}

TEST_F(RebootTest, RefusesAndReportsWithoutACommand) {
  struct Case {
    const char* command;  // null: unset
    const char* event;
  } cases[] = {
      {nullptr, "Error Test Source: The reboot was refused: VANTREL_REBOOT_COMMAND is not set."},
      {"", "Error Test Source: The reboot was refused: VANTREL_REBOOT_COMMAND is not set."},
      {"exit 3", "Error Test Source: The reboot command failed with status 3."},
  };
  // The cases share one event log that keeps growing, so each looks at the newest entry alone.
  for (const Case& c : cases) {
    if (c.command) {
      setenv(kRebootCommandVariable, c.command, 1);
    } else {
      unsetenv(kRebootCommandVariable);
    }
    EXPECT_FALSE(RebootMachine("Test Source")) << (c.command ? c.command : "(unset)");
    EXPECT_EQ(LastEvent(), c.event);
  }
}

}  // namespace
}  // namespace platform
