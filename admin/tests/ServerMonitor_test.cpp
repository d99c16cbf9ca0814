// The server monitor: the counting rule, and the checks against a fake
// server with the waits shortened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "admin/AdministrationApplication.h"
#include "admin/LogService.h"
#include "admin/ServerMonitoringService.h"
#include "admin/tests/support/AdminTesting.h"
#include "platform/EventLog.h"
#include "platform/Reboot.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/ShellQuote.h"
#include "platform/testing/TempRoot.h"

namespace {

using admin_testing::FakeServer;
using admin_testing::ServerBehaviour;
using admin_testing::WaitFor;

// The tests cover two layers of the monitor. The first group feeds results straight into the log
// service on the test's own thread, so the counting of failures, warnings, reboots and stops can
// be checked step by step. The second group starts the services with short waits and lets real
// checks run against a fake server, or against none. Both share a fixture that replaces the reboot
// command with one that writes to a file. Settings and timing have to be in place before the
// services start.
int CountEvents(const std::string& text) {
  int n = 0;
  // The comparison yields 0 or 1, so only events whose whole text is equal are counted.
  for (const auto& e : platform::ReadEventLog()) n += e.text == text;
  return n;
}

class MonitorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    reboot_log_ = root_.path() + "/reboot.log";
    // Each reboot request appends one line to the file instead of restarting the machine. The path
    // is quoted because a shell runs the command. It is set before the application is initialised,
    // so no reboot can happen without it.
    setenv(platform::kRebootCommandVariable,
           ("echo reboot >> " + platform::ShellQuote(reboot_log_)).c_str(), 1);
    app_.Init(true);
  }
  // Runs in the same order whether or not the test started the services. The reboot variable is
  // cleared last, so a reboot requested during shutdown still ends up in the file.
  void TearDown() override {
    app_.SuspendServices();
    app_.StopServices(false);
    app_.Uninit();
    unsetenv(platform::kRebootCommandVariable);
  }

  // Changes two fields of the current settings and writes the whole set back, so the other
  // settings keep their values.
  void Configure(int32_t attempts, int32_t reboot) {
    AdministrationSettings settings = app_.GetAdministrationSettings();
    settings.attempts_before_action = attempts;
    settings.reboot_action_enabled = reboot;
    app_.SetAdministrationSettings(settings);
  }

  void StartMonitor(int64_t period_ms = 150, int64_t settle_ms = 20) {
    ServerMonitoringService::Timing timing;
    timing.first_check_ms = 20;
    timing.period_ms = period_ms;
    timing.settle_ms = settle_ms;
    timing.answer_ms = 3000;
    // With a single attempt per login, a check against a missing server fails quickly and adds one
    // failure to the count.
    timing.login.attempts = 1;
    timing.login.attempt_ms = 300;
    timing.login.connect_pause_ms = 0;
    timing.login.receive_seconds = 2;
    // The timing has to be handed over before the services start, since the first check comes only
    // 20 ms later.
    app_.Monitor().SetTiming(timing);
    app_.Sessions().SetTickForTesting(20);
    ASSERT_EQ(app_.StartServices(false), 1);
  }

  // Until the first reboot the file does not exist; reading then fails at once and the count is 0.
  int Reboots() {
    std::ifstream in(reboot_log_);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == "reboot";
    return n;
  }

  // Declared before the application, so it is destroyed after it and the files last as long as
  // their user.
  platform::TempRoot root_;
  std::string reboot_log_;
  AdministrationApplication app_;
};

// ---- the counting rule, on the test's thread ----------------------------------

using LogServiceRule = MonitorFixture;

