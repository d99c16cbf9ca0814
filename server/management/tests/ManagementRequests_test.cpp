/*
 * Runs the console's management requests over real connections against a running ManagementService
 * and checks the replies, the directory's state, the pushes and the log records. The fixture wires
 * the service to a test directory and to recording hosts, so that a request's effects can be read
 * back afterwards. A test logs a console in, keeps that connection open to keep the session, and
 * sends further requests on new connections that carry the session key. Log records and the system
 * message's pushes can trail the reply, so they are awaited and not read at once. Two plain tests
 * check the percent calculation and the record parsing with no server at all.
 */
#include "server/management/ManagementRequests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/AccountEntry.h"
#include "accounts/DirectoryUpdate.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/TaggedRecord.h"
#include "foundation/ThreadLib.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/WaitUntil.h"
#include "server/logging/LogRecord.h"
#include "server/management/ManagementService.h"
#include "server/management/SystemMessageRequest.h"
#include "server/outbound/BroadcastJobArray.h"
#include "server/outbound/NetJob.h"
#include "server/outbound/NetOutboundService.h"
#include "server/outbound/PushJobs.h"
#include "server/testing/DirectoryTesting.h"
#include "server/testing/ManagementConsole.h"
#include "server/testing/OutboundTesting.h"

namespace {

// SetUp puts this into the settings and LogIn sends it, so both ends of the login share one
// constant. The settings test also expects it back unchanged.
constexpr char kRootPassword[] = "S3cret!";

using TestManagementHost = RecordingManagementHost;

class ManagementRequestsTest : public DirectoryFixture {
 protected:
  ManagementRequestsTest()
      : outbound_(sessions_), requests_(management_, outbound_), service_(management_) {}

  // The order matters: the port offset is reserved before either service starts, directory_ is
  // read only after Start(), and the handlers are set before service_ starts, so that no request
  // can arrive without them.
  void SetUp() override {
    DirectoryFixture::SetUp();
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    Start();
    management_.directory = directory_.get();
    management_.settings.root_password = kRootPassword;
    management_.settings.max_concurrent_user = 500;
    ASSERT_NE(outbound_.Start(), 0);
    SetManagementRequestHandlers(service_, requests_);
    service_.SetRequestTimeout(2);
    ASSERT_NE(service_.Start(), 0);
  }
  // Runs against the set-up: service_ stops first, because its requests use the outbound service
  // and the directory, and the directory goes last.
  void TearDown() override {
    service_.Stop();
    outbound_.Stop();
    DirectoryFixture::TearDown();
  }

  // Logs the console in: its session key.
  uint32_t LogIn(ManagementConsole& console) {
    // EXPECT is used because ASSERT needs a function returning void. The caller has to keep the
    // console alive while it uses the key, since the session ends when this connection drops.
    uint32_t status = 0;
    TaggedRecord reply;
    EXPECT_TRUE(console.Login("#WAG", kRootPassword, status, reply));
    EXPECT_EQ(status, 1u);
    return reply.GetUInt("SessionKey");
  }

  // A request of one or two steps on a new connection: the reply.
  TaggedRecord Exchange(uint32_t type, const TaggedRecord& first, const TaggedRecord* data,
                        uint32_t& status) {
    // The connection closes when this local goes out of scope, so only the session key in the
    // first record ties the request to the console's login.
    ManagementConsole request;
    TaggedRecord reply;
    MessageHeader header;
    // No reply in these tests has status 99, so a failed connection, send or receive shows up in
    // the caller's status check and cannot pass as the result of an earlier exchange.
    status = 99;
    if (!request.Begin(type, first)) return reply;
    // The caller has to have put the data's length into the first record as TDSize; nothing here
    // adds it.
    if (data != nullptr && !request.SendData(*data)) return reply;
    if (request.ReceiveReply(header, reply)) status = header.type_or_status;
    return reply;
  }

