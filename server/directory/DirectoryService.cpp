// The core of DirectoryService: the table, the built-in account, the load,
// entry locking, the changes and the searches. The file entry points are in
// DirectoryServiceFiles.cpp, the broadcasts and the two threads in
// DirectoryServiceThreads.cpp.
#include "server/directory/DirectoryService.h"

#include <algorithm>
#include <new>
#include <string>

#include "accounts/AccountDatabase.h"
#include "accounts/ContactAddress.h"
#include "accounts/ContactSet.h"
#include "accounts/DirectoryUpdate.h"
#include "accounts/PairList.h"
#include "foundation/Gate.h"
#include "foundation/IndexedTable.h"
#include "foundation/SemaphoreLock.h"
#include "foundation/ThreadLib.h"
#include "platform/MachineRoot.h"
#include "platform/Thread.h"

namespace {

constexpr char kServiceName[] = "DirectoryService";

// The slots that hold references to the entry's runtime objects; they are
// never replaced by a change.
bool IsReferenceSlot(uint32_t slot) {
  return slot == AccountEntry::kEntryGate || slot == AccountEntry::kAllowList ||
         slot == AccountEntry::kBlockList || slot == AccountEntry::kPendingList ||
         slot == AccountEntry::kWatcherList;
}

// The characters that cannot stand in a folder name of the account
// directory.
bool IsForbiddenNameChar(unsigned char c) {
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '"':
    case '*':
    case '?':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return c < 32;
  }
}

// The fields the searches look in: UserName and FirstName to Comments.
constexpr uint32_t kSearchFields[] = {
    AccountEntry::kUserName, AccountEntry::kFirstName, AccountEntry::kLastName,
    AccountEntry::kTitle,    AccountEntry::kTelephone, AccountEntry::kEmail,
    AccountEntry::kUrl,      AccountEntry::kInterests, AccountEntry::kComments,
};

bool IsBuiltIn(const AccountEntry& entry) {
  return entry.GetUserName().EqualsIgnoreCase(DirectoryService::kBuiltInUserName);
}

void ResetSessionFields(AccountEntry& entry, const String& home_path) {
  entry.SetSessionKey(0);
  entry.SetHomeDirectory(home_path);
  entry.SetUserStatus(0);
  entry.SetIsBehindProxy(0);
  entry.SetStatusLabel(String());
  entry.SetStatusDescription(String());
}

void CorrectPrivacyMode(AccountEntry& entry) {
  const uint32_t mode = entry.GetPrivacyMode();
  if (mode == 0 || mode > 3) entry.SetPrivacyMode(2);
}

// Copies of all rows, in insertion order.
std::vector<AccountEntry> SnapshotEntries(const IndexedTable& table) {
  std::vector<BufferArray> rows;
  table.Snapshot(rows);
  std::vector<AccountEntry> entries;
  entries.reserve(rows.size());
  for (BufferArray& row : rows) entries.emplace_back(std::move(row));
  return entries;
}

// Copies the matches into the array in ascending order of their names
// (bytes compared unsigned); an entry goes after those with the same name.
int FillSorted(std::vector<AccountEntry>& matches, EntryArray& entries) {
  std::stable_sort(matches.begin(), matches.end(),
                   [](const AccountEntry& a, const AccountEntry& b) {
                     return a.GetUserName() < b.GetUserName();
                   });
  if (matches.empty() || !entries.Allocate(static_cast<uint32_t>(matches.size()))) return 0;
  for (size_t i = 0; i < matches.size(); ++i) entries.At(static_cast<uint32_t>(i)) = matches[i];
  return static_cast<int>(matches.size());
}

}  // namespace

// --- Construction ------------------------------------------------------

DirectoryService::DirectoryService(DirectoryHost& host) : MService(kServiceName), host_(host) {
  change_lock_.Release();
}

DirectoryService::~DirectoryService() { DestroyAllEntries(); }

String DirectoryService::StoredName(const String& user) {
  return user.EqualsIgnoreCase(kBuiltInUserName) ? String(kBuiltInUserName) : user.ToLower();
}

ByteBuffer DirectoryService::NameKey(const String& user) {
  const String name = StoredName(user);
  return ByteBuffer(name.Data(), name.Length());
}

