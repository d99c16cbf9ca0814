// The administration request service against the real vdq beside the real
// vrn, both under the service database of the test's own machine root:
// the full connect, the administration settings, and the server actions
// with their "Please wait..." dialog and their reports to the server tree.
#include "console/services/AdminRequestService.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "console/services/ConsoleCore.h"
#include "console/services/ConsoleMessages.h"
#include "console/services/LoginRecord.h"
#include "console/services/tests/support/ConsoleTesting.h"
#include "foundation/ThreadLib.h"
#include "platform/Service.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"

namespace {

using console_testing::Connected;
using console_testing::kHost;
using console_testing::RecordingUpdates;
using console_testing::RecordingWindows;

constexpr char kServer[] = "Vantrel Messaging and Presence Service";
constexpr char kAdministration[] = "Vantrel Administration Service";
// Upper bound for a service to change state or for an action to report; the waits poll, so a quick
// machine does not spend it.
constexpr int64_t kServicePatienceMs = 20000;

// A query that fails reads as kPaused, a state the tests never wait for. A deleted service
// therefore passes neither as running nor as stopped.
platform::ServiceState State(const char* name) {
  platform::ServiceStatus status;
  if (platform::QueryServiceStatus(name, &status) != platform::ServiceError::kNone) {
    return platform::ServiceState::kPaused;
  }
  return status.state;
}

// Tries a real connection, because a service can be running before its port accepts. The probe
// closes as it goes out of scope.
bool AdministrationAnswers() {
  Socket probe;
  return probe.Connect(kHost, 5015);
}

// Runs a console core against two real services on a fresh machine root. SetUp leaves the core
// started and both services up; the tests then drive the core and read the outcome from windows_,
// which records what the console would have shown or sent to its tree.
class ConsoleBesideAdministration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing here may ever reboot: without a command the reboot is refused.
    unsetenv("VANTREL_REBOOT_COMMAND");
    ThreadLib::Init(1999);
    // The port offset is reserved before a service or the console opens a socket, so that they
    // meet on the same shifted ports and not on those of an installed server.
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    ASSERT_EQ(console_testing::PrepareMachine(root_.path()), "");
    platform::ChildProcess install;
    ASSERT_TRUE(install.Start(VDQ_PROGRAM, {"install"}));
    ASSERT_EQ(install.Wait(kServicePatienceMs), 0) << install.Output();
    platform::ServiceConfig server;
    server.name = kServer;
    server.program = VRN_PROGRAM;
    server.start_type = platform::ServiceStartType::kAuto;
    // Only the server is created and started by hand. The administration service comes from the
    // install step above, and the last wait below polls its port until it answers.
    ASSERT_EQ(platform::CreateService(server), platform::ServiceError::kNone);
    ASSERT_EQ(platform::StartService(kServer), platform::ServiceError::kNone);
    ASSERT_TRUE(platform::WaitUntil(
        [] { return State(kServer) == platform::ServiceState::kRunning; }, kServicePatienceMs));
    ASSERT_TRUE(platform::WaitUntil([] { return AdministrationAnswers(); }, kServicePatienceMs));
    // Timeouts and tick are set while the core is still idle; StartServices comes last, when both
    // services can already be reached.
    core_.timeouts = console_testing::ShortTimeouts();
    core_.Sockets().SetTickForTesting(50);
    ASSERT_EQ(core_.StartServices(), 1);
  }
  void TearDown() override {
    // The console goes first, so that its links are gone before the services they lead to are
    // stopped.
    core_.StopServices();
    core_.DestroyServers();
    for (const char* name : {kServer, kAdministration}) {
      // The result is ignored, since a test may have stopped or deleted the service already. The
      // wait below accepts a failed query as well as kStopped, so a deleted service ends it at
      // once instead of after 20 seconds.
      platform::ControlService(name, platform::kServiceControlStop, nullptr);
      platform::ServiceStatus status;
      platform::WaitUntil(
          [&] {
            return platform::QueryServiceStatus(name, &status) != platform::ServiceError::kNone ||
                   status.state == platform::ServiceState::kStopped;
          },
          kServicePatienceMs);
    }
  }

  // False when the service has not stopped in time. Waiting for the state matters because the
  // control call only asks for the stop.
  bool StopServerService() {
    platform::ControlService(kServer, platform::kServiceControlStop, nullptr);
    return platform::WaitUntil([] { return State(kServer) == platform::ServiceState::kStopped; },
                               kServicePatienceMs);
  }

  // Waits for the action's report to the tree: its message.
  uint32_t Report() {
    if (!platform::WaitUntil([&] { return !windows_.Sent().empty(); }, kServicePatienceMs))
      return 0;
    std::vector<RecordingWindows::Message> sent = windows_.Sent();
    // Exactly one message is expected since the test began, so this helper serves only for the
    // first report of a test. Later reports are found by comparing the count of sent messages with
    // an earlier one.
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, kHost);
    return sent[0].message;
  }

  platform::TempRoot root_;
  RecordingWindows windows_;
  // The core keeps a pointer to windows_, so windows_ is declared before it and destroyed after
  // it. The machine root stands first and outlives both.
  ConsoleCore core_{&windows_};
  RecordingUpdates updates_;
};

