// vdq under bad input on its administration port (5015): thousands of
// connections that send random bytes, wrong version words, huge or cut
// lengths, cut headers, unknown types, broken console logins and requests
// with made-up session keys, and a few that stay silent or stop in the
// middle of a header, while a well-behaved console keeps logging in and
// reading the administration settings. Every login and request of the
// console must be answered throughout; once the bad connections are gone
// the program's descriptors and threads must be back where they were, and
// its memory must not grow from one round of bad input to the next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "admin/AdminManagementService.h"
#include "admin/tests/support/AdminTesting.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/TaggedRecord.h"
#include "platform/Reboot.h"
#include "platform/testing/BadInput.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/ProcessResources.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"

namespace {

using admin_testing::AdminClient;
using platform::LittleEndianWords;

constexpr char kPassword[] = "pw-bad-input";
constexpr int64_t kPatienceMs = platform::kTestPatienceMs;
constexpr int kRounds = 25;
constexpr int kAttackers = 4;
// Connections held silent (or stopped inside a header): each holds one
// worker for the receive time-out.
constexpr int kHeldPerPort = 8;
// As for vrn: the first round warms the allocator up.
constexpr int kAttackRounds = 3;
// Settings requests of the console in each of its sessions.
constexpr int kRequestsPerSession = 3;
constexpr int kRetryMs = 20;

using Service = AdminManagementService;

std::string Record(const TaggedRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.Data()), record.Length());
}

TaggedRecord KeyRecord(uint32_t key, const char* name, int32_t value) {
  TaggedRecord record;
  record.SetUInt("SessionKey", key);
  record.SetInt(name, value);
  return record;
}

// A request of `type` with the body `body`, as one connection sends it.
std::string Request(uint32_t type, const std::string& body) {
  return LittleEndianWords({kManagementProtocolWord, type, static_cast<uint32_t>(body.size())}) +
         body;
}

// Bad inputs of the administration protocol itself: broken console logins
// (sent whole, before the cookie comes) and requests whose records are
// malformed or carry made-up session keys.
std::vector<platform::BadInput> AdministrationBadInputs() {
  std::mt19937 random(20103);
  std::string noise(40, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string connect = LittleEndianWords({kManagementProtocolWord, Service::kConnect, 0});
  const auto login_header = [](uint32_t length) {
    return LittleEndianWords({kManagementProtocolWord, 1, length});
  };
  // A key item of 2 bytes and one of 100: neither is a 4-byte integer.
  TaggedRecord odd_keys;
  odd_keys.Set("SessionKey", "ab", 2);
  odd_keys.Set("InformationType", std::string(100, 'k').data(), 100);
  TaggedRecord huge_size =
      KeyRecord(random(), "InformationType", Service::kInformationAdministration);
  huge_size.SetUInt("TDSize", 0xFFFFFFF0);
  return {
      {connect + login_header(0xFFFFFFF0), 1},                      // huge login
      {connect + login_header(40) + noise, 1},                      // not enciphered
      {connect + login_header(100) + noise.substr(0, 10), 0},       // cut login
      {connect + login_header(0), 1},                               // empty login
      {connect + login_header(0).substr(0, 6), 0},                  // cut login header
      {Request(Service::kGetInformation, noise.substr(0, 20)), 1},  // not a record
      {Request(Service::kGetInformation, Record(odd_keys)), 1},
      {Request(Service::kGetInformation,
               Record(KeyRecord(random(), "InformationType", Service::kInformationAdministration))),
       1},
      {Request(Service::kSetInformation, Record(huge_size)), 1},
      {Request(Service::kServerAction,
               Record(KeyRecord(random(), "Action", Service::kActionReboot))),
       1},
      {Request(Service::kServerAction, Record(KeyRecord(0, "Action", Service::kActionStop))), 1},
  };
}

class AdminBadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    // Nothing here may reboot the machine, whatever the service does.
    setenv(platform::kRebootCommandVariable, "true", 1);
    admin_testing::WriteInstallationRecord();
    admin_testing::WriteServerSettings(kPassword);
  }
  void TearDown() override { unsetenv(platform::kRebootCommandVariable); }

  // One session of the console: it logs in (trying again while the
  // program has not yet noticed that its last session ended), reads the
  // settings a few times and closes. Empty, or what went wrong.
  std::string ConsoleSession() {
    TaggedRecord answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    for (;;) {
      auto console = std::make_unique<AdminClient>();
      const int status = console->Login(admin_testing::ConsoleLogin("#wag", kPassword), answer);
      if (status == 1) {
        console_ = std::move(console);
        break;
      }
      if (status != 0 || answer.GetInt("ErrorCode", -1) != Service::kErrorOtherConsole ||
          std::chrono::steady_clock::now() >= deadline) {
        return "login: status " + std::to_string(status) + ", ErrorCode " +
               std::to_string(answer.GetInt("ErrorCode", -1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
    const uint32_t key = answer.GetUInt("SessionKey");
    for (int i = 0; i < kRequestsPerSession; ++i) {
      AdminClient request;
      TaggedRecord settings;
      const int got = request.Request(
          Service::kGetInformation,
          KeyRecord(key, "InformationType", Service::kInformationAdministration), &settings);
      if (got != 1 || !settings.Contains("AttemptsBeforeAction")) {
        return "settings request " + std::to_string(i) + ": status " + std::to_string(got);
      }
    }
    console_.reset();
    return "";
  }

  platform::TempRoot root_;
  std::unique_ptr<AdminClient> console_;
};

TEST_F(AdminBadInputTest, ConsoleIsAnsweredAndResourcesComeBack) {
  platform::ChildProcess vdq;
  ASSERT_TRUE(vdq.Start(VDQ_PROGRAM, {"debug"}));
  ASSERT_TRUE(vdq.WaitForLine("Vantrel Administration Service is started", kPatienceMs))
      << vdq.Output();
  ASSERT_EQ(ConsoleSession(), "");
  // What the program holds when one console session came and went.
  ASSERT_EQ(ConsoleSession(), "");
  const platform::Holdings before = platform::HoldingsOf(vdq.pid());
  ASSERT_FALSE(before.descriptors.empty());

  const std::vector<platform::BadInputPort> ports = {
      {Service::kPort, kManagementProtocolWord, Service::kGetInformation,
       AdministrationBadInputs()},
  };
  platform::MemoryGrowth memory;
  for (int round = 0; round < kAttackRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      auto held = platform::HoldConnections(ports, kHeldPerPort);
      platform::BadInputAttack attack(ports, kAttackers, kRounds);
      int sessions = 0;
      std::string failed;
      while ((attack.Running() || sessions < 2) && failed.empty()) {
        failed = ConsoleSession();
        ++sessions;
      }
      attack.Join();
      ASSERT_EQ(failed, "") << "session " << sessions << "\n" << vdq.Output();
    }
    EXPECT_EQ(platform::WaitUntilBackTo(vdq.pid(), before), "");
    memory.Measure(vdq.pid());
  }
  EXPECT_TRUE(memory.Holds()) << memory.Report();
  EXPECT_EQ(ConsoleSession(), "");
  EXPECT_TRUE(vdq.Interrupt());
  EXPECT_EQ(vdq.Wait(kPatienceMs), 0) << vdq.Output();
}

}  // namespace
