// vrn killed outright (SIGKILL) in the middle of a load of account
// creations, status changes and note uploads, again and again: after every
// kill the account database opens and holds every account whose creation
// was answered, and after every restart the server knows those accounts and
// hands out every note whose upload was answered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "accounts/AccountDatabase.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"
#include "server/testing/LoginTesting.h"
#include "server/testing/ProtocolClient.h"

namespace {

using platform::ChildProcess;

constexpr int64_t kPatienceMs = 10000;
// How long each round's load runs before the kill: varied, so that the
// kill lands in different steps of the writes.
constexpr int kLoadMs[] = {300, 600, 250, 900, 400, 700};
constexpr int kLoadThreads = 6;

constexpr char kAddressee[] = "inbox";  // receives every note
constexpr char kMover[] = "mover";      // changes status all the time
constexpr char kPassword[] = "pw";

// What the clients were told was done, over all rounds.
struct Answered {
  std::mutex mutex;
  std::set<std::string> accounts;  // creations answered with success
  std::set<std::string> notes;     // uploads answered, not yet downloaded
};

// The names made in one round start with it.
std::string RoundPrefix(int round) { return "u" + std::to_string(round) + "x"; }

class CrashRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(platform::ReserveTestPortOffset(), 0);
    ChildProcess defaults;
    ASSERT_TRUE(defaults.Start(VRN_DEFAULTS_PROGRAM, {}));
    ASSERT_EQ(defaults.Wait(kPatienceMs), 0) << defaults.Output();
  }

  void Start() {
    server_ = std::make_unique<ChildProcess>();
    ASSERT_TRUE(server_->Start(VRN_PROGRAM, {"-debug"}));
    ASSERT_TRUE(server_->WaitForLine("Service Init Done ...", kPatienceMs)) << server_->Output();
  }

  // One client thread of the load: creations, uploads and status changes
  // in turn until `stop`; records what was answered.
  void Load(int thread, int round, uint32_t mover_key, const std::atomic<bool>& stop) {
    // Once the server is killed, every request fails at once.
    const ProtocolClient client("127.0.0.1", 0);
    for (int i = 0; !stop; ++i) {
      const std::string name =
          RoundPrefix(round) + std::to_string(thread) + "x" + std::to_string(i);
      switch (i % 3) {
        case 0:
          if (client.CreateAccount(name, kPassword).Succeeded()) {
            std::lock_guard<std::mutex> hold(answered_.mutex);
            answered_.accounts.insert(name);
          }
          break;
        case 1:
          if (client.UploadNote(name, "elsewhere", kAddressee, "note " + name).Succeeded()) {
            std::lock_guard<std::mutex> hold(answered_.mutex);
            answered_.notes.insert("note " + name);
          }
          break;
        default:
          client.UpdateStatus(kMover, mover_key, 2 + i % 3, name);
          break;
      }
    }
  }

  // Every answered creation in the database file of the root, opened as it
  // was left.
  void ExpectDatabaseHoldsTheAnsweredAccounts() {
    AccountDatabase database;
    ASSERT_EQ(database.OpenReadOnly("vrnacc", String(root_.path() + "/accounts/")), 1);
    std::set<std::string> stored;
    TaggedRecord record;
    for (int more = database.ReadFirst(record); more != 0; more = database.ReadNext(record)) {
      stored.insert(std::string(record.GetString("UserName").View()));
    }
    for (const std::string& name : answered_.accounts) {
      EXPECT_EQ(stored.count(name), 1u) << name << " was answered but is not stored";
    }
  }

  platform::TempRoot root_;
  std::unique_ptr<ChildProcess> server_;
  Answered answered_;
};

TEST_F(CrashRestartTest, AnsweredCreationsAndNotesSurviveEveryKill) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const ProtocolClient client;
  ASSERT_TRUE(client.CreateAccount(kAddressee, kPassword).Succeeded());
  ASSERT_TRUE(client.CreateAccount(kMover, kPassword).Succeeded());

  size_t created_before = 0;
  for (int round = 0; round < static_cast<int>(std::size(kLoadMs)); ++round) {
    LoginClient mover;
    const uint32_t mover_key = mover.LogIn(LoginRecord(kMover, kPassword));
    ASSERT_NE(mover_key, 0u) << "round " << round;

    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int t = 0; t < kLoadThreads; ++t) {
      load.emplace_back([&, t] { Load(t, round, mover_key, stop); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kLoadMs[round]));
    // On a busy machine the first answers can take longer than the round:
    // the kill waits for one, so that every round proves something.
    EXPECT_TRUE(platform::WaitUntil([&] {
      std::lock_guard<std::mutex> hold(answered_.mutex);
      return answered_.accounts.size() > created_before;
    })) << "round "
        << round << ": no load was answered";
    ASSERT_TRUE(server_->Kill());
    EXPECT_EQ(server_->Wait(kPatienceMs), 128 + 9);
    stop = true;
    for (std::thread& thread : load) thread.join();

    ASSERT_NO_FATAL_FAILURE(ExpectDatabaseHoldsTheAnsweredAccounts()) << "round " << round;
    ASSERT_NO_FATAL_FAILURE(Start()) << "round " << round;
    // The server knows this round's accounts (the earlier ones it was
    // asked about before).
    for (const std::string& name : answered_.accounts) {
      if (name.rfind(RoundPrefix(round), 0) != 0) continue;
      EXPECT_TRUE(client.LookupAccount(name).Succeeded()) << name << " after round " << round;
    }
    created_before = answered_.accounts.size();
    LoginClient addressee;
    const uint32_t addressee_key = addressee.LogIn(LoginRecord(kAddressee, kPassword));
    ASSERT_NE(addressee_key, 0u);
    std::vector<std::string> texts;
    ASSERT_TRUE(client.DownloadNotes(kAddressee, addressee_key, texts)) << "round " << round;
    const std::set<std::string> downloaded(texts.begin(), texts.end());
    for (const std::string& note : answered_.notes) {
      EXPECT_EQ(downloaded.count(note), 1u)
          << note << " was answered but is gone after round " << round;
    }
    answered_.notes.clear();  // downloaded and confirmed: deleted
  }
  EXPECT_TRUE(server_->Interrupt());
  EXPECT_EQ(server_->Wait(kPatienceMs), 0) << server_->Output();
}

}  // namespace
