/*
 * Drives the account and contact requests over real client connections and checks three things:
 * the reply, what the directory then holds, and the log record. RequestFixture supplies the
 * server, the host and the directory; a test adds its users, puts them online where a session is
 * needed, and sends records built with MakeRecord. The contact search takes two exchanges in one
 * connection, so it has its own helper, Search, which also checks the shape of the result stream.
 */
#include "server/requests/AccountRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/CipherKeyTable.h"
#include "foundation/LittleEndian.h"
#include "server/network/ClientProtocol.h"
#include "server/requests/SessionLogin.h"
#include "server/testing/RequestTesting.h"

namespace {

class AccountRequestTest : public RequestFixture {
 protected:
  // The requestee keys stay empty because a search is aimed at no single account; the requester
  // pair alone identifies who asks.
  TaggedRecord Asker(const char* user, const char* server) {
    return MakeRecord({{"RequesteeUserName", ""},
                       {"RequesteeServerName", ""},
                       {"RequesterUserName", user},
                       {"RequesterServerName", server}});
  }

  // Runs both phases of a search; the user names of the profiles, or the
  // failure code in `error`.
  std::vector<std::string> Search(const TaggedRecord& asker, const TaggedRecord& criteria,
                                  uint32_t* error = nullptr) {
    // The first phase sends just the asker. A status other than 1 refuses it before any criteria
    // are sent, and the header's length then covers a failure record.
    auto client = Begin(kRequestContactSearch, asker);
    std::vector<std::string> names;
    uint32_t word = 0, status = 0, length = 0;
    if (!client->ReceiveHeader(word, status, length)) return names;
    if (status != 1) {
      TaggedRecord failure;
      failure.Parse(client->Receive(length).data(), length);
      // Written on failure alone, so a test that presets 999 can tell "no refusal" from a refusal
      // whose code is 0.
      if (error != nullptr) *error = failure.GetUInt("ErrorCode");
      return names;
    }
    const ByteBuffer bytes = criteria.ToBuffer();
    // The second phase is a new header, {word, 1, n}, followed by the n bytes of the criteria
    // record on the same connection.
    EXPECT_TRUE(client->SendWords({kClientWord, 1, bytes.Length()}));
    EXPECT_TRUE(client->SendBytes(bytes.Data(), bytes.Length()));
    Reply reply;
    EXPECT_TRUE(client->ReceiveHeader(word, status, length));
    if (status != 1) {
      TaggedRecord failure;
      failure.Parse(client->Receive(length).data(), length);
      if (error != nullptr) *error = failure.GetUInt("ErrorCode");
      return names;
    }
    // A successful result is a little-endian count and then, for each profile, its length and its
    // record. Ten matches arrive as the number 10 followed by ten such pairs.
    const std::vector<uint8_t> count = client->Receive(4);
    for (uint32_t i = 0; i < LoadLittleEndian32(count.data()); ++i) {
      const uint32_t n = LoadLittleEndian32(client->Receive(4).data());
      const std::vector<uint8_t> profile = client->Receive(n);
      TaggedRecord record;
      EXPECT_EQ(record.Parse(profile.data(), n), 1);
      EXPECT_EQ(record.ItemCount(), 9u);
      names.push_back(record.GetString("UserName").Str());
    }
    // With no match the stream is a count of 0, after which the server must close without sending
    // more.
    if (names.empty()) {
      EXPECT_TRUE(client->ClosedWithoutReply(1));
    }
    return names;
  }
};

TEST_F(AccountRequestTest, CreateStoresTheNameLowerCasedOnce) {
  Reply reply = Request(kRequestAccountCreate,
                        MakeRecord({{"UserName", "Alice"}, {"Password", "pw"}, {"Title", "Dr"}}));
  ASSERT_EQ(reply.status, 1u);
  // An absent key reads as an empty text as well, so the key's presence has to be checked apart
  // from its value.
  ASSERT_TRUE(reply.record.Contains("ServerName"));
  EXPECT_EQ(reply.record.GetString("ServerName").Str(), "");
  EXPECT_EQ(Get("alice").GetPassword().Str(), "pw");
  EXPECT_EQ(Get("alice").GetTitle().Str(), "Dr");
  const LogRecord log = host_.LastLog(LogRecord::ACCOUNTCREATE);
  EXPECT_EQ(log.text[2].Str(), "alice");
  EXPECT_EQ(log.success, 1);

  // "ALICE" collides with the stored "alice", which shows that the lower-casing happens before the
  // check for an existing account.
  EXPECT_EQ(Request(kRequestAccountCreate, MakeRecord({{"UserName", "ALICE"}})).ErrorCode(),
            kErrorAccountExists);
  EXPECT_EQ(Request(kRequestAccountCreate, MakeRecord({{"UserName", "a/b"}})).ErrorCode(),
            kErrorGeneral);
}

TEST_F(AccountRequestTest, CreateRefusesANameWithAControlByteAsOtherBadNames) {
  // Refused, "victim\0" would take the home folder of "victim".
  for (const std::string& name : {std::string("a/b"), std::string("victim\0", 7),
                                  std::string("\0victim", 7), std::string("victim\r")}) {
    TaggedRecord record = MakeRecord({{"Password", "pw"}});
    record.SetString("UserName", String(name));
    const Reply refused = Request(kRequestAccountCreate, record);
    EXPECT_EQ(refused.status, 0u) << name.size();
    EXPECT_EQ(refused.ErrorCode(), kErrorGeneral) << name.size();
  }
  // The plain name must still be free, which proves that none of the refused attempts left an
  // account behind.
  const Reply reply =
      Request(kRequestAccountCreate, MakeRecord({{"UserName", "victim"}, {"Password", "pw"}}));
  EXPECT_EQ(reply.status, 1u);
  EXPECT_EQ(Get("victim").GetPassword().Str(), "pw");
}

TEST_F(AccountRequestTest, CreateRefusedWithoutReadingTheBody) {
  host_.SetAllowCreate(0);
  ClientConnection client(NetworkService::kNetworkPort);
  // Announces 100 bytes that are never sent. A handler that tried to read them before refusing
  // would be stuck waiting; here the go-ahead header is followed directly by the refusal.
  ASSERT_TRUE(client.SendWords({kClientWord, kRequestAccountCreate, 100}));
  uint32_t word = 0, status = 0, length = 0;
  ASSERT_TRUE(client.ReceiveHeader(word, status, length));
  Reply reply = ReadReply(client);
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.ErrorCode(), kErrorNotPermitted);
}