bool DirectoryService::Refuses(const char* entry_point) {
  return !EnterEntryPoint(entry_point) || table_ == nullptr;
}

// --- Names and paths ---------------------------------------------------

String DirectoryService::HomeName(const String& user) { return user.Normalize(' ').ToLower(); }

bool DirectoryService::IsValidHomeName(const String& home) {
  if (home.Length() == 0 || home == "." || home == "..") return false;
  for (uint32_t i = 0; i < home.Length(); ++i) {
    if (IsForbiddenNameChar(home.CharAt(i))) return false;
  }
  return true;
}

bool DirectoryService::HoldsControlByte(const String& user) {
  for (unsigned char c : user.View()) {
    if (c < 32) return true;
  }
  return false;
}

String DirectoryService::HomePath(const String& account_directory, const String& user) {
  const String home = HomeName(user);
  std::string path(account_directory.View());
  const uint32_t levels = std::min<uint32_t>(home.Length(), 4);
  for (uint32_t i = 0; i < levels; ++i) {
    path += static_cast<char>(home.CharAt(i));
    path += '\\';
  }
  path += home.View();
  path += '\\';
  return String(path);
}

bool DirectoryService::ResolvesInside(const String& path, const String& directory) {
  // Resolves "." and ".." of the part below the directory; the path must
  // begin with the directory and never climb above it.
  const std::string_view whole = path.View();
  const std::string_view base = directory.View();
  if (whole.substr(0, base.size()) != base) return false;
  std::string_view rest = whole.substr(base.size());
  int depth = 0;
  while (!rest.empty()) {
    const size_t cut = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return depth > 0;
}

// --- Runtime objects and the entry registry ----------------------------

bool DirectoryService::AttachRuntimeObjects(AccountEntry& entry, RuntimeObjects& objects) {
  objects.allow_list = new (std::nothrow) ContactSet();
  objects.block_list = new (std::nothrow) ContactSet();
  objects.pending_list = new (std::nothrow) PairList();
  objects.watcher_list = new (std::nothrow) PairList();
  objects.gate = new (std::nothrow) Gate();
  if (objects.allow_list == nullptr || objects.block_list == nullptr ||
      objects.pending_list == nullptr || objects.watcher_list == nullptr ||
      objects.gate == nullptr) {
    DestroyRuntimeObjects(objects);
    return false;
  }
  entry.SetAllowList(objects.allow_list);
  entry.SetBlockList(objects.block_list);
  entry.SetPendingList(objects.pending_list);
  entry.SetWatcherList(objects.watcher_list);
  entry.SetEntryGate(objects.gate);
  CorrectPrivacyMode(entry);
  return true;
}

void DirectoryService::DestroyRuntimeObjects(RuntimeObjects& objects) {
  delete objects.gate;  // closes the gate
  delete objects.allow_list;
  delete objects.block_list;
  delete objects.pending_list;
  delete objects.watcher_list;
  objects = RuntimeObjects();
}

DirectoryService::EntryState* DirectoryService::StateOf(Gate* gate) {
  auto it = entries_.find(gate);
  return it != entries_.end() ? &it->second : nullptr;
}

bool DirectoryService::InsertRow(AccountEntry& entry, const RuntimeObjects& objects) {
  StateLock hold(state_lock_);
  if (!table_->Insert(entry)) return false;
  EntryState& state = entries_[objects.gate];
  state.objects = objects;
  state.user_name = entry.GetUserName();
  return true;
}

void DirectoryService::ReclaimRemovedEntries() {
  const Clock::time_point now = Clock::now();
  for (auto it = removed_gates_.begin(); it != removed_gates_.end();) {
    EntryState* state = StateOf(*it);
    const bool idle = state != nullptr && !state->held && state->waiters == 0;
    if (state != nullptr && idle && now - state->removed_at >= kRemovedEntryGrace) {
      DestroyRuntimeObjects(state->objects);
      entries_.erase(*it);
      it = removed_gates_.erase(it);
    } else {
      ++it;
    }
  }
}

void DirectoryService::DestroyAllEntries() {
  // Close every gate first: its waiters leave with 0 and then count
  // themselves out under the state lock, so they must be let through
  // before their states go.
  {
    StateLock hold(state_lock_);
    for (auto& [gate, state] : entries_) gate->Close();
  }
  for (int round = 0; round < kWaiterDrainRounds; ++round) {
    {
      StateLock hold(state_lock_);
      bool waiting = false;
      for (auto& [gate, state] : entries_) waiting = waiting || state.waiters > 0;
      if (!waiting) break;
    }
    platform::Sleep(kWaiterDrainStepMs);
  }
  StateLock hold(state_lock_);
  for (auto& [gate, state] : entries_) {
    // A holder cannot release any more (the service refuses), and the
    // gate's destruction would wait for it for ever.
    gate->Leave();
    DestroyRuntimeObjects(state.objects);
  }
  entries_.clear();
  removed_gates_.clear();
  home_owners_.clear();
}

size_t DirectoryService::RemovedEntryCount() {
  StateLock hold(state_lock_);
  return removed_gates_.size();
}

uint64_t DirectoryService::Announce(const AccountEntry& entry, int operation, int level) {
  TaggedRecord record;
  entry.ToTaggedRecord(record);
  DirectoryUpdate update;
  update.Set(record, operation, level);
  // Counted once queued, so that the writer never counts a change it has
  // not seen yet.
  if (listeners_.NotifyAll(&update) == 0) return announced_;
  return ++announced_;
}

void DirectoryService::WaitUntilStored(uint64_t sequence) {
  for (int64_t waited = 0; waited < kStoreWaitMs && writer_running_ && stored_ < sequence;
       waited += kStorePollMs) {
    platform::Sleep(kStorePollMs);
  }
}

// --- Start and stop ----------------------------------------------------

bool DirectoryService::InsertBuiltInAccount() {
  AccountEntry entry;
  entry.SetUserName(kBuiltInUserName);
  entry.SetFirstName(kBuiltInFirstName);
  entry.SetPrivacyMode(1);
  RuntimeObjects objects;
  if (!AttachRuntimeObjects(entry, objects)) return false;
  if (!InsertRow(entry, objects)) {
    DestroyRuntimeObjects(objects);
    return false;
  }
  return true;
}

int DirectoryService::LoadAccounts() {
  database_ = new (std::nothrow) AccountDatabase(host_.Storage());
  if (database_ == nullptr) return 0;
  host_.ReportStartPending();
  if (!database_->Open(kDatabaseBaseName, account_directory_)) return 0;
  host_.ReportStartPending();
  TaggedRecord record;
  Clock::time_point reported = Clock::now();
  int more = database_->ReadFirst(record);
  while (more) {
    AccountEntry entry;
    RuntimeObjects objects;
    // The lists must exist before the record is read, or their stored
    // texts would be dropped.
    if (!AttachRuntimeObjects(entry, objects)) return 0;
    entry.FromTaggedRecord(record);
    CorrectPrivacyMode(entry);
    const String name = entry.GetUserName().ToLower();
    entry.SetUserName(name);
    if (table_->Find(AccountEntry::kUserName, NameKey(name)).Count() != 0) {
      DestroyRuntimeObjects(objects);  // a second record of a loaded name
    } else if (HoldsControlByte(name)) {
      // Shown and typed, the name would be another one, so nobody could
      // log in to it or remove it.
      DestroyRuntimeObjects(objects);
      std::string shown(name.View());
      for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 32) c = '?';
      }
      host_.ReportEvent(String::Format("DirectoryService::LoadAccounts::Skipped the account "
                                       "\"%s\": its name holds a control character",
                                       shown.c_str()),
                        1);
    } else {
      // A stored name that cannot name a folder of its own is loaded
      // without a home folder.
      const String home = HomeName(name);
      const String path = HomePath(account_directory_, name);
      bool owns_home = IsValidHomeName(home) && name.Length() <= kMaxUserNameLength &&
                       ResolvesInside(path, account_directory_);
      if (owns_home) {
        StateLock hold(state_lock_);
        owns_home = home_owners_.emplace(home.Str(), name.Str()).second;
      }
      // The folders are made when the account first stores a file
      // (MESSAGE_CREATEFILE): looking for them here would cost a few file
      // system calls per account, seconds for a large directory.
      ResetSessionFields(entry, owns_home ? path : String());
      if (!InsertRow(entry, objects)) {
        DestroyRuntimeObjects(objects);
        return 0;
      }
    }
    // Each report is a durable write of the service's record, so a load of
    // many accounts reports at intervals, well within the wait hint.
    if (Clock::now() - reported >= kStartPendingInterval) {
      host_.ReportStartPending();
      reported = Clock::now();
    }
    more = database_->ReadNext(record);
  }
  return database_->Status() == AccountDatabase::kStatusNoMoreRecords ? 1 : 0;
}

