// MemoryStorage: a DatabaseStorage that keeps its files in memory and can be
// told to fail chosen calls, for the tests and the fuzz target of the account
// database.
//
// Files are byte vectors by path. A file open for reading and writing holds
// its path's lock like the real storage: a second such open is refused until
// the first handle is gone. A fault rule, when set, is asked before every
// call and fails the call when it answers true; a failed write writes
// nothing.
//
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "accounts/DatabaseStorage.h"

class MemoryStorage : public DatabaseStorage {
 public:
  enum class Call { kOpen, kCreate, kRead, kWrite, kFlush, kSize, kRemove, kRename, kLink, kSync };
  struct CallInfo {
    Call call;
    std::string path;
    uint64_t offset = 0;  // reads and writes
    uint32_t size = 0;    // reads and writes
  };
  using FaultRule = std::function<bool(const CallInfo&)>;

  MemoryStorage() = default;

  std::unique_ptr<DatabaseFile> Open(const String& path, Access access) override;
  std::unique_ptr<DatabaseFile> Create(const String& path) override;
  bool Exists(const String& path) override;
  bool Remove(const String& path) override;
  bool Rename(const String& from, const String& to) override;
  bool Link(const String& existing, const String& to) override;
  bool SyncDirectory(const String& directory) override;

  // The bytes of a file; empty when it does not exist.
  std::vector<uint8_t> Bytes(const std::string& path) const;
  void SetBytes(const std::string& path, std::vector<uint8_t> bytes);
  bool Has(const std::string& path) const { return files_.count(path) != 0; }
  std::vector<std::string> Paths() const;

  // Fails every call for which the rule answers true; null for none.
  void SetFaultRule(FaultRule rule) { fault_ = std::move(rule); }
  // Whether links are refused as on a file system without them.
  void SetLinksSupported(bool supported) { links_supported_ = supported; }

 private:
  class MemoryFile;
  using Contents = std::shared_ptr<std::vector<uint8_t>>;

  bool Fails(Call call, const std::string& path, uint64_t offset = 0, uint32_t size = 0) const;

  std::map<std::string, Contents> files_;
  std::set<const std::vector<uint8_t>*> locked_;
  FaultRule fault_;
  bool links_supported_ = true;
};