  // The start of a request's first record. Tests add what their type needs, such as
  // InformationType, TDSize or UserNameList.
  TaggedRecord First(uint32_t key) {
    TaggedRecord first;
    first.SetUInt("SessionKey", key);
    return first;
  }

  // Marks an account online with a session key that the outbound host
  // accepts.
  void GoOnline(const char* name, uint32_t key) {
    SetOnline(*directory_, name, key);
    sessions_.AcceptSession(key);
  }

  // Messages stay stored from one case to the next within a test, so a caller that loops over
  // cases compares with a count taken beforehand.
  uint32_t StoredMessages(const char* name) {
    uint32_t notes = 0, messages = 0;
    directory_->MESSAGE_GETFILECOUNTS(String(name), notes, messages);
    return messages;
  }

  // The log records of a type.
  std::vector<LogRecord> LogsOf(int32_t type) {
    // Looks only at the records present at this moment. A test that expects one has to repeat the
    // call through WaitUntil.
    std::vector<LogRecord> found;
    for (const LogRecord& record : management_.Logs()) {
      if (record.type == type) found.push_back(record);
    }
    return found;
  }

  // The order of these members is the order of construction: outbound_ is built from sessions_,
  // requests_ from management_ and outbound_, and service_ from management_. Destruction runs in
  // reverse, so an object goes before the ones it was built from.
  RecordingOutboundHost sessions_;
  NetOutboundService outbound_;
  TestManagementHost management_;
  RecordingManagementRequestHost requests_;
  ManagementService service_;
};

TEST_F(ManagementRequestsTest, EveryRequestChecksTheSession) {
  TaggedRecord first = First(0);
  first.SetUInt("InformationType", kInformationSettings);
  uint32_t status = 0;
  // No console logged in: no key passes, 0 included.
  TaggedRecord reply = Exchange(ManagementService::kGetInformation, first, nullptr, status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(reply.GetUInt("ErrorCode", 99), 4u);

  ManagementConsole console;
  const uint32_t key = LogIn(console);
  // Relies on the request types being consecutive numbers between these two; a type added outside
  // the range would not be covered. Each gets the same bare record without TDSize, data or names
  // and still has to answer 4, so the session check must come before a handler looks at its own
  // fields.
  for (uint32_t type = ManagementService::kGetInformation;
       type <= ManagementService::kObserveDirectoryUpdate; ++type) {
    // XOR with a constant other than 0 cannot give the key itself, whatever key the login handed
    // out.
    TaggedRecord wrong = First(key ^ 0x5A5A5A5Au);
    wrong.SetUInt("InformationType", kInformationSettings);
    reply = Exchange(type, wrong, nullptr, status);
    EXPECT_EQ(status, 0u) << type;
    EXPECT_EQ(reply.GetUInt("ErrorCode", 99), 4u) << type;
  }
}

TEST_F(ManagementRequestsTest, GetInformationNeverSendsThePassword) {
  ManagementConsole console;
  const uint32_t key = LogIn(console);
  uint32_t status = 0;
  TaggedRecord first = First(key);
  first.SetUInt("InformationType", kInformationSettings);
  TaggedRecord settings = Exchange(ManagementService::kGetInformation, first, nullptr, status);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(settings.GetUInt("MaxConcurrentUser"), 500u);
  // The field has to be present with an empty text. Without this check a missing field could pass
  // for an emptied one, as both may read as empty.
  EXPECT_TRUE(settings.Contains("RootPassword"));
  EXPECT_TRUE(settings.GetString("RootPassword").IsEmpty());

  first.SetUInt("InformationType", kInformationServer);
  TaggedRecord info = Exchange(ManagementService::kGetInformation, first, nullptr, status);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(info.GetString("Network_DNSName"), "vantrel.test");

  // No information type has this number. The request is refused with code 9 and is still logged,
  // under the name UNKNOWN with success 0.
  first.SetUInt("InformationType", 5);
  TaggedRecord refusal = Exchange(ManagementService::kGetInformation, first, nullptr, status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(refusal.GetUInt("ErrorCode", 99), 9u);

  // Three records: the settings, the server information and the refused type.
  ASSERT_TRUE(platform::WaitUntil([&] { return LogsOf(LogRecord::GET_INFORMATION).size() == 3; }));
  // Each request's line is written after its reply, so the lines of two
  // quick requests may come in either order.
  std::map<std::string, LogRecord> logs;
  for (const LogRecord& log : LogsOf(LogRecord::GET_INFORMATION)) logs[log.text[0].Str()] = log;
  // Records of the same name would overwrite each other in the map and leave fewer than three.
  // Stopping here also keeps the lookups below from inserting blank records for missing names.
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs["SERVERSETTING"].text[1], "127.0.0.1");
  EXPECT_EQ(logs["SERVERSETTING"].success, 1);
  EXPECT_EQ(logs["SERVERINFO"].success, 1);
  EXPECT_EQ(logs["UNKNOWN"].success, 0);
}

TEST_F(ManagementRequestsTest, SetInformationOfTheSettingsKeepsAnEmptiedPassword) {
  ManagementConsole console;
  const uint32_t key = LogIn(console);
  TaggedRecord first = First(key);
  first.SetUInt("InformationType", kInformationSettings);
  // Starts from the form the console is given, where the password is blank. Sending it back with
  // one field changed must move the maximum from 500 to 42 and leave the stored password as it
  // was.
  TaggedRecord data = SettingsForConsole(management_.Settings());
  data.SetUInt("MaxConcurrentUser", 42);
  first.SetUInt("TDSize", data.Length());
  uint32_t status = 0;
  Exchange(ManagementService::kSetInformation, first, &data, status);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(management_.Settings().max_concurrent_user, 42);
  EXPECT_EQ(management_.Settings().root_password, kRootPassword);

  data.SetString("RootPassword", "N3w");
  // The new password changed the record's length, so the announced size has to be taken again
  // after the last change to data.
  first.SetUInt("TDSize", data.Length());
  Exchange(ManagementService::kSetInformation, first, &data, status);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(management_.Settings().root_password, "N3w");
  // Both requests replaced the settings, including the one that kept the old password.
  EXPECT_EQ(requests_.replaced, 2);
}

TEST_F(ManagementRequestsTest, SetInformationOfAnAccount) {
  Add("alice", "Alice");
  AccountEntry stored = Get("alice");
  stored.SetPassword("old");
  // The mask limits the change to the password, so the other values in stored are not written.
  UpdateMask password;
  password.Set(AccountEntry::kPassword, 1);
  ASSERT_EQ(
      directory_->MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, Key("alice"), stored, password),
      1);

  ManagementConsole console;
  const uint32_t key = LogIn(console);
  // The cases run in order on the same account, and each expects what the one before left: "old"
  // survives the empty password, "new" replaces it, and "new" is still there after the refusal for
  // nobody.
  const struct {
    const char* user;
    const char* password;
    uint32_t status;
    uint32_t code;
    const char* stored_password;
  } cases[] = {
      {"ALICE", "", 1, 0, "old"},  // names are lower-cased; no password keeps it
      {"alice", "new", 1, 0, "new"},
      {"nobody", "", 0, 7, "new"},
  };
  for (const auto& c : cases) {
    AccountEntry changed;
    changed.SetUserName(c.user);
    changed.SetFirstName("Alicia");
    changed.SetPassword(c.password);
    TaggedRecord data;
    changed.ToTaggedRecord(data);
    TaggedRecord first = First(key);
    first.SetUInt("InformationType", kInformationAccount);
    first.SetUInt("TDSize", data.Length());
    uint32_t status = 0;
    TaggedRecord reply = Exchange(ManagementService::kSetInformation, first, &data, status);
    EXPECT_EQ(status, c.status) << c.user;
    // A code is looked at only for a refusal; the 0 in the successful rows is not compared.
    if (c.status == 0) {
      EXPECT_EQ(reply.GetUInt("ErrorCode", 99), c.code) << c.user;
    }
    // Holds after the refused case too, because the first case already changed the name and
    // nothing has changed it back.
    EXPECT_EQ(Get("alice").GetFirstName(), "Alicia");
    EXPECT_EQ(Get("alice").GetPassword(), c.stored_password) << c.user;
  }
}

TEST_F(ManagementRequestsTest, CreateRefusesANameWithAControlByteAsOtherBadNames) {
  ManagementConsole console;
  const uint32_t key = LogIn(console);
  // Refused, "victim\0" would take the home folder of "victim".
  for (const std::string& name : {std::string("a/b"), std::string("victim\0", 7),
                                  std::string("vic\0tim", 7), std::string("victim\n")}) {
    AccountEntry entry;
    // Built from a std::string of explicit length to keep the zero byte: "vic\0tim" goes over as 7
    // bytes, whereas a plain C string would end at the zero and be "vic".
    entry.SetUserName(String(name));
    entry.SetPassword("pw");
    TaggedRecord data;
    entry.ToTaggedRecord(data);
    TaggedRecord first = First(key);
    first.SetUInt("TDSize", data.Length());
    uint32_t status = 9;
    TaggedRecord reply = Exchange(ManagementService::kCreateAccount, first, &data, status);
    // The size stands in for the name in the failure text because some names hold bytes that do
    // not print: 3 is "a/b", 7 is one of the others.
    EXPECT_EQ(status, 0u) << name.size();
    EXPECT_EQ(reply.GetUInt("ErrorCode", 99), ManagementService::kErrorGeneral) << name.size();
  }
  // The plain name must still be free after the refusals. Had one of them created "victim", this
  // request would be refused as a second creation is, with code 8.
  AccountEntry entry;
  entry.SetUserName("victim");
  entry.SetPassword("pw");
  TaggedRecord data;
  entry.ToTaggedRecord(data);
  TaggedRecord first = First(key);
  first.SetUInt("TDSize", data.Length());
  uint32_t status = 9;
  Exchange(ManagementService::kCreateAccount, first, &data, status);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(Get("victim").GetPassword(), "pw");
}

TEST_F(ManagementRequestsTest, CreateAndRemoveAccounts) {
  ManagementConsole console;
  const uint32_t key = LogIn(console);
  // "Bob" is sent with a capital and looked up below as "bob", which shows that the name is
  // lower-cased when the account is created.
  for (const char* name : {"Bob", "carol", "dave"}) {
    AccountEntry entry;
    entry.SetUserName(name);
    entry.SetPassword("pw");
    TaggedRecord data;
    entry.ToTaggedRecord(data);
    TaggedRecord first = First(key);
    first.SetUInt("TDSize", data.Length());
    uint32_t status = 0;
    Exchange(ManagementService::kCreateAccount, first, &data, status);
    EXPECT_EQ(status, 1u) << name;
    // A second time the account exists.
    TaggedRecord reply = Exchange(ManagementService::kCreateAccount, first, &data, status);
    EXPECT_EQ(status, 0u) << name;
    EXPECT_EQ(reply.GetUInt("ErrorCode", 99), 8u) << name;
  }
  EXPECT_EQ(Get("bob").GetPassword(), "pw");
  // Three names with two attempts each make six records, so refused creations are logged as well.
  ASSERT_TRUE(platform::WaitUntil([&] { return LogsOf(LogRecord::CREATE_ACCOUNT).size() == 6; }));
  EXPECT_EQ(LogsOf(LogRecord::CREATE_ACCOUNT)[0].text[2], "bob");

  GoOnline("bob", 0x1234);
  TaggedRecord first = First(key);
  // One list mixes an online account in another case, the built-in account, an offline account and
  // an unknown name. The request succeeds as a whole: bob and carol go, #VDQ stays, and nobody is
  // passed over.
  first.SetString("UserNameList", "|BOB|#vdq|carol|nobody|");
  uint32_t status = 0;
  Exchange(ManagementService::kRemoveAccount, first, nullptr, status);
  EXPECT_EQ(status, 1u);
  AccountEntry gone;
  EXPECT_EQ(directory_->MESSAGE_SEARCH(AccountEntry::kUserName, Key("bob"), gone), 0);
  EXPECT_EQ(directory_->MESSAGE_SEARCH(AccountEntry::kUserName, Key("carol"), gone), 0);
  EXPECT_EQ(directory_->MESSAGE_SEARCH(AccountEntry::kUserName, Key("dave"), gone), 1);
  EXPECT_EQ(directory_->MESSAGE_SEARCH(AccountEntry::kUserName, Key("#VDQ"), gone), 1);
  // Only the online account is told.
  ASSERT_EQ(requests_.pushes.size(), 1u);
  // The pushes are read with no wait after the reply, so the handler has to hand them over before
  // it answers.
  EXPECT_EQ(requests_.pushes[0].type, kJobOverrideNotify);
  EXPECT_EQ(requests_.pushes[0].key, 0x1234u);
  EXPECT_EQ(requests_.pushes[0].content.GetString("OverrideReason"),
            "Your accout has been removed.");
  EXPECT_FALSE(requests_.pushes[0].content.GetString("OverrideTimeStamp").IsEmpty());
  ASSERT_TRUE(platform::WaitUntil([&] { return LogsOf(LogRecord::REMOVE_ACCOUNT).size() == 1; }));
  // The log keeps the list as the console sent it, with its case and the names that were not
  // removed, but without the outer bars.
  EXPECT_EQ(LogsOf(LogRecord::REMOVE_ACCOUNT)[0].text[0], "BOB|#vdq|carol|nobody");

  // Bars alone name no account. That is refused with code 0, while a list with some unknown names
  // succeeds.
  first.SetString("UserNameList", "||");
  TaggedRecord reply = Exchange(ManagementService::kRemoveAccount, first, nullptr, status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(reply.GetUInt("ErrorCode", 99), 0u);
}

// The system message's pushes run on the array's own sender threads.
class SystemMessageConcurrency : public ManagementRequestsTest {};

// The progress the console receives after the acknowledgement, up to 100.
std::vector<uint32_t> ReadProgress(ManagementConsole& request) {
  std::vector<uint32_t> percents;
  MessageHeader header;
  TaggedRecord record;
  // Stops at 100 or when no further reply can be read, so callers have to check the count and the
  // last value. A record without a percent reads as 999, which ends the loop and then fails those
  // checks.
  while (request.ReceiveReply(header, record)) {
    percents.push_back(record.GetUInt(BroadcastJobArray::kPercentKey, 999));
    if (percents.back() >= 100) break;
  }
  return percents;
}

// One system message and whom it must reach. An empty users list leaves "Total" out of the
// request.
struct MessageCase {
  const char* label;
  int32_t option;
  std::vector<const char*> users;
  // Listed in rising order, because the keys actually sent are sorted before the comparison.
  std::vector<uint32_t> pushed;  // the session keys that get the push
  // Only the size is used, and it is added to the count of "cat", so no other account can be
  // expected here.
  std::vector<const char*> stored;
};

TEST_F(SystemMessageConcurrency, SystemMessagesReachSessionsAndFiles) {
  Add("ann");
  Add("ben");
  Add("cat");
  GoOnline("ann", 101);
  GoOnline("ben", 102);
  ManagementConsole console;
  const uint32_t key = LogIn(console);
  // In the listed case Ghost has no account and #VDQ is built in, so neither leads to a push or a
  // stored message. CAT is offline and gets the message stored; Ann is online and gets it pushed
  // to session 101. The capitals show that the names match in any case.
  const MessageCase cases[] = {
      {"online users", SystemMessageRequest::kOnlineUsers, {}, {101, 102}, {}},
      {"every user", SystemMessageRequest::kAllUsers, {}, {101, 102}, {"cat"}},
      {"listed users",
       SystemMessageRequest::kListedUsers,
       {"Ghost", "CAT", "#VDQ", "Ann"},
       {101},
       {"cat"}},
  };
  for (const MessageCase& c : cases) {
    // The sent messages and the stored ones pile up over the cases, so each case measures from its
    // own start. The second case, for example, begins at 2 sent messages and waits for 4.
    const size_t sent_before = sessions_.SentMessages().size();
    const uint32_t cat_before = StoredMessages("cat");
    TaggedRecord data;
    data.SetInt(SystemMessageRequest::kOptionKey, c.option);
    data.SetString(SystemMessageRequest::kMessageKey, c.label);
    if (!c.users.empty()) {
      data.SetUInt(SystemMessageRequest::kTotalKey, static_cast<uint32_t>(c.users.size()));
      for (size_t i = 0; i < c.users.size(); ++i) {
        data.SetString(String::Format("User%d", static_cast<int>(i)), c.users[i]);
      }
    }
    TaggedRecord first = First(key);
    first.SetUInt("TDSize", data.Length());
    ManagementConsole request;
    ASSERT_TRUE(request.Begin(ManagementService::kSendSystemMessage, first)) << c.label;
    ASSERT_TRUE(request.SendData(data)) << c.label;
    MessageHeader accepted;
    // The acknowledgement is a header with no body, so it is read by itself. The progress reports
    // follow on the same connection.
    ASSERT_TRUE(request.ReceiveHeader(accepted)) << c.label;
    EXPECT_EQ(accepted.type_or_status, 1u);
    EXPECT_EQ(accepted.body_length, 0u);
    const std::vector<uint32_t> percents = ReadProgress(request);
    // One report per push, rising, the last one 100.
    ASSERT_EQ(percents.size(), c.pushed.size()) << c.label;
    // Two pushes give 50 and then 100, a single push gives 100 at once.
    EXPECT_EQ(percents.back(), 100u) << c.label;
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
    request.socket().Close();

    ASSERT_TRUE(platform::WaitUntil([&] {
      return sessions_.SentMessages().size() == sent_before + c.pushed.size();
    })) << c.label;
    std::vector<uint32_t> keys;
    const std::vector<RecordingOutboundHost::Sent> sent = sessions_.SentMessages();
    for (size_t i = sent_before; i < sent.size(); ++i) {
      keys.push_back(sent[i].key);
      TaggedRecord push;
      // The push is a record within a record: the outer one holds the protocol number and the
      // inner one the message type and text.
      ASSERT_TRUE(push.Parse(sent[i].body.data(), static_cast<uint32_t>(sent[i].body.size())));
      EXPECT_EQ(push.GetUInt(kPushProtocolIdKey), 1000u);
      TaggedRecord content;
      ASSERT_EQ(push.GetRecord(kPushProtocolDataKey, content), 1);
      EXPECT_EQ(content.GetUInt("MessageType"), 1u);
      EXPECT_EQ(content.GetString("BroadcastMessage"), c.label);
    }
    // The sender threads may finish in either order, 102 before 101 for instance, so the order of
    // arrival is not compared.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.pushed) << c.label;
    EXPECT_EQ(StoredMessages("cat"), cat_before + c.stored.size()) << c.label;
    // An account that is online gets the push only; no copy is stored for it in any of the cases.
    EXPECT_EQ(StoredMessages("ann"), 0u) << c.label;
  }
}

TEST_F(SystemMessageConcurrency, SystemMessageWithNobodyOnlineReportsDoneAtOnce) {
  Add("ann");
  ManagementConsole console;
  const uint32_t key = LogIn(console);
  TaggedRecord data;
  data.SetInt(SystemMessageRequest::kOptionKey, SystemMessageRequest::kOnlineUsers);
  data.SetString(SystemMessageRequest::kMessageKey, "hello");
  TaggedRecord first = First(key);
  first.SetUInt("TDSize", data.Length());
  ManagementConsole request;
  ASSERT_TRUE(request.Begin(ManagementService::kSendSystemMessage, first));
  ASSERT_TRUE(request.SendData(data));
  MessageHeader accepted;
  ASSERT_TRUE(request.ReceiveHeader(accepted));
  // With no push to count there must still be one report of 100, since that is what ends the
  // console's reading of the progress.
  EXPECT_EQ(ReadProgress(request), std::vector<uint32_t>{100});
  // The option for online users stores nothing for an account that is offline.
  EXPECT_EQ(StoredMessages("ann"), 0u);
}

TEST(BroadcastJobArray, PercentCountsFinishedJobsTruncated) {
  // The result is 56, not 57: in double arithmetic 57 / 100 * 100 comes out just under 57 and
  // truncation drops the fraction. Whole-number arithmetic would give 57 and fail here.
  EXPECT_EQ(BroadcastJobArray::Percent(57, 100), 56u);
  EXPECT_EQ(BroadcastJobArray::Percent(1, 3), 33u);
  // The last job has to give exactly 100, because a reader of the progress stops only there.
  EXPECT_EQ(BroadcastJobArray::Percent(3, 3), 100u);
  EXPECT_EQ(BroadcastJobArray::Percent(0, 10), 0u);
}

TEST(SystemMessageRequestRecord, ReadsTheListedUsers) {
  TaggedRecord record;
  record.SetInt("Option", 3);
  record.SetString("SystemMessage", "hi");
  record.SetUInt("Total", 3);
  record.SetString("User0", "a");
  // "User1" is left out on purpose. The loop still fills index 1, with an empty name, so "c" stays
  // at index 2 and does not move up.
  record.SetString("User2", "c");
  SystemMessageRequest request;
  EXPECT_EQ(request.FromTaggedRecord(record), 1);
  ASSERT_EQ(request.users.Count(), 3u);
  EXPECT_EQ(request.users.At(0), "a");
  EXPECT_TRUE(request.users.At(1).IsEmpty());
  EXPECT_EQ(request.users.At(2), "c");

  // A made-up total allocates no more names than the record holds items.
  record.SetUInt("Total", 0x7FFFFFFF);
  SystemMessageRequest huge;
  EXPECT_EQ(huge.FromTaggedRecord(record), 1);
  // The item count includes the option, the message and the total, so it is an upper bound for the
  // names and some of the entries are empty.
  EXPECT_EQ(huge.users.Count(), record.ItemCount());

  TaggedRecord no_total;
  no_total.SetInt("Option", 3);
  SystemMessageRequest refused;
  // A missing total reads as 0, which for Option 3 returns before any names are allocated.
  EXPECT_EQ(refused.FromTaggedRecord(no_total), 0);
}

// The observation's stream is filled on the changing threads.
class ObservationConcurrency : public ManagementRequestsTest {};

// The snapshot: "Total", then each account's length and public form.
std::vector<TaggedRecord> ReadSnapshot(ManagementConsole& request, uint32_t& total) {
  std::vector<TaggedRecord> entries;
  MessageHeader header;
  TaggedRecord reply;
  // On failure total is left untouched, so the caller has to set it beforehand.
  if (!request.ReceiveReply(header, reply) || header.type_or_status != 1) return entries;
  total = reply.GetUInt("Total", 999);
  for (uint32_t i = 0; i < total; ++i) {
    uint8_t length[4];
    // The entries have no message header of their own: four bytes of little-endian length, then
    // that many bytes of record. A short read ends the loop, and the caller sees it as fewer
    // entries than total.
    if (!request.socket().ReceiveExact(length, 4, 10)) break;
    ByteBuffer body(LoadLittleEndian32(length));
    if (!request.socket().ReceiveExact(body.Data(), body.Length(), 10)) break;
    TaggedRecord entry;
    entry.Parse(body);
    entries.push_back(entry);
  }
  return entries;
}

TEST_F(ObservationConcurrency, ObservationFollowsCreateModifyAndDelete) {
  Add("ann", "Ann");
  ManagementConsole console;
  const uint32_t key = LogIn(console);
  ManagementConsole request;
  ASSERT_TRUE(request.Begin(ManagementService::kObserveDirectoryUpdate, First(key)));
  uint32_t total = 0;
  // The snapshot has to be read to its end before the first change. Its entries and the later
  // updates share one connection but differ in form, and an account added earlier could turn up in
  // the snapshot.
  const std::vector<TaggedRecord> snapshot = ReadSnapshot(request, total);
  ASSERT_EQ(total, 1u);  // the built-in account is not listed
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0].GetString("UserName"), "ann");
  EXPECT_FALSE(snapshot[0].Contains("Password"));

