/*
 * Drives session logins over loopback through a real network service with four workers and checks
 * what they leave behind: the reply, the stored account, the session table and the log. The
 * fixture starts the directory, then the login host, then the network, and stops them in reverse,
 * because the request handler uses the login host. A test inserts an account, lets a LoginClient
 * take the challenge and send a login record, then reads the reply. The hand-over of the
 * connection and the log record come after the reply, on the worker's thread, so tests poll for
 * these later effects instead of reading them at once.
 */
#include "server/requests/SessionLogin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "accounts/AddressPair.h"
#include "accounts/ContactAddress.h"
#include "accounts/ContactSet.h"
#include "accounts/PairList.h"
#include "foundation/ActiveSocketService.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/HandleTable.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/Socket.h"
#include "foundation/ThreadLib.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/WaitUntil.h"
#include "server/logging/LogRecord.h"
#include "server/management/ManagementService.h"
#include "server/network/ClientProtocol.h"
#include "server/network/NetworkService.h"
#include "server/testing/DirectoryTesting.h"
#include "server/testing/LoginTesting.h"
#include "server/testing/ManagementConsole.h"

namespace {

constexpr const char* kIdentifier = kTestMachineIdentifier;

class SessionLoginTest : public DirectoryFixture {
 protected:
  // The host is bound to the directory object here, so the base fixture has to have created
  // directory_ by the end of its constructor; SetUp would be too late.
  SessionLoginTest() : login_host_(*directory_) {}

  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    DirectoryFixture::SetUp();
    Start();
    login_host_.Start();
    network_.SetRequestTimeout(2);
    // The handler captures this and runs on the service's workers. It is set before they start,
    // and TearDown stops the service before login_host_ goes away.
    network_.SetHandler(kRequestSessionLogin, [this](Socket& socket, const MessageHeader& header) {
      return SESSIONLOGIN(login_host_, socket, header);
    });
    ASSERT_NE(network_.StartWithWorkers(4), 0);
  }
  void TearDown() override {
    // The network stops first so that no worker is still inside a login when the host and the
    // directory are shut down.
    network_.Stop();
    login_host_.Stop();
    DirectoryFixture::TearDown();
  }

  // An account with a password.
  void AddAccount(const char* name, const char* password) {
    AccountEntry entry;
    entry.SetUserName(name);
    entry.SetPassword(password);
    ASSERT_EQ(directory_->MESSAGE_INSERT(entry), 1);
  }

  // Waits until the last log record is there (the login's final step).
  LogRecord LastLog(size_t count) {
    // The wait's own result is dropped because the size check below reports a timeout with the
    // actual count.
    platform::WaitUntil([&] { return login_host_.Logs().size() >= count; });
    std::vector<LogRecord> logs = login_host_.Logs();
    EXPECT_GE(logs.size(), count);
    // Calling back() on an empty vector is undefined, so a missing record becomes a default one
    // and the caller's checks fail in the normal way.
    return logs.empty() ? LogRecord() : logs.back();
  }

  // Declared before network_, so it is destroyed after the service whose handler refers to it.
  TestLoginHost login_host_;
  NetworkService network_;
};

