// DirectoryService: the server's directory of user accounts.
//
// Every AccountEntry lives in memory in one IndexedTable (27 columns, every
// one indexed, 3989 buckets), with its runtime objects: the allow, block,
// pending and watcher lists and the entry's Gate, which the service creates
// and owns. At start the built-in account "#VDQ" is put into the table and
// the stored accounts are loaded from the account database "vrnacc.dbx" in
// the account directory. Every change of the table is announced to the
// service's ListenerList as a DirectoryUpdate; the database writer thread
// applies them to the database in the order they happened, compacting it
// after every 5000 writes. A status change of a user is queued as a
// StatusBroadcast for the status-broadcast thread; one user has at most one
// broadcast under way and changes made meanwhile (an offline status too, so
// that it never reaches a watcher before an older status) are coalesced into
// one follow-up broadcast of the status then current. A broadcast that has
// not completed after kBroadcastStallLimit is taken as lost.
//
// Home directories: an account's home folder is the account directory, one
// folder for each of the first four characters of its home name and the
// home name itself, where the home name is the user name with the blanks at
// both ends dropped, inner runs of blanks cut to one and A-Z lower-cased
// ("Jones" under "accounts\" gives "accounts\j\o\n\e\jones\"). It holds
// "notes\" ("*.nts", kind 1) and "systemmessages\" ("*.sms", kind 2), one
// chunk file each, named by the local time of creation
// ("yyyymmddhhmmss.nts", then "yyyymmddhhmmss_1.nts" ... "_1000" within one
// second). A file is written under its name followed by ".tmp" and takes its
// name when MESSAGE_COMMITFILE completes it, so a listing never shows a file
// that is still being written. INSERT makes the folders of a new account;
// those of a loaded account are made, where missing, with its first file,
// so that a start with many accounts does not stop at each one's folders
// (a missing folder lists no files, as an empty one does).
//
// User names: names are keys compared exactly, so callers give them as
// stored (lower case). INSERT refuses a name that holds a character below
// 32 (a 0 byte included), whose home name is empty, "." or "..", holds one
// of \ / : " * ? < > |, is already the home name of another account, or
// whose name is longer than 64 characters; so two accounts never share a
// home folder and none leaves the account directory. The load skips a
// stored name that holds a character below 32, with a warning event.
//
// Entry locking: an account's read-modify-write runs between
// MESSAGE_WAITFORENTRYACCESS (which enters the entry's gate, waiting at most
// 30000 ms, and then copies the entry out) and MESSAGE_RELEASEENTRYACCESS.
// A copy of an entry names the live list objects, so a change through the
// copy changes the account's lists. A deleted account's gate is closed (its
// waiters fail) but its holder can still release it; its runtime objects
// are destroyed only once nobody holds or waits for its gate and a grace
// period has passed, so that copies taken just before the delete stay
// usable.
//
// Thread contract: every entry point may be called from any thread at once;
// each names the calling thread after itself and returns 0 while the
// service is suspended or stopped. Listeners are called on the changing
// thread, in the order of the changes, and must not call back into the
// change entry points.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "accounts/AccountEntry.h"
#include "accounts/DatabaseStorage.h"
#include "accounts/DirectoryUpdate.h"
#include "accounts/EntryArray.h"
#include "accounts/StatusBroadcast.h"
#include "foundation/ByteBuffer.h"
#include "foundation/IFFIO.h"
#include "foundation/Listener.h"
#include "foundation/MService.h"
#include "foundation/ReservedNames.h"
#include "foundation/Semaphore.h"
#include "foundation/String.h"

class AccountDatabase;
class ContactAddress;
class ContactSet;
class Gate;
class IndexedTable;
class PairList;

class DirectoryService;

// What the directory needs from the server around it: the server gives its
// own, tests give theirs.
class DirectoryHost {
 public:
  virtual ~DirectoryHost() = default;
  // The "AccountDirectory" setting as it stands (ends with a backslash).
  virtual String AccountDirectory() = 0;
  // Tells the service control manager that the start is still under way
  // (nothing in a debug run).
  virtual void ReportStartPending() = 0;
  // An event-log entry: kind 0 error, 1 warning, else information.
  virtual void ReportEvent(const String& text, int kind) = 0;
  // The files of the account database.
  virtual DatabaseStorage& Storage() { return DatabaseStorage::Default(); }
  // Writes the activity-log line of a compaction of the account database
  // (ACCOUNT_DATABASE_COMPRESS, all six texts empty).
  virtual void LogDatabaseCompress(bool success) = 0;
  // Sends one status broadcast to the user's watchers. The broadcast of a
  // status update (kind 2) must end with DirectoryService::CompleteBroadcast
  // for its user once it has been sent (or at once when nothing is sent),
  // so that the user's next broadcast can start.
  virtual void SendStatusBroadcast(DirectoryService& directory, StatusBroadcast& broadcast) = 0;
};

