/*
 * Checks which presence status a watcher is told and how that status travels. The first tests call
 * the privacy rule directly; the later ones send requests over loopback or call the fan-out and
 * subscription steps, then inspect the jobs, pushes and log records that the fixture's host
 * collects. An update goes from the account to its watcher list and from there to a job per
 * reachable watcher, while a watcher without a session is dropped from the list by a directory
 * worker. The last test runs updates, subscriptions and privacy changes on one account from
 * several threads.
 */
#include "server/requests/StatusRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "accounts/AddressPair.h"
#include "accounts/ContactAddress.h"
#include "accounts/ContactSet.h"
#include "accounts/PairList.h"
#include "accounts/RequestAddress.h"
#include "platform/testing/WaitUntil.h"
#include "server/directory/EntryAccess.h"
#include "server/network/ClientProtocol.h"
#include "server/outbound/NetJob.h"
#include "server/outbound/PushJobs.h"
#include "server/testing/RequestTesting.h"

namespace {

// --- The privacy rule ---------------------------------------------------

enum class Membership { kAllow, kBlock, kNeither, kBoth };

struct PrivacyCase {
  uint32_t mode;
  Membership membership;
  // Indexed by the watchee's real status; the value is what the watcher gets to see.
  int32_t told[5];  // for the statuses 0 to 4
};

// Statuses 0 and 1 are told as 0, so an invisible user looks offline, while 2 to 4 pass unchanged
// if the watcher is admitted. For example, mode 2 with kNeither and status 3 gives told[3], which
// is 3. Mode 3 answers 6 for a watcher in neither list, whatever the status, and lets the allow
// list win when the watcher is in both.
const PrivacyCase kPrivacyCases[] = {
    {1, Membership::kAllow, {0, 0, 2, 3, 4}},   {1, Membership::kBlock, {0, 0, 0, 0, 0}},
    {1, Membership::kNeither, {0, 0, 0, 0, 0}}, {2, Membership::kAllow, {0, 0, 2, 3, 4}},
    {2, Membership::kBlock, {0, 0, 0, 0, 0}},   {2, Membership::kNeither, {0, 0, 2, 3, 4}},
    {3, Membership::kAllow, {0, 0, 2, 3, 4}},   {3, Membership::kBlock, {0, 0, 0, 0, 0}},
    {3, Membership::kNeither, {6, 6, 6, 6, 6}}, {3, Membership::kBoth, {0, 0, 2, 3, 4}},
};

TEST(PrivacyRule, ModeByMembershipByStatusGivesTheStatusTold) {
  // Stored in lower case but asked for as "BOB" at "Example.ORG" below, so the match has to ignore
  // case in both parts.
  const ContactAddress watcher("bob", "example.org");
  for (const PrivacyCase& c : kPrivacyCases) {
    // The entry receives these sets by address, so they are declared outside the status loop and
    // outlive each watchee built there.
    ContactSet allow;
    ContactSet block;
    if (c.membership == Membership::kAllow || c.membership == Membership::kBoth) {
      allow.Insert(watcher);
    }
    if (c.membership == Membership::kBlock || c.membership == Membership::kBoth) {
      block.Insert(watcher);
    }
    for (int32_t status = 0; status <= 4; ++status) {
      AccountEntry watchee;
      watchee.SetUserName("alice");
      watchee.SetPrivacyMode(c.mode);
      watchee.SetAllowList(&allow);
      watchee.SetBlockList(&block);
      watchee.SetUserStatus(status);
      EXPECT_EQ(ToldStatus(PrivacyStatus(watchee, ContactAddress("BOB", "Example.ORG"))),
                c.told[status])
          << "mode " << c.mode << " membership " << static_cast<int>(c.membership) << " status "
          << status;
    }
  }
}

TEST(PrivacyRule, StatusFieldsGoOnlyWithTheVisibleStatuses) {
  AccountEntry watchee;
  watchee.SetStatusLabel("lunch");
  // Runs past the four real statuses to cover the computed ones too, such as the 6 for an
  // undecided watcher and the 7 for an unknown or deleted account.
  for (int32_t told = 0; told <= 7; ++told) {
    TaggedRecord record;
    AddToldStatus(watchee, told, record);
    EXPECT_EQ(record.GetInt(kUserStatusKey), told);
    EXPECT_EQ(record.Contains("StatusLabel"), told >= 2 && told <= 4) << told;
    // Nine items are the status and eight descriptive fields; outside 2 to 4 the status travels
    // alone, so a hidden user's label or address cannot leak.
    EXPECT_EQ(record.ItemCount(), told >= 2 && told <= 4 ? 9u : 1u) << told;
  }
}

// --- Requests over loopback --------------------------------------------

class StatusRequestTest : public RequestFixture {
 protected:
  void SetUp() override {
    RequestFixture::SetUp();
    // Both accounts start without a session; a test that needs one calls SetOnline with the
    // session key and status of its choice.
    AddUser("alice");
    AddUser("bob");
  }