TEST_F(SessionLoginTest, ExchangeStoresTheSessionAndHandsTheConnectionOver) {
  AddAccount("bob", "secret");
  LoginClient client;
  ASSERT_TRUE(client.Begin());
  // The challenge: the address as the server sees it, and a cookie.
  EXPECT_EQ(client.challenge().ItemCount(), 2u);
  EXPECT_EQ(client.challenge().GetString("RemoteIPAddress"), "127.0.0.1");
  EXPECT_NE(client.challenge().GetUInt("Cookie"), 0u);

  // The name in another case finds the lower-cased account.
  ASSERT_TRUE(client.SendLogin(LoginRecord("Bob", "secret", 2)));
  uint32_t status = 0;
  TaggedRecord reply;
  ASSERT_TRUE(client.ReceiveReply(status, reply));
  ASSERT_EQ(status, 1u);
  const uint32_t key = reply.GetUInt("SessionKey");
  ASSERT_NE(key, 0u);
  // Filled with the same setters in the order the reply must use. Comparing the buffers then also
  // catches a reordered item, an extra one or a changed type, which lookups by name would miss.
  TaggedRecord expected;
  expected.SetUInt("SessionKey", key);
  expected.SetUInt("NumberOfNotes", 0);
  expected.SetUInt("NumberOfSystemMessages", 0);
  EXPECT_EQ(reply.ToBuffer(), expected.ToBuffer());  // byte for byte, in this order

  // The session key names the handed-over connection.
  EXPECT_NE(HandleTable::Sessions().Find(key), nullptr);
  AccountEntry stored = Get("bob");
  EXPECT_EQ(static_cast<uint32_t>(stored.GetSessionKey()), key);
  // The 2 given to LoginRecord above arrives as the stored status.
  EXPECT_EQ(stored.GetUserStatus(), 2);
  EXPECT_EQ(stored.GetLastLocalIPAddress(), "10.1.2.3");
  EXPECT_EQ(stored.GetLastRemoteIPAddress(), "192.0.2.7");
  EXPECT_EQ(stored.GetLastProxyIPAddress(), "0.0.0.0");
  EXPECT_EQ(stored.GetStatusLabel(), "Lunch");
  EXPECT_NE(stored.GetLastLoginTimeStamp(), AccountEntry::kNeverLoggedIn);

  // The connection is a session now: its first keep-alive beat arrives.
  std::string beat = client.Receive(1, 5);
  ASSERT_EQ(beat.size(), 1u);
  // A beat is a single byte from 1 to 249; the values above that range are left free for other
  // uses of the stream.
  EXPECT_GE(static_cast<uint8_t>(beat[0]), 1);
  EXPECT_LT(static_cast<uint8_t>(beat[0]), 250);

  LogRecord log = LastLog(1);
  EXPECT_EQ(log.type, LogRecord::SESSIONLOGIN);
  EXPECT_EQ(log.success, 1);
  EXPECT_EQ(log.text[0], "1");
  EXPECT_EQ(log.text[1], "127.0.0.1");
  // The log keeps the name as the client typed it, although the account was found as "bob".
  EXPECT_EQ(log.text[2], "Bob");
  EXPECT_TRUE(login_host_.Overrides().empty());
}

TEST_F(SessionLoginTest, BehindAProxyTheSentAddressBecomesTheProxy) {
  AddAccount("carol", "pw");
  TaggedRecord record = LoginRecord("carol", "pw");
  record.SetInt("IsBehindProxy", 1);
  LoginClient client;
  ASSERT_NE(client.LogIn(record), 0u);
  AccountEntry stored = Get("carol");
  EXPECT_EQ(stored.GetLastProxyIPAddress(), "192.0.2.7");
  EXPECT_EQ(stored.GetLastRemoteIPAddress(), "0.0.0.0");
}

struct RefusalCase {
  const char* label;
  const char* user;
  const char* password;
  // Selects how the request is sent: a proper record, a header announcing no body, a header
  // announcing too much, or a record with a false cookie.
  enum { kRecord, kEmptyBody, kHugeBody, kWrongCookie } form;
  int error_code;  // -1: no reply at all
};

