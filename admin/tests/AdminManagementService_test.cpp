// The administration protocol on port 5015, spoken by a test console.
#include "admin/AdminManagementService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "admin/AdministrationApplication.h"
#include "admin/tests/support/AdminTesting.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/ServerSettings.h"
#include "foundation/SystemHelpers.h"
#include "platform/Reboot.h"
#include "platform/Service.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/ShellQuote.h"
#include "platform/testing/TempRoot.h"

namespace {

using admin_testing::AdminClient;
using admin_testing::ConsoleLogin;
using admin_testing::TicketLogin;
using admin_testing::WaitFor;

constexpr char kPassword[] = "s3cret";
constexpr char kTestServer[] = "Test Server";

TEST(AdminPeerCheck, LoopbackAlwaysAndRemoteOnlyFromTheListBeforeItsFirstGap) {
  struct Case {
    int remote;
    const char* ip1;
    const char* ip2;
    const char* ip3;
    const char* peer;
    bool allowed;
  };
  const Case cases[] = {
      {0, "", "", "", "127.0.0.1", true},
      {0, "10.0.0.5", "", "", "10.0.0.5", false},
      {1, "10.0.0.5", "", "", "10.0.0.5", true},
      {1, "10.0.0.5", "", "", "10.0.0.6", false},
      {1, "", "10.0.0.5", "", "10.0.0.5", false},
      {1, "10.0.0.1", "", "10.0.0.5", "10.0.0.5", false},
      {1, "10.0.0.1", "10.0.0.2", "10.0.0.5", "10.0.0.5", true},
      {1, "10.0.0.5", "", "", "10.0.0.50", false},
  };
  for (const Case& c : cases) {
    ServerSettings settings;
    settings.remote_administration_enabled = c.remote;
    settings.manageable_ip1 = c.ip1;
    settings.manageable_ip2 = c.ip2;
    settings.manageable_ip3 = c.ip3;
    EXPECT_EQ(AdminManagementService::IsPeerAllowed(c.peer, settings), c.allowed)
        << c.peer << " " << c.ip1;
  }
}

// Runs the whole application inside the test process and talks to it over real connections. root_
// is declared before app_, so the application is destroyed while its temporary root still exists.
class AdminProtocolConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    reboot_log_ = root_.path() + "/reboot.log";
    // The reboot command is replaced by one that adds a line to a file, which a test can look for.
    // It is a shell command, hence the quoting of the path.
    setenv(platform::kRebootCommandVariable,
           ("echo reboot >> " + platform::ShellQuote(reboot_log_)).c_str(), 1);
    admin_testing::WriteServerSettings(kPassword);
    app_.Init(true);
    // Set before StartServices, because the monitor thread copies first_check_ms into its wait
    // when it begins. Ten minutes also apply after a pause and resume, so no check of the
    // monitor's own falls into a test.
    ServerMonitoringService::Timing timing;
    timing.first_check_ms = 600000;  // the monitor stays out of the way
    app_.Monitor().SetTiming(timing);
    app_.SetServerServiceName(kTestServer);
    ASSERT_EQ(app_.StartServices(false), 1);
  }
  void TearDown() override {
    // Just one test creates this service; for the others there is nothing to stop, so the result
    // is ignored.
    platform::ControlService(kTestServer, platform::kServiceControlStop, nullptr);
    // Suspending comes first so that the services refuse new posts while the stop ends the workers
    // that are still busy.
    app_.SuspendServices();
    app_.StopServices(false);
    app_.Uninit();
    // Unset last: a reboot still under way while the services stop must find the echo command and
    // not the machine's own.
    unsetenv(platform::kRebootCommandVariable);
  }

  // Logs a console in: its key, 0 when refused.
  uint32_t LogIn(AdminClient& console) {
    TaggedRecord answer;
    // A connection closed without an answer (-1) counts as refused too. The key holds for as long
    // as this console is attached, so the caller must keep `console` open while it uses the key.
    if (console.Login(ConsoleLogin("#wag", kPassword), answer) != 1) return 0;
    return answer.GetUInt("SessionKey");
  }

  TaggedRecord KeyBody(uint32_t key, const char* name, int32_t value) {
    TaggedRecord body;
    body.SetUInt("SessionKey", key);
    body.SetInt(name, value);
    return body;
  }

  platform::TempRoot root_;
  std::string reboot_log_;
  AdministrationApplication app_;
};

