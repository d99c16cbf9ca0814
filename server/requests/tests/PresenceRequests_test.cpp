/*
 * Sends presence subscriptions, permission requests, replies and privacy updates, and checks the
 * account's lists, the jobs queued for other sessions, the stored messages and the log. Addresses
 * are written user!server, pairs watchee;watcher, and lists join their items with a bar. A
 * permission request puts the asker on the pending list, and the reply moves it to the allow or
 * the block list. Subscribing or being allowed makes a watcher, and blocking removes it. Jobs pile
 * up in host_ across requests, so tests clear them after their preparation, and effects that
 * follow the reply have to be waited for.
 */
#include "server/requests/PresenceRequests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "accounts/AddressPair.h"
#include "accounts/ContactAddress.h"
#include "accounts/ContactSet.h"
#include "accounts/PairList.h"
#include "foundation/IFFIO.h"
#include "foundation/LittleEndian.h"
#include "platform/testing/WaitUntil.h"
#include "server/directory/EntryAccess.h"
#include "server/network/ClientProtocol.h"
#include "server/outbound/NetJob.h"
#include "server/requests/StatusRequests.h"
#include "server/testing/RequestTesting.h"

namespace {

// A server name that resolves to the loopback: a watcher there counts as
// remote and resolvable.
constexpr char kPeer[] = "127.0.0.1";
// The top-level domain "invalid" is reserved, so this name has no address on any network.
constexpr char kUnresolvable[] = "no-such-host.invalid";

// All three accounts start offline; a test that needs a session sets its key and status itself.
class PresenceRequestTest : public RequestFixture {
 protected:
  void SetUp() override {
    RequestFixture::SetUp();
    AddUser("alice");
    AddUser("bob");
    AddUser("carol");
  }

  // Sends a subscription and reads its raw reply: the records, or none
  // when the reply was a failure (its code in `error`).
  std::vector<TaggedRecord> Subscribe(const std::string& list, uint32_t* error = nullptr) {
    auto client = Begin(kRequestPresenceSubscribe, MakeRecord({{"WatcheeList", list}}));
    uint32_t word = 0, status = 0, length = 0;
    // Read by hand because a successful reply announces length 0 and then sends the count and the
    // records outside that length. A failure instead carries an ordinary record of the announced
    // length.
    EXPECT_TRUE(client->ReceiveHeader(word, status, length));
    std::vector<TaggedRecord> records;
    if (status != 1) {
      TaggedRecord failure;
      failure.Parse(client->Receive(length).data(), length);
      if (error != nullptr) *error = failure.GetUInt("ErrorCode");
      return records;
    }
    EXPECT_EQ(length, 0u);
    std::vector<uint8_t> count = client->Receive(4);
    EXPECT_EQ(count.size(), 4u);
    // Every record has its own length word in front: two pairs arrive as the count 2, a length, a
    // record, a length and a record.
    for (uint32_t i = 0; i < LoadLittleEndian32(count.data()); ++i) {
      std::vector<uint8_t> size = client->Receive(4);
      const uint32_t n = LoadLittleEndian32(size.data());
      std::vector<uint8_t> bytes = client->Receive(n);
      TaggedRecord record;
      EXPECT_EQ(record.Parse(bytes.data(), n), 1);
      records.push_back(record);
    }
    return records;
  }

  // The watched user is always at "here". The requester's server varies because it decides whether
  // the asker counts as remote and whether its name resolves.
  static TaggedRecord Address(const char* requestee, const char* requester,
                              const char* requester_server) {
    return MakeRecord({{"RequesteeUserName", requestee},
                       {"RequesteeServerName", "here"},
                       {"RequesterUserName", requester},
                       {"RequesterServerName", requester_server}});
  }

  // Adds the session that makes the request, which is separate from the requestee named in the
  // address. The record is taken by value, so the caller's own stays unchanged.
  TaggedRecord Owner(const char* user, uint32_t key, TaggedRecord record) {
    record.SetString("UserName", user);
    record.SetInt("SessionKey", static_cast<int32_t>(key));
    return record;
  }