void DirectoryService::ClearStartState() {
  EndThread(broadcaster_thread_, broadcaster_done_);
  EndThread(writer_thread_, writer_done_);
  if (update_queue_ != nullptr) listeners_.Remove(update_queue_.get());
  update_queue_.reset();
  broadcast_queue_.reset();
  if (database_ != nullptr) {
    database_->Close();
    delete database_;
    database_ = nullptr;
  }
  DestroyAllEntries();
  delete table_;
  table_ = nullptr;
}

int32_t DirectoryService::OnStart() {
  suspended_ = 0;
  account_directory_ = host_.AccountDirectory();
  // A missing account folder (a first start) is made, with its parents.
  platform::EnsureDirectory(platform::HostPath(account_directory_.Str()));
  table_ = new (std::nothrow) IndexedTable(kColumnCount, kBucketCount);
  update_queue_.reset(new (std::nothrow) UpdateQueue());
  broadcast_queue_.reset(new (std::nothrow) BroadcastQueue());
  bool ok = table_ != nullptr && update_queue_ != nullptr && broadcast_queue_ != nullptr &&
            InsertBuiltInAccount();
  if (ok) {
    const int loaded = LoadAccounts();
    host_.ReportStartPending();
    if (!loaded) {
      host_.ReportEvent("Fail to load account database...", 0);
      ok = false;
    }
  }
  bool broadcaster_runs = false;
  bool writer_runs = false;
  stored_ = announced_.load();  // the new queue holds nothing yet
  writer_running_ = ok;
  if (ok) {
    broadcaster_thread_ = ThreadLib::CreateThread(&DirectoryService::StatusBroadcaster, this);
    writer_thread_ = ThreadLib::CreateThread(&DirectoryService::DatabaseWriter, this);
    ok =
        broadcaster_thread_ != 0 && writer_thread_ != 0 && listeners_.Add(update_queue_.get()) != 0;
  }
  if (ok) {
    broadcaster_runs = ThreadLib::ResumeThread(broadcaster_thread_);
    writer_runs = ThreadLib::ResumeThread(writer_thread_);
    ok = broadcaster_runs && writer_runs;
  }
  if (ok) return 1;
  writer_running_ = false;
  suspended_ = 1;
  // The threads that run end once their queues are closed and drained; a
  // thread that never ran cannot end by itself.
  if (broadcast_queue_ != nullptr) broadcast_queue_->Close();
  if (update_queue_ != nullptr) update_queue_->Close();
  if (!broadcaster_runs && broadcaster_thread_ != 0) {
    ThreadLib::TerminateThread(broadcaster_thread_.exchange(0));
  }
  if (!writer_runs && writer_thread_ != 0) ThreadLib::TerminateThread(writer_thread_.exchange(0));
  ClearStartState();
  return 0;
}