TEST_F(AccountRequestTest, LookupAndUpdateOfTheProfile) {
  AddUser("alice");
  SetOnline("alice", 11, 2);
  TaggedRecord full = MakeRecord({{"UserName", "alice"}, {"#SessionKey", "11"}});
  // Each value is its own key plus "!", so a field stored or returned under the wrong key would
  // show up, as "Email!" does below.
  for (const char* key :
       {"FirstName", "LastName", "Title", "Telephone", "Email", "URL", "Interests", "Comments"}) {
    full.SetString(key, String(key) + String("!"));
  }
  ASSERT_EQ(Request(kRequestAccountUpdate, full).status, 1u);
  // The asker "bob" has no account here and gives no session key, yet the lookup succeeds: it
  // needs neither.
  TaggedRecord lookup = MakeRecord({{"RequesteeUserName", "alice"},
                                    {"RequesteeServerName", "here"},
                                    {"RequesterUserName", "bob"},
                                    {"RequesterServerName", "there"}});
  Reply reply = Request(kRequestAccountLookup, lookup);
  ASSERT_EQ(reply.status, 1u);
  EXPECT_EQ(reply.record.ItemCount(), 9u);
  EXPECT_EQ(reply.record.GetString("Email").Str(), "Email!");

  // An update replaces the whole profile. Sending the title alone must blank the other seven
  // fields, which the loop below confirms; a client that wants to keep them has to send them
  // again.
  ASSERT_EQ(Request(kRequestAccountUpdate,
                    MakeRecord({{"UserName", "alice"}, {"#SessionKey", "11"}, {"Title", "Dr"}}))
                .status,
            1u);
  reply = Request(kRequestAccountLookup, lookup);
  EXPECT_EQ(reply.record.GetString("Title").Str(), "Dr");
  for (const char* key :
       {"FirstName", "LastName", "Telephone", "Email", "URL", "Interests", "Comments"}) {
    EXPECT_EQ(reply.record.GetString(key).Str(), "") << key;
  }
  EXPECT_EQ(host_.LastLog(LogRecord::ACCOUNTLOOKUP).text[5].Str(), "here");

  EXPECT_EQ(Request(kRequestAccountUpdate, MakeRecord({{"UserName", "alice"}, {"Title", "x"}}))
                .ErrorCode(),
            kErrorSession);
  // This request has no session key either, but the answer is the unknown user: the account is
  // looked up before the session is checked.
  EXPECT_EQ(Request(kRequestAccountUpdate, MakeRecord({{"UserName", "bob"}})).ErrorCode(),
            kErrorUnknownUser);
  lookup.SetString("RequesteeUserName", "bob");
  EXPECT_EQ(Request(kRequestAccountLookup, lookup).ErrorCode(), kErrorUnknownUser);
}

