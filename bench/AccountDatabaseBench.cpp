// The account database under many accounts: insert, look up, modify and load
// N accounts (100,000 by default) and compact them, each beside a baseline
// measured in the same run on the same disk:
//   insert, modify  the same bytes written sequentially to a plain file with
//                   the same writes and flushes per block;
//   look up         the same names in an unordered_map;
//   load            the whole file read sequentially;
//   compact         the compacted bytes written sequentially with one flush.
// The goal for the load is under 2 seconds for 100,000 accounts.
//
//   account_database_bench [--count N] [--folder DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounts/AccountDatabase.h"
#include "accounts/AccountEntry.h"
#include "accounts/DatabaseStorage.h"
#include "foundation/TaggedRecord.h"

namespace {

constexpr uint32_t kHeaderArea = 1024;
constexpr uint32_t kBlock = 8192;
constexpr uint32_t kPayload = 8176;
constexpr double kLoadGoalSeconds = 2.0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Names of varied letters, as people's names are: names that differ only in
// a number hash into few buckets of the index (its hash is a weighted byte
// sum), which would measure that rather than the database.
std::string NameOf(uint32_t i) {
  uint64_t x = i + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  std::string name;
  for (int k = 0; k < 6 + static_cast<int>(x % 5); ++k, x /= 26)
    name += static_cast<char>('a' + x % 26);
  return name + "." + std::to_string(i);
}

TaggedRecord AccountOf(uint32_t i, uint32_t version) {
  AccountEntry entry;
  entry.SetUserName(NameOf(i).c_str());
  entry.SetPassword("password-of-the-account");
  entry.SetFirstName("First");
  entry.SetLastName(("Last" + std::to_string(i)).c_str());
  entry.SetTitle("Engineer");
  entry.SetTelephone("+1 555 0100");
  entry.SetEmail((NameOf(i) + "@example.com").c_str());
  entry.SetURL("http://example.com/");
  entry.SetInterests("presence, messaging");
  entry.SetComments(("version " + std::to_string(version)).c_str());
  entry.SetHomeDirectory(("accounts\\u\\s\\e\\r\\" + NameOf(i) + "\\").c_str());
  TaggedRecord record;
  entry.ToTaggedRecord(record);
  record.SetString("AllowList", "friend!server|other!server");
  return record;
}

void Fail(const char* what, const AccountDatabase& db) {
  std::fprintf(stderr, "%s failed with status %d\n", what, db.Status());
  std::exit(1);
}

// Writes `blocks` blocks at the end of a plain file the way the database
// writes a block: payload then header, each flushed when `flush_each`; then,
// for a modify, the old block's header zeroed and flushed.
void WriteBlocks(DatabaseFile& file, uint64_t& end, uint32_t blocks, bool flush_each,
                 bool free_after) {
  static const std::vector<uint8_t> payload(kPayload, 'p');
  static const uint8_t header[16] = {1};
  for (uint32_t b = 0; b < blocks; ++b) {
    file.WriteAt(end + 16, payload.data(), kPayload);
    if (flush_each) file.Flush();
    file.WriteAt(end, header, sizeof header);
    if (flush_each) file.Flush();
    end += kBlock;
  }
  if (free_after) {
    static const uint8_t zeros[16] = {};
    file.WriteAt(kHeaderArea, zeros, sizeof zeros);
    file.Flush();
  }
}

// The time to write `count` records of `blocks` blocks to a new plain file
// as WriteBlocks does, with one more flush at the end when `final_flush`.
double TimeBaseline(DatabaseStorage& storage, const String& path, uint32_t count, uint32_t blocks,
                    bool flush_each, bool free_after, bool final_flush) {
  auto file = storage.Create(path);
  if (!file) {
    std::fprintf(stderr, "cannot create %s\n", path.CStr());
    std::exit(1);
  }
  uint64_t end = kHeaderArea;
  const auto start = Clock::now();
  for (uint32_t i = 0; i < count; ++i) WriteBlocks(*file, end, blocks, flush_each, free_after);
  if (final_flush) file->Flush();
  return Seconds(start);
}

void Report(const char* what, double seconds, double baseline, uint32_t count) {
  std::printf("%-8s %9.3f s %10.2f us/op   baseline %9.3f s %10.2f us/op   ratio %6.2f\n", what,
              seconds, seconds * 1e6 / count, baseline, baseline * 1e6 / count,
              baseline > 0 ? seconds / baseline : 0.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t count = 100000;
  std::string folder;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) count = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
  }
  if (count == 0) return 2;
  namespace fs = std::filesystem;
  const fs::path dir =
      folder.empty()
          ? fs::temp_directory_path() / ("vantrel-bench-" + std::to_string(std::random_device()()))
          : fs::path(folder);
  fs::create_directories(dir);
  const String dir_text = (dir.string() + "/").c_str();
  DatabaseStorage& storage = DatabaseStorage::Default();
  const uint32_t blocks_per_record = (AccountOf(0, 0).Length() + kPayload - 1) / kPayload;
  std::printf("%u accounts of %u bytes (%u block each) in %s\n", count, AccountOf(0, 0).Length(),
              blocks_per_record, dir.string().c_str());