  Add("ben", "Ben");
  // Holds both a title and a password; the two masks decide which of them each change writes.
  AccountEntry values;
  values.SetTitle("Dr");
  values.SetPassword("private only");
  UpdateMask title;
  title.Set(AccountEntry::kTitle, 1);
  UpdateMask password;
  password.Set(AccountEntry::kPassword, 1);
  // This change must not be reported, as it touches the password alone. It comes before the title
  // change, so a report of it would be read in the place of the expected one and fail the checks
  // on level and title.
  ASSERT_EQ(
      directory_->MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, Key("ann"), values, password), 1);
  ASSERT_EQ(directory_->MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, Key("ann"), values, title),
            1);
  AccountEntry removed;
  ASSERT_EQ(directory_->MESSAGE_DELETE(AccountEntry::kUserName, Key("ben"), removed), 1);

  // Four changes were made, but only these three may reach the console, in the order they
  // happened.
  const struct {
    int32_t operation;
    const char* user;
  } expected[] = {{DirectoryUpdate::kInsert, "ben"},
                  {DirectoryUpdate::kModify, "ann"},
                  {DirectoryUpdate::kDelete, "ben"}};
  for (const auto& e : expected) {
    MessageHeader header;
    TaggedRecord record;
    ASSERT_TRUE(request.ReceiveReply(header, record)) << e.user;
    EXPECT_EQ(header.type_or_status, 1u);
    DirectoryUpdate update;
    update.FromTaggedRecord(record);
    EXPECT_EQ(update.Operation(), e.operation) << e.user;
    EXPECT_EQ(update.Entry().GetString("UserName"), e.user);
    EXPECT_FALSE(update.Entry().Contains("Password"));
    if (e.operation == DirectoryUpdate::kModify) {
      EXPECT_EQ(update.UpdateLevel(), DirectoryUpdate::kPublic);
      EXPECT_EQ(update.Entry().GetString("Title"), "Dr");
    }
  }
  // The console closing ends the observation while nothing changes.
  request.socket().Close();
  // One record is written when the observation begins and one when the server notices that the
  // console has gone. The second also has success 1, so the console's leaving counts as a normal
  // end.
  ASSERT_TRUE(
      platform::WaitUntil([&] { return LogsOf(LogRecord::OBSERVE_DIRECTORYUPDATE).size() == 2; }));
  const std::vector<LogRecord> logs = LogsOf(LogRecord::OBSERVE_DIRECTORYUPDATE);
  EXPECT_EQ(logs[0].text[0], "BEGIN");
  EXPECT_EQ(logs[0].success, 1);
  EXPECT_EQ(logs[1].text[0], "END");
  EXPECT_EQ(logs[1].success, 1);
}

}  // namespace
