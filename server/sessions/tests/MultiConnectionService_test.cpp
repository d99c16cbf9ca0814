/*
 * Runs MultiConnectionService against real loopback connections and checks both the bytes a client
 * receives and the account state after a session ends. The fixture attaches accepted sockets to
 * the service, and a test then sends by session key, closes the client's end or stops the service.
 * A closed client sets off a drop on the service's own threads, so tests wait for the total or for
 * the log record before checking results. The log record is the stronger signal, because it is
 * written after the account update and the socket's deletion.
 */
#include "server/sessions/MultiConnectionService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "accounts/AccountEntry.h"
#include "foundation/ActiveSocketService.h"
#include "foundation/HandleTable.h"
#include "foundation/LittleEndian.h"
#include "foundation/Socket.h"
#include "server/logging/LogRecord.h"
#include "server/outbound/NetJob.h"
#include "server/outbound/NetOutboundService.h"
#include "server/sessions/SessionHost.h"
#include "server/testing/DirectoryTesting.h"
#include "server/testing/OutboundTesting.h"
#include "server/testing/SessionTesting.h"

namespace {

// The body of the next framed message on a client's session connection;
// the beats before it are skipped. False when nothing came within 10 s.
bool ReceiveFrame(Socket& client, std::string& body) {
  uint8_t byte = 0;
  do {
    if (!client.ReceiveExact(&byte, 1, 10)) return false;
  } while (byte != 0xFA);
  uint8_t length[4];
  if (!client.ReceiveExact(length, 4, 10)) return false;
  // The four bytes after the 0xFA marker hold the body length, lowest byte first: 05 00 00 00
  // announces the five bytes of "push!".
  body.assign(LoadLittleEndian32(length), '\0');
  return client.ReceiveExact(body.data(), body.size(), 10);
}

// A client's end of a session and the server's end, which the service
// takes over once attached.
struct Session {
  std::unique_ptr<Socket> client;
  // Not owned here: the service deletes it on a drop or a stop, after which this pointer dangles
  // and may only be compared, not followed.
  Socket* server = nullptr;
  uint32_t key = 0;
};

class MultiConnectionConcurrency : public DirectoryFixture {
 protected:
  void SetUp() override {
    DirectoryFixture::SetUp();
    Start();
    ASSERT_TRUE(listener_.Create() && listener_.Bind(0) && listener_.Listen());
    // Must come before Start, because OnStart hands the tick to each instance just before starting
    // it.
    sessions_.SetTickForTesting(kTickMs);
    ASSERT_NE(sessions_.Start(), 0);
  }
  void TearDown() override {
    // Stopped before the base fixture is torn down, since a drop under way reaches the directory
    // through the host.
    sessions_.Stop();
    DirectoryFixture::TearDown();
  }

