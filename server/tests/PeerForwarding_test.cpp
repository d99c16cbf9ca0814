// Two vrn servers, each in a network namespace of its own with an address
// of its own, as two machines of one network: a watcher on one server
// learns the status changes of a user of the other through the status
// forward between them, and is dropped from the user's watchers once its
// server is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/testing/ChildProcess.h"
#include "platform/testing/NetworkNamespace.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"
#include "server/testing/LoginTesting.h"
#include "server/testing/ProtocolClient.h"

namespace {

using platform::ChildProcess;

constexpr int64_t kStartMs = platform::kTestPatienceMs;
// Six connect attempts with five seconds between them, then the removal.
constexpr int64_t kForwardGivesUpMs = 45000;

constexpr char kAddressA[] = "10.201.7.1";
constexpr char kAddressB[] = "10.201.7.2";
constexpr char kWatcher[] = "walt";  // a user of server A
constexpr char kWatchee[] = "uma";   // a user of server B
constexpr char kPassword[] = "pw";

std::string Key(const char* user, const char* server) { return std::string(user) + "!" + server; }

class PeerForwardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::IsSuperUser()) GTEST_SKIP() << "network namespaces need the super user";
    if (!namespaces_.Create("fwd", kAddressA, kAddressB)) {
      GTEST_SKIP() << "ip netns refused: " << namespaces_.Error();
    }
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    ASSERT_NO_FATAL_FAILURE(StartServer(server_a_, namespaces_.name_a(), "a"));
    ASSERT_NO_FATAL_FAILURE(StartServer(server_b_, namespaces_.name_b(), "b"));

    InA([&] {
      ASSERT_TRUE(ProtocolClient(kAddressA).CreateAccount(kWatcher, kPassword).Succeeded());
      watcher_ = std::make_unique<LoginClient>(kAddressA);
      ASSERT_NE(watcher_->LogIn(LoginRecord(kWatcher, kPassword)), 0u);
    });
    InB([&] {
      ASSERT_TRUE(ProtocolClient(kAddressB).CreateAccount(kWatchee, kPassword).Succeeded());
      watchee_ = std::make_unique<LoginClient>(kAddressB);
      watchee_key_ = watchee_->LogIn(LoginRecord(kWatchee, kPassword));
      ASSERT_NE(watchee_key_, 0u);
    });
  }

  // Runs vrn -debug inside `name` on a machine root of its own (its
  // default configuration).
  void StartServer(ChildProcess& server, const std::string& name, const char* folder) {
    const std::string setting = "VANTREL_ROOT=" + root_.path() + "/" + folder;
    ChildProcess defaults;
    const platform::Command write =
        platform::NamespaceCommand(name, {setting}, VRN_DEFAULTS_PROGRAM, {});
    ASSERT_TRUE(defaults.Start(write.program, write.arguments));
    ASSERT_EQ(defaults.Wait(kStartMs), 0) << defaults.Output();
    const platform::Command run =
        platform::NamespaceCommand(name, {setting}, VRN_PROGRAM, {"-debug"});
    ASSERT_TRUE(server.Start(run.program, run.arguments));
    ASSERT_TRUE(server.WaitForLine("Service Init Done ...", kStartMs)) << server.Output();
  }

  // Runs `body` with the sockets it makes in the namespace of A or B.
  void InA(const std::function<void()>& body) { In(namespaces_.name_a(), body); }
  void InB(const std::function<void()>& body) { In(namespaces_.name_b(), body); }
  static void In(const std::string& name, const std::function<void()>& body) {
    platform::NamespaceScope scope(name);
    ASSERT_TRUE(scope.Entered()) << name;
    body();
  }

  // The watcher of A subscribes to the watchee of B, at B.
  void Subscribe() {
    InB([&] {
      std::vector<TaggedRecord> statuses;
      const Answer answer = ProtocolClient(kAddressB).Subscribe(
          Key(kWatchee, kAddressB) + ";" + Key(kWatcher, kAddressA), &statuses);
      ASSERT_TRUE(answer.Succeeded()) << answer.ErrorCode();
      ASSERT_EQ(statuses.size(), 1u);
      EXPECT_EQ(statuses[0].GetString("WatcheeAddress"), Key(kWatchee, kAddressB));
      EXPECT_EQ(statuses[0].GetInt("UserStatus"), 2);
    });
  }

  void UpdateWatcheeStatus(int32_t status, const char* label) {
    InB([&] {
      const Answer answer =
          ProtocolClient(kAddressB).UpdateStatus(kWatchee, watchee_key_, status, label);
      ASSERT_TRUE(answer.Succeeded()) << answer.ErrorCode();
    });
  }

  // The watchee's watcher list as B tells it.
  std::string Watchers() {
    std::string list = "(no answer)";
    InB([&] {
      const Answer answer = ProtocolClient(kAddressB).RetrieveWatchers(kWatchee, watchee_key_);
      if (answer.Succeeded()) list = answer.record.GetString("WatcherList").View();
    });
    return list;
  }

  void StopServers() {
    for (ChildProcess* server : {&server_a_, &server_b_}) {
      if (server->Wait(0) != ChildProcess::kStillRunning) continue;
      EXPECT_TRUE(server->Interrupt());
      EXPECT_EQ(server->Wait(kStartMs), 0) << server->Output();
    }
  }

  platform::TempRoot root_;
  platform::LinkedNamespaces namespaces_;
  // The servers end before their namespaces go.
  ChildProcess server_a_;
  ChildProcess server_b_;
  std::unique_ptr<LoginClient> watcher_;
  std::unique_ptr<LoginClient> watchee_;
  uint32_t watchee_key_ = 0;
};

