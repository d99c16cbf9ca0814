/*
 * Passes posts from client threads through one FrontDesk thread to workers that run the virtual
 * handler. PostWords wraps the words in a record on its own stack and blocks in Send; RunFrontDesk
 * receives it and HandlePost either carries out a control command, spawns a worker for it, or
 * matches it with a pooled worker. Pooled workers ask for work by the same blocking Send, so a
 * reply is what hands them a command. The worker table is what KillWorkers and OnSuspend use to
 * find threads, so a worker is listed before it runs and unlists itself last.
 */
#include "foundation/MService.h"

#include <new>
#include <vector>

#include "foundation/ThreadLib.h"
#include "platform/Thread.h"

namespace {

// Answers a thread blocked on the caller with a bare code.
void Answer(uint32_t target, int32_t code, void* payload = nullptr) {
  ThreadMessage m;
  m.code = code;
  m.payload = payload;
  ThreadLib::Reply(target, &m);
}

// A worker-table row: a WorkerRecord and the conversation slot.
WorkerRecord WorkerRow() { return WorkerRecord(SlotRecord(MService::kWorkerRowSlots)); }

}  // namespace

MService::MService(const char* name) : name_(name) {}
MService::MService() : MService(nullptr) {}

MService::~MService() = default;

// The returned copy keeps the table alive for the caller even if SetTable replaces it meanwhile,
// so table operations run without table_lock_.
std::shared_ptr<IndexedTable> MService::Table() const {
  std::lock_guard<std::mutex> lock(table_lock_);
  return table_;
}

void MService::SetTable(std::shared_ptr<IndexedTable> table) {
  std::lock_guard<std::mutex> lock(table_lock_);
  table_ = std::move(table);
}

int32_t MService::Worker(uint32_t, int32_t, ArgumentWord*) { return 0; }
int32_t MService::OnStart() { return 1; }
int32_t MService::OnStop() { return 1; }

int32_t MService::AddWorker(const WorkerRecord& record) {
  std::shared_ptr<IndexedTable> table = Table();
  return table ? table->Insert(record) : 0;
}

int32_t MService::RemoveWorker(const WorkerRecord& record) {
  std::shared_ptr<IndexedTable> table = Table();
  if (!table) return 0;
  return table->Remove(WorkerRecord::kWorker, WorkerKey(record.GetWorker())).Count() > 0 ? 1 : 0;
}

ByteBuffer MService::WorkerKey(uint32_t worker) { return SlotRecord::EncodeUInt(worker); }

// For a service named Mail, the role "Worker Thread" gives "MService::Mail::Worker Thread".
String MService::ThreadName(const char* role) const {
  return String::Format("MService::%s::%s", name_.CStr(), role);
}

bool MService::EnterEntryPoint(const char* trace) const {
  ThreadLib::SetThreadName(ThreadLib::GetCurrentThreadId(), trace);
  return suspended_.load() == 0;
}

int32_t MService::PostWords(int32_t count, ArgumentWord* words) {
  if (count <= 0 || words == nullptr) return 0;
  // The stop is let through because a suspended service must still be stoppable; a start is
  // refused here like other codes.
  if (suspended_.load() != 0 && static_cast<int32_t>(words[0]) != kStop) return 0;
  // The record lives in this frame, and pending_ may hold a pointer to it. That works because Send
  // keeps this thread blocked until the post is answered.
  CommandRecord command;
  command.SetArgumentCount(count);
  command.SetArguments(words);
  command.SetPoster(ThreadLib::GetCurrentThreadId());
  ThreadMessage m;
  m.code = kCodeCommand;
  m.payload = &command;
  if (ThreadLib::Send(frontdesk_.load(), &m) == 0) return 0;
  // The answer has overwritten m, so this is the replier's code and no longer kCodeCommand.
  return m.code;
}

int32_t MService::Start() { return StartImpl(0); }
int32_t MService::StartWithWorkers(int32_t workers) { return StartImpl(workers); }

