#include "server/sessions/MultiConnectionService.h"

#include <mutex>
#include <new>
#include <vector>

#include "accounts/AccountEntry.h"
#include "foundation/ActiveSocketService.h"
#include "foundation/HandleTable.h"
#include "foundation/SlotRecord.h"
#include "foundation/Socket.h"
#include "server/directory/DirectoryService.h"
#include "server/directory/SessionEnd.h"
#include "server/logging/LogRecord.h"
#include "server/sessions/SessionHost.h"

namespace {

void AnswerPoster(uint32_t poster, uint32_t frontdesk, int32_t code) {
  ThreadMessage answer;
  answer.code = code;
  ThreadLib::ReplyFor(poster, frontdesk, &answer);
}

ByteBuffer SocketKey(const Socket* socket) { return SlotRecord::EncodePointer(socket); }

}  // namespace

MultiConnectionService::MultiConnectionService(SessionHost& host)
    : MService("MultiConnectionService"), host_(host) {}

MultiConnectionService::~MultiConnectionService() {
  delete[] instances_;
  delete table_.exchange(nullptr);
  delete retired_table_;
}

ActiveSocketService* MultiConnectionService::Instance(int32_t index) const {
  return index >= 0 && index < instance_count_.load() ? &instances_[index] : nullptr;
}

int32_t MultiConnectionService::LeastLoaded() const {
  int32_t best = 0;
  const int32_t count = instance_count_.load();
  for (int32_t i = 1; i < count; ++i) {
    if (instances_[i].GetConnectionCount() < instances_[best].GetConnectionCount()) best = i;
  }
  return best;
}

int MultiConnectionService::MESSAGE_ATTACH(Socket* socket) {
  if (!EnterEntryPoint("MultiConnectionService::MESSAGE_ATTACH") || socket == nullptr) return 0;
  IndexedTable* table = table_.load();
  if (table == nullptr || instance_count_.load() == 0) return 0;
  const int32_t index = LeastLoaded();
  ConnectionAssignment row;
  row.SetInstance(index);
  row.SetSocket(socket);
  // The row goes in first, so that a session that drops at once is found.
  if (table->Insert(row) == 0) return 0;
  if (instances_[index].MESSAGE_ATTACH(socket, this, nullptr) != 0) return 1;
  table->Remove(ConnectionAssignment::kSocket, SocketKey(socket));
  return 0;
}

int MultiConnectionService::MESSAGE_SEND(uint32_t session_key, const ByteBuffer& body) {
  if (!EnterEntryPoint("MultiConnectionService::MESSAGE_SEND")) return 0;
  SendHold hold(*this, session_key);
  Socket* socket = hold.socket();
  IndexedTable* table = table_.load();
  if (socket == nullptr || table == nullptr) return 0;
  ConnectionAssignment row(table->Find(ConnectionAssignment::kSocket, SocketKey(socket)));
  if (row.Count() == 0) return 0;
  const int32_t index = row.GetInstance();
  if (index < 0 || index >= instance_count_.load()) return 0;
  return instances_[index].MESSAGE_SEND(socket, body);
}

MultiConnectionService::SendHold::SendHold(MultiConnectionService& service, uint32_t session_key)
    : service_(service) {
  std::lock_guard<std::mutex> hold(service_.sends_lock_);
  socket_ = HandleTable::Sessions().FindAs<Socket>(session_key);
  if (socket_ != nullptr) ++service_.sends_[socket_];
}

MultiConnectionService::SendHold::~SendHold() {
  if (socket_ == nullptr) return;
  std::lock_guard<std::mutex> hold(service_.sends_lock_);
  auto found = service_.sends_.find(socket_);
  if (found != service_.sends_.end() && --found->second == 0) {
    service_.sends_.erase(found);
    service_.sends_done_.notify_all();
  }
}

int MultiConnectionService::MESSAGE_GETTOTAL() {
  if (!EnterEntryPoint("MultiConnectionService::MESSAGE_GETTOTAL")) return 0;
  IndexedTable* table = table_.load();
  return table != nullptr ? static_cast<int>(table->Count()) : 0;
}

int MultiConnectionService::OnUpdate(ListenerList* list, void* socket) {
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(),
                           "MultiConnectionService::CALLING MESSAGE_UPDATE");
  // Refused while the service stops: the stop frees the socket then.
  Post(3, kMessageUpdate, list, socket);
  return 1;
}

