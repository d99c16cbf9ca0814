// vrn run as a program: its command line, the debug run and the service run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "accounts/AccountDatabase.h"
#include "accounts/AccountEntry.h"
#include "foundation/ServerSettings.h"
#include "platform/EventLog.h"
#include "platform/Registry.h"
#include "platform/Service.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"
#include "server/Server.h"
#include "server/network/ClientProtocol.h"
#include "server/testing/LoginTesting.h"
#include "server/testing/ManagementConsole.h"
#include "server/testing/ProtocolClient.h"

namespace {

using platform::ChildProcess;

constexpr int64_t kTimeoutMs = platform::kTestPatienceMs;

// The trailing space is part of the text: the tests compare whole printed lines for equality, so a
// trimmed banner would no longer match.
const std::string kBanner = "Vantrel Messaging Server 2.01b Build 20010214 ";

// What a debug run prints from its start to its end, once it is stopped.
const std::vector<std::string> kDebugRunStartTexts = {
    "Debugging Mode ...",
    kBanner,
    "Service Init Done ...",
};
// The stop runs in two passes over the same seven services in the same order: all are suspended
// before the first is shut down. The lists are compared line by line, so a service added, removed
// or moved changes both passes here and the shut-down pass in kFailedStartTexts.
const std::vector<std::string> kDebugRunStopTexts = {
    "Stopping ...",
    "networkService Suspended",
    "netoutboundService Suspended",
    "multiConnectionService Suspended",
    "clockalarmService Suspended",
    "directoryService Suspended",
    "managementService Suspended",
    "loggingService Suspended",
    "Done networkService ShutDown",
    "Done netoutboundService ShutDown",
    "Done multiConnectionService ShutDown",
    "Done clockalarmService ShutDown",
    "Done directoryService ShutDown",
    "Done managementService ShutDown",
    "Done loggingService ShutDown",
};
// What a refused start prints: the shut-down stops what never started.
const std::vector<std::string> kFailedStartTexts = {
    "Debugging Mode ...",
    kBanner,
    "Fail to start the service",
    "Done networkService ShutDown",
    "Done netoutboundService ShutDown",
    "Done multiConnectionService ShutDown",
    "Done clockalarmService ShutDown",
    "Done directoryService ShutDown",
    "Done managementService ShutDown",
    "Done loggingService ShutDown",
};

// Takes the first list by value, so the constants passed in stay as they are and only the copy
// grows.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// GoogleTest builds a new fixture object for each test, so each has a root_ of its own. Tests that
// compare Events() with a complete list count on an event log that starts empty.
class ServerProgramTest : public ::testing::Test {
 protected:
  // The servers started here listen on ports of this test's own.
  void SetUp() override { ASSERT_GE(platform::ReserveTestPortOffset(), 0); }

  // The settings a server needs to start, with its folders in the root.
  void WriteSettings(int32_t logging_enabled = 0) {
    // The key is created before Save() is called. A test that leaves WriteSettings() out has no
    // such key, and that is how the tests of a failing start get their failure.
    platform::RegistryKey key;
    ASSERT_EQ(key.Create(platform::RegistryRoot::kLocalMachine, ServerSettings::kKeyPath,
                         platform::kRegistryReadWrite),
              platform::RegistryStatus::kOk);
    ServerSettings settings;
    settings.account_directory = String(root_.path() + "/accounts/");
    settings.log_directory = String(root_.path() + "/logs/");
    settings.root_password = "secret";
    // Off unless asked for; StartsUnderServiceControlAndStopsOnAStopControl passes 1 because it
    // reads the activity log afterwards.
    settings.logging_enabled = logging_enabled;
    ASSERT_EQ(settings.Save(), 1);
    // Only the log folder is made here. A test that puts accounts in place before the server runs
    // makes the accounts folder itself.
    std::filesystem::create_directories(root_.path() + "/logs");
  }

  // Gives the registry as one string, so that a single comparison of two snapshots shows whether
  // anything in the export changed between them.
  std::string Registry() {
    std::string text;
    platform::ExportRegistry(platform::RegistryRoot::kLocalMachine, "", &text);
    return text;
  }