  AccountDatabase db;
  if (!db.Open("vrnacc", dir_text)) Fail("open", db);

  // Insert.
  auto start = Clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    if (!db.Insert(AccountOf(i, 0))) Fail("insert", db);
  }
  const double insert = Seconds(start);
  const String baseline_path = dir_text + "baseline.bin";
  const double insert_base =
      TimeBaseline(storage, baseline_path, count, blocks_per_record, true, false, false);
  Report("insert", insert, insert_base, count);

  // Look up.
  std::mt19937 random(1);
  std::vector<std::string> names(count);
  for (auto& name : names) name = NameOf(random() % count);
  std::unordered_map<std::string, uint32_t> map;
  for (uint32_t i = 0; i < count; ++i) map.emplace(NameOf(i), i);
  start = Clock::now();
  for (const std::string& name : names) {
    if (db.Lookup(name.c_str()) == 0) Fail("lookup", db);
  }
  const double lookup = Seconds(start);
  start = Clock::now();
  size_t hits = 0;
  for (const std::string& name : names) hits += map.count(name);
  const double lookup_base = Seconds(start);
  if (hits != count) return 1;
  Report("lookup", lookup, lookup_base, count);

  // Modify.
  start = Clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    if (!db.Modify(AccountOf(i, 1))) Fail("modify", db);
  }
  const double modify = Seconds(start);
  const double modify_base =
      TimeBaseline(storage, baseline_path, count, blocks_per_record, true, true, false);
  Report("modify", modify, modify_base, count);

  // Load: open and read every account, as the server's start-up does.
  db.Close();
  start = Clock::now();
  if (!db.Open("vrnacc", dir_text)) Fail("open", db);
  uint32_t loaded = 0;
  TaggedRecord record;
  for (int ok = db.ReadFirst(record); ok; ok = db.ReadNext(record)) {
    AccountEntry entry;
    entry.FromTaggedRecord(record);
    ++loaded;
  }
  const double load = Seconds(start);
  if (loaded != count) Fail("load", db);
  double load_base;
  {
    auto file = storage.Open(dir_text + "vrnacc.dbx", DatabaseStorage::Access::kRead);
    std::vector<uint8_t> chunk(1 << 20);
    start = Clock::now();
    for (uint64_t at = 0;; at += chunk.size()) {
      if (file->ReadAt(at, chunk.data(), static_cast<uint32_t>(chunk.size())) <= 0) break;
    }
    load_base = Seconds(start);
  }
  Report("load", load, load_base, count);
  std::printf("load of %u accounts: %.3f s (goal under %.1f s): %s\n", count, load,
              kLoadGoalSeconds, load < kLoadGoalSeconds * count / 100000 ? "met" : "MISSED");

  // Compact: the file is half free blocks after the modifies.
  start = Clock::now();
  if (!db.Compress()) Fail("compress", db);
  const double compact = Seconds(start);
  const double compact_base =
      TimeBaseline(storage, baseline_path, count, blocks_per_record, false, false, true);
  Report("compact", compact, compact_base, count);

  db.Close();
  if (folder.empty()) fs::remove_all(dir);
  return 0;
}