TEST_F(SessionLoginTest, Refusals) {
  AddAccount("bob", "secret");
  // Bob's password is "secret", so "Secret" differs in case alone and shows that passwords, unlike
  // names, are compared exactly. The two #VDQ rows expect the ordinary password error, for an
  // empty password too.
  const RefusalCase cases[] = {
      {"wrong password", "bob", "Secret", RefusalCase::kRecord, kErrorPassword},
      {"unknown user", "nobody", "secret", RefusalCase::kRecord, kErrorUnknownUser},
      {"empty login record", "bob", "secret", RefusalCase::kEmptyBody, kErrorGeneral},
      {"login record too large", "bob", "secret", RefusalCase::kHugeBody, kErrorNoMemory},
      {"wrong cookie", "bob", "secret", RefusalCase::kWrongCookie, -1},
      {"#VDQ with the stored empty password", "#VDQ", "", RefusalCase::kRecord, kErrorPassword},
      {"#vdq with another password", "#vdq", "secret", RefusalCase::kRecord, kErrorPassword},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    LoginClient client;
    ASSERT_TRUE(client.Begin());
    TaggedRecord record = LoginRecord(c.user, c.password);
    switch (c.form) {
      case RefusalCase::kRecord:
        ASSERT_TRUE(client.SendLogin(record));
        break;
      case RefusalCase::kEmptyBody:
        ASSERT_TRUE(client.SendWords({kClientProtocolWord, kRequestSessionLogin, 0}));
        break;
      case RefusalCase::kHugeBody:
        // Just the header goes out, announcing one byte more than the limit. The refusal therefore
        // has to come from the length, before a body is read.
        ASSERT_TRUE(client.SendWords(
            {kClientProtocolWord, kRequestSessionLogin, kMaxRequestBodyLength + 1}));
        break;
      case RefusalCase::kWrongCookie:
        // One above the issued cookie is certain to differ from it. This case expects the
        // connection to close without an error reply.
        record.SetUInt("Cookie", client.challenge().GetUInt("Cookie") + 1);
        ASSERT_TRUE(client.SendLogin(record, true));
        break;
    }
    if (c.error_code < 0) {
      EXPECT_TRUE(client.ClosedWithoutReply(5));
    } else {
      // Starts at the success value, so a reply that failed to set it could not pass for a
      // refusal; the default of 99 does the same for a missing ErrorCode.
      uint32_t status = 1;
      TaggedRecord reply;
      ASSERT_TRUE(client.ReceiveReply(status, reply));
      EXPECT_EQ(status, 0u);
      EXPECT_EQ(reply.GetUInt("ErrorCode", 99), static_cast<uint32_t>(c.error_code));
      EXPECT_EQ(reply.ItemCount(), 1u);
    }
  }
  // Seven refused attempts, several of them under bob's name, must leave neither a key on his
  // account nor an entry in the session table.
  EXPECT_EQ(Get("bob").GetSessionKey(), 0);
  EXPECT_EQ(HandleTable::Sessions().Count(), 0u);
  for (const LogRecord& log : login_host_.Logs()) EXPECT_EQ(log.success, 0);
}

TEST_F(SessionLoginTest, AdministrationLoginWithTheMachineIdentifier) {
  LoginClient client;
  const uint32_t key = client.LogIn(LoginRecord("#VDQ", kIdentifier));
  ASSERT_NE(key, 0u);
  // The attach follows the reply, so it may not have happened yet when LogIn returns.
  EXPECT_TRUE(platform::WaitUntil([&] { return login_host_.administration_attaches() == 1; }));
  // A login as "#VDQ" is recorded on the built-in account, which is looked up by its own constant.
  AccountEntry stored = Get(DirectoryService::kBuiltInUserName);
  EXPECT_EQ(static_cast<uint32_t>(stored.GetSessionKey()), key);
  EXPECT_TRUE(login_host_.Overrides().empty());
  // A second monitor login sends no override notice either.
  LoginClient again;
  // The first client is still in scope and connected, so this login does replace a live session.
  // For an ordinary account that would produce a notice, as the second login of dave shows.
  ASSERT_NE(again.LogIn(LoginRecord("#vdq", kIdentifier)), 0u);
  EXPECT_TRUE(login_host_.Overrides().empty());
}

TEST_F(SessionLoginTest, DroppedAdministrationSessionLogsTheMonitorOut) {
  // Declared before the service that refers to it, so it is destroyed after it.
  RecordingManagementHost management_host;
  management_host.directory = directory_.get();
  ManagementService management(management_host);
  management.SessionService().SetTickForTesting(100);
  ASSERT_NE(management.Start(), 0);
  login_host_.management = &management;
  {
    LoginClient client;
    ASSERT_NE(client.LogIn(LoginRecord("#VDQ", kIdentifier)), 0u);
    // The session must be registered before the client is dropped; otherwise the test could end
    // the connection before there was a session to log out.
    EXPECT_TRUE(
        platform::WaitUntil([&] { return management.SessionService().GetConnectionCount() == 1; }));
    EXPECT_NE(Get(DirectoryService::kBuiltInUserName).GetSessionKey(), 0);
  }  // the monitor goes away
  // Waits for both the cleared key and the empty session table. The expectations below report
  // whichever did not happen in time.
  platform::WaitUntil([&] {
    return Get(DirectoryService::kBuiltInUserName).GetSessionKey() == 0 &&
           HandleTable::Sessions().Count() == 0;
  });
  AccountEntry stored = Get(DirectoryService::kBuiltInUserName);
  EXPECT_EQ(stored.GetSessionKey(), 0);
  EXPECT_EQ(stored.GetUserStatus(), 0);
  EXPECT_NE(stored.GetLastLogoutTimeStamp(), AccountEntry::kNeverLoggedIn);
  // The host outlives this test body but the management service is a local, so the pointer is
  // cleared before that service is stopped and destroyed.
  login_host_.management = nullptr;
  management.Stop();
  EXPECT_EQ(HandleTable::Sessions().Count(), 0u);
}