  // A connected pair whose server end has a session key and is attached.
  Session Attach() {
    Session session;
    session.client = std::make_unique<Socket>();
    // Connecting before accepting works on one thread, because the listening socket's backlog
    // completes the connection.
    EXPECT_TRUE(session.client->Connect("127.0.0.1", listener_.LocalPort()));
    session.server = listener_.Accept();
    EXPECT_NE(session.server, nullptr);
    // The key has to exist before the attach: sends find the socket by it, and a session that
    // drops at once needs it to find its account.
    session.key = HandleTable::Sessions().Add(session.server);
    EXPECT_EQ(sessions_.MESSAGE_ATTACH(session.server), 1);
    return session;
  }
  // Stores a logged-in session of `user` with this key on the account.
  void LogIn(const char* user, uint32_t key) { SetOnline(*directory_, user, key, 2, "at work"); }
  std::vector<int32_t> Loads() {
    std::vector<int32_t> loads;
    for (int32_t i = 0; i < sessions_.InstanceCount(); ++i) {
      loads.push_back(sessions_.Instance(i)->GetConnectionCount());
    }
    return loads;
  }
  // Waits until the service holds `total` sessions (at most 10 s).
  bool WaitForTotal(int total) {
    for (int i = 0; i < 1000; ++i) {
      // The total falls as soon as the table row is removed, so the logout and the socket's
      // deletion may still be running when this returns true.
      if (sessions_.MESSAGE_GETTOTAL() == total) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static constexpr int64_t kTickMs = 20;
  Socket listener_;
  // Declared before the service, which keeps a reference to it and is therefore destroyed first.
  RecordingSessionHost session_host_{directory_.get()};
  MultiConnectionService sessions_{session_host_};
};

TEST_F(MultiConnectionConcurrency, SessionsGoToTheLeastLoadedInstance) {
  ASSERT_EQ(sessions_.InstanceCount(), MultiConnectionService::kInstanceCount);
  std::vector<Session> all;
  for (int i = 0; i < MultiConnectionService::kInstanceCount; ++i) all.push_back(Attach());
  EXPECT_EQ(Loads(), std::vector<int32_t>(20, 1));
  all.push_back(Attach());  // ties go to the lowest index
  EXPECT_EQ(Loads()[0], 2);
  EXPECT_EQ(sessions_.MESSAGE_GETTOTAL(), 21);

  // The session of instance 3 drops; the next one fills its place.
  all[3].client->Close();
  ASSERT_TRUE(WaitForTotal(20));
  LogRecord record;
  ASSERT_TRUE(session_host_.NextLog(record));
  EXPECT_EQ(record.type, LogRecord::TOTAL_ONLINE);
  EXPECT_EQ(record.text[0].Str(), "20");
  // Instance 0 now holds two sessions, instance 3 none and the others one, so the lowest count is
  // at index 3.
  all.push_back(Attach());
  EXPECT_EQ(Loads()[3], 1);
  EXPECT_EQ(sessions_.MESSAGE_GETTOTAL(), 21);
}

TEST_F(MultiConnectionConcurrency, SendFramesTheMessageOnTheSessionOfTheKey) {
  Session session = Attach();
  const ByteBuffer body(std::string_view("push!"));
  ASSERT_EQ(sessions_.MESSAGE_SEND(session.key, body), 1);
  std::string frame;
  ASSERT_TRUE(ReceiveFrame(*session.client, frame));
  EXPECT_EQ(frame, "push!");

  EXPECT_EQ(sessions_.MESSAGE_SEND(0, body), 0);
  // Flipping the lowest bit gives a key that surely differs from the attached one.
  EXPECT_EQ(sessions_.MESSAGE_SEND(session.key ^ 1u, body), 0);
}

// Pushes of the outbound service that go out on this test's sessions.
class SessionPushHost : public RecordingOutboundHost {
 public:
  explicit SessionPushHost(MultiConnectionService& sessions) : sessions_(sessions) {}
  int SendToSession(uint32_t session_key, const ByteBuffer& body) override {
    return sessions_.MESSAGE_SEND(session_key, body);
  }

 private:
  MultiConnectionService& sessions_;
};

TEST_F(MultiConnectionConcurrency, PushArrivesAsAFramedPushMessage) {
  SessionPushHost push_host(sessions_);
  NetOutboundService outbound(push_host);
  ASSERT_NE(outbound.Start(), 0);
  Session session = Attach();
  auto* array = new NetJobArray(1, nullptr);
  array->At(0).SetType(kJobProxyCallForward);
  array->At(0).SetTarget(session.key);
  // Four different bytes, so a swapped or lost byte would change the value read back.
  array->At(0).Content().SetUInt("ProxyCallThreadId", 0x01020304);
  ASSERT_NE(outbound.MESSAGE_SUBMIT(array), nullptr);

  std::string body;
  ASSERT_TRUE(ReceiveFrame(*session.client, body));
  TaggedRecord push, data;
  ASSERT_NE(push.Parse(body.data(), static_cast<uint32_t>(body.size())), 0);
  EXPECT_EQ(push.GetUInt("ProtocolId"), 1003u);
  ASSERT_NE(push.GetRecord("ProtocolData", data), 0);
  EXPECT_EQ(data.GetUInt("ProxyCallThreadId"), 0x01020304u);
  // The frame can reach the client before the push is logged, so the log needs its own wait.
  ASSERT_TRUE(push_host.WaitForLogs(1));
  EXPECT_EQ(push_host.Logs()[0].type, LogRecord::PROXYCALLFORWARD);
  EXPECT_EQ(push_host.Logs()[0].success, 1);
  outbound.Stop();
}

TEST_F(MultiConnectionConcurrency, DroppedSessionLogsItsUserOut) {
  Add("alice");
  Session session = Attach();
  LogIn("alice", session.key);
  session.client->Close();
  LogRecord record;
  // Once this record is out the drop has finished, and the checks below need no polling.
  ASSERT_TRUE(session_host_.NextLog(record));
  EXPECT_EQ(record.type, LogRecord::TOTAL_ONLINE);
  EXPECT_EQ(record.success, 1);
  EXPECT_EQ(record.text[0].Str(), "0");
  EXPECT_EQ(record.text[2].Str(), "alice");
  EXPECT_EQ(sessions_.MESSAGE_GETTOTAL(), 0);
  const AccountEntry entry = Get("alice");
  EXPECT_EQ(entry.GetSessionKey(), 0);
  EXPECT_EQ(entry.GetUserStatus(), 0);
  EXPECT_EQ(entry.GetStatusLabel().Length(), 0u);
  EXPECT_NE(entry.GetLastLogoutTimeStamp().Length(), 0u);
  // The socket is gone, and its key with it.
  EXPECT_EQ(HandleTable::Sessions().Find(session.key), nullptr);
}

TEST_F(MultiConnectionConcurrency, ReplacedSessionDropsWithoutTouchingTheAccount) {
  Add("bob");
  Session older = Attach();
  Session newer = Attach();
  LogIn("bob", newer.key);
  older.client->Close();
  LogRecord record;
  ASSERT_TRUE(session_host_.NextLog(record));
  // The account carries the newer key, so the lookup by the older one finds no entry: no user is
  // logged out, and the record has success 0 and no name.
  EXPECT_EQ(record.success, 0);
  EXPECT_EQ(record.text[0].Str(), "1");
  EXPECT_EQ(record.text[2].Length(), 0u);
  const AccountEntry entry = Get("bob");
  EXPECT_EQ(static_cast<uint32_t>(entry.GetSessionKey()), newer.key);
  EXPECT_EQ(entry.GetUserStatus(), 2);
  EXPECT_EQ(HandleTable::Sessions().Find(older.key), nullptr);
  EXPECT_EQ(HandleTable::Sessions().Find(newer.key), newer.server);
}

TEST_F(MultiConnectionConcurrency, StoppedServiceRefusesAndFreesItsSessions) {
  Session session = Attach();
  const uint32_t key = session.key;
  sessions_.Stop();
  EXPECT_EQ(sessions_.InstanceCount(), 0);
  EXPECT_EQ(sessions_.MESSAGE_GETTOTAL(), 0);
  EXPECT_EQ(sessions_.MESSAGE_SEND(key, ByteBuffer(std::string_view("x"))), 0);
  EXPECT_EQ(HandleTable::Sessions().Find(key), nullptr);
  Socket spare;
  // A refused attach leaves the socket with the caller, which is why one on the stack can be
  // passed here.
  EXPECT_EQ(sessions_.MESSAGE_ATTACH(&spare), 0);
}

}  // namespace
