// The server request service and the managed-server object against the
// real vrn, each test on a machine root and port offset of its own.
#include "console/services/ServerRequestService.h"

#include <gtest/gtest.h>

#include "accounts/AccountEntry.h"
#include "accounts/DirectoryUpdate.h"
#include "console/services/ConsoleCore.h"
#include "console/services/ConsoleMessages.h"
#include "console/services/LoginRecord.h"
#include "console/services/SystemMessageRequest.h"
#include "console/services/tests/support/ConsoleTesting.h"
#include "foundation/ThreadLib.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"

namespace {

using console_testing::Connected;
using console_testing::kHost;
using console_testing::RecordingProgress;
using console_testing::RecordingUpdates;
using console_testing::RecordingWindows;

// Accounts made here differ only in user name and first name. The live list test relies on that:
// it modifies "carol" by sending the same account with another first name.
AccountEntry Account(const char* name, const char* first_name) {
  AccountEntry entry;
  entry.SetUserName(String(name));
  entry.SetPassword(String("user-pw"));
  entry.SetFirstName(String(first_name));
  return entry;
}

// Runs one console core against one vrn process per test. Members are destroyed in reverse order,
// so windows_ is declared before core_, which is given its address. TearDown has already stopped
// the services by then, so no service thread is left to call updates_ or windows_ while they go.
class ConsoleAgainstServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ThreadLib::Init(1999);
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    // The settings must be in place before the server starts, and the port offset must be reserved
    // before either side uses a port. Start returns only after the server has printed its ready
    // line, so the first login does not race the server's start.
    ASSERT_EQ(console_testing::PrepareMachine(root_.path()), "");
    ASSERT_TRUE(server_.Start()) << server_.process().Output();
    core_.timeouts = console_testing::ShortTimeouts();
    core_.Sockets().SetTickForTesting(50);
    ASSERT_EQ(core_.StartServices(), 1);
  }
  void TearDown() override {
    // The services stop first so that nothing works on a connection while DestroyServers frees it.
    // The server goes last, so the console's side ends by its own shutdown and not as a dropped
    // link.
    core_.StopServices();
    core_.DestroyServers();
    server_.Stop();
  }

  // Connects and waits for the live list's first answer.
  Connected ConnectWatching() {
    // A failed login skips the watch and returns at once. The result of the wait is dropped too,
    // so a test that needs the first answer has to check views->sorted itself.
    Connected c = console_testing::Connect(core_, &updates_);
    if (c.server_login == 1 && core_.ServerRequests().WatchUsers(&updates_, kHost) == 1) {
      platform::WaitUntil([&] { return c.views->sorted.load() > 0; });
    }
    return c;
  }

  platform::TempRoot root_;
  console_testing::ServerRun server_;
  RecordingWindows windows_;
  ConsoleCore core_{&windows_};
  RecordingUpdates updates_;
};

// The wrong password comes first because its connection is removed again. The successful login
// stays attached after the loop, and the second console below depends on that session still being
// held.
TEST_F(ConsoleAgainstServer, LoginResults) {
  struct Case {
    const char* what;
    const char* password;
    int32_t result;
    int16_t code;
  } cases[] = {{"wrong password", "wrong", 0, LoginRecord::kCodeInvalidPassword},
               {"right password", console_testing::kPassword, 1, LoginRecord::kCodeNone}};
  for (const Case& c : cases) {
    Connected connected = console_testing::Connect(core_, &updates_, c.password);
    EXPECT_EQ(connected.server_login, c.result) << c.what;
    EXPECT_EQ(connected.server_code, c.code) << c.what;
    const int32_t state = connected.connection->ServerLink().GetState();
    if (c.result == 1) {
      EXPECT_EQ(state, SessionLink::kAttached);
      EXPECT_NE(connected.connection->ServerLink().GetSessionKey(), 0);
      EXPECT_FALSE(connected.connection->GetSessionTicket().IsEmpty());
    } else {
      EXPECT_NE(state, SessionLink::kAttached);
      // Connect lists the connection before it logs in, so a refused login leaves it in the list.
      // Removing it lets the next round list the same host name afresh.
      EXPECT_EQ(core_.RemoveServer(kHost), 1);
    }
  }
  // A second console while this one is logged in: managed from elsewhere.
  ConsoleCore other(&windows_);
  // The second core has its own server list and its own login, so the server sees another console
  // although both run in this process. The password is right this time, which leaves the existing
  // session as the reason for the refusal.
  other.timeouts = console_testing::ShortTimeouts();
  ASSERT_EQ(other.StartServices(), 1);
  Connected second = console_testing::Connect(other, &updates_);
  EXPECT_EQ(second.server_login, 0);
  EXPECT_EQ(second.server_code, LoginRecord::kCodeManagedElsewhere);
  other.StopServices();
}