TEST_F(ConsoleBesideAdministration, ConnectLogsInToBothWithTheTicketAndForgetsThePassword) {
  Connected c = console_testing::Connect(core_, &updates_, console_testing::kPassword, true);
  EXPECT_EQ(c.server_login, 1);
  EXPECT_EQ(c.admin_login, 1);
  EXPECT_EQ(c.admin_code, LoginRecord::kCodeNone);
  EXPECT_EQ(c.connection->AdminLink().GetState(), SessionLink::kAttached);
  EXPECT_NE(c.connection->AdminLink().GetSessionKey(), 0);
  EXPECT_TRUE(core_.GetConnectPassword().IsEmpty()) << "the attempt is over";
  // Everything a connect loads, with the views' live list.
  EXPECT_EQ(c.connection->LoadAll(), 1);
  EXPECT_EQ(c.views->filled.load(), 1);
  // The sorting may come after LoadAll has returned, so it is polled, while the filling is checked
  // directly.
  EXPECT_TRUE(platform::WaitUntil([&] { return c.views->sorted.load() > 0; }));
}

// With the server down the server login fails as unavailable whatever the password, while the
// administration service judges the password by itself: a wrong one gives its own code and the
// right one still logs in.
TEST_F(ConsoleBesideAdministration, AdministrationLoginResultsWhileTheServerIsStopped) {
  ASSERT_TRUE(StopServerService());
  struct Case {
    const char* password;
    int32_t admin_login;
    int16_t admin_code;
  } cases[] = {{"wrong", 0, LoginRecord::kCodeInvalidPassword},
               {console_testing::kPassword, 1, LoginRecord::kCodeNone}};
  for (const Case& c : cases) {
    Connected connected = console_testing::Connect(core_, &updates_, c.password, true);
    EXPECT_EQ(connected.server_login, 0) << c.password;
    EXPECT_EQ(connected.server_code, LoginRecord::kCodeUnavailable) << c.password;
    EXPECT_EQ(connected.admin_login, c.admin_login) << c.password;
    EXPECT_EQ(connected.admin_code, c.admin_code) << c.password;
    // The refused connection is still in the list and has to go before the next round connects to
    // the same host. The accepted one of the second round is left for TearDown.
    if (c.admin_login == 0) {
      EXPECT_EQ(core_.RemoveServer(kHost), 1);
    }
  }
}

TEST_F(ConsoleBesideAdministration, AdministrationSettingsRoundTrip) {
  Connected c = console_testing::Connect(core_, &updates_, console_testing::kPassword, true);
  ASSERT_EQ(c.admin_login, 1);
  ASSERT_EQ(core_.AdminRequests().GetAdministrationSettings(kHost), 1);
  EXPECT_EQ(c.connection->AdminSettings().attempts_before_action,
            AdministrationSettings::kDefaultAttemptsBeforeAction);
  // The value 9 is saved and the local copy then set to 0, so a 9 seen afterwards can only have
  // come back from the service.
  c.connection->AdminSettings().attempts_before_action = 9;
  ASSERT_EQ(core_.AdminRequests().PostSaveSettings(kHost), 1);
  c.connection->AdminSettings().attempts_before_action = 0;
  // PostSaveSettings only queues the save. An early read may still fetch the old value, so the
  // settings are fetched again on each try until 9 arrives.
  ASSERT_TRUE(platform::WaitUntil([&] {
    return core_.AdminRequests().GetAdministrationSettings(kHost) == 1 &&
           c.connection->AdminSettings().attempts_before_action == 9;
  }));
}