TEST_F(PeerForwardingTest, WatcherOnOneServerIsToldTheStatusOfAUserOfTheOther) {
  ASSERT_NO_FATAL_FAILURE(Subscribe());
  EXPECT_EQ(Watchers(), Key(kWatchee, kAddressB) + ";" + Key(kWatcher, kAddressA));

  for (const auto& [status, label] : {std::pair{3, "lunch"}, std::pair{4, "meeting"}}) {
    ASSERT_NO_FATAL_FAILURE(UpdateWatcheeStatus(status, label));
    TaggedRecord push;
    ASSERT_TRUE(ReceivePush(*watcher_, push)) << server_a_.Output() << server_b_.Output();
    EXPECT_EQ(push.GetUInt("ProtocolId"), 1001u);
    TaggedRecord news;
    ASSERT_EQ(push.GetRecord("ProtocolData", news), 1);
    EXPECT_EQ(news.GetString("RequesteeUserName"), kWatchee);
    EXPECT_EQ(news.GetString("RequesteeServerName"), kAddressB);
    EXPECT_EQ(news.GetString("RequesterUserName"), kWatcher);
    EXPECT_EQ(news.GetString("RequesterServerName"), kAddressA);
    EXPECT_EQ(news.GetInt("UserStatus"), status);
    EXPECT_EQ(news.GetString("StatusLabel"), label);
  }
  // The watcher stays watching while its server answers.
  EXPECT_EQ(Watchers(), Key(kWatchee, kAddressB) + ";" + Key(kWatcher, kAddressA));
  StopServers();
}

TEST_F(PeerForwardingTest, WatcherWhoseServerIsGoneIsRemovedFromTheWatchers) {
  ASSERT_NO_FATAL_FAILURE(Subscribe());
  ASSERT_TRUE(server_a_.Kill());
  server_a_.Wait(kStartMs);
  watcher_.reset();

  ASSERT_NO_FATAL_FAILURE(UpdateWatcheeStatus(3, "lunch"));
  EXPECT_TRUE(platform::WaitUntil([&] { return Watchers() == ""; }, kForwardGivesUpMs))
      << Watchers() << "\n"
      << server_b_.Output();
  StopServers();
}

}  // namespace