void DirectoryService::EndThread(std::atomic<uint32_t>& thread, Semaphore& done) {
  const uint32_t id = thread.exchange(0);
  if (id == 0) return;
  if (!done.Wait(kThreadStopWaitMs)) ThreadLib::TerminateThread(id);
}

int32_t DirectoryService::OnStop() {
  suspended_ = 1;
  if (broadcast_queue_ != nullptr) broadcast_queue_->Close();
  listeners_.NotifyAll(nullptr);  // the update queue closes on the null event
  EndThread(broadcaster_thread_, broadcaster_done_);
  EndThread(writer_thread_, writer_done_);
  ClearStartState();
  return 1;
}

// --- Entry locking -----------------------------------------------------

int DirectoryService::MESSAGE_WAITFORENTRYACCESS(uint32_t key_column, const ByteBuffer& key,
                                                 AccountEntry& entry) {
  if (Refuses("DirectoryService::MESSAGE_WAITFORENTRYACCESS")) return 0;
  try {
    // Rows are copied outside the state lock: a copy may wait for the
    // table's readers/writer lock, and every entry point takes the state
    // lock, so holding it across a copy stalls them all.
    const AccountEntry row(table_->Find(key_column, key));
    Gate* gate = row.GetEntryGate();
    if (gate == nullptr) return 0;
    EntryState* state = nullptr;
    {
      StateLock hold(state_lock_);
      state = StateOf(gate);
      // A removed entry's gate is closed; the name check keeps a gate that
      // changed hands after a removal from being taken for the row found.
      if (state == nullptr || state->removed || state->user_name != row.GetUserName()) return 0;
      ++state->waiters;
    }
    // The state stays while this thread is counted as a waiter; the count
    // is taken back however the wait ends (a terminated thread unwinds
    // from it).
    struct WaiterCount {
      DirectoryService& directory;
      EntryState& state;
      bool counted = true;
      ~WaiterCount() {
        if (!counted) return;
        StateLock hold(directory.state_lock_);
        --state.waiters;
      }
    };
    WaiterCount counted{*this, *state};
    if (gate->Enter(kEntryWaitMs) == 0) return 0;
    String name;
    {
      StateLock hold(state_lock_);
      if (state->removed) {
        gate->Leave();
        return 0;
      }
      name = state->user_name;
    }
    // Copied only now, so that the holder works on what the last holder
    // left.
    const AccountEntry current(table_->Find(AccountEntry::kUserName, NameKey(name)));
    StateLock hold(state_lock_);
    --state->waiters;
    counted.counted = false;
    if (state->removed || current.GetEntryGate() != gate) {
      gate->Leave();
      return 0;
    }
    entry = current;
    state->held = true;
    state->holder = std::this_thread::get_id();
    return 1;
  } catch (const platform::ThreadTerminated&) {
    throw;
  } catch (...) {
    return 0;
  }
}