// With a limit of 5, failures 1 to 5 each log a warning and leave the program running. The sixth
// requests the stop and logs nothing, so the count of warnings stays at 5.
TEST_F(LogServiceRule, RebootDisabledWarnsUpToTheLimitThenStopsSilently) {
  Configure(5, 0);
  for (int i = 1; i <= 5; ++i) {
    app_.Log().CountResult(0);
    EXPECT_EQ(CountEvents(LogService::kFailedText), i);
    // A wait of 0 ms only looks at whether a stop was requested.
    EXPECT_FALSE(app_.WaitForStop(0));
  }
  app_.Log().CountResult(0);
  EXPECT_TRUE(app_.WaitForStop(0));
  EXPECT_EQ(CountEvents(LogService::kFailedText), 5);
  EXPECT_EQ(CountEvents(LogService::kRebootingText), 0);
}

TEST_F(LogServiceRule, OneSuccessResetsTheCountAndKeepsTheProgramRunning) {
  Configure(5, 1);
  // Eight failures in all, but the success in the middle restarts the count. Neither run of four
  // reaches the limit of 5, and the failure counter ends at 4, not 8.
  const int results[] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  for (int r : results) app_.Log().CountResult(r);
  EXPECT_EQ(app_.Log().GetSuccesses(), 1u);
  EXPECT_EQ(app_.Log().GetFailures(), 4u);
  EXPECT_EQ(CountEvents(LogService::kRebootingText), 0);
  // Without the reboot action, failures after a success only warn.
  Configure(5, 0);
  // Ten more failures go well past the limit. Since one success has been seen, the program must
  // not stop, unlike in the test above.
  for (int i = 0; i < 10; ++i) app_.Log().CountResult(0);
  EXPECT_FALSE(app_.WaitForStop(0));
}

// A setting of 0 is treated as 3, so the third failure triggers the reboot. Had the later change
// to 10 been picked up, that failure would only have warned.
TEST_F(LogServiceRule, ZeroAttemptsCountAsThreeAndTheLimitIsReadOnce) {
  Configure(0, 1);
  app_.Log().CountResult(0);
  Configure(10, 1);  // read at the first result only
  app_.Log().CountResult(0);
  EXPECT_EQ(CountEvents(LogService::kRebootingText), 0);
  app_.Log().CountResult(0);
  EXPECT_EQ(CountEvents(LogService::kRebootingText), 1);
  auto events = platform::ReadEventLog();
  // Fatal, because taking the last element of an empty list is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().type, platform::EventType::kError);
}

// Unlike the limit, the reboot switch is read at every result. Two failures reach the limit of 2
// with the switch off and nothing happens; the third, with it on, reboots. The count therefore
// continues past the limit while the action is disabled.
TEST_F(LogServiceRule, RebootActionChangeAppliesAtOnce) {
  Configure(2, 0);
  app_.Log().CountResult(1);
  app_.Log().CountResult(0);
  app_.Log().CountResult(0);
  EXPECT_EQ(CountEvents(LogService::kRebootingText), 0);
  Configure(2, 1);
  app_.Log().CountResult(0);
  EXPECT_EQ(CountEvents(LogService::kRebootingText), 1);
}

// ---- the checks ---------------------------------------------------------------

using ServerMonitorConcurrency = MonitorFixture;

TEST_F(ServerMonitorConcurrency, ChecksKeepOneSessionAndReplaceItAtTheNextCheck) {
  FakeServer server(ServerBehaviour::kAccept);
  StartMonitor();
  ASSERT_TRUE(WaitFor([&] { return server.LoginCount() >= 3; }));
  // Polled rather than checked once, because a replaced session may take a moment to close on the
  // server's side.
  EXPECT_TRUE(WaitFor([&] { return server.OpenSessions() <= 1; }));
  // The third login may have reached the server before its result is counted, so only two
  // successes are certain here.
  EXPECT_GE(app_.Log().GetSuccesses(), 2u);
  EXPECT_EQ(app_.Log().GetFailures(), 0u);
  EXPECT_EQ(Reboots(), 0);
}