TEST_F(ConsoleAgainstServer, LoginWithoutASocketOrAListedServerFails) {
  LoginRecord record;
  // The record carries sockets but neither host nor password; Login takes those from the connect
  // attempt set here. No AddServer call follows, so the second Login below has a socket but no
  // connection to attach it to.
  core_.SetConnectAttempt(kHost, console_testing::kPassword);
  EXPECT_EQ(core_.ServerRequests().Login(&record), 0) << "no socket";
  record.server_socket = new Socket();
  EXPECT_EQ(core_.ServerRequests().Login(&record), 0) << "not in the list";
  EXPECT_EQ(record.server_socket, nullptr) << "a failed login frees its socket";
}

TEST_F(ConsoleAgainstServer, SettingsAndInformationReachTheConnection) {
  Connected c = console_testing::Connect(core_, &updates_);
  ASSERT_EQ(c.server_login, 1);
  ServerConnection& connection = *c.connection;
  EXPECT_EQ(core_.ServerRequests().GetServerInformation(kHost), 1);
  TaggedRecord info;
  connection.Information().ToTaggedRecord(info);
  EXPECT_GT(info.ItemCount(), 0u);

  ASSERT_EQ(core_.ServerRequests().GetServerSettings(kHost), 1);
  EXPECT_EQ(connection.Settings().account_directory, String(root_.path() + "/accounts/"));
  // PrepareMachine saved a root password that is not empty, so an empty field here means it was
  // left out of the reply, not that none was set.
  EXPECT_TRUE(connection.Settings().root_password.IsEmpty())
      << "the server never sends the password";

  connection.Settings().max_concurrent_user = 1234;
  ASSERT_EQ(core_.ServerRequests().PostSaveSettings(kHost), 1);
  // Overwriting the local value makes the check below meaningful: 1234 is saved, the connection's
  // copy becomes 0, and only a fetch from the server can bring 1234 back. Without this line a
  // fetch that changed nothing would pass.
  connection.Settings().max_concurrent_user = 0;
  ASSERT_EQ(core_.ServerRequests().GetServerSettings(kHost), 1);
  EXPECT_EQ(connection.Settings().max_concurrent_user, 1234);
}