  // Puts a watcher pair straight into the user's watcher list.
  void Watch(const char* user, const char* watcher, const std::string& server, int32_t remote) {
    // The pair goes in directly, without a subscribe request, so a test can set up watchers that
    // the subscription step would not have kept. The remote flag is 1 for a watcher on a peer
    // server and 0 for one on this host.
    EntryAccess access(directory_.get(), user);
    ASSERT_TRUE(access.Held());
    access.Entry().GetWatcherList()->Insert(
        AddressPair(ContactAddress(user, "here"), ContactAddress(watcher, server.c_str()), remote));
  }

  // The requestee is the user being looked at and the requester is the one who asks or watches. A
  // forward uses the same four fields, so there the requester is the person to be notified.
  static TaggedRecord Lookup(const char* requestee, const char* requester) {
    return MakeRecord({{"RequesteeUserName", requestee},
                       {"RequesteeServerName", "here"},
                       {"RequesterUserName", requester},
                       {"RequesterServerName", "elsewhere"}});
  }
};

TEST_F(StatusRequestTest, LookupTellsWhatThePrivacyRuleLetsTheAskerSee) {
  // Status 1 is the invisible one: the answer must be 0 and must not carry the label set here.
  SetOnline("alice", 11, 1, "hidden label");
  // Carol has no account on this server; a lookup needs one for the requestee only.
  Reply reply = Request(kRequestStatusLookup, Lookup("alice", "carol"));
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.status, 1u);
  EXPECT_EQ(reply.record.GetInt(kUserStatusKey), 0);
  EXPECT_FALSE(reply.record.Contains("StatusLabel"));

  SetOnline("alice", 11, 3, "lunch");
  reply = Request(kRequestStatusLookup, Lookup("alice", "carol"));
  EXPECT_EQ(reply.record.GetInt(kUserStatusKey), 3);
  EXPECT_EQ(reply.record.GetString("StatusLabel").Str(), "lunch");
  EXPECT_TRUE(reply.record.Contains("LastRemoteIPAddress"));

  // Mode 3 with two empty lists leaves carol undecided, so the answer is 6 and nothing else.
  SetPrivacy("alice", 3, "", "");
  reply = Request(kRequestStatusLookup, Lookup("alice", "carol"));
  EXPECT_EQ(reply.record.GetInt(kUserStatusKey), 6);
  EXPECT_EQ(reply.record.ItemCount(), 1u);

  const LogRecord log = host_.LastLog(LogRecord::STATUSLOOKUP);
  EXPECT_EQ(log.success, 1);
  EXPECT_EQ(log.text[1].Str(), "127.0.0.1");
  EXPECT_EQ(log.text[2].Str(), "carol");
  EXPECT_EQ(log.text[3].Str(), "elsewhere");
  EXPECT_EQ(log.text[4].Str(), "alice");
  EXPECT_EQ(log.text[5].Str(), "here");
}

