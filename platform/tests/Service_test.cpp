/*
 * Checks the service control calls against a real service program, which is started as a separate
 * process and writes what happens to it in a log. The usual path is to create a record, start the
 * service, wait until it reports running, send a control and wait until it has stopped. State
 * changes arrive from the other process, so the tests poll for them. The records, the log and the
 * control channel live under a temporary root, which can go only after the service processes have
 * ended.
 */
#include "platform/Service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/MachineRoot.h"
#include "platform/ServiceDispatcher.h"
#include "platform/ServiceRecord.h"
#include "platform/ServiceWait.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"

namespace platform {
namespace {

constexpr const char* kName = "Test Service";

class ServiceTest : public ::testing::Test {
 protected:
  // The root is held by pointer so that TearDown can decide when it goes, after the service
  // processes have been dealt with.
  void SetUp() override {
    temp_root_ = std::make_unique<TempRoot>();
    root_ = temp_root_->path();
  }

  void TearDown() override {
    // A test that failed half-way leaves no service process behind.
    for (const std::string& name : ListServices()) {
      ServiceStatus status;
      // The check for a positive process id matters: kill with 0 would signal the whole process
      // group, this test program included.
      if (QueryServiceStatus(name, &status) == ServiceError::kNone && status.process_id > 0) {
        kill(status.process_id, SIGKILL);
      }
    }
    // A service that reported stopped may still be ending its process and
    // removing its control channel while the folder goes.
    WaitUntil([&] {
      // The overload with an error code does not throw, so a file that appears during the removal
      // just leads to another try.
      std::error_code error;
      std::filesystem::remove_all(temp_root_->path(), error);
      return !error;
    });
    temp_root_.reset();
  }

  // The service name is always the first argument, so the program knows which service it is. The
  // extra arguments choose a special behaviour, such as "fail-start".
  ServiceConfig Config(const std::string& name, std::vector<std::string> extra = {}) {
    ServiceConfig config;
    config.name = name;
    config.program = TEST_SERVICE_PROGRAM;
    config.arguments.push_back(name);
    for (const std::string& a : extra) config.arguments.push_back(a);
    return config;
  }

  // A failed query gives kPaused, a state that no test here waits for. WaitForState therefore
  // never takes a failure for the state it wants.
  ServiceState State(const std::string& name) {
    ServiceStatus status;
    if (QueryServiceStatus(name, &status) != ServiceError::kNone) return ServiceState::kPaused;
    return status.state;
  }

  bool WaitForState(const std::string& name, ServiceState state) {
    return WaitUntil([&] { return State(name) == state; });
  }

  std::vector<std::string> Log() {
    std::ifstream in(root_ + "/test-service.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<TempRoot> temp_root_;
  std::string root_;  // the machine root of the test
};

TEST_F(ServiceTest, RecordKeepsConfigurationAndNamesIgnoreCase) {
  // A space, a backslash, a line break and an empty argument would each be lost or split by a
  // careless text record.
  ServiceConfig config = Config(kName, {"two words", "back\\slash", "line\nbreak", ""});
  config.start_type = ServiceStartType::kAuto;
  ASSERT_EQ(CreateService(config), ServiceError::kNone);
  EXPECT_EQ(CreateService(Config("TEST SERVICE")), ServiceError::kExists);

  ServiceConfig read;
  ASSERT_EQ(QueryServiceConfig("test service", &read), ServiceError::kNone);
  EXPECT_EQ(read.name, kName);
  EXPECT_EQ(read.display_name, kName);  // defaults to the name
  EXPECT_EQ(read.program, TEST_SERVICE_PROGRAM);
  EXPECT_EQ(read.arguments, config.arguments);
  EXPECT_EQ(read.start_type, ServiceStartType::kAuto);

  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus(kName, &status), ServiceError::kNone);
  EXPECT_EQ(status.state, ServiceState::kStopped);
  EXPECT_EQ(status.process_id, 0);

  ASSERT_EQ(CreateService(Config("another")), ServiceError::kNone);
  // "another" comes before "Test Service", although in plain byte order a capital T sorts before a
  // small a. The list is sorted without regard to case.
  EXPECT_EQ(ListServices(), (std::vector<std::string>{"another", kName}));

  EXPECT_EQ(DeleteService("TEST service"), ServiceError::kNone);
  EXPECT_EQ(QueryServiceStatus(kName, &status), ServiceError::kDoesNotExist);
  EXPECT_EQ(DeleteService(kName), ServiceError::kDoesNotExist);
  EXPECT_EQ(StartService(kName), ServiceError::kDoesNotExist);
}

TEST_F(ServiceTest, CreateRefusesBadNamesAndPrograms) {
  // Names are refused for being empty, holding a slash, backslash or line break, or passing the
  // length limit by one. A program path must be absolute, either from the root or with a drive
  // letter. Whether the program exists does not matter until the start.
  struct Case {
    std::string name;
    std::string program;
    ServiceError error;
  } cases[] = {
      {"", TEST_SERVICE_PROGRAM, ServiceError::kInvalidName},
      {"a/b", TEST_SERVICE_PROGRAM, ServiceError::kInvalidName},
      {"a\\b", TEST_SERVICE_PROGRAM, ServiceError::kInvalidName},
      {"a\nb", TEST_SERVICE_PROGRAM, ServiceError::kInvalidName},
      {std::string(kMaxServiceNameLength + 1, 'x'), TEST_SERVICE_PROGRAM,
       ServiceError::kInvalidName},
      {std::string(kMaxServiceNameLength, 'x'), TEST_SERVICE_PROGRAM, ServiceError::kNone},
      {"relative", "bin/vrn", ServiceError::kInvalidParameter},
      {"drive path", "C:\\Vantrel\\vrn.exe", ServiceError::kNone},
      {"..", TEST_SERVICE_PROGRAM, ServiceError::kNone},
  };
  for (const Case& c : cases) {
    ServiceConfig config;
    config.name = c.name;
    config.program = c.program;
    EXPECT_EQ(CreateService(config), c.error) << c.name;
  }
  // ".." is a name like any other, kept inside the database folder.
  EXPECT_EQ(ListServices().size(), 3u);
}

TEST_F(ServiceTest, StartRunsProgramAsServiceAndStopEndsIt) {
  ASSERT_EQ(CreateService(Config(kName)), ServiceError::kNone);
  ASSERT_EQ(StartService(kName), ServiceError::kNone);
  ASSERT_TRUE(WaitForState(kName, ServiceState::kRunning));
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus(kName, &status), ServiceError::kNone);
  int pid = status.process_id;
  EXPECT_GT(pid, 0);
  EXPECT_NE(pid, getpid());
  EXPECT_EQ(status.controls_accepted, kServiceAcceptStop | kServiceAcceptShutdown);
  // A second start reports the running service and does not launch another process.
  EXPECT_EQ(StartService(kName), ServiceError::kAlreadyRunning);

