// libFuzzer target: the input is an account database file. Opening it for
// reading, then for writing (which may compact or repair it), walking it and
// changing it must never crash or hang, and what the walk returns must stay
// consistent with the index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "accounts/AccountDatabase.h"
#include "foundation/TaggedRecord.h"
#include "support/MemoryStorage.h"

namespace {

constexpr const char* kDir = "C:\\fuzz\\";
constexpr const char* kPath = "C:\\fuzz\\vrnacc.dbx";

// Walks every record; aborts when a name comes twice or the index does not
// know a record the walk returns.
std::vector<std::string> Walk(AccountDatabase& db) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  TaggedRecord record;
  for (int ok = db.ReadFirst(record); ok; ok = db.ReadNext(record)) {
    const String name = record.GetString("UserName");
    if (!seen.insert(name.ToLower().Str()).second) std::abort();
    if (db.Lookup(name) == 0) std::abort();
    names.push_back(name.Str());
  }
  return names;
}

TaggedRecord Account(const std::string& name, size_t body) {
  TaggedRecord record;
  record.SetString("UserName", String(name));
  record.SetString("Comments", String(std::string(body, 'f')));
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStorage storage;
  storage.SetBytes(kPath, std::vector<uint8_t>(data, data + size));

  {
    AccountDatabase reader(storage);
    if (reader.OpenReadOnly("vrnacc", kDir)) Walk(reader);
    reader.Close();
    if (storage.Bytes(kPath) != std::vector<uint8_t>(data, data + size)) std::abort();
  }

  AccountDatabase db(storage);
  if (!db.Open("vrnacc", kDir)) return 0;
  std::vector<std::string> names = Walk(db);
  db.Insert(Account("fuzz-new", 9000));
  if (!names.empty()) {
    db.Modify(Account(names.front(), 20000));
    db.Delete(String(names.back()));
  }
  Walk(db);
  if (db.Compress()) Walk(db);
  db.Close();
  if (db.Open("vrnacc", kDir)) Walk(db);
  return 0;
}