TEST_F(StatusRequestTest, RequestsFailWithTheirErrorCodes) {
  SetOnline("alice", 11, 2);
  struct Case {
    const char* label;
    uint32_t type;
    TaggedRecord body;
    uint32_t code;
  };
  // Alice is online with key 11, and the rows depart from a valid request in one respect. Bob has
  // no session, so key 0 must not be taken as a match for his account. Statuses 5 and -1 lie
  // outside the 0 to 4 that a client may set. In the last row "here" is merely the watchee's name;
  // the unknown user is the watcher "nobody".
  const Case cases[] = {
      {"lookup of nobody", kRequestStatusLookup, Lookup("nobody", "bob"), kErrorUnknownUser},
      {"update of nobody", kRequestStatusUpdate,
       MakeRecord({{"UserName", "nobody"}, {"#SessionKey", "11"}, {"#UserStatus", "2"}}),
       kErrorUnknownUser},
      {"update with a wrong key", kRequestStatusUpdate,
       MakeRecord({{"UserName", "alice"}, {"#SessionKey", "12"}, {"#UserStatus", "2"}}),
       kErrorSession},
      {"update of an offline account with key 0", kRequestStatusUpdate,
       MakeRecord({{"UserName", "bob"}, {"#SessionKey", "0"}, {"#UserStatus", "2"}}),
       kErrorSession},
      {"update to a computed status", kRequestStatusUpdate,
       MakeRecord({{"UserName", "alice"}, {"#SessionKey", "11"}, {"#UserStatus", "5"}}),
       kErrorGeneral},
      {"update to a negative status", kRequestStatusUpdate,
       MakeRecord({{"UserName", "alice"}, {"#SessionKey", "11"}, {"#UserStatus", "-1"}}),
       kErrorGeneral},
      {"watchers of nobody", kRequestWatcherListRetrieve,
       MakeRecord({{"UserName", "nobody"}, {"#SessionKey", "11"}}), kErrorUnknownUser},
      {"watchers with a wrong key", kRequestWatcherListRetrieve,
       MakeRecord({{"UserName", "alice"}, {"#SessionKey", "3"}}), kErrorSession},
      {"forward for nobody", kRequestStatusUpdateNotifyForward, Lookup("here", "nobody"),
       kErrorUnknownUser},
  };
  for (const Case& c : cases) {
    Reply reply = Request(c.type, c.body);
    ASSERT_TRUE(reply.received) << c.label;
    EXPECT_EQ(reply.status, 0u) << c.label;
    EXPECT_EQ(reply.ErrorCode(), c.code) << c.label;
  }
  // The rows with 5 and -1 carried the correct key, so this shows that a refused status is not
  // stored.
  EXPECT_EQ(Get("alice").GetUserStatus(), 2);
  for (uint32_t type : {kRequestStatusLookup, kRequestStatusUpdate, kRequestWatcherListRetrieve,
                        kRequestStatusUpdateNotifyForward}) {
    // An empty body fails with the general error for these types, before a user name or key can be
    // examined.
    Reply reply = RequestBytes(type, ByteBuffer());
    EXPECT_EQ(reply.ErrorCode(), kErrorGeneral) << type;
  }
}