  ASSERT_EQ(ControlService(kName, kServiceControlStop, &status), ServiceError::kNone);
  // Both states are right: the service may have finished stopping before the answer is read.
  EXPECT_TRUE(status.state == ServiceState::kStopPending || status.state == ServiceState::kStopped);
  ASSERT_TRUE(WaitForState(kName, ServiceState::kStopped));
  // A start time of 0 is taken to mean that there is no such process any more. The stopped state
  // alone does not prove that, as the service reports it while its process is still running.
  EXPECT_TRUE(WaitUntil([&] { return ProcessStartTime(pid) == 0; })) << "the process must end";
  ASSERT_EQ(QueryServiceStatus(kName, &status), ServiceError::kNone);
  EXPECT_EQ(status.exit_code, 0u);
  EXPECT_EQ(status.process_id, 0);

  // "dispatcher done" is written after the stopped status, so comparing the log right away could
  // miss the last line.
  ASSERT_TRUE(WaitUntil([&] { return !Log().empty() && Log().back() == "dispatcher done"; }));
  // Fixes the whole order of events: the process starts with / as its folder, then the service
  // main runs, and the stop arrives as control 1 before the service reports that it is stopping.
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "process cwd /",
                       std::string("main 1 ") + kName,
                       "status START_PENDING 1",
                       "status START_PENDING 2",
                       "status RUNNING 0",
                       "control 1",
                       "status STOP_PENDING 3",
                       "status STOPPED 0",
                       "dispatcher done",
                   }));
  EXPECT_EQ(ControlService(kName, kServiceControlStop, &status), ServiceError::kNotActive);
  // Left running on purpose; TearDown ends it.
  EXPECT_EQ(StartService(kName), ServiceError::kNone);
  EXPECT_TRUE(WaitForState(kName, ServiceState::kRunning));
}

TEST_F(ServiceTest, ControlsFollowWhatTheServiceAccepts) {
  ASSERT_EQ(CreateService(Config(kName)), ServiceError::kNone);
  ServiceStatus status;
  EXPECT_EQ(ControlService(kName, kServiceControlInterrogate, &status), ServiceError::kNotActive);
  ASSERT_EQ(StartService(kName), ServiceError::kNone);
  ASSERT_TRUE(WaitForState(kName, ServiceState::kRunning));
  // The service accepts just stop and shutdown, so pause is a known control that it does not take.
  // Control 99 below is not known at all and gives a different error.
  EXPECT_EQ(ControlService(kName, kServiceControlPause, &status),
            ServiceError::kCannotAcceptControl);
  EXPECT_EQ(ControlService(kName, 99, &status), ServiceError::kInvalidParameter);
  // Interrogate works although it is not among the accepted controls.
  EXPECT_EQ(ControlService(kName, kServiceControlInterrogate, &status), ServiceError::kNone);
  EXPECT_EQ(status.state, ServiceState::kRunning);
  ASSERT_EQ(ControlService(kName, kServiceControlShutdown, &status), ServiceError::kNone);
  EXPECT_TRUE(WaitForState(kName, ServiceState::kStopped));
  // The log shows which controls reached the handler: 4 is interrogate, 5 is shutdown and 2 would
  // be the refused pause.
  std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "control 4"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "control 5"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "control 2"), log.end())
      << "refused before it reached the handler";
}