int DirectoryService::MESSAGE_RELEASEENTRYACCESS(uint32_t key_column, const ByteBuffer& key) {
  if (Refuses("DirectoryService::MESSAGE_RELEASEENTRYACCESS")) return 0;
  try {
    const AccountEntry row(table_->Find(key_column, key));
    StateLock hold(state_lock_);
    EntryState* live = row.GetEntryGate() != nullptr ? StateOf(row.GetEntryGate()) : nullptr;
    // A gate this thread holds wins: that of the live entry, or of a
    // deleted one of the same key whose holder is releasing it now.
    EntryState* chosen = nullptr;
    if (live != nullptr && live->held && live->holder == std::this_thread::get_id()) {
      chosen = live;
    }
    for (auto it = removed_gates_.begin(); chosen == nullptr && it != removed_gates_.end(); ++it) {
      EntryState* state = StateOf(*it);
      if (state != nullptr && state->removed_row && state->held &&
          state->holder == std::this_thread::get_id() &&
          state->removed_row->Get(key_column).Matches(key)) {
        chosen = state;
      }
    }
    if (chosen == nullptr) chosen = live;
    if (chosen == nullptr) return 0;
    chosen->held = false;
    chosen->holder = std::thread::id();
    return chosen->objects.gate->Leave() ? 1 : 0;
  } catch (const platform::ThreadTerminated&) {
    throw;
  } catch (...) {
    return 0;
  }
}

// --- Changes -----------------------------------------------------------

int DirectoryService::MESSAGE_INSERT(AccountEntry& entry) {
  uint64_t sequence = 0;
  if (!InsertAccount(entry, sequence)) return 0;
  WaitUntilStored(sequence);
  return 1;
}

int DirectoryService::InsertAccount(AccountEntry& entry, uint64_t& sequence) {
  if (Refuses("DirectoryService::MESSAGE_INSERT")) return 0;
  SemaphoreLock change(change_lock_);
  const String name = StoredName(entry.GetUserName());
  entry.SetUserName(name);
  if (table_->Find(AccountEntry::kUserName, NameKey(name)).Count() != 0) return 0;
  const String home = HomeName(name);
  const String path = HomePath(account_directory_, name);
  if (HoldsControlByte(name) || name.Length() > kMaxUserNameLength || !IsValidHomeName(home) ||
      !ResolvesInside(path, account_directory_)) {
    return 0;
  }
  {
    StateLock hold(state_lock_);
    if (home_owners_.count(home.Str()) != 0) return 0;
  }
  CreateHomeFolders(path);
  ResetSessionFields(entry, path);
  RuntimeObjects objects;
  if (!AttachRuntimeObjects(entry, objects)) return 0;
  if (!InsertRow(entry, objects)) {
    DestroyRuntimeObjects(objects);
    return 0;
  }
  {
    StateLock hold(state_lock_);
    home_owners_[home.Str()] = name.Str();
  }
  sequence = Announce(entry, DirectoryUpdate::kInsert, 0);
  return 1;
}