  std::string Allow(const char* user) { return ListText(user, AccountEntry::kAllowList); }
  std::string Block(const char* user) { return ListText(user, AccountEntry::kBlockList); }
  std::string Pending(const char* user) { return ListText(user, AccountEntry::kPendingList); }
};

TEST_F(PresenceRequestTest, SubscribeAnswersEveryPairAndWatchesWhereAllowed) {
  SetOnline("alice", 11, 3, "lunch");
  // Mode 2 with dave on the block list keeps him from becoming a watcher, though his pair is still
  // answered.
  SetPrivacy("carol", 2, "", "dave!127.0.0.1");
  const std::vector<TaggedRecord> records =
      Subscribe("alice!here;dave!127.0.0.1|nobody!here;dave!127.0.0.1|carol!here;dave!127.0.0.1");
  // The records come in the order of the pairs. An unknown user is no failure: it gets status 7 in
  // a record of two fields, without a label.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].GetString("WatcheeAddress").Str(), "alice!here");
  EXPECT_EQ(records[0].GetInt("UserStatus"), 3);
  EXPECT_EQ(records[0].GetString("StatusLabel").Str(), "lunch");
  EXPECT_EQ(records[1].ItemCount(), 2u);
  EXPECT_EQ(records[1].GetString("WatcheeAddress").Str(), "nobody!here");
  EXPECT_EQ(records[1].GetInt("UserStatus"), 7);
  // carol is not online here, so the block shows in her empty watcher list below, not in this
  // status.
  EXPECT_EQ(records[2].GetInt("UserStatus"), 0);
  EXPECT_EQ(Watchers("alice"), "alice!here;dave!127.0.0.1");
  EXPECT_EQ(Watchers("carol"), "");

  const LogRecord log = host_.LastLog(LogRecord::PRESENCESUBSCRIBE);
  EXPECT_EQ(log.success, 1);
  // Slots 2 and 3 hold the watcher's user and server name.
  EXPECT_EQ(log.text[2].Str(), "dave");
  EXPECT_EQ(log.text[3].Str(), kPeer);
}

TEST_F(PresenceRequestTest, SubscribeTestsOnlyTheFirstWatchersServer) {
  uint32_t error = 0;
  // The first watcher's server does not resolve, so the whole request is refused and alice gains
  // no watcher.
  EXPECT_TRUE(Subscribe(std::string("alice!here;dave!") + kUnresolvable, &error).empty());
  EXPECT_EQ(error, kErrorNotPermitted);
  EXPECT_EQ(Watchers("alice"), "");

  // The same bad name in the second pair is accepted: both pairs are answered, and erin becomes
  // bob's watcher.
  ASSERT_EQ(
      Subscribe(std::string("alice!here;dave!127.0.0.1|bob!here;erin!") + kUnresolvable).size(),
      2u);
  AddressPairArray pairs;
  {
    EntryAccess access(directory_.get(), "bob");
    ASSERT_EQ(access.Entry().GetWatcherList()->ToPairArray(pairs), 1);
  }
  ASSERT_EQ(pairs.Count(), 1u);
  // erin's pair is kept although her server has no address; a `remote` of -1 marks that.
  EXPECT_EQ(pairs.At(0).remote, -1);

  // Reset so that the code checked below can come from this request alone.
  error = 0;
  EXPECT_TRUE(Subscribe("", &error).empty());
  EXPECT_EQ(error, kErrorGeneral);
}

TEST_F(PresenceRequestTest, ABrokenTokenEndsTheWatcheeList) {
  // A token that is no pair stops the reading instead of being skipped. The pair before it is
  // served, carol's after it is never reached, and the reply still counts as a success.
  EXPECT_EQ(Subscribe("alice!here;dave!127.0.0.1|broken|carol!here;dave!127.0.0.1").size(), 1u);
  EXPECT_EQ(Watchers("alice"), "alice!here;dave!127.0.0.1");
  EXPECT_EQ(Watchers("carol"), "");
}

TEST_F(PresenceRequestTest, UnsubscribeRemovesTheWatcherLater) {
  ASSERT_EQ(Subscribe("alice!here;dave!127.0.0.1").size(), 1u);
  // The capital letter is deliberate: the subscription was made as "dave", and names match without
  // regard to case.
  Reply reply = Request(kRequestPresenceUnsubscribe, Address("alice", "Dave", kPeer));
  EXPECT_EQ(reply.status, 1u);
  // The reply may come before the watcher is gone, so a direct check here could fail by chance.
  EXPECT_TRUE(platform::WaitUntil([&] { return Watchers("alice").empty(); }));
  // Removing a watcher that is no longer there is answered with success as well.
  reply = Request(kRequestPresenceUnsubscribe, Address("alice", "dave", kPeer));
  EXPECT_EQ(reply.status, 1u);
}

TEST_F(PresenceRequestTest, PermissionRequestToAnOnlineUserIsPushedEachTime) {
  SetOnline("alice", 11, 2);
  TaggedRecord request = Address("alice", "dave", kPeer);
  request.SetString("Greeting", "hello");
  for (int i = 0; i < 2; ++i) {
    Reply reply = Request(kRequestPrivacyRequest, request);
    EXPECT_EQ(reply.status, 1u);
  }
  // The second request finds dave pending already, so the list keeps one entry, yet alice's
  // session is sent a job both times.
  EXPECT_EQ(Pending("alice"), "alice!here;dave!127.0.0.1");
  const auto jobs = host_.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  for (const SubmittedJob& job : jobs) {
    EXPECT_EQ(job.type, kJobPrivacyRequestForward);
    // A job's target is the session key of the user it goes to, here alice's.
    EXPECT_EQ(job.target, 11u);
    EXPECT_EQ(job.content.GetInt("MessageType"), 2);
    EXPECT_EQ(job.content.GetString("Greeting").Str(), "hello");
  }
  Reply reply = Request(kRequestPrivacyRequest, Address("nobody", "dave", kPeer));
  EXPECT_EQ(reply.ErrorCode(), kErrorUnknownUser);
}

TEST_F(PresenceRequestTest, PermissionRequestToAnOfflineUserIsStoredAsASystemMessage) {
  // alice was never set online in this test, so there is no session to push to and no job is
  // queued.
  Reply reply = Request(kRequestPrivacyRequest, Address("alice", "dave", kPeer));
  EXPECT_EQ(reply.status, 1u);
  EXPECT_TRUE(host_.Jobs().empty());
  IFFIO* files = nullptr;
  uint32_t count = 0, total = 0;
  ASSERT_EQ(directory_->MESSAGE_LOADFILES(DirectoryService::kSystemMessageFile, "alice", files,
                                          count, total),
            1);
  ASSERT_EQ(count, 1u);
  // The buffer takes its size from the chunk about to be read, so the length has to be asked for
  // first.
  std::vector<uint8_t> bytes(files[0].NextChunkLength());
  ASSERT_EQ(files[0].ReadChunk(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
  delete[] files;
  TaggedRecord record;
  ASSERT_EQ(record.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
  EXPECT_EQ(record.GetInt("MessageType"), 2);
  EXPECT_EQ(record.GetString("RequesteeUserName").Str(), "alice");
  EXPECT_EQ(record.GetString("RequesterUserName").Str(), "dave");
  // The four address fields and MessageType make five; no greeting was sent, so none is stored.
  EXPECT_EQ(record.ItemCount(), 5u);
}

TEST_F(PresenceRequestTest, ReplyAllowsOrBlocksThePendingAsker) {
  const std::string local = LocalServer();
  if (local.empty()) GTEST_SKIP() << "no address of this host other than the loopback";
  SetOnline("alice", 11, 3);
  SetOnline("bob", 22, 2);
  SetOnline("carol", 33, 2);
  ASSERT_EQ(Request(kRequestPrivacyRequest, Address("alice", "bob", local.c_str())).status, 1u);
  ASSERT_EQ(Request(kRequestPrivacyRequest, Address("alice", "carol", local.c_str())).status, 1u);
  // Drops the two jobs that carried the requests to alice, so that the jobs checked below come
  // from the replies.
  host_.Clear();

  TaggedRecord allow = Owner("alice", 11, Address("alice", "bob", local.c_str()));
  allow.SetInt("RequestReply", 1);
  EXPECT_EQ(Request(kRequestPrivacyReply, allow).status, 1u);
  TaggedRecord refuse = Owner("alice", 11, Address("alice", "carol", local.c_str()));
  refuse.SetInt("RequestReply", 0);
  EXPECT_EQ(Request(kRequestPrivacyReply, refuse).status, 1u);

  EXPECT_EQ(Pending("alice"), "");
  EXPECT_EQ(Allow("alice"), "bob!" + local);
  EXPECT_EQ(Block("alice"), "carol!" + local);
  // Allowing bob also makes him a watcher, without a subscription of his own; carol gets no such
  // entry.
  EXPECT_EQ(Watchers("alice"), "alice!here;bob!" + local);
  const auto jobs = host_.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].type, kJobStatusUpdateNotify);
  EXPECT_EQ(jobs[0].target, 22u);
  // bob is told the real status, 3, while the refused carol is told 0 although alice is still
  // online.
  EXPECT_EQ(jobs[0].content.GetInt("UserStatus"), 3);
  EXPECT_EQ(jobs[1].target, 33u);
  EXPECT_EQ(jobs[1].content.GetInt("UserStatus"), 0);
  EXPECT_EQ(Get("alice").GetUserStatus(), 3);
}

TEST_F(PresenceRequestTest, ReplyFailuresLeaveTheListsAsTheyWere) {
  SetOnline("alice", 11, 2);
  // The asker's server is not resolved at this stage, so dave becomes pending under a name that
  // has no address.
  ASSERT_EQ(Request(kRequestPrivacyRequest, Address("alice", "dave", kUnresolvable)).status, 1u);
  struct Case {
    const char* label;
    TaggedRecord body;
    uint32_t code;
  };
  const Case cases[] = {
      {"not pending", Owner("alice", 11, Address("alice", "erin", kPeer)), kErrorGeneral},
      {"wrong key", Owner("alice", 12, Address("alice", "dave", kUnresolvable)), kErrorSession},
      {"unknown user", Owner("nobody", 11, Address("alice", "dave", kUnresolvable)),
       kErrorUnknownUser},
      // The body's requestee is not who answers: the session's owner is.
      {"another owner's asker", Owner("bob", 0, Address("alice", "dave", kUnresolvable)),
       kErrorSession},
  };
  for (const Case& c : cases) {
    // The cases are const, so the answer is added to a copy.
    TaggedRecord body = c.body;
    body.SetInt("RequestReply", 1);
    EXPECT_EQ(Request(kRequestPrivacyReply, body).ErrorCode(), c.code) << c.label;
  }
  // After four refused replies, dave is still pending and nobody has been allowed.
  EXPECT_EQ(Pending("alice"), std::string("alice!here;dave!") + kUnresolvable);
  EXPECT_EQ(Allow("alice"), "");

  // An allowed asker whose server does not resolve stays allowed.
  TaggedRecord body = Owner("alice", 11, Address("alice", "dave", kUnresolvable));
  body.SetInt("RequestReply", 1);
  // This failure comes with the lists already changed: dave has moved from pending to allowed, and
  // only the watcher entry is missing. The same reply sent again would not find him pending.
  EXPECT_EQ(Request(kRequestPrivacyReply, body).ErrorCode(), kErrorNotPermitted);
  EXPECT_EQ(Pending("alice"), "");
  EXPECT_EQ(Allow("alice"), std::string("dave!") + kUnresolvable);
  EXPECT_EQ(Watchers("alice"), "");
}

TEST_F(PresenceRequestTest, UpdateOperationsChangeListsAndMode) {
  SetOnline("alice", 11, 2);
  struct Case {
    const char* label;
    // 1 adds, 2 removes, 3 sets one target, and 4 sets the fields that were sent: with only
    // PrivacyMode in the body, both lists stay as they were. 5 changes nothing but is still
    // answered with success.
    int32_t operation;
    // 1 is the allow list, 2 the block list and 3 the mode. Adding to 3 or setting 4 leaves the
    // account unchanged.
    int32_t target;
    std::string value_key;
    // Empty and malformed items are passed over here, unlike in a watchee list: "b!s||bad" takes
    // b!s off the block list and ignores the rest.
    std::string value;
    // Adding and removing move an address between the lists, so it is never on both. Adding
    // "B!S|c!s" to the allow list takes b!s off the block list, matched without regard to case,
    // and gives "a!s|b!s|c!s".
    const char* allow;
    // Removing a!s from the allow list does not just forget it but blocks it, giving "b!s|a!s";
    // removing from the block list allows in the same way.
    const char* block;
    // A mode of 7 is out of range and leaves the stored 2, with no error in the reply.
    uint32_t mode;
  };
  // Each case starts from allow "a!s", block "b!s", mode 2.
  const Case cases[] = {
      {"add to allow", 1, 1, "ContactAddressList", "B!S|c!s", "a!s|b!s|c!s", "", 2},
      {"add to block", 1, 2, "ContactAddressList", "a!s", "", "b!s|a!s", 2},
      {"remove from allow", 2, 1, "ContactAddressList", "a!s", "", "b!s|a!s", 2},
      {"remove from block", 2, 2, "ContactAddressList", "b!s||bad", "a!s|b!s", "", 2},
      {"add to another target", 1, 3, "ContactAddressList", "c!s", "a!s", "b!s", 2},
      {"set the allow list", 3, 1, "AllowList", "x!y", "x!y", "b!s", 2},
      {"set the block list", 3, 2, "BlockList", "", "a!s", "", 2},
      {"set the mode", 3, 3, "PrivacyMode", "1", "a!s", "b!s", 1},
      {"set a mode out of range", 3, 3, "PrivacyMode", "7", "a!s", "b!s", 2},
      {"set another target", 3, 4, "PrivacyMode", "1", "a!s", "b!s", 2},
      {"set all", 4, 0, "PrivacyMode", "3", "a!s", "b!s", 3},
      {"another operation", 5, 1, "AllowList", "", "a!s", "b!s", 2},
  };
  for (const Case& c : cases) {
    // Put back before every case, so no result depends on the order of the cases.
    SetPrivacy("alice", 2, "a!s", "b!s");
    TaggedRecord body = MakeRecord({{"UserName", "alice"},
                                    {"#SessionKey", "11"},
                                    {"#OperationType", std::to_string(c.operation)},
                                    {"#OperationTarget", std::to_string(c.target)}});
    if (c.value_key == "PrivacyMode") {
      // The mode is sent as a number, the lists as text.
      body.SetInt("PrivacyMode", std::stoi(c.value));
    } else {
      body.SetString(c.value_key.c_str(), c.value.c_str());
    }
    Reply reply = Request(kRequestPrivacyUpdate, body);
    EXPECT_EQ(reply.status, 1u) << c.label;
    EXPECT_EQ(Allow("alice"), c.allow) << c.label;
    EXPECT_EQ(Block("alice"), c.block) << c.label;
    EXPECT_EQ(Get("alice").GetPrivacyMode(), c.mode) << c.label;
  }
  // A body without a session key is refused even though alice is online.
  EXPECT_EQ(Request(kRequestPrivacyUpdate, MakeRecord({{"UserName", "alice"}})).ErrorCode(),
            kErrorSession);
  EXPECT_EQ(host_.LastLog(LogRecord::PRIVACYUPDATE).text[2].Str(), "alice");
}

TEST_F(PresenceRequestTest, BlockingAWatcherDropsItAndTellsItOffline) {
  const std::string local = LocalServer();
  if (local.empty()) GTEST_SKIP() << "no address of this host other than the loopback";
  SetOnline("alice", 11, 2);
  SetOnline("bob", 22, 2);
  // bob is at this host's own address and carol at the loopback, so alice has one local and one
  // remote watcher.
  ASSERT_EQ(Subscribe("alice!here;bob!" + local).size(), 1u);
  ASSERT_EQ(Subscribe("alice!here;carol!127.0.0.1").size(), 1u);
  // Anything queued by the subscriptions must be gone, because the jobs are counted exactly below.
  host_.Clear();

  Reply reply =
      Request(kRequestPrivacyUpdate, MakeRecord({{"UserName", "alice"},
                                                 {"#SessionKey", "11"},
                                                 {"#OperationType", "1"},
                                                 {"#OperationTarget", "2"},
                                                 {"ContactAddressList", "bob!" + local}}));
  EXPECT_EQ(reply.status, 1u);
  // Both the removal and the job can come after the reply, so each is waited for. carol's entry
  // has to survive.
  EXPECT_TRUE(
      platform::WaitUntil([&] { return Watchers("alice") == "alice!here;carol!127.0.0.1"; }));
  ASSERT_TRUE(host_.WaitForJobs(1));
  const auto jobs = host_.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].target, 22u);
  // Blocked watchers are told 0, as if alice had gone offline, while her real status is still 2.
  EXPECT_EQ(jobs[0].content.GetInt("UserStatus"), 0);

  // Its next status changes are not sent to it.
  host_.Clear();
  ASSERT_EQ(
      Request(kRequestStatusUpdate,
              MakeRecord({{"UserName", "alice"}, {"#SessionKey", "11"}, {"#UserStatus", "4"}}))
          .status,
      1u);
  ASSERT_TRUE(host_.WaitForJobs(1));
  const auto later = host_.Jobs();
  // One job for two former watchers: carol is told of the change to 4, and bob, now blocked, is
  // left out.
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].content.GetString("RequesterUserName").Str(), "carol");
}

}  // namespace
