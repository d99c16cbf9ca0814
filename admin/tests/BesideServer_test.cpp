// vdq and the real vrn under service control: the server starts the
// administration service after its own start, and a console stops and
// starts the server through it.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "admin/AdminManagementService.h"
#include "admin/AdministrationApplication.h"
#include "admin/tests/support/AdminTesting.h"
#include "platform/Service.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"

namespace {

using admin_testing::AdminClient;
using admin_testing::WaitFor;

// This test installs both services and starts only the server, which must bring up the
// administration service by itself. A console client then logs in to the administration service,
// receives a session key and uses it to stop and start the server. The administration service has
// to keep running throughout, since it carries out those requests. Both programs share one
// temporary root and port offset, and the settings must be written before either service starts.
constexpr char kPassword[] = "pw-beside";
constexpr const char* kServer = AdministrationApplication::kServerServiceName;
constexpr const char* kAdministration = AdministrationApplication::kServiceName;

// A failed query is reported as paused, a state no check here waits for. A missing service can
// therefore never pass for a running or a stopped one.
platform::ServiceState State(const char* name) {
  platform::ServiceStatus status;
  if (platform::QueryServiceStatus(name, &status) != platform::ServiceError::kNone)
    return platform::ServiceState::kPaused;
  return status.state;
}

class AdministrationBesideServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    admin_testing::WriteInstallationRecord();
    admin_testing::WriteServerSettings(kPassword);
    // The administration service must be registered beforehand, because the server can only start
    // a service that exists.
    ASSERT_EQ(admin_testing::RunVdq({"install"}).status, 0);
    platform::ServiceConfig server;
    server.name = kServer;
    server.program = VRN_PROGRAM;
    server.start_type = platform::ServiceStartType::kAuto;
    ASSERT_EQ(platform::CreateService(server), platform::ServiceError::kNone);
  }
  // Stops the server first and then the service it starts. The control result is ignored, as a
  // service may already be stopped; the wait on the state is what counts, up to 10 seconds for
  // each.
  void TearDown() override {
    for (const char* name : {kServer, kAdministration}) {
      platform::ControlService(name, platform::kServiceControlStop, nullptr);
      WaitFor([&] { return State(name) == platform::ServiceState::kStopped; }, 10000);
    }
  }

  platform::TempRoot root_;
};

TEST_F(AdministrationBesideServer, ServerStartsItAndAConsoleStopsAndStartsTheServerThroughIt) {
  ASSERT_EQ(platform::StartService(kServer), platform::ServiceError::kNone);
  // The test never starts this service itself, so its running state shows that the server did.
  ASSERT_TRUE(
      WaitFor([] { return State(kAdministration) == platform::ServiceState::kRunning; }, 10000));
  ASSERT_TRUE(WaitFor([] { return State(kServer) == platform::ServiceState::kRunning; }, 10000));

  AdminClient console;
  TaggedRecord answer;
  ASSERT_EQ(console.Login(admin_testing::ConsoleLogin("#wag", kPassword), answer), 1);
  // Later requests identify themselves with this key instead of logging in again.
  uint32_t key = answer.GetUInt("SessionKey");
  // While it is connected a stranger's wrong password gets the wrong-password
  // answer; only the right one learns that a console is connected.
  for (const auto& [password, code] :
       {std::pair<const char*, int32_t>{"wrong", 5}, {kPassword, 3}}) {
    AdminClient second;
    TaggedRecord refusal;
    EXPECT_EQ(second.Login(admin_testing::ConsoleLogin("#wag", password), refusal), 0);
    // The default of -1 matches neither expected code, so a refusal without an error code fails
    // the test.
    EXPECT_EQ(refusal.GetInt("ErrorCode", -1), code) << password;
  }
  // Every action goes through a fresh client that carries the first console's key, and returns the
  // request's result, where 1 is success.
  auto action = [&](int32_t what) {
    TaggedRecord body;
    body.SetUInt("SessionKey", key);
    body.SetInt("Action", what);
    AdminClient request;
    return request.Request(AdminManagementService::kServerAction, body);
  };
  EXPECT_EQ(action(AdminManagementService::kActionStop), 1);
  // Read without waiting, so the answer to the stop request may come only after the server has
  // really stopped. The same holds for the start below.
  EXPECT_EQ(State(kServer), platform::ServiceState::kStopped);
  EXPECT_EQ(action(AdminManagementService::kActionStart), 1);
  EXPECT_EQ(State(kServer), platform::ServiceState::kRunning);
  // The administration service went on running through both.
  EXPECT_EQ(State(kAdministration), platform::ServiceState::kRunning);
}

}  // namespace