TEST_F(AdminProtocolConcurrency, ConsoleLoginTable) {
  String identifier;
  GetMachineIdentifier(identifier);
  struct Case {
    TaggedRecord login;
    int status;
    int32_t error_code;  // for refusals
  };
  // "#WAG" shows that the case of the name does not matter. The right name with a wrong password
  // gives code 5, while an unknown name or a wrong ticket gives 0, which tells the caller nothing
  // about what was wrong.
  const Case cases[] = {
      {ConsoleLogin("#wag", kPassword), 1, 0},
      {ConsoleLogin("#WAG", kPassword), 1, 0},
      {ConsoleLogin("#wag", "wrong"), 0, 5},
      {ConsoleLogin("#wag", ""), 0, 5},
      {ConsoleLogin("admin", kPassword), 0, 0},
      {TicketLogin(identifier.Str()), 1, 0},
      {TicketLogin("0123"), 0, 0},
      {TicketLogin(""), 0, 0},
  };
  for (const Case& c : cases) {
    AdminClient console;
    TaggedRecord answer;
    ASSERT_EQ(console.Login(c.login, answer), c.status) << c.login.GetString("UserName").Str();
    if (c.status == 1) {
      EXPECT_NE(answer.GetUInt("SessionKey"), 0u);
      EXPECT_FALSE(answer.Contains("ErrorCode"));
      EXPECT_TRUE(WaitFor([&] { return app_.Management().HasConsole(); }));
      console.Close();
      // The service notices the drop in its own time. Without this wait the next good login could
      // meet the old session and be refused with code 3.
      ASSERT_TRUE(WaitFor([&] { return !app_.Management().HasConsole(); }));
    } else {
      // The default of -1 tells a missing "ErrorCode" from the code 0 that three of the rows
      // expect.
      EXPECT_EQ(answer.GetInt("ErrorCode", -1), c.error_code);
      EXPECT_FALSE(answer.Contains("SessionKey"));
      EXPECT_FALSE(app_.Management().HasConsole());
    }
  }
}

TEST_F(AdminProtocolConcurrency, SecondConsoleIsRefusedWhileTheFirstIsAttached) {
  AdminClient first;
  uint32_t key = LogIn(first);
  ASSERT_NE(key, 0u);
  // Only a login with the right secret learns that a console is connected; a
  // stranger gets the answer it would get with no console at all.
  String identifier;
  GetMachineIdentifier(identifier);
  struct Case {
    TaggedRecord login;
    int32_t error_code;
  };
  // The first four rows get the same codes as in ConsoleLoginTable, where no console is attached.
  // Just the last two, with valid secrets, get 3, so the secret has to be checked before the place
  // is.
  const Case cases[] = {
      {ConsoleLogin("#wag", "wrong"), 5},    {ConsoleLogin("#wag", ""), 5},
      {ConsoleLogin("admin", kPassword), 0}, {TicketLogin("0123"), 0},
      {ConsoleLogin("#wag", kPassword), 3},  {TicketLogin(identifier.Str()), 3},
  };
  for (const Case& c : cases) {
    AdminClient second;
    TaggedRecord answer;
    EXPECT_EQ(second.Login(c.login, answer), 0) << c.error_code;
    EXPECT_EQ(answer.GetInt("ErrorCode", -1), c.error_code);
    EXPECT_FALSE(answer.Contains("SessionKey"));
  }
  // Six refused logins later the first console must still hold its place.
  EXPECT_TRUE(app_.Management().HasConsole());
  // The first console's drop frees the place.
  first.Close();
  ASSERT_TRUE(WaitFor([&] { return !app_.Management().HasConsole(); }));
  AdminClient third;
  EXPECT_NE(LogIn(third), 0u);
}