TEST_F(StatusRequestTest, UpdatePushesToOnlineWatchersAndDropsOfflineOnes) {
  const std::string local = LocalServer();
  if (local.empty()) GTEST_SKIP() << "no address of this host other than the loopback";
  AddUser("carol");
  // Three kinds of watcher follow: bob is local with a session and gets a notify job, carol is
  // local without one and is removed, and dave is on a peer server, which gets a forward job.
  SetOnline("alice", 11, 2);
  SetOnline("bob", 22, 2);
  Watch("alice", "bob", local, 0);
  Watch("alice", "carol", local, 0);
  Watch("alice", "dave", "peer.example", 1);

  Reply reply = Request(kRequestStatusUpdate, MakeRecord({{"UserName", "alice"},
                                                          {"#SessionKey", "11"},
                                                          {"#UserStatus", "3"},
                                                          {"StatusLabel", "lunch"},
                                                          {"StatusDescription", "back at two"}}));
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.status, 1u);
  EXPECT_EQ(reply.record.ItemCount(), 0u);
  EXPECT_EQ(Get("alice").GetUserStatus(), 3);
  EXPECT_EQ(Get("alice").GetStatusDescription().Str(), "back at two");

  // The jobs may be submitted after the reply, so the test waits for two and then checks that
  // there are exactly two.
  ASSERT_TRUE(host_.WaitForJobs(2));
  const auto jobs = host_.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  // An update's jobs are batched under the watchee's name; the deletion test expects an empty
  // batch.
  EXPECT_EQ(jobs[0].batch, "alice");
  EXPECT_EQ(jobs[0].type, kJobStatusUpdateNotify);
  // A local job is addressed by the watcher's session key, a forward job by peer name and port.
  EXPECT_EQ(jobs[0].target, 22u);
  EXPECT_EQ(jobs[0].content.GetString("RequesterUserName").Str(), "bob");
  EXPECT_EQ(jobs[0].content.GetString("RequesteeUserName").Str(), "alice");
  EXPECT_EQ(jobs[0].content.GetInt(kUserStatusKey), 3);
  EXPECT_EQ(jobs[0].content.GetString("StatusLabel").Str(), "lunch");
  // Four address fields, the status and eight descriptive fields make 13 items.
  EXPECT_EQ(jobs[0].content.ItemCount(), 4u + 1u + 8u);
  EXPECT_EQ(jobs[1].type, kJobStatusUpdateNotifyForward);
  EXPECT_EQ(jobs[1].peer, "peer.example");
  EXPECT_EQ(jobs[1].port, NetworkService::kNetworkPort);
  EXPECT_EQ(jobs[1].content.GetString("RequesterUserName").Str(), "dave");

  // The offline watcher leaves the list on a directory worker.
  EXPECT_TRUE(
      platform::WaitUntil([&] { return Watchers("alice").find("carol") == std::string::npos; }));
  // Read after carol has gone, so the removal has already run and must have spared bob.
  EXPECT_NE(Watchers("alice").find("bob"), std::string::npos);

  const LogRecord log = host_.LastLog(LogRecord::STATUSUPDATE);
  EXPECT_EQ(log.success, 1);
  EXPECT_EQ(log.text[2].Str(), "alice");
}

TEST_F(StatusRequestTest, WatcherListRetrieveGivesTheListText) {
  SetOnline("alice", 11, 2);
  Reply reply = Request(kRequestWatcherListRetrieve,
                        MakeRecord({{"UserName", "alice"}, {"#SessionKey", "11"}}));
  ASSERT_EQ(reply.status, 1u);
  // An empty list is sent as a present key with empty text, not left out.
  ASSERT_TRUE(reply.record.Contains(kWatcherListKey));
  EXPECT_EQ(reply.record.GetString(kWatcherListKey).Str(), "");

  // Mixed case on purpose: names and servers come back in lower case. A pair reads
  // watchee;watcher, and pairs are joined by "|".
  Watch("alice", "Bob", "Peer.Example", 1);
  Watch("alice", "carol", "other", 1);
  reply = Request(kRequestWatcherListRetrieve,
                  MakeRecord({{"UserName", "alice"}, {"#SessionKey", "11"}}));
  EXPECT_EQ(reply.record.GetString(kWatcherListKey).Str(),
            "alice!here;bob!peer.example|alice!here;carol!other");
}