TEST_F(ConsoleBesideAdministration, StopAndStartReportToTheTreeBehindTheWaitDialog) {
  Connected c = console_testing::Connect(core_, &updates_, console_testing::kPassword, true);
  ASSERT_EQ(c.admin_login, 1);
  // The 1 says only that the request was taken. Whether the stop worked is told later by the
  // message to the tree.
  EXPECT_EQ(core_.AdminRequests().StopServer(kHost), 1) << "accepted at once";
  EXPECT_EQ(Report(), console_messages::kServerStopped);
  EXPECT_EQ(State(kServer), platform::ServiceState::kStopped);
  // The dialog may close a little after the report, so its end is polled.
  EXPECT_TRUE(platform::WaitUntil([&] { return windows_.OpenWaitDialogs() == 0; }));
  // The server's session went with it.
  EXPECT_TRUE(platform::WaitUntil([&] {
    // The lparam tells the two sessions apart: ServerSessionLink posts 0 and AdminSessionLink 1.
    // Only the server's own drop counts here.
    for (const auto& m : windows_.Posted()) {
      if (m.message == console_messages::kRemoveServer && m.lparam == 0) return true;
    }
    return false;
  }));

  // Report() cannot be used again, as the stop message is still recorded; one more message than
  // now marks the start's report.
  const size_t before = windows_.Sent().size();
  EXPECT_EQ(core_.AdminRequests().StartServer(kHost), 1);
  ASSERT_TRUE(
      platform::WaitUntil([&] { return windows_.Sent().size() > before; }, kServicePatienceMs));
  EXPECT_EQ(windows_.Sent().back().message, console_messages::kServerStarted);
  EXPECT_EQ(State(kServer), platform::ServiceState::kRunning);
  EXPECT_TRUE(platform::WaitUntil([&] { return windows_.OpenWaitDialogs() == 0; }));
  // One dialog per action, in the order of the actions: 3 for the stop, then 2 for the start.
  EXPECT_EQ(windows_.WaitDialogs(), (std::vector<int32_t>{3, 2}));
}

TEST_F(ConsoleBesideAdministration, ARefusedOrUnconnectedActionReportsItsFailure) {
  Connected c = console_testing::Connect(core_, &updates_, console_testing::kPassword, true);
  ASSERT_EQ(c.admin_login, 1);
  // A server that cannot be started: its service is gone.
  ASSERT_TRUE(StopServerService());
  ASSERT_EQ(platform::DeleteService(kServer), platform::ServiceError::kNone);
  // Accepted all the same: the missing service is noticed only when the request is worked on, and
  // is reported as kActionFailed.
  EXPECT_EQ(core_.AdminRequests().StartServer(kHost), 1);
  EXPECT_EQ(Report(), console_messages::kActionFailed);

  // This second core has no connection to the named server, so the failure arises in the console
  // itself. It shares windows_, which already holds the first failure, hence the count taken
  // before the call. TearDown does not know this core, so the test stops it.
  ConsoleCore other(&windows_);
  ASSERT_EQ(other.StartServices(), 1);
  const size_t before = windows_.Sent().size();
  EXPECT_EQ(other.AdminRequests().StopServer("nowhere"), 1);
  ASSERT_TRUE(platform::WaitUntil([&] { return windows_.Sent().size() > before; }));
  EXPECT_EQ(windows_.Sent().back().message, console_messages::kActionFailed);
  EXPECT_EQ(windows_.Sent().back().name, "nowhere");
  other.StopServices();
}

TEST_F(ConsoleBesideAdministration, ARebootIsAcceptedAndReportsNothing) {
  Connected c = console_testing::Connect(core_, &updates_, console_testing::kPassword, true);
  ASSERT_EQ(c.admin_login, 1);
  EXPECT_EQ(core_.AdminRequests().RebootServer(kHost), 1);
  // Both conditions are needed: no dialog is open before the request is worked on either, so the
  // count of 1 shows that one was opened and has closed again. Only then does an empty list of
  // sent messages mean something.
  ASSERT_TRUE(platform::WaitUntil(
      [&] { return windows_.WaitDialogs().size() == 1 && windows_.OpenWaitDialogs() == 0; },
      kServicePatienceMs));
  EXPECT_TRUE(windows_.Sent().empty());
  EXPECT_EQ(core_.AdminRequests().Post(1, 999), 0) << "an unknown item";
}

}  // namespace
