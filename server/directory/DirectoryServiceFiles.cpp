// DirectoryService: home folders and the note and system-message files.
#include <new>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/File.h"
#include "foundation/IndexedTable.h"
#include "foundation/SemaphoreLock.h"
#include "foundation/ThreadLib.h"
#include "platform/File.h"
#include "server/directory/DirectoryService.h"

namespace {

constexpr char kNotesFolder[] = "notes\\";
constexpr char kSystemMessagesFolder[] = "systemmessages\\";

const char* FolderOfKind(int kind) {
  switch (kind) {
    case DirectoryService::kNoteFile:
      return kNotesFolder;
    case DirectoryService::kSystemMessageFile:
      return kSystemMessagesFolder;
    default:
      return nullptr;
  }
}

const char* ExtensionOfKind(int kind) {
  return kind == DirectoryService::kNoteFile ? "nts" : "sms";
}

// The stored files of a folder: its entries "*.ext" that are not folders,
// in name order. Files still being written end in ".tmp" and do not match.
std::vector<std::string> ListStoredFiles(const std::string& folder, const char* extension) {
  std::vector<platform::DirectoryEntry> entries;
  std::vector<std::string> names;
  if (!platform::ListDirectory(folder, std::string("*.") + extension, &entries)) return names;
  for (const platform::DirectoryEntry& entry : entries) {
    if (!entry.is_directory) names.push_back(entry.name);
  }
  return names;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Deletes every file below the folder and the folders themselves.
void RemoveTree(const std::string& folder) {
  std::vector<platform::DirectoryEntry> entries;
  platform::ListDirectory(folder, "*", &entries);
  for (const platform::DirectoryEntry& entry : entries) {
    const std::string path = folder + entry.name;
    if (entry.is_directory) {
      RemoveTree(path + "\\");
    } else {
      platform::DeleteFile(path);
    }
  }
  platform::RemoveDirectory(folder);
}

}  // namespace

bool DirectoryService::OwnsHome(const String& user) {
  StateLock hold(state_lock_);
  auto it = home_owners_.find(HomeName(user).Str());
  return it != home_owners_.end() && it->second == StoredName(user).Str();
}

String DirectoryService::KindFolder(int kind, const String& user) {
  const char* folder = FolderOfKind(kind);
  if (folder == nullptr || !OwnsHome(user)) return String();
  return HomePath(account_directory_, user) + folder;
}

void DirectoryService::CreateHomeFolders(const String& home_path) {
  // Creation failures (a folder that exists among them) are ignored: a
  // missing folder shows later as a failing file operation.
  const std::string home = home_path.Str();
  if (platform::GetFileKind(home + kSystemMessagesFolder) == platform::FileKind::kDirectory &&
      platform::GetFileKind(home + kNotesFolder) == platform::FileKind::kDirectory) {
    return;
  }
  const std::string base = account_directory_.Str();
  for (size_t cut = home.find('\\', base.size()); cut != std::string::npos;
       cut = home.find('\\', cut + 1)) {
    platform::CreateDirectory(home.substr(0, cut + 1));
  }
  platform::CreateDirectory(home + kNotesFolder);
  platform::CreateDirectory(home + kSystemMessagesFolder);
}

void DirectoryService::RemoveUserFiles(const String& home_path) {
  const std::string home = home_path.Str();
  RemoveTree(home + kNotesFolder);
  RemoveTree(home + kSystemMessagesFolder);
  // Only the home's own files go: a folder beside "notes\" can only be a
  // level folder of another account (the home of "a" holds the levels of
  // "aab"), which must keep its files.
  std::vector<platform::DirectoryEntry> entries;
  platform::ListDirectory(home, "*", &entries);
  for (const platform::DirectoryEntry& entry : entries) {
    if (!entry.is_directory) platform::DeleteFile(home + entry.name);
  }
  // The home, then its level folders, each only when empty.
  std::string folder = home;
  const size_t base = account_directory_.Length();
  while (folder.size() > base) {
    if (!platform::RemoveDirectory(folder)) break;
    const size_t cut = folder.rfind('\\', folder.size() - 2);
    if (cut == std::string::npos || cut + 1 < base) break;
    folder.resize(cut + 1);
  }
}

bool DirectoryService::EnsureHomeFolders(const String& user, const String& kind_folder) {
  if (platform::GetFileKind(kind_folder.Str()) == platform::FileKind::kDirectory) return true;
  // Under the change lock a deletion of the account, which removes its
  // files while holding it, is either done (the account is gone and its
  // folders are not made again) or not begun.
  SemaphoreLock change(change_lock_);
  if (table_->Find(AccountEntry::kUserName, NameKey(user)).Count() == 0 || !OwnsHome(user)) {
    return false;
  }
  CreateHomeFolders(HomePath(account_directory_, user));
  return platform::GetFileKind(kind_folder.Str()) == platform::FileKind::kDirectory;
}

int DirectoryService::MESSAGE_CREATEFILE(int kind, const String& user, IFFIO& file) {
  if (Refuses("DirectoryService::MESSAGE_CREATEFILE")) return 0;
  const String folder = KindFolder(kind, user);
  // A loaded account gets its folders with its first file.
  if (folder.IsEmpty() || !EnsureHomeFolders(user, folder)) return 0;
  const std::string stamp = DateTime().ToLocalStamp().Str();
  const std::string extension = std::string(".") + ExtensionOfKind(kind);
  for (int suffix = 0; suffix <= kMaxFileSuffix; ++suffix) {
    std::string name = folder.Str() + stamp;
    if (suffix > 0) name += "_" + std::to_string(suffix);
    name += extension;
    const std::string partial = name + kTemporarySuffix;
    // The partial name is claimed first; a name whose file is complete is
    // taken as well.
    if (!CreateEmptyFile(String(partial))) continue;
    if (platform::GetFileKind(name) != platform::FileKind::kMissing) {
      platform::DeleteFile(partial);
      continue;
    }
    if (file.Open(String(partial), IFFIO::kCreate)) return 1;
    platform::DeleteFile(partial);
    return 0;
  }
  return 0;
}

int DirectoryService::MESSAGE_COMMITFILE(int /*kind*/, IFFIO& file) {
  if (Refuses("DirectoryService::MESSAGE_COMMITFILE")) return 0;
  const std::string partial = file.GetPath().Str();
  file.Close();
  if (!EndsWith(partial, kTemporarySuffix)) return 0;
  const std::string name = partial.substr(0, partial.size() - (sizeof kTemporarySuffix - 1));
  // Nobody else can complete this name: a writer claims the partial name
  // before it checks the complete one.
  if (platform::MoveFileReplace(partial, name)) return 1;
  platform::DeleteFile(partial);
  return 0;
}

int DirectoryService::MESSAGE_LOADFILES(int kind, const String& user, IFFIO*& files,
                                        uint32_t& count, uint32_t& total_size) {
  files = nullptr;
  count = 0;
  total_size = 0;
  if (Refuses("DirectoryService::MESSAGE_LOADFILES")) return 0;
  const String folder = KindFolder(kind, user);
  if (folder.IsEmpty()) return 1;
  const std::vector<std::string> names = ListStoredFiles(folder.Str(), ExtensionOfKind(kind));
  if (names.empty()) return 1;
  files = new (std::nothrow) IFFIO[names.size()];
  if (files == nullptr) return 0;
  for (const std::string& name : names) {
    const String path(folder.Str() + name);
    if (!files[count].Open(path, IFFIO::kRead)) continue;
    File sized;
    if (sized.Open(path, File::kRead)) total_size += sized.Size();
    ++count;
  }
  return 1;
}

int DirectoryService::MESSAGE_DESTORYFILE(int /*kind*/, IFFIO& file) {
  if (Refuses("DirectoryService::MESSAGE_DESTORYFILE")) return 0;
  const String path = file.GetPath();
  file.Close();
  if (!path.IsEmpty()) platform::DeleteFile(path.Str());
  return 1;
}

int DirectoryService::MESSAGE_GETFILECOUNTS(const String& user, uint32_t& notes,
                                            uint32_t& system_messages) {
  notes = 0;
  system_messages = 0;
  if (Refuses("DirectoryService::MESSAGE_GETFILECOUNTS")) return 0;
  const String note_folder = KindFolder(kNoteFile, user);
  if (note_folder.IsEmpty()) return 1;
  notes = static_cast<uint32_t>(ListStoredFiles(note_folder.Str(), "nts").size());
  system_messages = static_cast<uint32_t>(
      ListStoredFiles(KindFolder(kSystemMessageFile, user).Str(), "sms").size());
  return 1;
}