// With a limit of 2, the second failed check logs its warning and also triggers the reboot, which
// gives two warnings and one reboot text.
TEST_F(ServerMonitorConcurrency, RebootsAtTheConfiguredCount) {
  Configure(2, 1);
  StartMonitor();  // nothing listens on the server's port
  ASSERT_TRUE(WaitFor([&] { return Reboots() == 1; }));
  EXPECT_EQ(CountEvents(LogService::kRebootingText), 1);
  EXPECT_EQ(CountEvents(LogService::kFailedText), 2);
  // The monitor thread ended with the reboot: no further checks.
  uint32_t checks = app_.Monitor().GetChecksMade();
  // Covers more than two periods of 150 ms, so a monitor that was still alive would have made
  // another check.
  platform::Sleep(400);
  EXPECT_EQ(app_.Monitor().GetChecksMade(), checks);
  EXPECT_EQ(Reboots(), 1);
}

// The same limit with the reboot switched off: two failures warn and the third requests the stop
// without a further warning.
TEST_F(ServerMonitorConcurrency, StopsSilentlyWhenTheServerWasNeverReached) {
  Configure(2, 0);
  StartMonitor();
  ASSERT_TRUE(app_.WaitForStop(5000));
  EXPECT_EQ(CountEvents(LogService::kFailedText), 2);
  EXPECT_EQ(Reboots(), 0);
}

TEST_F(ServerMonitorConcurrency, PauseDropsTheSessionAndResumeBringsACheck) {
  FakeServer server(ServerBehaviour::kAccept);
  StartMonitor();
  ASSERT_TRUE(WaitFor([&] { return app_.Monitor().HasSession(); }));
  ASSERT_EQ(app_.Monitor().PostPause(), 1);
  // Checked without waiting, so the pause may be confirmed only after the session has been given
  // up. The server notices a little later, hence the wait below.
  EXPECT_FALSE(app_.Monitor().HasSession());
  EXPECT_TRUE(WaitFor([&] { return server.OpenSessions() == 0; }));
  // Confirmed again while paused, so a repeated stop of the server goes on.
  EXPECT_EQ(app_.Monitor().PostPause(), 1);
  size_t logins = server.LoginCount();
  // More than two periods pass, so an unchanged login count shows that checks are really
  // suspended.
  platform::Sleep(400);
  EXPECT_EQ(server.LoginCount(), logins);
  ASSERT_EQ(app_.Monitor().PostResume(), 1);
  EXPECT_TRUE(WaitFor([&] { return server.LoginCount() > logins; }));
  EXPECT_TRUE(WaitFor([&] { return app_.Monitor().HasSession(); }));
}

TEST_F(ServerMonitorConcurrency, ServerDroppingTheSessionIsNoticed) {
  FakeServer server(ServerBehaviour::kAccept);
  StartMonitor(60000);  // one check only: nothing but the drop ends its session
  ASSERT_TRUE(WaitFor([&] { return app_.Monitor().HasSession(); }));
  server.DropSessions();
  EXPECT_TRUE(WaitFor([&] { return !app_.Monitor().HasSession(); }));
  // Still one login, so the session was lost through the drop and not replaced by a later check.
  EXPECT_EQ(server.LoginCount(), 1u);
}

TEST_F(ServerMonitorConcurrency, SessionsDroppingDuringChecksNeverHangTheMonitor) {
  // The server drops each session a few ms after the login, while checks
  // come every 10 ms and end the previous session: detaches and drop
  // notices cross all the time.
  FakeServer server(ServerBehaviour::kAcceptAndDrop);
  app_.Sessions().SetTickForTesting(5);
  StartMonitor(10, 0);
  ASSERT_TRUE(WaitFor([&] { return server.LoginCount() >= 40; }));
  // Pause and resume must still be confirmed in the middle of this traffic. The logins then have
  // to climb from at least 40 to 60, which shows that the monitor went on working afterwards.
  ASSERT_EQ(app_.Monitor().PostPause(), 1);
  ASSERT_EQ(app_.Monitor().PostResume(), 1);
  ASSERT_TRUE(WaitFor([&] { return server.LoginCount() >= 60; }));
  // The stop in TearDown ends it all; a deadlock would hang it there.
}

}  // namespace