  // Flattens each record to "type source: text" in the order the log returns them, for example
  // "Error", the service name, then ": StartServiceCtrlDispatcher failed.". Tests can then check
  // type, source, text, order and number of events with one vector comparison.
  std::vector<std::string> Events() {
    std::vector<std::string> texts;
    for (const platform::EventRecord& e : platform::ReadEventLog()) {
      texts.push_back(std::string(platform::EventTypeName(e.type)) + " " + e.source + ": " +
                      e.text);
    }
    return texts;
  }

  // Must build exactly the form that Events() builds. The source is fixed to the server's service
  // name, so an event logged under another source does not match.
  static std::string Event(const char* type, const std::string& text) {
    return std::string(type) + " " + Server::kServiceName + ": " + text;
  }

  // Belongs to the fixture, so it outlives the ChildProcess and client objects that are local to a
  // test body.
  platform::TempRoot root_;
};

// The table pins down three rules. An argument counts as an option only with a leading dash or
// slash; an option that is not exactly the debug one ends the program silently with 0, as
// "-debugx" and "--debug" show; no argument or a bare word leads to the service path, which fails
// here with 1. No settings are written, as none of these cases gets far enough to need them.
TEST_F(ServerProgramTest, CommandLineTable) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    bool service_path;  // tried to run as a service, which fails outside service control
  } cases[] = {
      {{"-version"}, 0, false},
      {{"/VERSION"}, 0, false},
      {{"-install"}, 0, false},
      {{"/"}, 0, false},
      {{"-debugx"}, 0, false},
      {{"--debug"}, 0, false},
      {{}, 1, true},
      {{"debug"}, 1, true},
      {{"version"}, 1, true},
  };
  for (const Case& c : cases) {
    std::string name = c.arguments.empty() ? "(none)" : c.arguments[0];
    // The cases share one event log, so each looks only at what it added. The first six add
    // nothing; the run without arguments starts at 0 and adds the event at index 0; "debug" then
    // starts at 1 and is judged by index 1 alone. The count must be taken before the program
    // starts.
    size_t events_before = Events().size();
    ChildProcess vrn;
    ASSERT_TRUE(vrn.Start(VRN_PROGRAM, c.arguments));
    EXPECT_EQ(vrn.Wait(kTimeoutMs), c.exit_code) << name;
    EXPECT_EQ(vrn.Output(), "") << name << ": silent outside a debug run";
    std::vector<std::string> events = Events();
    std::vector<std::string> added(events.begin() + static_cast<long>(events_before), events.end());
    if (c.service_path) {
      // Comparing the whole vector also fails when the event is logged twice or another one comes
      // with it.
      EXPECT_EQ(added,
                std::vector<std::string>{Event("Error", "StartServiceCtrlDispatcher failed.")})
          << name;
    } else {
      EXPECT_TRUE(added.empty()) << name;
    }
  }
}

// The three spellings show that dash and slash both work and that letter case does not matter. The
// runs share one root, so the second and third also show that a stopped server leaves its settings
// and folders fit for another start.
TEST_F(ServerProgramTest, DebugRunPrintsItsTextsInOrderAndStopsOnCtrlCOrCtrlBreak) {
  WriteSettings();
  struct Case {
    const char* option;
    // A pointer to the ChildProcess method that ends this run, so that the table can pick the
    // signal for each case.
    bool (ChildProcess::*stop)();
  } cases[] = {
      {"-debug", &ChildProcess::Interrupt},
      {"/DEBUG", &ChildProcess::Quit},
      {"-DeBuG", &ChildProcess::Interrupt},
  };
  for (const Case& c : cases) {
    ChildProcess vrn;
    ASSERT_TRUE(vrn.Start(VRN_PROGRAM, {c.option}));
    ASSERT_TRUE(vrn.WaitForLine("Service Init Done ...", kTimeoutMs)) << c.option << "\n"
                                                                      << vrn.Output();
    // The parentheses around vrn.*c.stop are required, because a call binds more tightly than the
    // .* operator.
    EXPECT_TRUE((vrn.*c.stop)());
    EXPECT_EQ(vrn.Wait(kTimeoutMs), 0) << c.option;
    // Compared only after Wait() has seen the process end, since the last lines are printed during
    // the shut-down. The match is exact: 3 start lines and 15 stop lines, so one extra line of
    // output fails the test.
    EXPECT_EQ(vrn.Lines(), Concat(kDebugRunStartTexts, kDebugRunStopTexts)) << c.option;
  }
  EXPECT_TRUE(Events().empty()) << "a debug run reports its start and stop on the console only";
}