// A killed process cannot report that it stopped. The query has to notice that the process is gone
// and give the stopped state, with an exit code that tells this apart from a normal stop.
TEST_F(ServiceTest, DeadProcessQueriesStopped) {
  ASSERT_EQ(CreateService(Config(kName)), ServiceError::kNone);
  ASSERT_EQ(StartService(kName), ServiceError::kNone);
  ASSERT_TRUE(WaitForState(kName, ServiceState::kRunning));
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus(kName, &status), ServiceError::kNone);
  ASSERT_EQ(kill(status.process_id, SIGKILL), 0);
  ASSERT_TRUE(WaitForState(kName, ServiceState::kStopped));
  ASSERT_EQ(QueryServiceStatus(kName, &status), ServiceError::kNone);
  EXPECT_EQ(status.exit_code, kExitCodeProcessAborted);
  EXPECT_EQ(status.process_id, 0);
  EXPECT_EQ(ControlService(kName, kServiceControlStop, &status), ServiceError::kNotActive);
  EXPECT_EQ(StartService(kName), ServiceError::kNone) << "a dead service starts again";
  EXPECT_TRUE(WaitForState(kName, ServiceState::kRunning));
}

TEST_F(ServiceTest, StartFailuresLeaveTheServiceStopped) {
  ServiceConfig missing;
  missing.name = "missing";
  missing.program = root_ + "/no-such-program";
  ASSERT_EQ(CreateService(missing), ServiceError::kNone);
  // A program that cannot be run gives kStartFailed. The one below does run but ends without ever
  // connecting to the dispatcher, which gives kNoResponse.
  EXPECT_EQ(StartService("missing"), ServiceError::kStartFailed);
  EXPECT_EQ(State("missing"), ServiceState::kStopped);

  ASSERT_EQ(CreateService(Config("quitter", {"no-dispatcher"})), ServiceError::kNone);
  EXPECT_EQ(StartService("quitter"), ServiceError::kNoResponse);
  EXPECT_TRUE(WaitForState("quitter", ServiceState::kStopped));

  ServiceConfig disabled = Config("disabled");
  disabled.start_type = ServiceStartType::kDisabled;
  ASSERT_EQ(CreateService(disabled), ServiceError::kNone);
  EXPECT_EQ(StartService("disabled"), ServiceError::kDisabled);
}

// Each row follows one start to its end. The cases run in order and share the database, so the
// second "runs" row finds the service already running, which counts as success. The "stuck"
// service stays in its pending state until TearDown kills it.
TEST_F(ServiceTest, StartAndWaitFollowsTheStartToWhereItEnds) {
  ServiceConfig disabled = Config("disabled");
  disabled.start_type = ServiceStartType::kDisabled;
  ASSERT_EQ(CreateService(disabled), ServiceError::kNone);
  struct Case {
    const char* name;
    const char* mode;  // null: no such service
    ServiceStartOutcome outcome;
    ServiceState state;
  };
  const Case cases[] = {
      {"runs", "", ServiceStartOutcome::kRunning, ServiceState::kRunning},
      {"runs", "", ServiceStartOutcome::kRunning, ServiceState::kRunning},  // running already
      {"stuck", "stuck-pending", ServiceStartOutcome::kNoProgress, ServiceState::kStartPending},
      {"fails", "fail-start", ServiceStartOutcome::kNotRunning, ServiceState::kStopped},
      {"quitter", "no-dispatcher", ServiceStartOutcome::kCannotStart, ServiceState::kStopped},
      {"disabled", "", ServiceStartOutcome::kCannotStart, ServiceState::kStopped},
      {"absent", nullptr, ServiceStartOutcome::kCannotOpen, ServiceState::kStopped},
  };
  for (const Case& c : cases) {
    if (c.mode) {
      CreateService(Config(c.name, {c.mode}));  // kExists for the second round
    }
    ServiceStatus status;
    EXPECT_EQ(StartServiceAndWait(c.name, &status), c.outcome) << c.name;
    // An absent service has no status to compare, so its state in the table is only a filler.
    if (c.mode) {
      EXPECT_EQ(status.state, c.state) << c.name;
    }
  }
}