TEST_F(StatusRequestTest, ForwardFromAPeerIsPushedUnchangedToTheWatcher) {
  SetOnline("bob", 22, 2);
  // Names under .invalid are reserved and never resolve, so the push must work without looking up
  // the watchee's server.
  TaggedRecord job = MakeRecord({{"RequesteeUserName", "zed"},
                                 {"RequesteeServerName", "peer.invalid"},
                                 {"RequesterUserName", "bob"},
                                 {"RequesterServerName", "here"},
                                 {"#UserStatus", "4"}});
  Reply reply = Request(kRequestStatusUpdateNotifyForward, job);
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.status, 1u);
  // Read without waiting, which requires the push to have been made before the reply was sent.
  const auto pushes = host_.Pushes();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].session, 22u);
  EXPECT_EQ(pushes[0].message.GetInt(kPushProtocolIdKey), 1001);
  // Compared as bytes: the peer's record must be passed on as it came, not rebuilt from its
  // fields.
  EXPECT_EQ(pushes[0].message.GetBuffer(kPushProtocolDataKey), job.ToBuffer());
  EXPECT_EQ(host_.LastLog(LogRecord::STATUSUPDATENOTIFYFORWARD_INBOUND).text[2].Str(), "bob");
}

TEST_F(StatusRequestTest, ForwardForAWatcherWithoutSessionGetsNoReply) {
  auto client =
      Begin(kRequestStatusUpdateNotifyForward, MakeRecord({{"RequesteeUserName", "zed"},
                                                           {"RequesteeServerName", "peer.invalid"},
                                                           {"RequesterUserName", "bob"},
                                                           {"RequesterServerName", "here"},
                                                           {"#UserStatus", "2"}}));
  // A known watcher who has no session is not an error reply: the connection just closes, and the
  // log records the failure.
  EXPECT_TRUE(client->ClosedWithoutReply());
  EXPECT_TRUE(host_.Pushes().empty());
  EXPECT_EQ(host_.LastLog(LogRecord::STATUSUPDATENOTIFYFORWARD_INBOUND).success, 0);
}

TEST_F(StatusRequestTest, DeletionTellsEveryWatcherSevenAndRemovesNone) {
  const std::string local = LocalServer();
  if (local.empty()) GTEST_SKIP() << "no address of this host other than the loopback";
  SetOnline("bob", 22, 2);
  StatusBroadcast broadcast;
  broadcast.entry = Get("alice");
  // Status 2 would normally be visible, so the 7 seen below can come from the deletion kind alone.
  broadcast.entry.SetUserStatus(2);
  broadcast.kind = StatusBroadcast::kAccountDeleted;
  // The array needs its three places before At can be assigned.
  ASSERT_EQ(broadcast.watchers.Allocate(3), 1);
  broadcast.watchers.At(0) =
      AddressPair(ContactAddress("alice", "here"), ContactAddress("bob", local.c_str()), 0);
  broadcast.watchers.At(1) =
      AddressPair(ContactAddress("alice", "here"), ContactAddress("carol", local.c_str()), 0);
  broadcast.watchers.At(2) =
      AddressPair(ContactAddress("alice", "here"), ContactAddress("dave", "peer.example"), 1);
  // Also puts carol into the stored list, apart from the broadcast's own array, so that an
  // unwanted removal could be seen.
  Watch("alice", "carol", local, 0);

  EXPECT_EQ(FanOutStatus(host_, broadcast, 0), 1);
  const auto jobs = host_.Jobs();
  // Three watchers but two jobs: carol has no session to push to, while bob and the peer of dave
  // are told.
  ASSERT_EQ(jobs.size(), 2u);
  for (const SubmittedJob& job : jobs) {
    EXPECT_EQ(job.batch, "");
    EXPECT_EQ(job.content.GetInt(kUserStatusKey), 7);
    EXPECT_FALSE(job.content.Contains("StatusLabel"));
  }
  // Something that must not happen cannot be polled for. The pause gives a directory worker time
  // to remove carol if a removal had been queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(Watchers("alice").find("carol"), std::string::npos);
}