int32_t MultiConnectionService::Worker(uint32_t poster, int32_t count, ArgumentWord* words) {
  const uint32_t self = ThreadLib::GetCurrentThreadId();
  ThreadLib::SetThreadName(self, "MultiConnectionService::Worker");
  if (count < 3 || static_cast<int32_t>(words[0]) != kMessageUpdate) {
    ThreadLib::SetThreadName(self, "MultiConnectionService::DEFAULT");
    AnswerPoster(poster, GetFrontDeskThread(), 0);
    return 0;
  }
  ThreadLib::SetThreadName(self, "MultiConnectionService::MESSAGE_UPDATE");
  auto* socket = reinterpret_cast<Socket*>(words[2]);
  AnswerPoster(poster, GetFrontDeskThread(), socket != nullptr ? 1 : 0);
  return socket != nullptr ? DropSession(socket) : 0;
}

void MultiConnectionService::DeleteSocket(Socket* socket) {
  std::unique_lock<std::mutex> hold(sends_lock_);
  // Without its key no new send finds the socket; the sends under way end.
  HandleTable::Sessions().Remove(socket);
  sends_done_.wait(hold, [&] { return sends_.count(socket) == 0; });
  hold.unlock();
  delete socket;
}

int32_t MultiConnectionService::DropSession(Socket* socket) {
  int32_t result = 0;
  String user;
  IndexedTable* table = table_.load();
  const bool attached =
      table != nullptr &&
      table->Remove(ConnectionAssignment::kSocket, SocketKey(socket)).Count() != 0;
  if (attached) {
    DirectoryService* directory = host_.Directory();
    const uint32_t key = HandleTable::Sessions().HandleOf(socket);
    AccountEntry entry;
    // No entry with the key: the user has logged in again elsewhere.
    if (directory != nullptr && key != 0 &&
        directory->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kSessionKey,
                                              SlotRecord::EncodeInt(static_cast<int32_t>(key)),
                                              entry) != 0) {
      const String name = entry.GetUserName();
      // A login that took the gate first may have replaced the key meanwhile.
      if (static_cast<uint32_t>(entry.GetSessionKey()) == key) {
        user = name;
        if (WriteSessionEnd(*directory, user) != 0) {
          directory->MESSAGE_NEWSTATUSUPDATE(user);
          result = 1;
        }
      }
      directory->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName,
                                            DirectoryService::NameKey(name));
    }
    DeleteSocket(socket);
  }
  LogRecord record(LogRecord::TOTAL_ONLINE, result);
  record.text[0] = String::Format("%d", table != nullptr ? static_cast<int>(table->Count()) : 0);
  record.text[2] = user;
  host_.Log(record);
  return result;
}

int32_t MultiConnectionService::OnStart() {
  suspended_.store(0);
  auto* instances = new (std::nothrow) ActiveSocketService[kInstanceCount];
  auto* table = new (std::nothrow) IndexedTable(ConnectionAssignment::kSlotCount, kTableBuckets);
  if (instances == nullptr || table == nullptr) {
    delete[] instances;
    delete table;
    instance_count_.store(0);
    return 0;
  }
  int32_t started = 0;
  for (; started < kInstanceCount; ++started) {
    if (tick_ms_ > 0) instances[started].SetTickForTesting(tick_ms_);
    if (instances[started].Start() == 0) break;
  }
  delete[] instances_;
  instances_ = instances;
  delete table_.exchange(table);
  delete retired_table_;
  retired_table_ = nullptr;
  // Only the instances that run take sessions.
  instance_count_.store(started);
  return 1;
}

int32_t MultiConnectionService::OnStop() {
  suspended_.store(1);
  instance_count_.store(0);
  if (instances_ != nullptr) {
    // Stopped without a suspend first: a suspend parks an instance's worker
    // that may hold the instance's lock, which its stop then waits for. The
    // entry points of this service already refuse, so no session can be
    // attached to an instance that is still running.
    for (int32_t i = 0; i < kInstanceCount; ++i) instances_[i].Stop();
  }
  IndexedTable* table = table_.exchange(nullptr);
  if (table != nullptr) {
    // No instance watches these sockets any more.
    std::vector<BufferArray> rows;
    table->TakeAll(rows);
    for (const BufferArray& row : rows) DeleteSocket(ConnectionAssignment(row).GetSocket());
  }
  // The stopped instances and the empty table stay until the next start or
  // the destructor, for an entry point that passed its check just before.
  delete retired_table_;
  retired_table_ = table;
  return 1;
}