// The service main returns without reporting stopped. The service must not look running forever,
// so it ends with the same exit code as one whose process was killed.
TEST_F(ServiceTest, MainThatReturnsWithoutStoppingEndsTheService) {
  ASSERT_EQ(CreateService(Config(kName, {"return-early"})), ServiceError::kNone);
  ASSERT_EQ(StartService(kName), ServiceError::kNone);
  ASSERT_TRUE(WaitForState(kName, ServiceState::kStopped));
  ServiceStatus status;
  ASSERT_EQ(QueryServiceStatus(kName, &status), ServiceError::kNone);
  EXPECT_EQ(status.exit_code, kExitCodeProcessAborted);
}

TEST_F(ServiceTest, DeleteWhileRunningRemovesOnStop) {
  ASSERT_EQ(CreateService(Config(kName)), ServiceError::kNone);
  ASSERT_EQ(StartService(kName), ServiceError::kNone);
  ASSERT_TRUE(WaitForState(kName, ServiceState::kRunning));
  // Deleting a running service succeeds but only marks the record. Until the service stops, the
  // name can be neither created, started nor deleted again, and the start reports the mark rather
  // than that the service is running.
  EXPECT_EQ(DeleteService(kName), ServiceError::kNone);
  EXPECT_EQ(DeleteService(kName), ServiceError::kMarkedForDelete);
  EXPECT_EQ(CreateService(Config(kName)), ServiceError::kMarkedForDelete);
  EXPECT_EQ(StartService(kName), ServiceError::kMarkedForDelete);
  // Controls still reach a marked service; otherwise it could never be stopped and the mark never
  // cleared. The status pointer may be null when the caller does not need it.
  ASSERT_EQ(ControlService(kName, kServiceControlStop, nullptr), ServiceError::kNone);
  ServiceStatus status;
  EXPECT_TRUE(
      WaitUntil([&] { return QueryServiceStatus(kName, &status) == ServiceError::kDoesNotExist; }));
  EXPECT_EQ(CreateService(Config(kName)), ServiceError::kNone);
}

// The added folder name is 120 characters long, more than the 108 bytes Linux allows for a Unix
// socket path, so the control channel must not depend on the full path fitting into one.
TEST_F(ServiceTest, ControlChannelWorksUnderALongRoot) {
  root_ = temp_root_->path() + "/" + std::string(120, 'r');
  ASSERT_TRUE(EnsureDirectory(root_));
  // The service process inherits this variable, so both sides use the long root. TearDown also
  // finds its services there, and the folder goes with the temporary root that contains it.
  setenv("VANTREL_ROOT", root_.c_str(), 1);
  ASSERT_EQ(CreateService(Config(kName)), ServiceError::kNone);
  ASSERT_EQ(StartService(kName), ServiceError::kNone);
  ASSERT_TRUE(WaitForState(kName, ServiceState::kRunning));
  ASSERT_EQ(ControlService(kName, kServiceControlStop, nullptr), ServiceError::kNone);
  EXPECT_TRUE(WaitForState(kName, ServiceState::kStopped));
}

// The test program was not launched by StartService, so each call meant for a service process must
// fail: the dispatcher returns false without running the main, registering a handler gives null,
// and a null handle cannot set a status.
TEST_F(ServiceTest, DispatcherRefusesAProcessNotStartedAsTheService) {
  EXPECT_FALSE(StartedAsService(kName));
  EXPECT_FALSE(
      RunServiceDispatcher(kName, [](int, char**) { FAIL() << "no service main may run"; }));
  EXPECT_EQ(RegisterServiceControlHandler(kName, [](uint32_t) {}), nullptr);
  EXPECT_FALSE(SetServiceStatus(nullptr, ServiceStatus()));
}

// Gives the concurrent test a suite name of its own, which a test filter can select, with the same
// setup and cleanup.
class ServiceControlConcurrency : public ServiceTest {};

// Four threads start the same service at once. One gets kNone and the other three must get
// kAlreadyRunning, even if the service is still starting. Any other error would leave the two
// counts short of 1 and 3, and a second kNone would mean two processes for one service.
TEST_F(ServiceControlConcurrency, OneOfManyStartsWins) {
  ASSERT_EQ(CreateService(Config(kName)), ServiceError::kNone);
  std::atomic<int> started{0}, running{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      ServiceError error = StartService(kName);
      if (error == ServiceError::kNone) ++started;
      if (error == ServiceError::kAlreadyRunning) ++running;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(running, 3);
  ASSERT_TRUE(WaitForState(kName, ServiceState::kRunning));
  ASSERT_EQ(ControlService(kName, kServiceControlStop, nullptr), ServiceError::kNone);
  EXPECT_TRUE(WaitForState(kName, ServiceState::kStopped));
}

}  // namespace
}  // namespace platform