TEST_F(AdminProtocolConcurrency, EmptyAdministratorPasswordLogsNobodyIn) {
  admin_testing::WriteServerSettings("");  // reloaded by the login check
  AdminClient console;
  TaggedRecord answer;
  // The password sent equals the stored one, both being empty, so a plain comparison would let
  // this login in. It has to be refused like a wrong password.
  EXPECT_EQ(console.Login(ConsoleLogin("#wag", ""), answer), 0);
  EXPECT_EQ(answer.GetInt("ErrorCode", -1), 5);
}

TEST_F(AdminProtocolConcurrency, WrongOrMissingCookieClosesWithoutAnswer) {
  for (int64_t delta : {int64_t{1}, int64_t{-1}}) {
    AdminClient console;
    TaggedRecord answer;
    // The name and password are right, so the cookie alone decides. The result is -1, not the 0 of
    // a refusal, and no "ErrorCode" comes with it.
    EXPECT_EQ(console.Login(ConsoleLogin("#wag", kPassword), answer, delta), -1);
    EXPECT_TRUE(console.PeerClosed());
  }
  EXPECT_FALSE(app_.Management().HasConsole());
}

TEST_F(AdminProtocolConcurrency, HeaderOtherThanTheManagementWordIsRefused) {
  AdminClient console;
  // The request type is a valid one and the body is empty, which leaves the word of the other
  // protocol as the reason for the refusal.
  EXPECT_EQ(console.Begin(AdminManagementService::kGetInformation, 0, kClientProtocolWord), 0);
  EXPECT_TRUE(console.PeerClosed());
}

TEST_F(AdminProtocolConcurrency, OversizedBodyClosesTheRequest) {
  AdminClient console;
  // One byte over the limit is the smallest length to be turned down. The header still gets its
  // go-ahead (1); the close follows from the announced length, as no body is sent here.
  ASSERT_EQ(console.Begin(AdminManagementService::kGetInformation,
                          AdminManagementService::kMaxBodyBytes + 1),
            1);
  EXPECT_TRUE(console.PeerClosed());
}

TEST_F(AdminProtocolConcurrency, SettingsAreReadAndWrittenOnlyWithTheConsolesKey) {
  {
    // Key 0 is the telling one here: an empty console place must not match it.
    AdminClient nobody;  // no console attached: every key is refused
    EXPECT_EQ(
        nobody.Request(AdminManagementService::kGetInformation, KeyBody(0, "InformationType", 1)),
        0);
  }
  AdminClient console;
  uint32_t key = LogIn(console);
  ASSERT_NE(key, 0u);
  {
    AdminClient request;
    TaggedRecord answer;
    ASSERT_EQ(request.Request(AdminManagementService::kGetInformation,
                              KeyBody(key, "InformationType", 1), &answer),
              1);
    // These are the values before any write; the 5 is looked at again after the refused writes
    // below.
    EXPECT_EQ(answer.GetInt("AttemptsBeforeAction"), 5);
    EXPECT_EQ(answer.GetInt("RebootActionEnabled"), 1);
  }
  // LogIn gave a key other than 0, so both values are wrong, even if key + 1 wraps round to 0.
  for (uint32_t wrong : {key + 1, 0u}) {
    AdminClient request;
    EXPECT_EQ(request.Request(AdminManagementService::kGetInformation,
                              KeyBody(wrong, "InformationType", 1)),
              0);
  }
  {
    // The key is right this time, so the refusal comes from the information type.
    AdminClient request;
    EXPECT_EQ(request.Request(AdminManagementService::kGetInformation,
                              KeyBody(key, "InformationType", 2)),
              0);
  }
  {
    AdminClient request;  // "TDSize" 0: go-ahead, then a refusal; nothing saved
    EXPECT_EQ(request.SetInformation(key, TaggedRecord(), false), std::make_pair(1, 0));
  }
  {
    AdminClient request;
    TaggedRecord data;
    data.SetInt("AttemptsBeforeAction", 9);
    data.SetInt("RebootActionEnabled", 0);
    // The pair holds the status of the request and then that of the data. A wrong key already
    // fails the first, so the second stays at -1, whereas the empty data above got as far as 0.
    EXPECT_EQ(request.SetInformation(key + 1, data), std::make_pair(0, -1));
  }
  EXPECT_EQ(app_.GetAdministrationSettings().attempts_before_action, 5);
  {
    // The end of this block destroys `request` and so closes its connection, which the save
    // depends on. The settings in memory have changed by the time the second status arrives, so
    // they are read without waiting.
    AdminClient request;
    TaggedRecord data;
    data.SetInt("AttemptsBeforeAction", 9);
    data.SetInt("RebootActionEnabled", 0);
    EXPECT_EQ(request.SetInformation(key, data), std::make_pair(1, 1));
    EXPECT_EQ(app_.GetAdministrationSettings().attempts_before_action, 9);
    EXPECT_EQ(app_.GetAdministrationSettings().reboot_action_enabled, 0);
  }
  // Saved once the console has closed the request's connection.
  EXPECT_TRUE(WaitFor([] {
    // A new object is loaded at each poll, so the values come from storage and not from the
    // application's memory.
    AdministrationSettings stored;
    stored.Load();
    return stored.attempts_before_action == 9 && stored.reboot_action_enabled == 0;
  }));
}