// A request's result and its live list event come by separate paths, so a return of 1 does not
// mean the event has arrived. Each change therefore asserts the result first and then waits for
// the matching event.
TEST_F(ConsoleAgainstServer, LiveListFollowsCreateModifyAndDelete) {
  Connected c = ConnectWatching();
  ASSERT_EQ(c.server_login, 1);
  ASSERT_GT(c.views->sorted.load(), 0) << "the first answer came";

  ASSERT_EQ(core_.ServerRequests().CreateUser(Account("carol", "Carol"), kHost), 1);
  EXPECT_TRUE(platform::WaitUntil([&] { return updates_.Has(DirectoryUpdate::kInsert, "carol"); }));
  EXPECT_EQ(core_.ServerRequests().CreateUser(Account("carol", "Again"), kHost), 0)
      << "the account exists";

  ASSERT_EQ(core_.ServerRequests().ModifyUser(Account("carol", "Caroline"), kHost), 1);
  // Has compares only the operation and the user, so this loop looks at the first name as well:
  // the event must carry the changed entry, "Caroline", and not the old "Carol".
  EXPECT_TRUE(platform::WaitUntil([&] {
    for (const auto& e : updates_.Events()) {
      if (e.operation == DirectoryUpdate::kModify && e.user == "carol" &&
          e.first_name == "Caroline")
        return true;
    }
    return false;
  }));

  StringArray names;
  names.Allocate(1);
  names.At(0) = "carol";
  ASSERT_EQ(core_.ServerRequests().DeleteUsers(names, kHost), 1);
  EXPECT_TRUE(platform::WaitUntil([&] { return updates_.Has(DirectoryUpdate::kDelete, "carol"); }));

  EXPECT_EQ(core_.ServerRequests().StopWatchingUsers(kHost), 1);
  // Stopping only asks the list to end. The connection's list socket becomes null once it has, and
  // the second stop must wait for that, or it could still find a running list and return 1.
  EXPECT_TRUE(platform::WaitUntil([&] { return c.connection->GetUserListSocket() == nullptr; }));
  EXPECT_EQ(core_.ServerRequests().StopWatchingUsers(kHost), 0) << "no live list runs";
}

TEST_F(ConsoleAgainstServer, InitialListDeliversEveryAccountAsAnInsert) {
  Connected c = console_testing::Connect(core_, &updates_);
  ASSERT_EQ(c.server_login, 1);
  // Both accounts exist before the watch starts, so their inserts can only come from the initial
  // list and not from live changes. The sort follows the initial inserts, which is why Has is
  // checked below without a further wait.
  for (const char* name : {"ann", "bob"})
    ASSERT_EQ(core_.ServerRequests().CreateUser(Account(name, "X"), kHost), 1);
  ASSERT_EQ(core_.ServerRequests().WatchUsers(&updates_, kHost), 1);
  ASSERT_TRUE(platform::WaitUntil([&] { return c.views->sorted.load() > 0; }));
  EXPECT_TRUE(updates_.Has(DirectoryUpdate::kInsert, "ann"));
  EXPECT_TRUE(updates_.Has(DirectoryUpdate::kInsert, "bob"));
  EXPECT_EQ(core_.ServerRequests().WatchUsers(&updates_, kHost), 0) << "one live list per server";
}

TEST_F(ConsoleAgainstServer, SystemMessageToOnlineUsersEndsDone) {
  Connected c = console_testing::Connect(core_, &updates_);
  ASSERT_EQ(c.server_login, 1);
  SystemMessageRequest request(SystemMessageRequest::kOnlineUsers);
  request.message = "Maintenance at noon";
  RecordingProgress progress;
  ASSERT_EQ(core_.ServerRequests().SendSystemMessage(request, &progress, kHost), 1);
  ASSERT_TRUE(platform::WaitUntil([&] { return progress.Ended(); }));
  // Ended is also true for -2, the value of a failed message, so the last value has to be checked
  // as well. No user logs in during this test: a message with no receivers still ends as done.
  EXPECT_EQ(progress.Values().back(), -1);
}

TEST_F(ConsoleAgainstServer, ItemsFailWhenTheServerIsNotConnected) {
  // Listed but not logged in, and not listed at all.
  auto* listed = new ServerConnection(core_, "listed", console_testing::kPassword, nullptr);
  // This connection is in the list but its server link was never attached, while "unknown" has no
  // connection at all. Every request must answer 0 in both cases.
  core_.AddServer(listed);
  for (const char* name : {"listed", "unknown"}) {
    const String server(name);
    ServerRequestService& requests = core_.ServerRequests();
    RecordingProgress progress;
    SystemMessageRequest request(SystemMessageRequest::kOnlineUsers);
    StringArray names;
    EXPECT_EQ(requests.GetServerInformation(server), 0) << name;
    EXPECT_EQ(requests.GetServerSettings(server), 0) << name;
    EXPECT_EQ(requests.PostSaveSettings(server), 0) << name;
    EXPECT_EQ(requests.SendSystemMessage(request, &progress, server), 0) << name;
    EXPECT_EQ(requests.WatchUsers(&updates_, server), 0) << name;
    EXPECT_EQ(requests.StopWatchingUsers(server), 0) << name;
    EXPECT_EQ(requests.CreateUser(Account("dave", "D"), server), 0) << name;
    EXPECT_EQ(requests.ModifyUser(Account("dave", "D"), server), 0) << name;
    EXPECT_EQ(requests.DeleteUsers(names, server), 0) << name;
    EXPECT_EQ(core_.AdminRequests().GetAdministrationSettings(server), 0) << name;
    EXPECT_EQ(core_.AdminRequests().PostSaveSettings(server), 0) << name;
    EXPECT_TRUE(progress.Values().empty()) << "a refused message is not reported";
  }
  EXPECT_EQ(core_.ServerRequests().Post(1, 999), 0) << "an unknown item";
}