TEST_F(ServerProgramTest, DebugRunServesTheConsoleLogin) {
  WriteSettings();
  ChildProcess vrn;
  ASSERT_TRUE(vrn.Start(VRN_PROGRAM, {"-debug"}));
  ASSERT_TRUE(vrn.WaitForLine("Service Init Done ...", kTimeoutMs)) << vrn.Output();
  {
    // The console lives only in this block. Its destruction at the closing brace comes before the
    // wait for the logout line, which depends on the console being gone.
    ManagementConsole console;
    uint32_t status = 0;
    TaggedRecord reply;
    // The password has to be the root_password that WriteSettings() stored.
    ASSERT_TRUE(console.Login("#WAG", "secret", status, reply));
    EXPECT_EQ(status, 1u);
    EXPECT_NE(reply.GetUInt("SessionKey"), 0u);
    // The expected ticket is worked out in the test process; it can match because test and server
    // run on the same machine.
    EXPECT_EQ(reply.GetString("SessionTicket"), Server::MachineIdentifier());
  }
  // Waiting for this line before the interrupt shows that the logout follows from the console
  // leaving, not from the server stopping.
  ASSERT_TRUE(vrn.WaitForLine("VLK or VDQ Logout Succeeded", kTimeoutMs)) << vrn.Output();
  EXPECT_TRUE(vrn.Interrupt());
  EXPECT_EQ(vrn.Wait(kTimeoutMs), 0);
}

// The stored record of a user in the account database of the root, read
// while the server may be writing it; false when there is none.
bool ReadStoredAccount(const std::string& directory, const char* user, AccountEntry& entry) {
  // Opens the database anew on each call, so a caller that polls sees what the server has written
  // since the last try. A failed open returns false like a missing user, which lets the poll
  // simply try again; entry is changed only when the user is found.
  AccountDatabase database;
  if (database.OpenReadOnly("vrnacc", String(directory)) == 0) return false;
  TaggedRecord record;
  for (int more = database.ReadFirst(record); more != 0; more = database.ReadNext(record)) {
    if (record.GetString("UserName") == user) {
      // The caller passes the same entry on every poll; the reset keeps values of an earlier read
      // out of fields that this record does not supply.
      entry.SetDefaults();
      entry.FromTaggedRecord(record);
      return true;
    }
  }
  return false;
}