class DirectoryService : public MService {
 public:
  // File kinds of MESSAGE_CREATEFILE and the other file entry points.
  static constexpr int kNoteFile = 1;
  static constexpr int kSystemMessageFile = 2;

  static constexpr uint32_t kColumnCount = 27;
  static constexpr uint32_t kBucketCount = 3989;
  static constexpr int64_t kEntryWaitMs = 30000;
  static constexpr int64_t kThreadStopWaitMs = 30000;
  static constexpr uint32_t kWritesPerCompaction = 5000;
  // How long an insertion waits for the database writer to store it, and
  // how often it looks.
  static constexpr int64_t kStoreWaitMs = 30000;
  static constexpr int64_t kStorePollMs = 1;
  static constexpr uint32_t kMaxUserNameLength = 64;
  static constexpr int kMaxFileSuffix = 1000;
  // How long the objects of a deleted account outlive it (see above).
  static constexpr std::chrono::seconds kRemovedEntryGrace{60};
  // A broadcast under way for longer than this is taken as lost, so that
  // the user's next status is not held back for ever.
  static constexpr std::chrono::seconds kBroadcastStallLimit{300};
  // How long a stop lets threads still waiting for a gate leave.
  static constexpr int kWaiterDrainRounds = 100;
  static constexpr int64_t kWaiterDrainStepMs = 10;
  // How often a long load tells the service control manager that the start
  // is still under way.
  static constexpr std::chrono::milliseconds kStartPendingInterval{1000};
  // The message code of PostDeleteWatcher.
  static constexpr int kMessageDeleteWatcher = 104;

  // The name of the built-in account and its first name.
  static constexpr auto& kBuiltInUserName = kAdministrationUserName;
  static constexpr char kBuiltInFirstName[] = "Build-in account for administration";
  static constexpr char kDatabaseBaseName[] = "vrnacc";
  static constexpr char kTemporarySuffix[] = ".tmp";

  // A service that reports through `host`, which must outlive it.
  explicit DirectoryService(DirectoryHost& host);
  ~DirectoryService() override;
  DirectoryService(const DirectoryService&) = delete;
  DirectoryService& operator=(const DirectoryService&) = delete;

  // Listeners of the account changes (the management service adds one
  // UpdateQueue per console watching the directory).
  ListenerList& Listeners() { return listeners_; }

  // --- Files ---------------------------------------------------------
  // 1 with `file` open for writing on a new file of the kind in the user's
  // home, whose folders are made first where missing; 0 when the user has
  // no account or no home of its own, a folder cannot be made, or no name
  // is free.
  int MESSAGE_CREATEFILE(int kind, const String& user, IFFIO& file);
  // Closes a file written after MESSAGE_CREATEFILE and gives it its name:
  // 1 when it is stored, 0 otherwise (the partial file is deleted).
  int MESSAGE_COMMITFILE(int kind, IFFIO& file);
  // Opens every file of the kind of the user, in name order: a new array
  // (the caller frees it with delete[]) with `count` open files and their
  // `total_size`; none with count 0. 1, or 0 when memory runs out.
  int MESSAGE_LOADFILES(int kind, const String& user, IFFIO*& files, uint32_t& count,
                        uint32_t& total_size);
  // Closes the file and deletes it; 1.
  int MESSAGE_DESTORYFILE(int kind, IFFIO& file);
  // The numbers of note and system-message files of the user; 1.
  int MESSAGE_GETFILECOUNTS(const String& user, uint32_t& notes, uint32_t& system_messages);

  // Removes `watcher` from the user's watcher list on a worker, under the
  // user's gate. 1 once a worker has taken the message, 0 if refused.
  int PostDeleteWatcher(const String& user, const ContactAddress& watcher);