TEST_F(ConsoleAgainstServer, ADroppedServerLinkPostsItsMessage) {
  Connected c = console_testing::Connect(core_, &updates_);
  ASSERT_EQ(c.server_login, 1);
  // Killing the process ends the session without any detach by the console, which is what makes
  // the link report a drop.
  ASSERT_TRUE(server_.Kill());
  ASSERT_TRUE(platform::WaitUntil([&] { return !windows_.Posted().empty(); }));
  std::vector<RecordingWindows::Message> posted = windows_.Posted();
  // Connect attached no administration link, so exactly one message is due. Its lparam of 0 marks
  // the server link; a dropped administration link posts 1.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, console_messages::kRemoveServer);
  EXPECT_EQ(posted[0].name, kHost);
  EXPECT_EQ(posted[0].lparam, 0);
  // The state is read without another wait, so the link must already be detached when it posts.
  // The connection is still valid here because the recording window only stores the message and
  // removes nothing.
  EXPECT_EQ(c.connection->ServerLink().GetState(), SessionLink::kDetached);
}

TEST_F(ConsoleAgainstServer, DisconnectDetachesWithoutTheDropMessage) {
  Connected c = ConnectWatching();
  ASSERT_EQ(c.server_login, 1);
  // The flag lives in the test because RemoveServer destroys the views along with the connection;
  // c.views and c.connection must not be used after it. The start value -1 tells a Destroy that
  // never ran from one that saw 0 users.
  std::atomic<int> users_at_destroy{-1};
  c.views->users_flag = &users_at_destroy;
  ASSERT_EQ(c.connection->Users(), 1) << "the live list holds the connection";
  EXPECT_EQ(core_.RemoveServer(kHost), 1);
  EXPECT_EQ(users_at_destroy.load(), 0) << "the removal waited for the live list";
  EXPECT_EQ(core_.FindServer(kHost), nullptr);
  EXPECT_EQ(core_.RemoveServer(kHost), 0);
  // The server saw the session go: another console may log in now.
  EXPECT_TRUE(platform::WaitUntil([&] {
    // The server may still hold the old session for a moment, so a refused login is tried again.
    // Each refused try has to remove the connection it listed; the successful one stays for
    // TearDown.
    Connected again = console_testing::Connect(core_, &updates_);
    if (again.server_login == 1) return true;
    core_.RemoveServer(kHost);
    return false;
  }));
  EXPECT_TRUE(windows_.Posted().empty());
}

TEST_F(ConsoleAgainstServer, LoadAllFillsTheConnectionButStopsAtTheAdministrationSettings) {
  Connected c = console_testing::Connect(core_, &updates_);
  ASSERT_EQ(c.server_login, 1);
  // No administration link: step 3 fails, so neither the live list nor
  // the system information view starts.
  EXPECT_EQ(c.connection->LoadAll(), 0);
  // The test root's path shows that the settings were fetched before LoadAll gave up. The two
  // checks after it show that the later steps never ran.
  EXPECT_EQ(c.connection->Settings().account_directory, String(root_.path() + "/accounts/"));
  EXPECT_EQ(c.views->filled.load(), 0);
  EXPECT_EQ(c.connection->GetUserListSocket(), nullptr);
}

}  // namespace