TEST_F(ServerProgramTest, DebugRunKeepsSessionsTellsAReplacedOneAndLogsADroppedOneOut) {
  WriteSettings();
  const std::string accounts = root_.path() + "/accounts/";
  {
    // The account is inserted before the server starts, and the block closes the test's own
    // writable database before the server opens the same files.
    std::filesystem::create_directories(accounts);
    AccountDatabase database;
    ASSERT_EQ(database.Open("vrnacc", String(accounts)), 1);
    AccountEntry alice;
    alice.SetUserName("alice");
    alice.SetPassword("pw");
    TaggedRecord record;
    alice.ToTaggedRecord(record);
    ASSERT_EQ(database.Insert(record), 1);
  }
  ChildProcess vrn;
  ASSERT_TRUE(vrn.Start(VRN_PROGRAM, {"-debug"}));
  ASSERT_TRUE(vrn.WaitForLine("Service Init Done ...", kTimeoutMs)) << vrn.Output();

  LoginClient first;
  const uint32_t first_key = first.LogIn(LoginRecord("alice", "pw"));
  ASSERT_NE(first_key, 0u);
  // The session connection beats.
  const std::string beat = first.Receive(1, 10);
  ASSERT_EQ(beat.size(), 1u);
  // The cast matters where char is signed: a byte of 255 would read as -1 and pass the comparison,
  // while as uint8_t it stays 255 and fails.
  EXPECT_LT(static_cast<uint8_t>(beat[0]), 250);

  // Held by pointer so that the test can drop this connection in the middle, while the first
  // client stays connected to the end.
  auto second = std::make_unique<LoginClient>();
  TaggedRecord second_login = LoginRecord("alice", "pw");
  // Given a value of its own so that it can be recognised: the notice sent to the first session
  // must repeat it as NewIPAddress.
  second_login.SetString("LastRemoteIPAddress", String("203.0.113.4"));
  const uint32_t second_key = second->LogIn(second_login);
  ASSERT_NE(second_key, 0u);
  EXPECT_NE(second_key, first_key);

  // The first session is told, in a push frame {"ProtocolId": 1002,
  // "ProtocolData": the notice}.
  TaggedRecord push;
  ASSERT_TRUE(ReceivePush(first, push));
  TaggedRecord notice;
  ASSERT_EQ(push.GetRecord("ProtocolData", notice), 1);
  // The frame is built again around the notice just taken out of it and compared byte for byte.
  // That shows the push holds these two fields and no others, which reading the fields one by one
  // would not.
  TaggedRecord expected;
  expected.SetUInt("ProtocolId", 1002);
  expected.SetRecord("ProtocolData", notice);
  EXPECT_EQ(push.ToBuffer(), expected.ToBuffer());
  EXPECT_EQ(notice.GetString("NewIPAddress"), "203.0.113.4");
  EXPECT_EQ(notice.GetString("NewProxyIPAddress"), "0.0.0.0");
  EXPECT_EQ(notice.GetString("OverrideReason"),
            "This connection has been terminated.\r\nYou have re-connected from another computer");

  // The newer session drops: the user is logged out.
  second.reset();
  AccountEntry stored;
  // The logout happens in the server some time after the connection drops, so the stored record is
  // polled. Both conditions are needed: the cleared key shows that no session is left, and the
  // time stamp tells a completed logout from an account that was never logged in. The lambda fills
  // stored, which the status check below then uses.
  EXPECT_TRUE(platform::WaitUntil([&] {
    return ReadStoredAccount(accounts, "alice", stored) && stored.GetSessionKey() == 0 &&
           stored.GetLastLogoutTimeStamp() != AccountEntry::kNeverLoggedIn;
  })) << vrn.Output();
  EXPECT_EQ(stored.GetUserStatus(), 0);
  EXPECT_TRUE(vrn.Interrupt());
  EXPECT_EQ(vrn.Wait(kTimeoutMs), 0);
}

TEST_F(ServerProgramTest, SecondInstanceIsRefusedAndLeavesTheFirstAlone) {
  WriteSettings();
  ChildProcess first;
  ASSERT_TRUE(first.Start(VRN_PROGRAM, {"-debug"}));
  ASSERT_TRUE(first.WaitForLine("Service Init Done ...", kTimeoutMs)) << first.Output();
  // Taken once the first instance has finished starting, so that whatever its own start writes is
  // already in the snapshot.
  const std::string registry = Registry();

  ChildProcess second;
  ASSERT_TRUE(second.Start(VRN_PROGRAM, {"-debug"}));
  // A refused debug run still exits with 0; the refusal shows only in the printed texts and in the
  // event log.
  EXPECT_EQ(second.Wait(kTimeoutMs), 0);
  EXPECT_EQ(second.Lines(), kFailedStartTexts);
  EXPECT_EQ(Events(),
            std::vector<std::string>{Event(
                "Error", "Another copy of the Vantrel Messaging Server is already running !!!")});
  EXPECT_EQ(Registry(), registry) << "the refused instance must not save its unloaded settings";

  // A time-out of 0 asks for the state without waiting for an end.
  EXPECT_EQ(first.Wait(0), ChildProcess::kStillRunning) << "the first instance runs on";
  first.Interrupt();
  EXPECT_EQ(first.Wait(kTimeoutMs), 0);
}

