/*
 * Implements the storage on a map from path to shared byte vector. Handles, renamed paths and
 * links refer to the same vector, so a write through one is seen by the others, and the bytes live
 * until the last reference goes. A handle calls back into its storage for faults and locks, so the
 * storage must outlive its handles.
 */
#include "support/MemoryStorage.h"

#include <algorithm>
#include <cstring>

class MemoryStorage::MemoryFile : public DatabaseFile {
 public:
  MemoryFile(MemoryStorage& storage, std::string path, Contents contents, bool locked)
      : storage_(storage), path_(std::move(path)), contents_(std::move(contents)), locked_(locked) {
    // The lock is held on the byte vector and not on the path, so it follows a rename and covers
    // every linked name.
    if (locked_) storage_.locked_.insert(contents_.get());
  }
  ~MemoryFile() override {
    if (locked_) storage_.locked_.erase(contents_.get());
  }

  int64_t ReadAt(uint64_t offset, void* data, uint32_t size) override {
    if (storage_.Fails(Call::kRead, path_, offset, size)) return -1;
    const std::vector<uint8_t>& bytes = *contents_;
    // Also protects the subtraction below, which is unsigned and would wrap for an offset past the
    // end.
    if (offset >= bytes.size()) return 0;
    // A read that crosses the end is cut short: with 10 bytes, 4 bytes asked at offset 8 give 2.
    const uint64_t n = std::min<uint64_t>(size, bytes.size() - offset);
    std::memcpy(data, bytes.data() + offset, n);
    return static_cast<int64_t>(n);
  }
  int64_t WriteAt(uint64_t offset, const void* data, uint32_t size) override {
    if (storage_.Fails(Call::kWrite, path_, offset, size)) return -1;
    std::vector<uint8_t>& bytes = *contents_;
    // Growing fills a gap with zeros: writing 2 bytes at offset 8 of a 4-byte file makes it 10
    // long, with zeros at 4 to 7.
    if (bytes.size() < offset + size) bytes.resize(offset + size);
    if (size > 0) std::memcpy(bytes.data() + offset, data, size);
    return size;
  }
  bool Flush() override { return !storage_.Fails(Call::kFlush, path_); }
  int64_t Size() override {
    if (storage_.Fails(Call::kSize, path_)) return -1;
    return static_cast<int64_t>(contents_->size());
  }

 private:
  MemoryStorage& storage_;
  std::string path_;
  Contents contents_;
  bool locked_;
};

bool MemoryStorage::Fails(Call call, const std::string& path, uint64_t offset,
                          uint32_t size) const {
  // The rule is tested first because calling an empty std::function throws.
  return fault_ && fault_(CallInfo{call, path, offset, size});
}

std::unique_ptr<DatabaseFile> MemoryStorage::Open(const String& path, Access access) {
  const std::string name = path.Str();
  if (Fails(Call::kOpen, name)) return nullptr;
  auto it = files_.find(name);
  if (it == files_.end()) return nullptr;
  const bool lock = access == Access::kReadWrite;
  // Only a read-write open is refused. A read-only one succeeds beside the writer and sees its
  // changes.
  if (lock && locked_.count(it->second.get())) return nullptr;
  return std::make_unique<MemoryFile>(*this, name, it->second, lock);
}

std::unique_ptr<DatabaseFile> MemoryStorage::Create(const String& path) {
  const std::string name = path.Str();
  if (Fails(Call::kCreate, name)) return nullptr;
  // A reference into the map: for a new path it is a null entry, which is filled in below. The
  // fault check comes earlier, so a failed create leaves no entry behind.
  Contents& contents = files_[name];
  if (contents && locked_.count(contents.get())) return nullptr;
  if (!contents) contents = std::make_shared<std::vector<uint8_t>>();
  // Empties the existing vector instead of replacing it, so open readers and linked names see the
  // truncation too.
  contents->clear();
  return std::make_unique<MemoryFile>(*this, name, contents, true);
}

bool MemoryStorage::Exists(const String& path) { return Has(path.Str()); }

bool MemoryStorage::Remove(const String& path) {
  if (Fails(Call::kRemove, path.Str())) return false;
  // Drops only the name. Open handles and other links keep the bytes, and a held lock stays in
  // place.
  return files_.erase(path.Str()) != 0;
}

bool MemoryStorage::Rename(const String& from, const String& to) {
  if (Fails(Call::kRename, from.Str())) return false;
  auto it = files_.find(from.Str());
  if (it == files_.end()) return false;
  // Keeps the bytes alive across the erase. Since the old name goes first, renaming a file to
  // itself leaves it in place; an existing target is replaced.
  Contents contents = it->second;
  files_.erase(it);
  files_[to.Str()] = contents;
  return true;
}

bool MemoryStorage::Link(const String& existing, const String& to) {
  if (!links_supported_ || Fails(Call::kLink, existing.Str())) return false;
  auto it = files_.find(existing.Str());
  // Unlike a rename, a link never replaces an existing target.
  if (it == files_.end() || files_.count(to.Str())) return false;
  files_[to.Str()] = it->second;
  return true;
}

bool MemoryStorage::SyncDirectory(const String& directory) {
  // Nothing needs syncing in memory; the call exists so that a rule can make it fail.
  return !Fails(Call::kSync, directory.Str());
}

std::vector<uint8_t> MemoryStorage::Bytes(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? std::vector<uint8_t>() : *it->second;
}

void MemoryStorage::SetBytes(const std::string& path, std::vector<uint8_t> bytes) {
  // Installs a new vector, so handles opened earlier keep the old bytes and their lock does not
  // cover the new ones.
  files_[path] = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
}

std::vector<std::string> MemoryStorage::Paths() const {
  std::vector<std::string> paths;
  for (const auto& [path, contents] : files_) paths.push_back(path);
  return paths;
}