TEST_F(StatusRequestTest, SubscriptionStepKeepsOnlyWatchersThatMaySeeTheWatchee) {
  struct Case {
    const char* label;
    int32_t status;
    uint32_t mode;
    const char* block;
    int32_t told;
    bool kept;
  };
  // The told number does not decide who is kept: offline, invisible and blocked all give 0, but
  // only the blocked watcher is dropped. An undecided watcher is told 6 and dropped as well.
  const Case cases[] = {
      {"available", 2, 2, "", 2, true},  {"offline", 0, 2, "", 0, true},
      {"invisible", 1, 2, "", 0, true},  {"blocked", 2, 2, "bob!elsewhere", 0, false},
      {"undecided", 2, 3, "", 6, false},
  };
  for (const Case& c : cases) {
    SetOnline("alice", 11, c.status);
    SetPrivacy("alice", c.mode, "", c.block);
    {
      // Clears what the previous case left, since a kept bob would spoil the check. The inner
      // block ends the access before GetWatcheeStatus works on the same entry.
      EntryAccess access(directory_.get(), "alice");
      access.Entry().GetWatcherList()->Remove(ContactAddress("bob", "elsewhere"));
    }
    // "Here" is capitalised to show that the reply names the watchee in lower case.
    AddressPair pair(ContactAddress("alice", "Here"), ContactAddress("bob", "elsewhere"));
    TaggedRecord reply;
    // The result is 1 for a blocked watcher too; 0 is returned below, where the account does not
    // exist.
    EXPECT_EQ(GetWatcheeStatus(host_, pair, reply), 1) << c.label;
    EXPECT_EQ(reply.GetString(kWatcheeAddressKey).Str(), "alice!here") << c.label;
    EXPECT_EQ(reply.GetInt(kUserStatusKey), c.told) << c.label;
    EXPECT_EQ(Watchers("alice").find("bob") != std::string::npos, c.kept) << c.label;
  }
  AddressPair unknown(ContactAddress("nobody", "here"), ContactAddress("bob", "elsewhere"));
  TaggedRecord reply;
  EXPECT_EQ(GetWatcheeStatus(host_, unknown, reply), 0);
  EXPECT_EQ(reply.GetInt(kUserStatusKey), 7);
}

}  // namespace

namespace {

// Many clients at once: status changes of one user while watchers subscribe
// and privacy lists change, each under the user's entry gate.
class StatusRequestConcurrency : public RequestFixture {};

TEST_F(StatusRequestConcurrency, UpdatesSubscriptionsAndPrivacyChangesInterleave) {
  AddUser("alice");
  SetOnline("alice", 11, 2);
  constexpr int kClients = 6;
  constexpr int kRounds = 5;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The index is captured by value because the loop changes it while the threads run.
    clients.emplace_back([this, c] {
      const std::string watcher = "w" + std::to_string(c);
      for (int round = 0; round < kRounds; ++round) {
        // Six clients give two of each kind: 0 and 3 update the status, 1 and 4 subscribe as w1
        // and w4, 2 and 5 change the privacy lists.
        switch (c % 3) {
          case 0:
            // Over five rounds the statuses sent are 2, 3, 4, 2, 3.
            Request(kRequestStatusUpdate,
                    MakeRecord({{"UserName", "alice"},
                                {"#SessionKey", "11"},
                                {"#UserStatus", std::to_string(2 + round % 3)}}));
            break;
          case 1:
            Request(kRequestPresenceSubscribe,
                    MakeRecord({{"WatcheeList", "alice!here;" + watcher + "!127.0.0.1"}}));
            break;
          default:
            Request(kRequestPrivacyUpdate,
                    MakeRecord({{"UserName", "alice"},
                                {"#SessionKey", "11"},
                                {"#OperationType", std::to_string(1 + round % 2)},
                                {"#OperationTarget", "2"},
                                {"ContactAddressList", "w1!127.0.0.1"}}));
            break;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  // The last update to run is not predictable, so only the range of the values sent can be
  // checked.
  const int32_t status = Get("alice").GetUserStatus();
  EXPECT_GE(status, 2);
  EXPECT_LE(status, 4);
  // The privacy changes name w1 alone, so w4 must survive any order of events. Whether w1 remains
  // depends on the order and is not checked.
  EXPECT_NE(Watchers("alice").find("w4!127.0.0.1"), std::string::npos);
  // Six clients with five rounds make 30 requests, each of which must leave a log record.
  EXPECT_TRUE(host_.WaitForLogs(kClients * kRounds));
}

}  // namespace