int32_t MService::StartImpl(int32_t workers) {
  if (started_.load() != 0) return 0;
  IndexedTable* table = new (std::nothrow) IndexedTable(kWorkerTableColumns, kWorkerTableBuckets);
  if (!table) return 0;
  SetTable(std::shared_ptr<IndexedTable>(table));

  const uint32_t desk =
      ThreadLib::CreateThreadWithStack(&MService::FrontDesk, this, kFrontDeskStackKb);
  // Stored before the FrontDesk is resumed and before workers exist, since pooled workers send
  // their requests to this id.
  frontdesk_.store(desk);
  if (desk != 0) {
    ThreadLib::SetThreadName(desk, ThreadName("FrontDesk Thread").CStr());
    ThreadLib::ResumeThread(desk);
  }
  pooled_.store(0);
  if (desk != 0 && workers > 0) {
    // Set before the first worker is resumed: WorkerThread reads it once to choose between asking
    // for work and looking up its own row.
    pooled_.store(1);
    for (int32_t i = 0; i < workers; ++i) SpawnWorker(WorkerRow());
  }
  // The OnStart result travels back as the answer code: if OnStart returns 5, started_ becomes 5
  // and Start returns 5. A result of 0 ends the FrontDesk, and AbandonStart clears up.
  started_.store(Post(1, kStart));
  if (started_.load() == 0) AbandonStart();
  return started_.load();
}

uint32_t MService::SpawnWorker(const WorkerRecord& row) {
  const uint32_t worker = ThreadLib::CreateThread(&MService::WorkerThread, this);
  if (worker == 0) return 0;
  ThreadLib::SetThreadName(worker, ThreadName("Worker Thread").CStr());
  WorkerRecord listed(row);
  listed.SetWorker(worker);
  // Listed while still held back, because an unpooled worker finds its message through this row
  // and KillWorkers could not reach an unlisted thread.
  if (!AddWorker(listed)) {
    ThreadLib::TerminateThread(worker);  // never started: ends at its gate
    return 0;
  }
  ThreadLib::ResumeThread(worker);
  return worker;
}

void MService::AbandonStart() {
  // The FrontDesk is gone (or never came); pool workers still listed are
  // ended before the table they use goes.
  KillWorkers();
  SetTable(nullptr);
  pooled_.store(0);
}

int32_t MService::Stop() {
  if (started_.load() == 0) return 1;
  const int32_t result = Post(1, kStop);
  // A FrontDesk that ended otherwise left its workers behind; they go
  // before the table they use.
  if (result == 0) KillWorkers();
  SetTable(nullptr);
  started_.store(0);
  // Cleared so that a later Start is not refused by PostWords.
  suspended_.store(0);
  return result;
}

int32_t MService::Suspend() {
  if (started_.load() == 0 || suspended_.load() != 0) return 1;
  return Post(1, kSuspend);
}

int32_t MService::KillWorkers() {
  std::shared_ptr<IndexedTable> table = Table();
  if (!table) return 1;
  std::vector<BufferArray> rows;
  table->TakeAll(rows);
  for (const BufferArray& row : rows) {
    const WorkerRecord worker(row);
    // Terminated before its poster is answered, since the answer lets the poster leave the frame
    // that holds the words the worker may be reading.
    ThreadLib::TerminateThread(worker.GetWorker());
    // Pool workers are listed without a poster, so there is nobody to answer for them.
    if (worker.GetPoster() != 0) {
      ThreadMessage refusal;
      ThreadLib::ReplyToConversation(worker.GetPoster(), worker.GetUInt(kConversationSlot),
                                     &refusal);
    }
  }
  return 1;
}

int32_t MService::OnSuspend() {
  // Idle pooled workers are blocked in Send to the FrontDesk; getting their own kCodeAskWork back
  // makes them leave their loop and end.
  if (pooled_.load() != 0) {
    WorkerRecord idle;
    while (idle_.Pop(idle)) Answer(idle.GetWorker(), kCodeAskWork);
  }
  std::shared_ptr<IndexedTable> table = Table();
  if (!table) return 0;
  std::vector<BufferArray> rows;
  table->Snapshot(rows);
  bool all = true;
  for (const BufferArray& row : rows) {
    if (!ThreadLib::SuspendThread(WorkerRecord(row).GetWorker())) all = false;
  }
  return all ? 1 : 0;
}

int32_t MService::FrontDesk(void* argument) {
  MService* service = static_cast<MService*>(argument);
  try {
    return service->RunFrontDesk();
  } catch (...) {
    // The FrontDesk dies (terminated, or a hook threw). Its posters are
    // released as it ends, so the workers that still use their words go
    // first.
    platform::UninterruptibleScope quiet;
    service->KillWorkers();
    throw;
  }
}

