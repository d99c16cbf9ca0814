// A writer killed at random moments loses nothing.
//
// Each round forks a child that opens the database and inserts, modifies,
// deletes and compacts accounts in a loop until a thread of its own ends the
// process abruptly (no destructors, no flushing, as a kill would) after a
// random time. Before each operation the child appends "T op name version"
// to a journal and after it "D" (done) or "F" (failed). After each kill the
// parent opens the database and checks every account against the journal:
// it is as the last finished operation left it, or as the one in flight at
// the kill would leave it. Records carry a body derived from their version,
// so a record that mixes the blocks of two writes is caught too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accounts/AccountDatabase.h"
#include "foundation/TaggedRecord.h"
#include "platform/testing/TempRoot.h"

namespace {

constexpr int kKilled = 77;
constexpr int kWriterFailed = 78;
constexpr int kRounds = 30;
constexpr int kNames = 24;
constexpr int kCompactEvery = 60;

std::string NameOf(int i) { return "user" + std::to_string(i); }

// Up to three blocks' worth, so that chains of several blocks are written.
std::string BodyOf(long version) {
  const size_t length = static_cast<size_t>(version * 7919 % 20000);
  return std::string(length, static_cast<char>('a' + version % 26));
}

TaggedRecord RecordOf(const std::string& name, long version) {
  TaggedRecord record;
  record.SetString("UserName", String(name));
  record.SetString("Version", String(std::to_string(version)));
  record.SetString("Comments", String(BodyOf(version)));
  return record;
}

// Runs in the child: writes until the killer ends the process.
void WriteUntilKilled(const std::string& dir, const std::string& journal_path, unsigned seed,
                      long first_version) {
  std::mt19937 random(seed);
  const auto kill_after = std::chrono::microseconds(2000 + random() % 40000);
  std::thread([kill_after] {
    std::this_thread::sleep_for(kill_after);
    std::_Exit(kKilled);
  }).detach();

  std::FILE* journal = std::fopen(journal_path.c_str(), "ab");
  if (!journal) std::_Exit(kWriterFailed);
  std::setvbuf(journal, nullptr, _IONBF, 0);
  AccountDatabase db;
  if (!db.Open("vrnacc", dir)) std::_Exit(kWriterFailed);
  std::map<std::string, bool> present;
  TaggedRecord record;
  for (int ok = db.ReadFirst(record); ok; ok = db.ReadNext(record)) {
    present[record.GetString("UserName").Str()] = true;
  }
  if (db.Status() != AccountDatabase::kStatusNoMoreRecords) std::_Exit(kWriterFailed);

  for (long version = first_version;; ++version) {
    const std::string name = NameOf(static_cast<int>(random() % kNames));
    char op = present[name] ? (random() % 8 == 0 ? 'd' : 'm') : 'i';
    if ((version - first_version) % kCompactEvery == kCompactEvery - 1) op = 'c';
    std::fprintf(journal, "T %c %s %ld\n", op, name.c_str(), version);
    int ok = 0;
    switch (op) {
      case 'i':
        ok = db.Insert(RecordOf(name, version));
        break;
      case 'm':
        ok = db.Modify(RecordOf(name, version));
        break;
      case 'd':
        ok = db.Delete(String(name));
        break;
      case 'c':
        ok = db.Compress();
        break;
    }
    std::fputs(ok ? "D\n" : "F\n", journal);
    if (!ok) std::_Exit(kWriterFailed);
    if (op == 'i' || op == 'm') present[name] = true;
    if (op == 'd') present[name] = false;
  }
}

struct Operation {
  char op;
  std::string name;
  long version;
};

// The accounts as the journal says: version by name, nullopt when deleted.
using Model = std::map<std::string, std::optional<long>>;

void Apply(Model& model, const Operation& o) {
  if (o.op == 'i' || o.op == 'm') model[o.name] = o.version;
  if (o.op == 'd') model[o.name] = std::nullopt;
}

TEST(AccountDatabaseCrash, AKilledWriterLosesNothing) {
  GTEST_FLAG_SET(death_test_style, "fast");
  platform::TempRoot root;
  const std::string dir = root.path() + "/";
  const std::string journal_path = root.path() + "/journal";
  std::mt19937 seeds(20261221);
  Model model;
  size_t journal_read = 0;
  long next_version = 1;
  int interrupted = 0;

  for (int round = 0; round < kRounds; ++round) {
    const unsigned seed = seeds();
    EXPECT_EXIT(WriteUntilKilled(dir, journal_path, seed, next_version),
                ::testing::ExitedWithCode(kKilled), "")
        << "round " << round;

    // The operations of this round, and the one in flight at the kill.
    std::ifstream in(journal_path);
    std::stringstream all;
    all << in.rdbuf();
    std::istringstream lines(all.str().substr(journal_read));
    journal_read = all.str().size();
    std::optional<Operation> in_flight;
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      if (line[0] == 'T') {
        Operation o;
        std::istringstream fields(line.substr(2));
        fields >> o.op >> o.name >> o.version;
        ASSERT_FALSE(fields.fail()) << line;
        next_version = std::max(next_version, o.version + 1);
        in_flight = o;
      } else {
        ASSERT_EQ(line, "D");
        ASSERT_TRUE(in_flight);
        Apply(model, *in_flight);
        in_flight.reset();
      }
    }

    AccountDatabase db;
    ASSERT_EQ(db.Open("vrnacc", dir), 1) << "round " << round << " status " << db.Status();
    Model found;
    for (const auto& [name, version] : model) found[name] = std::nullopt;
    TaggedRecord record;
    for (int ok = db.ReadFirst(record); ok; ok = db.ReadNext(record)) {
      const std::string name = record.GetString("UserName").Str();
      const long version = std::stol(record.GetString("Version").Str());
      ASSERT_FALSE(found[name].has_value()) << name << " twice";
      found[name] = version;
      ASSERT_EQ(record.GetString("Comments").Str(), BodyOf(version)) << name;
      ASSERT_NE(db.Lookup(String(name)), 0u) << name;
    }
    ASSERT_EQ(db.Status(), AccountDatabase::kStatusNoMoreRecords);

    if (in_flight) {
      ++interrupted;
      Model after = model;
      Apply(after, *in_flight);
      if (found != model && found == after) model = after;
    }
    ASSERT_EQ(found, model) << "round " << round;
  }
  // The kills did land inside operations.
  EXPECT_GT(interrupted, kRounds / 2);
}

}  // namespace
