/*
 * Carries the database's file calls over to the platform layer. Open and Create do each step on a
 * local handle and move it into a PlatformFile only after the last one succeeds, so a caller gets
 * a ready file or null. The calls by path keep no state here.
 */
#include "accounts/DatabaseStorage.h"

#include "platform/File.h"
#include "platform/FileControl.h"

namespace {

class PlatformFile : public DatabaseFile {
 public:
  explicit PlatformFile(platform::FileHandle handle) : handle_(std::move(handle)) {}

  int64_t ReadAt(uint64_t offset, void* data, uint32_t size) override {
    return handle_.ReadAt(offset, data, size);
  }
  int64_t WriteAt(uint64_t offset, const void* data, uint32_t size) override {
    return handle_.WriteAt(offset, data, size);
  }
  bool Flush() override { return handle_.Flush(); }
  int64_t Size() override { return handle_.Size(); }

 private:
  platform::FileHandle handle_;
};

class PlatformStorage : public DatabaseStorage {
 public:
  std::unique_ptr<DatabaseFile> Open(const String& path, Access access) override {
    platform::FileHandle handle;
    // Reading asks for no lock; writing needs the exclusive one, and a refused lock gives null
    // just as a missing file does.
    if (access == Access::kRead) {
      if (!handle.Open(path.Str(), platform::FileHandle::Mode::kReadExisting)) return nullptr;
    } else if (!handle.Open(path.Str(), platform::FileHandle::Mode::kReadWriteExisting) ||
               !platform::TryLockExclusive(handle)) {
      return nullptr;
    }
    return std::make_unique<PlatformFile>(std::move(handle));
  }

  std::unique_ptr<DatabaseFile> Create(const String& path) override {
    // The file is emptied only once this handle holds its lock, so a file
    // another program is writing is never cut under it; an existing file
    // of wider access is narrowed to its owner.
    platform::FileHandle handle;
    // The steps run left to right and stop at the first failure, so a refused lock or a failed
    // narrowing returns null before anything is cut.
    if (!handle.Open(path.Str(), platform::FileHandle::Mode::kOpenAlways, true) ||
        !platform::TryLockExclusive(handle) || !platform::RestrictToOwner(handle) ||
        !platform::TruncateFile(handle, 0)) {
      return nullptr;
    }
    return std::make_unique<PlatformFile>(std::move(handle));
  }

  bool Exists(const String& path) override {
    // A directory of that name gives false, since only kFile counts.
    return platform::GetFileKind(path.Str()) == platform::FileKind::kFile;
  }
  bool Remove(const String& path) override { return platform::DeleteFile(path.Str()); }
  bool Rename(const String& from, const String& to) override {
    return platform::MoveFileReplace(from.Str(), to.Str());
  }
  bool Link(const String& existing, const String& to) override {
    return platform::CreateHardLink(existing.Str(), to.Str());
  }
  bool SyncDirectory(const String& directory) override {
    return platform::SyncDirectory(directory.Str());
  }
};

}  // namespace

DatabaseStorage& DatabaseStorage::Default() {
  // Built on the first call, once even when several threads arrive together; it has no fields for
  // them to share.
  static PlatformStorage storage;
  return storage;
}
