// The vdq program's command line, its start checks, its own service record
// and the console run, through the program itself.
#include "admin/AdministrationApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/tests/support/AdminTesting.h"
#include "platform/EventLog.h"
#include "platform/Registry.h"
#include "platform/Service.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"

namespace {

using admin_testing::Lines;
using admin_testing::RunVdq;
using Command = AdministrationApplication::Command;

// These tests run the vdq program as a child process and compare its printed text, exit status,
// service record and event log entries with what is expected. Only the argument parser is called
// directly, inside the test process. The fixture gives each program test its own temporary root
// and a reserved port offset, and its teardown removes whatever service record a test left behind.
// State builds up within a test: an install has to come before a start, and the installation
// record has to exist before a console or service run can get past its start checks.
const std::vector<std::string> kUsage = {
    "****************************************",
    "Vantrel Administration Service Usage:",
    "----------------------------------------",
    "debug\t\trun in console mode",
    "install\t\tinstall service",
    "start\t\tstart service",
    "stop\t\tstop service",
    "remove\t\tstop and remove service",
    "----------------------------------------",
    "version\t\tdisplay version info",
    "****************************************",
};

// Matching ignores case and drops one leading "-" or "/". So "/INSTALL" becomes "install", while
// "--version" still has a dash after the first is dropped and falls to usage. No argument at all
// selects the service run, but an empty argument or a bare "-" is usage. The whole word has to
// match, as "versions" shows, and arguments after the first are ignored.
TEST(AdministrationCommandLine, ArgumentsChooseTheirCommand) {
  struct Case {
    std::vector<const char*> args;
    Command command;
  };
  const Case cases[] = {
      {{"vdq"}, Command::kService},
      {{"vdq", "debug"}, Command::kDebug},
      {{"vdq", "-DEBUG"}, Command::kDebug},
      {{"vdq", "/Debug"}, Command::kDebug},
      {{"vdq", "version"}, Command::kVersion},
      {{"vdq", "-VERSION"}, Command::kVersion},
      {{"vdq", "/version"}, Command::kVersion},
      {{"vdq", "--version"}, Command::kUsage},
      {{"vdq", "//version"}, Command::kUsage},
      {{"vdq", "install"}, Command::kInstall},
      {{"vdq", "/INSTALL"}, Command::kInstall},
      {{"vdq", "start"}, Command::kStart},
      {{"vdq", "-stop"}, Command::kStop},
      {{"vdq", "Remove"}, Command::kRemove},
      {{"vdq", ""}, Command::kUsage},
      {{"vdq", "-"}, Command::kUsage},
      {{"vdq", "versions"}, Command::kUsage},
      {{"vdq", "version", "extra"}, Command::kVersion},
  };
  for (const Case& c : cases) {
    // The count passed as argc is the size of the row, so the parser sees exactly the row's
    // arguments and no terminating null entry.
    EXPECT_EQ(
        AdministrationApplication::ParseCommand(static_cast<int>(c.args.size()), c.args.data()),
        c.command)
        << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

class AdministrationProgram : public ::testing::Test {
 protected:
  // A negative offset means no ports could be reserved. The fatal assertion then keeps the test
  // body from running, though TearDown still does.
  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    root_ = temp_root_.path();
  }
  // The result is ignored on purpose: in tests that installed nothing, or already removed the
  // service, this command fails and that is fine.
  void TearDown() override { RunVdq({"remove"}); }

  // Built with the fixture before SetUp and destroyed after TearDown, so the final remove still
  // runs against the same root.
  platform::TempRoot temp_root_;
  std::string root_;
};

TEST_F(AdministrationProgram, VersionAndUsageTexts) {
  for (const char* arg : {"version", "-VERSION", "/version"}) {
    auto result = RunVdq({arg});
    EXPECT_EQ(result.out, "Vantrel Administration Service - Version 2.01\n") << arg;
    EXPECT_EQ(result.status, 0);
  }
  // A lone "/" is a prefix with nothing behind it, so it counts as an unknown word. Only the text
  // is checked here, not the exit status.
  for (const char* arg : {"--version", "help", "/"}) {
    auto result = RunVdq({arg});
    EXPECT_EQ(Lines(result.out), kUsage) << arg;
  }
}

// The record created by the first install is what the second install collides with, and what the
// first remove deletes. Each step therefore depends on the one before it.
TEST_F(AdministrationProgram, InstallTwiceAndRemove) {
  auto first = RunVdq({"install"});
  EXPECT_EQ(first.out, "Install service: succeeded.\n");
  platform::ServiceConfig config;
  // Fatal, because the fields compared below mean nothing if the query failed.
  ASSERT_EQ(platform::QueryServiceConfig(AdministrationApplication::kServiceName, &config),
            platform::ServiceError::kNone);
  // Demand start means the system does not start the service at boot; something has to ask for it.
  EXPECT_EQ(config.start_type, platform::ServiceStartType::kDemand);
  EXPECT_EQ(config.display_name, AdministrationApplication::kServiceName);

  // The dash form goes through the same parser, so this is a plain second install. It must print
  // the general failure, the specific reason and the closing summary, in that order.
  auto second = RunVdq({"-install"});
  EXPECT_EQ(Lines(second.out),
            (std::vector<std::string>{
                "Fail to install the service.",
                "The specified service already exists. Please remove it before install.",
                "Install service: failed.",
            }));
  EXPECT_NE(second.status, 0);

  // Stopped: removed at once, without a stop wait.
  EXPECT_EQ(RunVdq({"remove"}).out, "Remove service: succeeded.\n");
  // The record is already gone, so this remove fails when it opens the service and never reaches
  // the deletion.
  EXPECT_EQ(Lines(RunVdq({"remove"}).out),
            (std::vector<std::string>{"Unable to open the service.", "Remove service: failed."}));
}

// Stopping a missing service already has the wanted outcome, so it exits with 0. Starting one
// cannot succeed and must exit with another status. Neither prints anything, so a calling script
// has only the status to tell them apart.
TEST_F(AdministrationProgram, StopOfAServiceThatIsNotInstalledSucceedsSilently) {
  auto result = RunVdq({"stop"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
  auto start = RunVdq({"start"});
  EXPECT_EQ(start.out, "");
  EXPECT_NE(start.status, 0);
}

// The check must refuse in two situations: first with no registry key at all, then with the key
// present but without its value. Both give the same text.
TEST_F(AdministrationProgram, ConsoleRunRefusesWithoutTheInstallationRecord) {
  auto result = RunVdq({"debug"});
  EXPECT_EQ(result.out, std::string(AdministrationApplication::kNotInstalledText) + "\n");
  // The value alone is missing.
  platform::RegistryKey key;
  // Creates the key and writes no value into it, so the next run gets as far as looking for the
  // value.
  key.Create(platform::RegistryRoot::kLocalMachine,
             std::string(kProductRegistryKey) + "\\Installation", platform::kRegistryReadWrite);
  result = RunVdq({"debug"});
  EXPECT_EQ(result.out, std::string(AdministrationApplication::kNotInstalledText) + "\n");
  auto events = platform::ReadEventLog();
  // Two refused runs leave one event each. The assertion is fatal because the first entry is read
  // next.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, platform::EventType::kError);
  EXPECT_EQ(events[0].source, AdministrationApplication::kServiceName);
  EXPECT_EQ(events[0].text, AdministrationApplication::kNotInstalledText);
}

// The installation record is in place, so the mutex is the only thing left to refuse the run. The
// test process holds it under the service name, playing the part of a running instance.
TEST_F(AdministrationProgram, SecondInstanceFailsItsStartCheck) {
  admin_testing::WriteInstallationRecord();
  platform::NamedMutex first;
  // Requiring the created result proves that no other process already held the name, which would
  // make the refusal below prove nothing.
  ASSERT_EQ(first.Create(AdministrationApplication::kServiceName),
            platform::NamedMutex::Result::kCreated);
  auto result = RunVdq({"debug"});
  EXPECT_EQ(result.out, std::string(AdministrationApplication::kAlreadyRunningText) + "\n");
}

TEST_F(AdministrationProgram, CtrlCEndsTheConsoleRunInOrder) {
  admin_testing::WriteInstallationRecord();
  platform::ChildProcess run;
  ASSERT_TRUE(run.Start(VDQ_PROGRAM, {"debug"}));
  // Interrupting before this line appears could cut the start short and change the list of lines
  // checked below.
  ASSERT_TRUE(
      run.WaitForLine("Vantrel Administration Service is started", platform::kTestPatienceMs));
  ASSERT_TRUE(run.Interrupt());
  EXPECT_EQ(run.Wait(platform::kTestPatienceMs), 0);
  // The stop order is not simply the start order reversed. ActiveSocketService is first both ways,
  // then the monitor goes down before management, and LogService goes last. The empty strings are
  // blank lines in the output.
  EXPECT_EQ(run.Lines(), (std::vector<std::string>{
                             "ActiveSocketService: Up",
                             "LogService: Up",
                             "ManagementService: Up",
                             "ServerMonitoringService: Up",
                             "Vantrel Administration Service is started",
                             "",
                             "Stopping application...",
                             "ActiveSocketService: Down.",
                             "ServerMonitoringService: Down.",
                             "ManagementService: Down.",
                             "LogService: Down.",
                             "Vantrel Administration Service is stopped",
                             "",
                         }));
}

}  // namespace

namespace {

// Follows one service through install, start, a refused console run and stop, checking the service
// record after the start and after the stop.
TEST_F(AdministrationProgram, RunsUnderServiceControlAndStopsOnTheStopControl) {
  admin_testing::WriteInstallationRecord();
  ASSERT_EQ(RunVdq({"install"}).status, 0);
  auto start = RunVdq({"start"});
  EXPECT_EQ(start.out, "");
  ASSERT_EQ(start.status, 0);
  platform::ServiceStatus status;
  // Queried right after the start command with no polling, so that command may return only once
  // the service is running.
  ASSERT_EQ(platform::QueryServiceStatus(AdministrationApplication::kServiceName, &status),
            platform::ServiceError::kNone);
  EXPECT_EQ(status.state, platform::ServiceState::kRunning);
  // An exact comparison: accepting a further control, such as pause, would fail here as well.
  EXPECT_EQ(status.controls_accepted,
            platform::kServiceAcceptStop | platform::kServiceAcceptShutdown);
  // The second instance in the console finds the service's mutex.
  EXPECT_EQ(RunVdq({"debug"}).out,
            std::string(AdministrationApplication::kAlreadyRunningText) + "\n");

  auto stop = RunVdq({"stop"});
  EXPECT_EQ(stop.status, 0);
  // Again there is no polling, so the stop command has to wait until the service has stopped.
  ASSERT_EQ(platform::QueryServiceStatus(AdministrationApplication::kServiceName, &status),
            platform::ServiceError::kNone);
  EXPECT_EQ(status.state, platform::ServiceState::kStopped);
  EXPECT_EQ(status.exit_code, 0u);
  std::vector<std::string> information;
  for (const auto& e : platform::ReadEventLog()) {
    // Keeps only information events, because the refused console run may log entries of its own.
    // The start and stop texts must then appear once each, in that order.
    if (e.type == platform::EventType::kInformation) information.push_back(e.text);
  }
  EXPECT_EQ(information, (std::vector<std::string>{"Vantrel Administration Service is started",
                                                   "Vantrel Administration Service is stopped"}));
}

// Without arguments the program takes the service path, but here no service control manager
// launched it, so connecting to the dispatcher fails. The console gets the two introductory lines
// and the failure itself goes to the event log.
TEST_F(AdministrationProgram, ServiceRunOutsideServiceControlReportsTheFailedDispatcher) {
  auto result = RunVdq({});
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{"StartServiceCtrlDispatcher systemcall is called.",
                                      "This may take several seconds.  Please wait."}));
  auto events = platform::ReadEventLog();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "StartServiceCtrlDispatcher failed.");
}

}  // namespace
