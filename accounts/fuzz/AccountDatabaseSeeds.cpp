// Writes seed files for the account database fuzz target into a folder:
// an empty database, one with records of one, two and three blocks, one with
// freed blocks, and one with two records of one name.
#include <cstdio>
#include <string>
#include <vector>

#include "accounts/AccountDatabase.h"
#include "foundation/TaggedRecord.h"
#include "support/MemoryStorage.h"

namespace {

constexpr const char* kDir = "C:\\seeds\\";
constexpr const char* kPath = "C:\\seeds\\vrnacc.dbx";

TaggedRecord Account(const std::string& name, size_t body) {
  TaggedRecord record;
  record.SetString("UserName", String(name));
  record.SetString("Password", "p");
  record.SetString("Comments", String(std::string(body, 'c')));
  return record;
}

bool Save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  MemoryStorage storage;
  AccountDatabase db(storage);
  bool ok = db.Open("vrnacc", kDir);
  ok = ok && Save(folder, "empty", storage.Bytes(kPath));
  ok = ok && db.Insert(Account("ann", 10)) && db.Insert(Account("bob", 9000)) &&
       db.Insert(Account("cy", 17000));
  ok = ok && Save(folder, "chains", storage.Bytes(kPath));
  ok = ok && db.Delete("bob") && db.Modify(Account("ann", 100));
  ok = ok && Save(folder, "freed", storage.Bytes(kPath));
  // A second record of "cy" that the old one's free did not reach.
  storage.SetFaultRule([](const MemoryStorage::CallInfo& c) {
    return c.call == MemoryStorage::Call::kWrite && c.size == 16;
  });
  db.Modify(Account("cy", 5));
  storage.SetFaultRule(nullptr);
  ok = ok && Save(folder, "duplicate", storage.Bytes(kPath));
  return ok ? 0 : 1;
}