TEST_F(AccountRequestTest, PasswordChangeUnderItsKey) {
  AddUser("alice");
  SetOnline("alice", 11, 2);
  {
    AccountEntry values;
    values.SetPassword("old");
    // The mask selects the password alone. The session set by SetOnline must survive this change,
    // since the cases below depend on key 11.
    UpdateMask mask;
    mask.Set(AccountEntry::kPassword, 1);
    ASSERT_EQ(
        directory_->MESSAGE_MODIFYMULTIPLE(0, DirectoryService::NameKey("alice"), values, mask), 1);
  }
  struct Case {
    const char* label;
    int key;
    const char* session;
    const char* old_password;
    uint32_t status;
    uint32_t code;
  };
  // The order matters: the right case comes last because it changes the password, and it would
  // fail if a refused case before it had already done so. "OLD" must not match "old", so
  // passwords, unlike user names, are compared with their case. 999 is what ErrorCode() gives for
  // a reply that carries no code.
  const Case cases[] = {
      {"another key", CipherKeyTable::kClientLogin, "11", "old", 0, kErrorUnknownUser},
      {"wrong session", CipherKeyTable::kPasswordChange, "12", "old", 0, kErrorSession},
      {"wrong old password", CipherKeyTable::kPasswordChange, "11", "OLD", 0, kErrorPassword},
      {"right", CipherKeyTable::kPasswordChange, "11", "old", 1, 999},
  };
  for (const Case& c : cases) {
    const TaggedRecord body = MakeRecord({{"UserName", "alice"},
                                          {"#SessionKey", c.session},
                                          {"OldPassword", c.old_password},
                                          {"NewPassword", "new"}});
    Reply reply = RequestBytes(kRequestPasswordChange, EncipherRecord(c.key, body));
    EXPECT_EQ(reply.status, c.status) << c.label;
    EXPECT_EQ(reply.ErrorCode(), c.code) << c.label;
  }
  EXPECT_EQ(Get("alice").GetPassword().Str(), "new");
  // Covers the refused attempts as well as the successful one: neither password may reach a log
  // text, even as part of a longer text.
  for (const LogRecord& log : host_.LogsOf(LogRecord::PASSWORDCHANGE)) {
    for (const String& text : log.text) {
      EXPECT_EQ(text.Str().find("old"), std::string::npos);
      EXPECT_EQ(text.Str().find("new"), std::string::npos);
    }
  }
}

TEST_F(AccountRequestTest, ContactInviteIsNeverAnswered) {
  auto client = Begin(kRequestContactInvite, MakeRecord({{"UserName", "alice"}}));
  EXPECT_TRUE(client->ClosedWithoutReply());
  const LogRecord log = host_.LastLog(LogRecord::CONTACTINVITE);
  EXPECT_EQ(log.type, LogRecord::CONTACTINVITE);
  EXPECT_EQ(log.success, 0);
  // The request did carry a user name, but the handler must not log it.
  for (const String& text : log.text) EXPECT_TRUE(text.IsEmpty());
}