int DirectoryService::MESSAGE_DELETE(uint32_t key_column, const ByteBuffer& key,
                                     AccountEntry& entry) {
  if (Refuses("DirectoryService::MESSAGE_DELETE")) return 0;
  SemaphoreLock change(change_lock_);
  AccountEntry removed;
  String home_path;
  {
    StateLock hold(state_lock_);
    removed = AccountEntry(table_->Remove(key_column, key));
    if (removed.GetEntryGate() == nullptr) return 0;
    EntryState* state = StateOf(removed.GetEntryGate());
    if (state != nullptr) {
      state->removed = true;
      state->removed_at = Clock::now();
      state->removed_row = removed;
      removed_gates_.push_back(removed.GetEntryGate());
    }
    // Waiters fail from now on; the holder, if any, can still leave.
    removed.GetEntryGate()->Close();
    const std::string home = HomeName(removed.GetUserName()).Str();
    auto owner = home_owners_.find(home);
    if (owner != home_owners_.end() && owner->second == removed.GetUserName().Str()) {
      home_path = HomePath(account_directory_, removed.GetUserName());
    }
    ReclaimRemovedEntries();
  }
  entry = removed;
  QueueBroadcast(removed, removed.GetWatcherList(), StatusBroadcast::kAccountDeleted);
  Announce(removed, DirectoryUpdate::kDelete, 0);
  if (!home_path.IsEmpty()) {
    // The home name stays claimed until the files are gone, so that a new
    // account of that name cannot lose its fresh folders to this removal.
    RemoveUserFiles(home_path);
    StateLock hold(state_lock_);
    home_owners_.erase(HomeName(removed.GetUserName()).Str());
  }
  return 1;
}

int DirectoryService::MESSAGE_MODIFY(uint32_t key_column, const ByteBuffer& key, uint32_t column,
                                     const ByteBuffer& value) {
  if (Refuses("DirectoryService::MESSAGE_MODIFY")) return 0;
  if (column >= kColumnCount) return 0;
  SemaphoreLock change(change_lock_);
  AccountEntry changed(IsReferenceSlot(column)
                           ? table_->Find(key_column, key)
                           : table_->UpdateColumn(key_column, key, column, value));
  if (changed.GetEntryGate() == nullptr) return 0;
  if (column == AccountEntry::kUserName) {
    StateLock hold(state_lock_);
    if (EntryState* state = StateOf(changed.GetEntryGate()))
      state->user_name = changed.GetUserName();
  }
  Announce(changed, DirectoryUpdate::kModify, DirectoryUpdate::UpdateLevelOf(column));
  return 1;
}

int DirectoryService::MESSAGE_MODIFYMULTIPLE(uint32_t key_column, const ByteBuffer& key,
                                             const AccountEntry& values, const UpdateMask& mask) {
  if (Refuses("DirectoryService::MESSAGE_MODIFYMULTIPLE")) return 0;
  std::unique_ptr<int[]> flags = mask.Clone();
  if (flags == nullptr) return 0;
  int level = 2;
  for (uint32_t slot = 0; slot < kColumnCount; ++slot) {
    if (flags[slot] == 0) continue;
    const int slot_level = DirectoryUpdate::UpdateLevelOf(slot);
    if (slot_level != 0 && slot_level < level) level = slot_level;
    if (IsReferenceSlot(slot)) flags[slot] = 0;
  }
  SemaphoreLock change(change_lock_);
  AccountEntry changed(table_->UpdateColumns(key_column, key, values, flags.get()));
  if (changed.GetEntryGate() == nullptr) return 0;
  if (flags[AccountEntry::kUserName] != 0) {
    StateLock hold(state_lock_);
    if (EntryState* state = StateOf(changed.GetEntryGate()))
      state->user_name = changed.GetUserName();
  }
  Announce(changed, DirectoryUpdate::kModify, level);
  return 1;
}

