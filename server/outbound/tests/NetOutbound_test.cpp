/*
 * Tests outbound jobs from both ends. The service tests submit a NetJobArray to a running
 * NetOutboundService and look at what the recording host was given. The forward tests call
 * ForwardStatusToPeer directly against a FakePeer on the loopback address, whose handler scripts
 * the answers. Service tests must wait for the log records and then for the running arrays to
 * reach zero before they inspect the host; a direct forward has finished when it returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "accounts/ContactAddress.h"
#include "accounts/RequestAddress.h"
#include "foundation/LittleEndian.h"
#include "foundation/Socket.h"
#include "foundation/ThreadLib.h"
#include "server/outbound/NetJob.h"
#include "server/outbound/NetOutboundService.h"
#include "server/outbound/PushJobs.h"
#include "server/testing/OutboundTesting.h"

namespace {

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

class OutboundTest : public ::testing::Test {
 protected:
  // Another test of this process may have left ThreadLib running.
  void SetUp() override { ThreadLib::Init(97); }
  void TearDown() override { ThreadLib::Shutdown(); }
};

// --- Pushes through the service ----------------------------------------

class NetOutboundServiceConcurrency : public OutboundTest {
 protected:
  // ThreadLib has to be up before the service starts, and TearDown undoes the two in the opposite
  // order.
  void SetUp() override {
    OutboundTest::SetUp();
    ASSERT_NE(service_.Start(), 0);
  }
  void TearDown() override {
    service_.Stop();
    OutboundTest::TearDown();
  }
  // Waits until no array runs (at most 10 s).
  bool WaitIdle() {
    for (int i = 0; i < 2000; ++i) {
      if (service_.RunningArrays() == 0) return true;
      Pause();
    }
    return false;
  }
  // Declared before the service, which is built with a reference to it and is therefore destroyed
  // first.
  RecordingOutboundHost host_;
  NetOutboundService service_{host_};
};

// Four bytes, lowest first: 1002 is 0x3EA and becomes EA 03 00 00.
std::string Word(uint32_t value) {
  uint8_t bytes[4];
  StoreLittleEndian32(bytes, value);
  return std::string(reinterpret_cast<char*>(bytes), 4);
}
// Builds a record item by hand, so that the expected bytes do not come from the TaggedRecord code
// under test. Name and value each follow their length: "ProtocolId" with a four-byte value takes 4
// + 10 + 4 + 4 = 22 bytes.
std::string Item(const std::string& name, const std::string& value) {
  return Word(static_cast<uint32_t>(name.size())) + name +
         Word(static_cast<uint32_t>(value.size())) + value;
}

TEST_F(NetOutboundServiceConcurrency, PushMessageBytes) {
  auto* array = new NetJobArray(1, nullptr);
  NetJob& job = array->At(0);
  job.SetType(kJobOverrideNotify);
  job.SetTarget(77);
  job.Content().SetString("OverrideReason", "gone");
  // The session is announced before the submit, because a sender may run the job at once and a
  // push to an unknown session counts as failed.
  host_.AcceptSession(77);
  ASSERT_NE(service_.MESSAGE_SUBMIT(array), nullptr);
  ASSERT_TRUE(host_.WaitForLogs(1));
  ASSERT_TRUE(WaitIdle());

  const auto sent = host_.SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].key, 77u);
  // The content is an item nested in an item. The inner one takes 4 + 14 + 4 + 4 = 26 bytes,
  // "ProtocolData" around it 4 + 12 + 4 + 26 = 46, and the whole message 22 + 46 = 68.
  EXPECT_EQ(sent[0].body,
            Item("ProtocolId", Word(1002)) + Item("ProtocolData", Item("OverrideReason", "gone")));
  const auto logs = host_.Logs();
  EXPECT_EQ(logs[0].type, LogRecord::OVERRIDENOTIFY);
  EXPECT_EQ(logs[0].success, 1);
  for (const String& text : logs[0].text) EXPECT_EQ(text.Length(), 0u);
}

TEST_F(NetOutboundServiceConcurrency, FailedPushIsLoggedAndTheOthersStillGo) {
  const int32_t types[] = {kJobSystemMessageBroadcast, kJobStatusUpdateNotify, kJobOverrideNotify,
                           kJobProxyCallForward, kJobPrivacyRequestForward};
  const int32_t log_types[] = {LogRecord::SYSTEMMESSAGEBROADCAST, LogRecord::STATUSUPDATENOTIFY,
                               LogRecord::OVERRIDENOTIFY, LogRecord::PROXYCALLFORWARD,
                               LogRecord::PRIVACYREQUESTFORWARD};
  // Job 5 has a type that does nothing; the session of job 2 is gone.
  auto* array = new NetJobArray(6, nullptr);
  // Only jobs 0 to 4 get a type and a target. The sixth keeps its defaults, which is why six jobs
  // leave five log records.
  for (uint32_t i = 0; i < 5; ++i) {
    array->At(i).SetType(types[i]);
    array->At(i).SetTarget(100 + i);
    if (i != 2) host_.AcceptSession(100 + i);
  }
  ASSERT_NE(service_.MESSAGE_SUBMIT(array), nullptr);
  ASSERT_TRUE(host_.WaitForLogs(5));
  ASSERT_TRUE(WaitIdle());

  // Collected in a set, as the order in which parallel senders finish is not fixed. Session 102
  // belongs to job 2 and must be absent.
  std::set<uint32_t> keys;
  for (const auto& sent : host_.SentMessages()) keys.insert(sent.key);
  EXPECT_EQ(keys, (std::set<uint32_t>{100, 101, 103, 104}));
  std::vector<std::pair<int32_t, int32_t>> logged, expected;
  for (const LogRecord& record : host_.Logs()) logged.emplace_back(record.type, record.success);
  for (int i = 0; i < 5; ++i) expected.emplace_back(log_types[i], i == 2 ? 0 : 1);
  // Both lists are sorted for the same reason: the test fixes which results are logged, not their
  // order.
  std::sort(logged.begin(), logged.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logged, expected);
  EXPECT_TRUE(host_.Completions().empty());  // no text: no broadcast to complete
}

TEST_F(NetOutboundServiceConcurrency, BroadcastArrayCompletesItsUserOnce) {
  // The text given to the array is what makes it a broadcast; the arrays built with nullptr report
  // no completion.
  auto* array = new NetJobArray(4, "carol");
  for (uint32_t i = 0; i < 4; ++i) {
    array->At(i).SetType(kJobStatusUpdateNotify);
    array->At(i).SetTarget(200 + i);
    host_.AcceptSession(200 + i);
  }
  ASSERT_NE(service_.MESSAGE_SUBMIT(array), nullptr);
  ASSERT_TRUE(host_.WaitForLogs(4));
  ASSERT_TRUE(WaitIdle());
  // Waits separately, for about a second at most, so that the test does not depend on the
  // completion being recorded before the running count drops to zero.
  for (int i = 0; i < 200 && host_.Completions().empty(); ++i) Pause();
  // Four jobs but one entry: completion belongs to the array, not to the single job.
  EXPECT_EQ(host_.Completions(), std::vector<std::string>{"carol"});
  EXPECT_EQ(host_.SentMessages().size(), 4u);
}

TEST_F(NetOutboundServiceConcurrency, SubmitWhileStoppedFreesTheArray) {
  // TearDown stops the service once more, so Stop has to bear a second call.
  service_.Stop();
  auto* array = new NetJobArray(2, "dave");
  array->At(0).SetType(kJobStatusUpdateNotify);
  EXPECT_EQ(service_.MESSAGE_SUBMIT(array), nullptr);  // freed: the leak check sees it
  EXPECT_EQ(service_.RunningArrays(), 0u);
  EXPECT_TRUE(host_.Logs().empty());
}

// --- Status forwards to a peer -----------------------------------------

// A forward job to the peer's port on 127.0.0.1 for watcher bob@peer-b of
// alice.
void MakeForward(NetJob& job, int port) {
  job.SetType(kJobStatusUpdateNotifyForward);
  job.SetPeerServer("127.0.0.1");
  job.SetPeerPort(port);
  RequestAddress address;
  // The capitals in "Alice" and "Bob" matter: FailedForwardRemovesItsWatcherLowerCased expects
  // both names back in lower case.
  address.SetRequesteeUserName("Alice");
  address.SetRequesteeServerName("here.example");
  address.SetRequesterUserName("Bob");
  address.SetRequesterServerName("peer-b");
  address.ToTaggedRecord(job.Content());
  job.Content().SetInt("UserStatus", 2);
}

// Keeps failing forwards short: two attempts with one pause of 10 ms between them, and up to 2000
// / 10 = 200 looks at a pending connect.
ForwardTiming QuickTiming() {
  ForwardTiming timing;
  timing.attempts = 2;
  timing.connect_limit_ms = 2000;
  timing.connect_step_ms = 10;
  timing.retry_pause_ms = 10;
  timing.receive_seconds = 5;
  return timing;
}

class ForwardTest : public OutboundTest {
 protected:
  // Runs the forward on this thread.
  int Forward(int port) {
    NetJob job;
    MakeForward(job, port);
    // Copied before the forward runs, because the job is gone when this returns and the tests
    // compare its content with what the peer received.
    content_ = job.Content().ToBuffer();
    return ForwardStatusToPeer(host_, job, QuickTiming());
  }
  std::string Content() const { return std::string(content_.View()); }
  RecordingOutboundHost host_;
  ByteBuffer content_;
};

TEST_F(ForwardTest, AcceptedForwardSendsTheRequestAndLogsThePeer) {
  MessageHeader request;
  FakePeer peer([&](Socket& connection, int) {
    MessageHeader header;
    if (!FakePeer::ReceiveRequest(connection, header)) return;
    // Stored before the first answer, which the forward waits for, so the test can read it once
    // Forward has returned 1.
    request = header;
    // The peer answers twice: this go-ahead releases the body, and the answer after the body makes
    // the forward a success.
    FakePeer::Answer(connection, ClientWord(2, 0), 1, TaggedRecord());
    std::string body(header.body_length, '\0');
    connection.ReceiveExact(body.data(), body.size(), 10);
    FakePeer::Answer(connection, ClientWord(2, 0), 1, TaggedRecord());
  });
  ASSERT_EQ(Forward(peer.port()), 1);
  EXPECT_EQ(request.version_word, ClientWord(2, 0));
  EXPECT_EQ(request.type_or_status, 1005u);
  EXPECT_EQ(request.body_length, content_.Length());
  const auto logs = host_.Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].type, LogRecord::STATUSUPDATENOTIFYFORWARD);
  EXPECT_EQ(logs[0].success, 1);
  EXPECT_EQ(logs[0].text[1].Str(), "127.0.0.1");
}

TEST_F(ForwardTest, PeerAnswers) {
  // How the peer answers the request header, and what becomes of the job.
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t status;
    int32_t error_code;  // -1: no record
    int result;
  } cases[] = {
      {"version 2.1", ClientWord(2, 1), 1, -1, 0},
      {"version 1.0", ClientWord(1, 0), 1, -1, 0},
      {"version 0.0 go-ahead", ClientWord(0, 0), 1, -1, 1},
      {"refused with 9", ClientWord(2, 0), 0, 9, 0},
      {"refused without record", ClientWord(2, 0), 0, -1, 0},
  };
  for (const Case& c : cases) {
    std::atomic<bool> body_arrived{false};
    FakePeer peer([&](Socket& connection, int) {
      MessageHeader header;
      if (!FakePeer::ReceiveRequest(connection, header)) return;
      TaggedRecord record;
      // A refusal with error 9 carries a readable record, yet it is no redirect and so fails like
      // the one without a record.
      if (c.error_code >= 0) record.SetInt("ErrorCode", c.error_code);
      FakePeer::Answer(connection, c.word, c.status, record);
      std::string body(header.body_length, '\0');
      // In the refused cases no body is sent, so this receive fails and the flag stays false. In
      // the accepted case the flag is set before the final answer and is settled when Forward
      // returns.
      if (connection.ReceiveExact(body.data(), body.size(), 2)) {
        body_arrived = true;
        FakePeer::Answer(connection, c.word, 1, TaggedRecord());
      }
    });
    EXPECT_EQ(Forward(peer.port()), c.result) << c.name;
    EXPECT_EQ(body_arrived.load(), c.result == 1) << c.name;
  }
}

TEST_F(ForwardTest, RedirectIsFollowedWithTheWholeRequest) {
  FakePeer peer([&](Socket& connection, int number) {
    if (number == 0) {
      // The redirect names the address the forward already uses, and the port never changes, so
      // the second connection reaches this same peer. `number` tells the two apart.
      FakePeer::Redirect(connection, "127.0.0.1");
    } else {
      peer.Accept(connection);
    }
  });
  ASSERT_EQ(Forward(peer.port()), 1);
  EXPECT_EQ(peer.Connections(), 2);
  // One body for two connections: the redirecting one ends before the body is sent, and the second
  // receives it whole.
  EXPECT_EQ(peer.Bodies(), std::vector<std::string>{Content()});
}

TEST_F(ForwardTest, EndlessRedirectsAreBounded) {
  FakePeer peer([&](Socket& connection, int) { FakePeer::Redirect(connection, "127.0.0.1"); });
  EXPECT_EQ(Forward(peer.port()), 0);
  // The first connection plus the four redirects that are followed make five; the fifth redirect
  // ends the forward.
  EXPECT_EQ(peer.Connections(), kMaxForwardRedirects + 1);
  ASSERT_EQ(host_.Logs().size(), 1u);
  EXPECT_EQ(host_.Logs()[0].success, 0);
}

// A port on which nobody listens.
int ClosedPort() {
  // Binding to port 0 lets the system pick a free port. The probe never listens, so a connect to
  // that port finds nobody. 0 stands for failure.
  Socket probe;
  if (!probe.Create() || !probe.Bind(0)) return 0;
  return probe.LocalPort();
}

TEST_F(NetOutboundServiceConcurrency, FailedForwardRemovesItsWatcherLowerCased) {
  service_.SetForwardTiming(QuickTiming());
  const int port = ClosedPort();
  ASSERT_NE(port, 0);
  auto* array = new NetJobArray(1, nullptr);
  MakeForward(array->At(0), port);
  ASSERT_NE(service_.MESSAGE_SUBMIT(array), nullptr);
  ASSERT_TRUE(host_.WaitForLogs(1));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(host_.Logs()[0].success, 0);
  // ForwardStatusToPeer itself deletes nothing; the removal comes from the service, so this test
  // has to go through it. The host records the owner, a space and the key of the watcher's
  // address.
  EXPECT_EQ(host_.DeletedWatchers(),
            std::vector<std::string>{"alice " + ContactAddress("bob", "peer-b").Key().Str()});
}

TEST_F(NetOutboundServiceConcurrency, StopCancelsAForwardWaitingToRetry) {
  ForwardTiming timing = QuickTiming();
  timing.attempts = 6;
  timing.retry_pause_ms = 60000;  // only the cancel ends this wait
  service_.SetForwardTiming(timing);
  auto* array = new NetJobArray(1, "erin");
  MakeForward(array->At(0), ClosedPort());
  ASSERT_NE(service_.MESSAGE_SUBMIT(array), nullptr);
  // Once the first attempt has failed the job waits for its retry.
  Socket& socket = array->At(0).GetSocket();
  // The socket becomes valid when the first attempt starts and invalid when it has failed. If the
  // polling misses that short moment, the first loop runs out after about 10 s, still well within
  // the 60 s pause that Stop is meant to interrupt.
  for (int i = 0; i < 2000 && !socket.IsValid(); ++i) Pause();
  for (int i = 0; i < 2000 && socket.IsValid(); ++i) Pause();
  service_.Stop();
  ASSERT_TRUE(host_.WaitForLogs(1));
  // A cancelled forward is logged like a failed one.
  EXPECT_EQ(host_.Logs()[0].success, 0);
  EXPECT_TRUE(host_.Completions().empty());  // a cancelled broadcast is not completed
}

}  // namespace