TEST_F(AccountRequestTest, SearchTypesLeaveTheBuiltInAccountOut) {
  // Added in reverse alphabetical order, so the sorted result below cannot come from the order of
  // insertion.
  const char* names[] = {"jack", "ivy", "hal", "gus", "fay", "eve", "dan", "cat", "bea", "al"};
  for (const char* name : names) AddUser(name);
  {
    AccountEntry values;
    values.SetComments("likes chess");
    UpdateMask mask;
    mask.Set(AccountEntry::kComments, 1);
    ASSERT_EQ(directory_->MESSAGE_MODIFYMULTIPLE(0, DirectoryService::NameKey("eve"), values, mask),
              1);
  }
  const TaggedRecord asker = Asker("al", "127.0.0.1");
  // Type 3 is checked by count and not by order: ten users were added, so an eleventh name would
  // be the built-in account.
  const std::vector<std::string> all = Search(asker, MakeRecord({{"#SearchType", "3"}}));
  EXPECT_EQ(all.size(), 10u);
  for (const std::string& name : all) EXPECT_NE(name, "#VDQ");
  const std::vector<std::string> sorted = Search(asker, MakeRecord({{"#SearchType", "1"}}));
  EXPECT_EQ(sorted, (std::vector<std::string>{"al", "bea", "cat", "dan", "eve", "fay", "gus", "hal",
                                              "ivy", "jack"}));
  // The keyword is found in the comments and without regard to case: "CHESS" matches "likes
  // chess".
  EXPECT_EQ(Search(asker, MakeRecord({{"#SearchType", "1"}, {"KeyWord", "CHESS"}})),
            (std::vector<std::string>{"eve"}));
  // Type 2 matches any part of the name: "hal" and "jack" have their "a" inside, while "eve",
  // "gus" and "ivy" have none and drop out.
  EXPECT_EQ(Search(asker, MakeRecord({{"#SearchType", "2"}, {"UserName", "a"}})),
            (std::vector<std::string>{"al", "bea", "cat", "dan", "fay", "hal", "jack"}));
  EXPECT_TRUE(Search(asker, MakeRecord({{"#SearchType", "1"}, {"KeyWord", "zzz"}})).empty());
  EXPECT_EQ(host_.LastLog(LogRecord::CONTACTSEARCH).text[2].Str(), "al");
}

TEST_F(AccountRequestTest, SearchRefusals) {
  AddUser("al");
  uint32_t error = 999;
  Search(Asker("nobody", "127.0.0.1"), MakeRecord({{"#SearchType", "3"}}), &error);
  EXPECT_EQ(error, kErrorNotPermitted);
  error = 999;
  // The search type travels in the criteria, so this asker passes the first phase and is refused
  // in the second.
  Search(Asker("al", "127.0.0.1"), MakeRecord({{"#SearchType", "9"}}), &error);
  EXPECT_EQ(error, kErrorGeneral);

  host_.SetAllowExternal(0);
  error = 999;
  Search(Asker("zed", "peer.invalid"), MakeRecord({{"#SearchType", "3"}}), &error);
  EXPECT_EQ(error, kErrorNotPermitted);
  host_.SetAllowExternal(1);
  // The same asker from another server is let in once external users are allowed, and finds the
  // single account, "al".
  EXPECT_EQ(Search(Asker("zed", "peer.invalid"), MakeRecord({{"#SearchType", "3"}})).size(), 1u);

  // A second header that is not {word, 1, n > 0}.
  auto client = Begin(kRequestContactSearch, Asker("al", "127.0.0.1"));
  uint32_t word = 0, status = 0, length = 0;
  ASSERT_TRUE(client->ReceiveHeader(word, status, length));
  ASSERT_EQ(status, 1u);
  // The second word is 0 instead of 1, and the 4 announced bytes are never sent, so the refusal
  // has to come from the header alone.
  ASSERT_TRUE(client->SendWords({kClientWord, 0, 4}));
  Reply reply = ReadReply(*client);
  EXPECT_EQ(reply.ErrorCode(), kErrorGeneral);
}

}  // namespace