TEST_F(SessionLoginTest, AdministrationLoginFromAnotherAddressIsRefused) {
  char address[64] = {};
  if (!GetLocalAddress(address, sizeof address) || std::string(address).rfind("127.", 0) == 0) {
    GTEST_SKIP() << "this machine has no address but loopback";
  }
  LoginClient client(address);
  ASSERT_TRUE(client.Begin());
  EXPECT_EQ(client.challenge().GetString("RemoteIPAddress"), address);
  ASSERT_TRUE(client.SendLogin(LoginRecord("#VDQ", kIdentifier)));
  uint32_t status = 1;
  TaggedRecord reply;
  ASSERT_TRUE(client.ReceiveReply(status, reply));
  EXPECT_EQ(status, 0u);
  // The identifier is the one that succeeds over loopback, so the address is what causes the
  // refusal, yet the client is told of a password error.
  EXPECT_EQ(reply.GetUInt("ErrorCode", 99), static_cast<uint32_t>(kErrorPassword));
  EXPECT_EQ(login_host_.administration_attaches(), 0);
}

TEST_F(SessionLoginTest, SecondLoginNotifiesTheFirstSession) {
  AddAccount("dave", "pw");
  LoginClient first;
  const uint32_t first_key = first.LogIn(LoginRecord("dave", "pw"));
  ASSERT_NE(first_key, 0u);
  TaggedRecord second_record = LoginRecord("dave", "pw", 3);
  second_record.SetString("LastRemoteIPAddress", String("198.51.100.9"));
  LoginClient second;
  const uint32_t second_key = second.LogIn(second_record);
  ASSERT_NE(second_key, 0u);
  EXPECT_NE(second_key, first_key);

  auto overrides = login_host_.Overrides();
  ASSERT_EQ(overrides.size(), 1u);
  // The notice is addressed by the key of the session being replaced, and its NewIPAddress is the
  // one the second record sent.
  EXPECT_EQ(overrides[0].first, first_key);
  const TaggedRecord& notice = overrides[0].second;
  EXPECT_EQ(notice.GetString("NewIPAddress"), "198.51.100.9");
  EXPECT_EQ(notice.GetString("NewProxyIPAddress"), "0.0.0.0");
  EXPECT_EQ(notice.GetString("OverrideTimeStamp"), Get("dave").GetLastLoginTimeStamp());
  EXPECT_EQ(notice.GetString("OverrideReason"),
            "This connection has been terminated.\r\nYou have re-connected from another computer");
  EXPECT_EQ(static_cast<uint32_t>(Get("dave").GetSessionKey()), second_key);
  EXPECT_EQ(Get("dave").GetUserStatus(), 3);
}

TEST_F(SessionLoginTest, ListsInTheRecordReplaceTheStoredOnesAndOthersStay) {
  AddAccount("erin", "pw");
  // Fetched before the login and read after it: the entry's list pointers still lead to the
  // account's lists, so the changes show through them.
  AccountEntry stored = Get("erin");
  stored.GetAllowList()->Parse("old!srv");
  stored.GetBlockList()->Parse("mallory!srv");
  TaggedRecord record = LoginRecord("erin", "pw");
  // Sent in mixed case and read back in lower case. No BlockList is set in this record, which is
  // why mallory stays.
  record.SetString("AllowList", String("Frank!Srv|grace!srv"));
  LoginClient client;
  ASSERT_NE(client.LogIn(record), 0u);
  EXPECT_EQ(stored.GetAllowList()->ToText(), "frank!srv|grace!srv");
  EXPECT_EQ(stored.GetBlockList()->ToText(), "mallory!srv");
}

struct PruneCase {
  int mode;
  const char* kept;  // the watchers left, joined by "|"
};