// WriteSettings() is left out on purpose: the missing key is the condition under test.
TEST_F(ServerProgramTest, MissingServerSettingsFailTheStart) {
  ChildProcess vrn;
  ASSERT_TRUE(vrn.Start(VRN_PROGRAM, {"-debug"}));
  EXPECT_EQ(vrn.Wait(kTimeoutMs), 0);
  EXPECT_EQ(vrn.Lines(), kFailedStartTexts);
  platform::RegistryKey key;
  // Opens the key rather than creating it, as creating it would make the very thing whose absence
  // is checked.
  EXPECT_EQ(key.Open(platform::RegistryRoot::kLocalMachine, ServerSettings::kKeyPath,
                     platform::kRegistryRead),
            platform::RegistryStatus::kNotFound)
      << "nothing is created";
}

// What an administrator does: install, start, query, stop and remove the
// server with the service tool.
TEST_F(ServerProgramTest, RunsAsAServiceUnderTheServiceTool) {
  WriteSettings();
  // Runs the service tool once and returns its exit code, or -1 when it could not be started,
  // which no check here accepts. The output string is replaced on each call, so one variable
  // serves all the steps.
  auto tool = [](const std::vector<std::string>& arguments, std::string* output = nullptr) {
    ChildProcess svc;
    if (!svc.Start(VANTREL_SVC_PROGRAM, arguments)) return -1;
    int code = svc.Wait(kTimeoutMs);
    if (output) *output = svc.Output();
    return code;
  };
  const std::string name = Server::kServiceName;
  ASSERT_EQ(tool({"create", "--start", "auto", name, VRN_PROGRAM}), 0);
  std::string output;
  EXPECT_EQ(tool({"start", name}, &output), 0) << output;
  EXPECT_EQ(output, name + ": RUNNING\n");
  EXPECT_EQ(tool({"query", name}, &output), 0);
  EXPECT_NE(output.find("State: RUNNING\n"), std::string::npos) << output;
  EXPECT_EQ(tool({"stop", name}, &output), 0) << output;
  EXPECT_EQ(output, name + ": STOPPED\n");
  // Follows the stop without a wait in between, because the tool has already reported STOPPED.
  EXPECT_EQ(tool({"delete", name}), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          Event("Information", "Vantrel Messaging Server was started"),
                          Event("Information", "Vantrel Messaging Server was stopped")}));
}

// Installs the server as a service for each test but neither writes settings nor starts it. A test
// calls WriteSettings() before StartService() when the start is meant to succeed, and leaves it
// out when it should fail.
class ServerServiceRunTest : public ServerProgramTest {
 protected:
  void SetUp() override {
    // The base comes first: it reserves the ports that the server will listen on once a test
    // starts the service.
    ServerProgramTest::SetUp();
    platform::ServiceConfig config;
    config.name = Server::kServiceName;
    config.program = VRN_PROGRAM;
    config.start_type = platform::ServiceStartType::kAuto;
    ASSERT_EQ(platform::CreateService(config), platform::ServiceError::kNone);
  }
  // Cleans up after a test that ended early with the service still running. It waits for the stop
  // because root_, which holds the server's files, is destroyed right after this. A service
  // without a process is left alone.
  void TearDown() override {
    platform::ServiceStatus status;
    if (platform::QueryServiceStatus(Server::kServiceName, &status) ==
            platform::ServiceError::kNone &&
        status.process_id > 0) {
      platform::ControlService(Server::kServiceName, platform::kServiceControlStop, nullptr);
      platform::WaitUntil([&] { return State() == platform::ServiceState::kStopped; });
    }
  }

  platform::ServiceState State() {
    platform::ServiceStatus status;
    platform::QueryServiceStatus(Server::kServiceName, &status);
    return status.state;
  }

  // All fields come from one query, so they describe the same moment; separate calls of State()
  // could each see a different one.
  platform::ServiceStatus Status() {
    platform::ServiceStatus status;
    platform::QueryServiceStatus(Server::kServiceName, &status);
    return status;
  }
};