  // --- Status broadcasts --------------------------------------------
  // Called under the user's gate after a status change: 1 when a
  // broadcast was queued or the user has no watcher; 0 when the user is
  // unknown, the service is suspended, or a broadcast is already under
  // way (the change then goes out in the follow-up broadcast).
  int MESSAGE_NEWSTATUSUPDATE(const String& user);
  // Called under the user's gate when a broadcast of the user has been
  // sent: 1 when the follow-up broadcast was started (or found no
  // watcher); 0 otherwise.
  int MESSAGE_BROADCASTCOMPLETED(const String& user);
  // Takes the user's gate, MESSAGE_BROADCASTCOMPLETED, releases the gate;
  // the completion's result, 0 if the gate could not be taken.
  int CompleteBroadcast(const String& user);

  // --- Entries --------------------------------------------------------
  // 1 with the gate held and the current entry copied out; 0 when there is
  // no such entry, the wait timed out or the entry was deleted meanwhile.
  int MESSAGE_WAITFORENTRYACCESS(uint32_t key_column, const ByteBuffer& key, AccountEntry& entry);
  // 1 if the entry (also one deleted while held) was found and its gate
  // left; 0 otherwise.
  int MESSAGE_RELEASEENTRYACCESS(uint32_t key_column, const ByteBuffer& key);
  // Adds a new account; the entry gets its session fields reset, its home
  // path and new runtime objects. 1 if added, 0 otherwise. Returns once the
  // database writer has stored the new account (or has stopped, or
  // kStoreWaitMs passed), so that an answered creation survives a crash of
  // the process.
  int MESSAGE_INSERT(AccountEntry& entry);
  // Removes the account (copied out) with its files. 1, or 0 when no entry
  // has the key.
  int MESSAGE_DELETE(uint32_t key_column, const ByteBuffer& key, AccountEntry& entry);
  // Sets one field. The reference slots (the gate and the lists) are never
  // replaced: naming one announces a change of that list. 1, or 0 when no
  // entry has the key.
  int MESSAGE_MODIFY(uint32_t key_column, const ByteBuffer& key, uint32_t column,
                     const ByteBuffer& value);
  // Sets the fields flagged in the mask from `values` (reference slots as
  // in MESSAGE_MODIFY). 1, or 0 when no entry has the key.
  int MESSAGE_MODIFYMULTIPLE(uint32_t key_column, const ByteBuffer& key, const AccountEntry& values,
                             const UpdateMask& mask);
  // A copy of the entry (no gate taken); 1 if found.
  int MESSAGE_SEARCH(uint32_t key_column, const ByteBuffer& key, AccountEntry& entry);
  // MESSAGE_SEARCH of a user by name for the status fan-out, which needs
  // only the status and the session key of each watcher: `entry` gets
  // those two (and the gate), nothing else of the row. 1 if found.
  int SearchSession(const String& user, AccountEntry& entry);
  // Every account but "#VDQ" in whose name, first and last name, title,
  // telephone, e-mail, URL, interests or comments the keyword occurs
  // (ignoring case), sorted by name: their number.
  int MESSAGE_SEARCHSIMPLE(const String& keyword, EntryArray& entries);
  // Every account but "#VDQ" whose name and first name ... comments each
  // contain the criteria's non-empty field of the same name, sorted by
  // name: their number.
  int MESSAGE_SEARCHADVANCED(const AccountEntry& criteria, EntryArray& entries);
  // Every account, "#VDQ" included: their number.
  int MESSAGE_GETALL(EntryArray& entries);

  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* arguments) override;
  int32_t OnStart() override;
  int32_t OnStop() override;

  // --- Names and paths ----------------------------------------------
  // The home name of a user name (see above).
  static String HomeName(const String& user);
  // Whether a home name can name a folder in the account directory.
  static bool IsValidHomeName(const String& home);
  // Whether a user name holds a byte below 32 anywhere. The home name is
  // cut at a 0 byte, so such a name would take another account's folder.
  static bool HoldsControlByte(const String& user);
  // The home folder of a user under an account directory (system form,
  // ends with a backslash).
  static String HomePath(const String& account_directory, const String& user);
  // Whether a system path stays inside the directory once "." and ".."
  // are resolved.
  static bool ResolvesInside(const String& path, const String& directory);

  // The stored form of a user name: lower case, except the built-in
  // account, which keeps its spelling. A name given in any case thus finds
  // its account.
  static String StoredName(const String& user);
  // Key of a user name (its stored form), for the entry points that take a
  // key.
  static ByteBuffer NameKey(const String& user);

  // Thread procedures; the argument is the service.
  static int StatusBroadcaster(void* service);
  static int DatabaseWriter(void* service);

  // Test support: the number of deleted accounts whose objects are kept.
  size_t RemovedEntryCount();

 private:
  using Clock = std::chrono::steady_clock;
  using StateLock = std::lock_guard<std::mutex>;

  // The objects an account's row refers to.
  struct RuntimeObjects {
    ContactSet* allow_list = nullptr;
    ContactSet* block_list = nullptr;
    PairList* pending_list = nullptr;
    PairList* watcher_list = nullptr;
    Gate* gate = nullptr;
  };
  // What the service knows of one entry's gate.
  struct EntryState {
    RuntimeObjects objects;
    String user_name;
    int waiters = 0;  // threads between lookup and entry
    bool held = false;
    std::thread::id holder;
    bool removed = false;
    Clock::time_point removed_at;
    // The row as it was removed; none while the account lives, so that an
    // entry's state costs no copy of a row.
    std::optional<AccountEntry> removed_row;
    Clock::time_point broadcast_started;
  };

  bool Refuses(const char* entry_point);
  bool AttachRuntimeObjects(AccountEntry& entry, RuntimeObjects& objects);
  static void DestroyRuntimeObjects(RuntimeObjects& objects);
  bool InsertRow(AccountEntry& entry, const RuntimeObjects& objects);
  // Tells the listeners of a change (under change_lock_): the change's
  // number in the writer's sequence.
  uint64_t Announce(const AccountEntry& entry, int operation, int level);
  int InsertAccount(AccountEntry& entry, uint64_t& sequence);
  // Waits until the writer has taken the changes up to `sequence` through.
  void WaitUntilStored(uint64_t sequence);
  int LoadAccounts();
  bool InsertBuiltInAccount();
  void CreateHomeFolders(const String& home_path);
  // Makes the user's home folders when `kind_folder` (one of them) is
  // missing, while the account exists and owns its home: whether the
  // kind folder is there now.
  bool EnsureHomeFolders(const String& user, const String& kind_folder);
  void RemoveUserFiles(const String& home_path);
  // Destroys the objects of deleted accounts that nobody holds or waits
  // for once their grace period has passed (under the state lock).
  void ReclaimRemovedEntries();
  void DestroyAllEntries();
  EntryState* StateOf(Gate* gate);
  bool QueueBroadcast(const AccountEntry& entry, PairList* watchers, int kind);
  int StartBroadcast(const AccountEntry& entry, PairList* watchers, EntryState* state);
  String KindFolder(int kind, const String& user);
  bool OwnsHome(const String& user);
  void ApplyUpdate(const TaggedRecord& record, int32_t operation);
  void ReopenDatabase(const char* what);
  int RunStatusBroadcaster();
  int RunDatabaseWriter();
  void EndThread(std::atomic<uint32_t>& thread, Semaphore& done);
  void ClearStartState();

  DirectoryHost& host_;
  ListenerList listeners_;
  IndexedTable* table_ = nullptr;
  AccountDatabase* database_ = nullptr;
  std::unique_ptr<UpdateQueue> update_queue_;
  std::atomic<uint32_t> writer_thread_{0};
  Semaphore writer_done_;
  // Changes handed to the update queue, and changes the writer has taken
  // through (stored or passed over), counted alike: a change whose number
  // is at most stored_ is in the database file. Where a change never
  // reached the queue, stored_ catches up once the writer finds the queue
  // empty.
  std::atomic<uint64_t> announced_{0};
  std::atomic<uint64_t> stored_{0};
  std::atomic<bool> writer_running_{false};
  std::unique_ptr<BroadcastQueue> broadcast_queue_;
  std::atomic<uint32_t> broadcaster_thread_{0};
  Semaphore broadcaster_done_;
  String account_directory_;
  // Held across every change of the table and its announcement, so that
  // the listeners see the changes in the order they were made.
  Semaphore change_lock_;
  // Guards entries_, removed_gates_ and home_owners_. A plain mutex rather than a
  // semaphore: its waits are not interruption points, so a thread
  // terminated while it waits for a gate still takes its count back.
  std::mutex state_lock_;
  std::unordered_map<Gate*, EntryState> entries_;
  // The gates of deleted accounts whose states are still kept: what a
  // deletion looks through, rather than every account.
  std::vector<Gate*> removed_gates_;
  // Home name -> the user name that owns it.
  std::unordered_map<std::string, std::string> home_owners_;
};