TEST_F(AdminProtocolConcurrency, ServerActionsStartAndStopTheServersServiceWithTheirRealResult) {
  AdminClient console;
  uint32_t key = LogIn(console);
  ASSERT_NE(key, 0u);
  auto action = [&](uint32_t with_key, int32_t what) {
    AdminClient request;
    return request.Request(AdminManagementService::kServerAction,
                           KeyBody(with_key, "Action", what));
  };
  // No such service: the start fails and says so.
  EXPECT_EQ(action(key, AdminManagementService::kActionStart), 0);

  platform::ServiceConfig config;
  config.name = kTestServer;
  config.program = TEST_SERVICE_PROGRAM;
  config.arguments = {kTestServer};
  ASSERT_EQ(platform::CreateService(config), platform::ServiceError::kNone);
  // The service exists now, so the 0 can no longer come from a failed start: it is the wrong key,
  // and the service must still be stopped.
  EXPECT_EQ(action(key + 1, AdminManagementService::kActionStart), 0);
  platform::ServiceStatus status;
  platform::QueryServiceStatus(kTestServer, &status);
  EXPECT_EQ(status.state, platform::ServiceState::kStopped);

  // The state is read once, without WaitFor, because the answer must not come before the service
  // has really reached it. The stop below is held to the same rule.
  EXPECT_EQ(action(key, AdminManagementService::kActionStart), 1);
  platform::QueryServiceStatus(kTestServer, &status);
  EXPECT_EQ(status.state, platform::ServiceState::kRunning);
  EXPECT_EQ(action(key, AdminManagementService::kActionStart), 1);  // running already

  EXPECT_EQ(action(key, AdminManagementService::kActionStop), 1);
  platform::QueryServiceStatus(kTestServer, &status);
  EXPECT_EQ(status.state, platform::ServiceState::kStopped);
  // Stopping a stopped server succeeds, the pause being confirmed again.
  EXPECT_EQ(action(key, AdminManagementService::kActionStop), 1);
  EXPECT_EQ(action(key, 7), 1);
}

TEST_F(AdminProtocolConcurrency, RebootIsAnsweredFirstAndThenRunsTheRebootCommand) {
  AdminClient console;
  uint32_t key = LogIn(console);
  ASSERT_NE(key, 0u);
  AdminClient request;
  EXPECT_EQ(request.Request(AdminManagementService::kServerAction, KeyBody(key, "Action", 1)), 1);
  request.Close();
  // The monitoring worker answers a reboot message before it calls Reboot(), which first ends the
  // monitor thread, so the command may run well after the console has its 1. Until then the file
  // is missing or empty, getline fails and the poll goes on.
  EXPECT_TRUE(WaitFor([&] {
    std::ifstream in(reboot_log_);
    std::string line;
    return std::getline(in, line) && line == "reboot";
  }));
}

}  // namespace