TEST_F(ServerServiceRunTest, StartsUnderServiceControlAndStopsOnAStopControl) {
  WriteSettings(1);
  ASSERT_EQ(platform::StartService(Server::kServiceName), platform::ServiceError::kNone);
  ASSERT_TRUE(platform::WaitUntil([&] { return State() == platform::ServiceState::kRunning; }))
      << static_cast<int>(State());
  platform::ServiceStatus running = Status();
  // An exact match: a further accepted control, such as pause, would fail it too.
  EXPECT_EQ(running.controls_accepted,
            platform::kServiceAcceptStop | platform::kServiceAcceptShutdown);
  EXPECT_EQ(running.checkpoint, 0u);
  int pid = running.process_id;
  EXPECT_GT(pid, 0);

  platform::ServiceStatus stopping;
  ASSERT_EQ(
      platform::ControlService(Server::kServiceName, platform::kServiceControlStop, &stopping),
      platform::ServiceError::kNone);
  // The service may already have finished stopping when the call returns. The checkpoint is
  // therefore looked at only if the stop is seen while still pending.
  if (stopping.state == platform::ServiceState::kStopPending) {
    // The start used checkpoints 1 and up; the stop goes on counting.
    EXPECT_GT(stopping.checkpoint, 1u);
  }
  ASSERT_TRUE(platform::WaitUntil([&] { return State() == platform::ServiceState::kStopped; }));
  EXPECT_EQ(Status().exit_code, 0u);
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          Event("Information", "Vantrel Messaging Server was started"),
                          Event("Information", "Vantrel Messaging Server was stopped")}));
  // The activity log of the run, in the file of today's date.
  std::vector<std::string> lines;
  for (const auto& file : std::filesystem::directory_iterator(root_.path() + "/logs")) {
    EXPECT_EQ(file.path().filename().string().substr(0, 4), "VTRL");
    // Masking with perms::all keeps the nine read, write and execute bits. They must be exactly
    // 0600, so any access for group or others fails.
    EXPECT_EQ(file.status().permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find(", ") + 2));
  }
  // Each line was cut after its first ", ", so the leading field is not compared. The "\r" stays
  // because getline removes only the "\n" of the line end.
  EXPECT_EQ(lines, (std::vector<std::string>{"SERVER_STARTUP, SUCCESS, , , , , , \r",
                                             "SERVER_SHUTDOWN, SUCCESS, , , , , , \r"}));
}

TEST_F(ServerServiceRunTest, StartsTheAdministrationServiceAfterItsOwnStart) {
  WriteSettings();
  platform::ServiceConfig administration;
  administration.name = Server::kAdministrationServiceName;
  administration.program = TEST_SERVICE_PROGRAM;  // a stand-in that runs until stopped
  administration.arguments = {Server::kAdministrationServiceName};
  // The service is only created here, never started by the test, so reaching kRunning shows that
  // the server started it.
  ASSERT_EQ(platform::CreateService(administration), platform::ServiceError::kNone);
  ASSERT_EQ(platform::StartService(Server::kServiceName), platform::ServiceError::kNone);
  auto administration_state = [] {
    platform::ServiceStatus status;
    platform::QueryServiceStatus(Server::kAdministrationServiceName, &status);
    return status.state;
  };
  EXPECT_TRUE(platform::WaitUntil(
      [&] { return administration_state() == platform::ServiceState::kRunning; }));
  ASSERT_EQ(platform::ControlService(Server::kServiceName, platform::kServiceControlStop, nullptr),
            platform::ServiceError::kNone);
  EXPECT_TRUE(platform::WaitUntil([&] { return State() == platform::ServiceState::kStopped; }));
  EXPECT_EQ(administration_state(), platform::ServiceState::kRunning) << "it outlives the server";
  // TearDown() looks after the server's own service only, so this second one has to be stopped
  // here.
  EXPECT_EQ(platform::ControlService(Server::kAdministrationServiceName,
                                     platform::kServiceControlStop, nullptr),
            platform::ServiceError::kNone);
  EXPECT_TRUE(platform::WaitUntil(
      [&] { return administration_state() == platform::ServiceState::kStopped; }));
  std::vector<std::string> events = Events();
  // Searches for the one unwanted warning instead of comparing the whole log, so the start and
  // stop events need not be listed.
  EXPECT_EQ(std::find(events.begin(), events.end(),
                      Event("Warning", "Unable to start Vantrel Administration Service.")),
            events.end());
}

