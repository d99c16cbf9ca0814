// DirectoryService: the status broadcasts of one user and the service's two
// threads, the status-broadcast thread and the account-database writer.
//
// Broadcast state of a user (kept in the user's watcher list and changed
// only under the user's gate): idle -> in progress when a status change
// queues a broadcast; a further change while one is in progress only marks
// a follow-up pending; when the broadcast has been sent, a pending follow-up
// is queued with the status then current, else the user goes idle. An
// offline status waits for the running broadcast like any other, so that
// the watchers never receive an older status after it.
#include <new>

#include "accounts/AccountDatabase.h"
#include "accounts/DirectoryUpdate.h"
#include "accounts/PairList.h"
#include "foundation/SemaphoreLock.h"
#include "foundation/ThreadLib.h"
#include "platform/Thread.h"
#include "server/directory/DirectoryService.h"

namespace {

// Events of the broadcast state machine (PairList::OnBroadcastEvent).
constexpr int kNewStatus = 1;
constexpr int kBroadcastEnded = 2;

}  // namespace

bool DirectoryService::QueueBroadcast(const AccountEntry& entry, PairList* watchers, int kind) {
  if (watchers == nullptr || broadcast_queue_ == nullptr) return false;
  StatusBroadcast broadcast;
  broadcast.entry = entry;
  watchers->ToPairArray(broadcast.watchers);
  if (broadcast.watchers.Count() == 0) return false;
  broadcast.kind = kind;
  return broadcast_queue_->Enqueue(broadcast) != 0;
}

// Queues the broadcast of a user whose state has just become "in
// progress"; a user without watchers, or a broadcast that cannot be queued,
// goes back to idle, since no completion would follow.
int DirectoryService::StartBroadcast(const AccountEntry& entry, PairList* watchers,
                                     EntryState* state) {
  if (QueueBroadcast(entry, watchers, StatusBroadcast::kStatusUpdate)) {
    if (state != nullptr) state->broadcast_started = Clock::now();
    return 1;
  }
  watchers->SetBroadcastState(0, 0);
  return 1;
}

int DirectoryService::MESSAGE_NEWSTATUSUPDATE(const String& user) {
  if (Refuses("DirectoryService::MESSAGE_NEWSTATUSUPDATE")) return 0;
  try {
    AccountEntry entry;
    if (!MESSAGE_SEARCH(AccountEntry::kUserName, NameKey(user), entry)) return 0;
    ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(),
                             "DirectoryService::MESSAGE_NEWSTATUSUPDATE");
    PairList* watchers = entry.GetWatcherList();
    if (watchers == nullptr) return 0;
    EntryState* state = nullptr;
    bool stalled = false;
    {
      StateLock hold(state_lock_);
      state = StateOf(entry.GetEntryGate());
      stalled = state != nullptr && Clock::now() - state->broadcast_started > kBroadcastStallLimit;
    }
    if (watchers->OnBroadcastEvent(kNewStatus) == 0) {
      // One is under way: this change goes out with the follow-up, unless
      // the running one has not completed for so long that it was lost.
      if (!stalled) return 0;
      watchers->SetBroadcastState(0, 1);
    }
    return StartBroadcast(entry, watchers, state);
  } catch (const platform::ThreadTerminated&) {
    throw;
  } catch (...) {
    return 1;
  }
}

int DirectoryService::MESSAGE_BROADCASTCOMPLETED(const String& user) {
  if (Refuses("DirectoryService::MESSAGE_BROADCASTCOMPLETED")) return 0;
  try {
    AccountEntry entry;
    if (!MESSAGE_SEARCH(AccountEntry::kUserName, NameKey(user), entry)) return 0;
    ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(),
                             "DirectoryService::MESSAGE_BROADCASTCOMPLETED");
    PairList* watchers = entry.GetWatcherList();
    if (watchers == nullptr || watchers->OnBroadcastEvent(kBroadcastEnded) == 0) return 0;
    EntryState* state = nullptr;
    {
      StateLock hold(state_lock_);
      state = StateOf(entry.GetEntryGate());
    }
    return StartBroadcast(entry, watchers, state);
  } catch (const platform::ThreadTerminated&) {
    throw;
  } catch (...) {
    return 1;
  }
}

int DirectoryService::CompleteBroadcast(const String& user) {
  AccountEntry entry;
  const ByteBuffer key = NameKey(user);
  if (!MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, key, entry)) return 0;
  const int result = MESSAGE_BROADCASTCOMPLETED(user);
  MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, key);
  return result;
}

// --- The status-broadcast thread ---------------------------------------

int DirectoryService::StatusBroadcaster(void* service) {
  return static_cast<DirectoryService*>(service)->RunStatusBroadcaster();
}

int DirectoryService::RunStatusBroadcaster() {
  StatusBroadcast broadcast;
  while (broadcast_queue_->Dequeue(broadcast)) host_.SendStatusBroadcast(*this, broadcast);
  broadcaster_done_.Release();
  return 1;
}

// --- The database writer -----------------------------------------------

int DirectoryService::DatabaseWriter(void* service) {
  return static_cast<DirectoryService*>(service)->RunDatabaseWriter();
}

void DirectoryService::ReopenDatabase(const char* what) {
  host_.ReportEvent(String::Format("DirectoryService::DatabaseWriter::%s failed (status %d), "
                                   "reopening the account database...",
                                   what, database_->Status()),
                    0);
  database_->Close();
  if (!database_->Open(kDatabaseBaseName, account_directory_)) {
    host_.ReportEvent(String::Format("DirectoryService::DatabaseWriter::Account database "
                                     "cannot be opened (status %d)",
                                     database_->Status()),
                      0);
  }
}

// Applies one change to the database. A change that fails is reported and
// tried once more on the reopened database. A name the database does not
// hold is stored by a modify (and one it holds already is replaced by an
// insert), so that the file follows the directory whatever it held.
void DirectoryService::ApplyUpdate(const TaggedRecord& record, int32_t operation) {
  const String user = record.GetString("UserName");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const char* what = "Delete";
    bool done = false;
    if (operation == DirectoryUpdate::kDelete) {
      done = database_->Delete(user) || database_->Status() == AccountDatabase::kStatusNoSuchRecord;
    } else if (database_->Lookup(user) != 0) {
      what = "Modify";
      done = database_->Modify(record);
    } else {
      what = "Insert";
      done = database_->Insert(record);
    }
    if (done) return;
    ReopenDatabase(what);
  }
}

int DirectoryService::RunDatabaseWriter() {
  uint32_t writes = 0;
  DirectoryUpdate update;
  while (update_queue_->Dequeue(update)) {
    const int32_t operation = update.Operation();
    // A change of runtime fields only (a modify of level 0) is not stored.
    const bool stored = operation == DirectoryUpdate::kInsert ||
                        operation == DirectoryUpdate::kDelete ||
                        (operation == DirectoryUpdate::kModify && update.UpdateLevel() != 0);
    if (stored) {
      ApplyUpdate(update.Entry(), operation);
      if (++writes >= kWritesPerCompaction) {
        writes = 0;
        const int compacted = database_->Compress();
        if (!compacted) ReopenDatabase("Compress");
        host_.LogDatabaseCompress(compacted != 0);
      }
    }
    // With the queue empty, every change counted so far has been taken.
    const uint64_t announced = announced_;
    stored_ = update_queue_->Count() == 0 && announced > stored_ ? announced : stored_ + 1;
  }
  writer_running_ = false;
  writer_done_.Release();
  return 1;
}