// --- Searches ----------------------------------------------------------

int DirectoryService::MESSAGE_SEARCH(uint32_t key_column, const ByteBuffer& key,
                                     AccountEntry& entry) {
  if (Refuses("DirectoryService::MESSAGE_SEARCH")) return 0;
  AccountEntry found(table_->Find(key_column, key));
  if (found.GetEntryGate() == nullptr) return 0;
  entry = found;
  return 1;
}

int DirectoryService::SearchSession(const String& user, AccountEntry& entry) {
  if (Refuses("DirectoryService::MESSAGE_SEARCH")) return 0;
  static constexpr uint32_t kSlots[] = {AccountEntry::kUserStatus, AccountEntry::kSessionKey,
                                        AccountEntry::kEntryGate};
  AccountEntry found(table_->FindSlots(AccountEntry::kUserName, NameKey(user), kSlots,
                                       sizeof kSlots / sizeof kSlots[0]));
  if (found.GetEntryGate() == nullptr) return 0;
  entry = found;
  return 1;
}

int DirectoryService::MESSAGE_SEARCHSIMPLE(const String& keyword, EntryArray& entries) {
  if (Refuses("DirectoryService::MESSAGE_SEARCHSIMPLE")) return 0;
  std::vector<AccountEntry> matches;
  for (const AccountEntry& entry : SnapshotEntries(*table_)) {
    if (IsBuiltIn(entry)) continue;
    for (uint32_t field : kSearchFields) {
      if (entry.GetText(field).ContainsIgnoreCase(keyword)) {
        matches.push_back(entry);
        break;
      }
    }
  }
  return FillSorted(matches, entries);
}

int DirectoryService::MESSAGE_SEARCHADVANCED(const AccountEntry& criteria, EntryArray& entries) {
  if (Refuses("DirectoryService::MESSAGE_SEARCHADVANCED")) return 0;
  std::vector<AccountEntry> matches;
  for (const AccountEntry& entry : SnapshotEntries(*table_)) {
    if (IsBuiltIn(entry)) continue;
    bool all = true;
    for (uint32_t field : kSearchFields) {
      const String wanted = criteria.GetText(field);
      if (!wanted.IsEmpty() && !entry.GetText(field).ContainsIgnoreCase(wanted)) {
        all = false;
        break;
      }
    }
    if (all) matches.push_back(entry);
  }
  return FillSorted(matches, entries);
}

int DirectoryService::MESSAGE_GETALL(EntryArray& entries) {
  if (Refuses("DirectoryService::MESSAGE_GETALL")) return 0;
  const std::vector<AccountEntry> all = SnapshotEntries(*table_);
  if (all.empty() || !entries.Allocate(static_cast<uint32_t>(all.size()))) return 0;
  for (size_t i = 0; i < all.size(); ++i) entries.At(static_cast<uint32_t>(i)) = all[i];
  return static_cast<int>(all.size());
}

// --- The worker: message 104 -------------------------------------------

int DirectoryService::PostDeleteWatcher(const String& user, const ContactAddress& watcher) {
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(),
                           "DirectoryService::CALLING MESSAGE_DELETEWATCHER");
  return Post(3, kMessageDeleteWatcher, reinterpret_cast<ArgumentWord>(&user),
              reinterpret_cast<ArgumentWord>(&watcher));
}

int32_t DirectoryService::Worker(uint32_t poster, int32_t count, ArgumentWord* arguments) {
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(), "DirectoryService::Worker");
  ThreadMessage answer;
  if (count < 3 || arguments[0] != kMessageDeleteWatcher) {
    ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(), "DirectoryService::DEFAULT");
    answer.code = 0;
    ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &answer);
    return 0;
  }
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(),
                           "DirectoryService::MESSAGE_DELETEWATCHER");
  // The poster's words are valid only until it is answered.
  const String user = *reinterpret_cast<const String*>(arguments[1]);
  const ContactAddress watcher = *reinterpret_cast<const ContactAddress*>(arguments[2]);
  answer.code = 1;
  ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &answer);
  AccountEntry entry;
  const ByteBuffer key = NameKey(user);
  if (!MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, key, entry)) return 0;
  if (PairList* watchers = entry.GetWatcherList()) watchers->Remove(watcher);
  MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, key);
  return 1;
}