int32_t MService::RunFrontDesk() {
  uint32_t stopper = 0;
  for (;;) {
    ThreadMessage m;
    const uint32_t from = ThreadLib::Receive(&m);
    if (from == 0) {
      // Receive fails for good only when ThreadLib no longer knows us.
      if (ThreadLib::GetCurrentThreadId() == 0) return 0;
      continue;
    }
    if (m.code == kCodeCommand) {
      bool stop = false;
      // False comes only from a start whose OnStart returned 0; that poster has already been
      // answered.
      if (!HandlePost(m, &stop)) return 0;
      if (stop) {
        stopper = from;
        break;
      }
    } else if (m.code == kCodeAskWork) {
      HandleAskWork(from);
    } else {
      Answer(from, 0);  // also for unknown codes, so that nobody waits for ever
    }
  }
  // The stopper is answered last, so Stop stays blocked, and keeps the table, until the workers
  // have been killed and OnStop has run.
  KillWorkers();
  Answer(stopper, OnStop());
  return 1;
}

bool MService::HandlePost(const ThreadMessage& post, bool* stop) {
  const uint32_t poster = post.sender;
  CommandRecord* command = static_cast<CommandRecord*>(post.payload);
  if (command == nullptr || command->GetArguments() == nullptr ||
      command->GetArgumentCount() <= 0) {
    Answer(poster, 0);
    return true;
  }
  ArgumentWord* words = command->GetArguments();
  switch (static_cast<int32_t>(words[0])) {
    case kStart: {
      suspended_.store(0);
      // Runs on the FrontDesk itself, so other posts and requests for work wait until it returns.
      const int32_t result = OnStart();
      Answer(poster, result);
      return result != 0;
    }
    case kStop:
      *stop = true;
      return true;
    case kSuspend:
      suspended_.store(1);
      OnSuspend();
      Answer(poster, 0);
      return true;
    default:
      break;
  }
  if (pooled_.load() == 0) {
    // The poster stays blocked until its worker answers.
    WorkerRecord row = WorkerRow();
    row.SetUInt(kConversationSlot, post.conversation);
    row.SetPoster(poster);
    row.SetArgumentCount(command->GetArgumentCount());
    row.SetArguments(words);
    if (SpawnWorker(row) == 0) Answer(poster, 0);
    return true;
  }
  // A post goes to pending_ only when no idle worker takes it, and HandleAskWork queues a worker
  // as idle only when nothing is pending. Both steps run on the FrontDesk thread, so a post and a
  // worker cannot miss each other between the two queues.
  WorkerRecord idle;
  while (idle_.Pop(idle)) {
    ThreadMessage work;
    work.code = kCodeCommand;
    work.payload = command;
    if (ThreadLib::Reply(idle.GetWorker(), &work)) return true;
    // That worker is gone (terminated meanwhile); try the next.
  }
  if (!pending_.Push(command)) Answer(poster, 0);
  return true;
}

void MService::HandleAskWork(uint32_t worker) {
  // Waiting posts are served first, oldest first; otherwise the worker gets no reply yet and stays
  // blocked in its Send until HandlePost or OnSuspend answers it.
  CommandRecord* command = nullptr;
  if (pending_.Pop(command)) {
    Answer(worker, kCodeCommand, command);
    return;
  }
  WorkerRecord idle;
  idle.SetWorker(worker);
  if (!idle_.Push(idle)) Answer(worker, kCodeAskWork);  // no room to wait: it ends
}

int32_t MService::WorkerThread(void* argument) {
  MService* service = static_cast<MService*>(argument);
  const uint32_t self = ThreadLib::GetCurrentThreadId();
  int32_t result = 0;
  if (service->pooled_.load() != 0) {
    for (;;) {
      ThreadMessage m;
      m.code = kCodeAskWork;
      // Blocks until there is work; 0 means no answer came, and the worker ends with result 0.
      if (ThreadLib::Send(service->frontdesk_.load(), &m) == 0) break;
      if (m.code == kCodeAskWork) {
        result = 1;
        break;
      }
      if (m.code == kCodeCommand && m.payload != nullptr) {
        const CommandRecord* command = static_cast<const CommandRecord*>(m.payload);
        // The fields are read out before the handler runs, because the record is in the poster's
        // frame and may be gone once the handler answers.
        service->Worker(command->GetPoster(), command->GetArgumentCount(), command->GetArguments());
      }
    }
  } else if (std::shared_ptr<IndexedTable> table = service->Table()) {
    const WorkerRecord row(table->Find(WorkerRecord::kWorker, WorkerKey(self)));
    // Without a row of its own, for instance when KillWorkers has already taken it, the worker
    // skips the handler.
    if (row.GetWorker() == self)
      result = service->Worker(row.GetPoster(), row.GetArgumentCount(), row.GetArguments());
  }
  WorkerRecord own;
  own.SetWorker(self);
  service->RemoveWorker(own);
  return result;
}