TEST_F(ServerServiceRunTest, FailedStartEndsStoppedWithAnError) {
  ASSERT_EQ(platform::StartService(Server::kServiceName), platform::ServiceError::kNone);
  // StartService() succeeds although the start then fails; the failure appears only in the state
  // and exit code the service reports later.
  ASSERT_TRUE(platform::WaitUntil([&] { return State() == platform::ServiceState::kStopped; }));
  platform::ServiceStatus status = Status();
  EXPECT_NE(status.exit_code, 0u) << "a start that failed is not reported as a clean stop";
  // No "was started" event may appear: the error takes its place, and the stop is still logged
  // after it.
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          Event("Error", "Fail to initialize Vantrel Messaging Server."),
                          Event("Information", "Vantrel Messaging Server was stopped")}));
}

TEST_F(ServerProgramTest, DebugRunLetsTwoClientsFindWatchAndTellEachOther) {
  WriteSettings();
  ChildProcess vrn;
  ASSERT_TRUE(vrn.Start(VRN_PROGRAM, {"-debug"}));
  ASSERT_TRUE(vrn.WaitForLine("Service Init Done ...", kTimeoutMs)) << vrn.Output();

  const ProtocolClient client;
  // The accounts are created as "Alice" and "Bob", while the logins, the search result and the
  // watcher list use lower case, so the test also covers names given in mixed case.
  for (const char* name : {"Alice", "Bob"}) {
    TaggedRecord create;
    create.SetString("UserName", name);
    create.SetString("Password", "pw");
    create.SetString("FirstName", name);
    EXPECT_TRUE(client.Request(kRequestAccountCreate, create).Succeeded()) << name;
  }
  LoginClient alice;
  const uint32_t alice_key = alice.LogIn(LoginRecord("alice", "pw"));
  ASSERT_NE(alice_key, 0u);
  LoginClient bob;
  const uint32_t bob_key = bob.LogIn(LoginRecord("bob", "pw"));
  ASSERT_NE(bob_key, 0u);

  // Bob finds Alice by a keyword of her profile.
  TaggedRecord criteria;
  // "ALI" is only part of the name and in another letter case than the profile's "Alice". Bob's
  // profile does not contain it, so exactly one record may come back.
  criteria.SetInt("SearchType", 1);
  criteria.SetString("KeyWord", "ALI");
  std::vector<TaggedRecord> found;
  ASSERT_TRUE(client.Search("bob", criteria, &found).Succeeded());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].GetString("UserName"), "alice");

  // Bob watches Alice; a watcher named on the loopback is served through
  // the status forward to this server's own port.
  std::vector<TaggedRecord> told;
  // The text names the watched user first and the watcher second, each as user!server. The same
  // text must come back as Alice's watcher list at the end.
  ASSERT_TRUE(client.Subscribe("alice!127.0.0.1;bob!127.0.0.1", &told).Succeeded());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].GetInt("UserStatus"), 2);

  // Alice goes away; Bob's session is told.
  ASSERT_TRUE(client.UpdateStatus("alice", alice_key, 3, "lunch").Succeeded());
  TaggedRecord push;
  // The push arrives on Bob's own session connection, so his client has to stay logged in until
  // here.
  ASSERT_TRUE(ReceivePush(bob, push)) << vrn.Output();
  EXPECT_EQ(push.GetUInt("ProtocolId"), 1001u);
  TaggedRecord news;
  ASSERT_EQ(push.GetRecord("ProtocolData", news), 1);
  EXPECT_EQ(news.GetString("RequesteeUserName"), "alice");
  EXPECT_EQ(news.GetString("RequesterUserName"), "bob");
  EXPECT_EQ(news.GetInt("UserStatus"), 3);
  EXPECT_EQ(news.GetString("StatusLabel"), "lunch");

  // Alice's watcher list names Bob.
  const Answer watchers = client.RetrieveWatchers("alice", alice_key);
  EXPECT_EQ(watchers.record.GetString("WatcherList"), "alice!127.0.0.1;bob!127.0.0.1");
  EXPECT_NE(bob_key, alice_key);
  // Both clients are still connected, so this also checks that the server ends with 0 while
  // sessions are open.
  EXPECT_TRUE(vrn.Interrupt());
  EXPECT_EQ(vrn.Wait(kTimeoutMs), 0);
}

}  // namespace