TEST_F(SessionLoginTest, WatchersThatThePrivacyListsNoLongerAdmitAreRemoved) {
  // Watchers a (allowed), b (blocked), c (in neither list).
  const PruneCase cases[] = {
      {1, "a!srv"},
      {2, "a!srv|c!srv"},
      {3, "a!srv"},
  };
  int n = 0;
  for (const PruneCase& c : cases) {
    SCOPED_TRACE(c.mode);
    // A fresh account per case, such as "watched0", keeps one case's lists and session out of the
    // next.
    const std::string name = "watched" + std::to_string(n++);
    AddAccount(name.c_str(), "pw");
    AccountEntry stored = Get(name.c_str());
    for (const char* watcher : {"a", "b", "c"}) {
      stored.GetWatcherList()->Insert(
          AddressPair(ContactAddress(name.c_str(), "srv"), ContactAddress(watcher, "srv"), 0));
    }
    TaggedRecord record = LoginRecord(name.c_str(), "pw");
    record.SetInt("PrivacyMode", c.mode);
    record.SetString("AllowList", String("a!srv"));
    record.SetString("BlockList", String("b!srv"));
    LoginClient client;
    ASSERT_NE(client.LogIn(record), 0u);
    std::string kept;
    platform::WaitUntil([&] {
      AddressPairArray pairs;
      stored.GetWatcherList()->ToPairArray(pairs);
      // The predicate may run several times, so the text is rebuilt from nothing on each poll.
      kept.clear();
      for (uint32_t i = 0; i < pairs.Count(); ++i) {
        kept += (kept.empty() ? "" : "|") + pairs.At(i).second.Key().Str();
      }
      return kept == c.kept;
    });
    EXPECT_EQ(kept, c.kept);
  }
}

TEST_F(SessionLoginTest, FailedHandOverTakesTheSessionOffTheAccount) {
  AddAccount("ivan", "pw");
  login_host_.refuse_attach = true;
  LoginClient client;
  uint32_t status = 0;
  TaggedRecord reply;
  ASSERT_TRUE(client.Begin());
  ASSERT_TRUE(client.SendLogin(LoginRecord("ivan", "pw")));
  // The reply goes out before the hand-over is tried, so the client receives a session key and
  // then sees the connection close.
  ASSERT_TRUE(client.ReceiveReply(status, reply));
  EXPECT_TRUE(client.ClosedWithoutReply(5));
  // Waiting for the log record, the login's last step, ensures that the account has been cleaned
  // up before it is read below.
  EXPECT_EQ(LastLog(1).success, 0);
  AccountEntry stored = Get("ivan");
  EXPECT_EQ(stored.GetSessionKey(), 0);
  EXPECT_EQ(stored.GetUserStatus(), 0);
  EXPECT_EQ(HandleTable::Sessions().Find(reply.GetUInt("SessionKey")), nullptr);
}

TEST_F(SessionLoginTest, WorkerEndedRightAfterTheHandOverLeavesTheSessionAlive) {
  AddAccount("judy", "pw");
  login_host_.terminate_after_attach = true;
  LoginClient client;
  ASSERT_NE(client.LogIn(LoginRecord("judy", "pw")), 0u);
  // The login finishes before the worker ends: its record is written.
  EXPECT_EQ(LastLog(1).success, 1);
  // The socket is still the session's, not freed by the ending worker: a
  // framed message reaches the client behind any beats.
  ASSERT_TRUE(platform::WaitUntil([&] { return login_host_.SessionTotal() == 1; }));
  ASSERT_EQ(login_host_.SendToLastSession(ByteBuffer("hi", 2)), 1);
  std::string byte;
  // Beats may arrive before the message. Bytes below the marker are skipped as beats, and the loop
  // ends on the marker itself.
  do {
    byte = client.Receive(1, 5);
    ASSERT_EQ(byte.size(), 1u);
  } while (static_cast<uint8_t>(byte[0]) < ActiveConnection::kMessageMarker);
  // After the marker come a four-byte length, low byte first, and the text: 02 00 00 00 is 2, for
  // "hi". The explicit size of 6 is needed because the literal contains zero bytes.
  EXPECT_EQ(client.Receive(6, 5), std::string("\x02\x00\x00\x00hi", 6));
}

}  // namespace
