/*
 * Runs a fixed batch of jobs on sender threads. StartSenders gives the first jobs one thread each,
 * and a sender then comes back through NextJob until the jobs run out or Cancel sets the flag. A
 * semaphore used as a lock guards the handing out, and an atomic count of holds decides when Drop
 * frees the array. StartSenders comes first, because it sets the running count and the next index
 * that NextJob works from.
 */
#include "server/outbound/NetJob.h"

#include <new>
#include <vector>

std::atomic<uint32_t> NetJobArray::senders_made_{0};

NetJob::NetJob() = default;

bool NetJob::WaitForCancel(int64_t ms) {
  if (wake_.Wait(ms) == 0) return false;
  wake_.Release();
  return true;
}

std::unique_ptr<NetJobArray> NetJobArray::MakePush(int32_t type, uint32_t session_key,
                                                   const TaggedRecord& content) {
  std::unique_ptr<NetJobArray> array(new (std::nothrow) NetJobArray(1, nullptr));
  // A failed allocation of the jobs leaves the count at 0, so this catches it before At would hand
  // back the shared empty job.
  if (array == nullptr || array->Count() != 1) return nullptr;
  NetJob& job = array->At(0);
  job.SetType(type);
  job.SetTarget(session_key);
  job.Content() = content;
  return array;
}

NetJobArray::NetJobArray(uint32_t count, const char* text) : text_(text) {
  if (count > 0) {
    jobs_ = new (std::nothrow) NetJob[count];
    if (jobs_ != nullptr) {
      count_ = count;
      for (uint32_t i = 0; i < count_; ++i) jobs_[i].SetIndex(static_cast<int32_t>(i));
      // Released only once the jobs exist and are numbered.
      lock_.Release();
    }
  }
}

NetJobArray::~NetJobArray() { delete[] jobs_; }

NetJob& NetJobArray::At(uint32_t index) { return index < count_ ? jobs_[index] : empty_; }

uint32_t NetJobArray::Running() const { return running_.load(); }

void NetJobArray::Drop(NetJobArray* array) {
  // fetch_sub gives the count before the subtraction, so 1 means this was the last hold.
  if (array != nullptr && array->holds_.fetch_sub(1) == 1) delete array;
}

void NetJobArray::EndUnstartedSenders(uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) {
    NetJob& job = jobs_[i];
    if (job.GetThread() != 0) ThreadLib::TerminateThread(job.GetThread());
    job.SetThread(0);
    job.SetOwner(nullptr);
    job.SetState(NetJob::kWaiting);
  }
}

int NetJobArray::StartSenders(uint32_t n, ThreadLib::Entry procedure) {
  if (count_ == 0 || procedure == nullptr || lock_.Wait() == 0) return 0;
  if (n > count_) n = count_;
  int result = 1;
  for (uint32_t i = 0; i < n && result != 0; ++i) {
    NetJob& job = jobs_[i];
    const uint32_t thread = ThreadLib::CreateThreadWithStack(procedure, &job, kSenderStackKb);
    if (thread == 0) {
      EndUnstartedSenders(0, i);
      result = 0;
      break;
    }
    const uint32_t number = senders_made_.fetch_add(1);
    ThreadLib::SetThreadName(thread,
                             String::Format(kSenderThreadName, static_cast<int>(number)).CStr());
    // Set while the thread is still suspended, because the sender reads its owner from the job as
    // soon as it runs.
    job.SetOwner(this);
    job.SetThread(thread);
    job.SetState(NetJob::kRunning);
  }
  if (result != 0) {
    uint32_t started = 0;
    while (started < n) {
      // The hold is the sender's before it runs; it drops it when it ends.
      holds_.fetch_add(1);
      if (!ThreadLib::ResumeThread(jobs_[started].GetThread())) {
        holds_.fetch_sub(1);
        break;
      }
      ++started;
    }
    // Jobs whose sender never ran go back to the queue of the others.
    EndUnstartedSenders(started, n);
    // With 5 jobs and 3 senders resumed, jobs 0 to 2 are taken and the next one handed out is 3;
    // if only 2 resume, job 2 is handed out next. A sender that finishes early waits in NextJob
    // for the lock, so it never sees these counters half set.
    running_ = started;
    next_ = started;
    result = started > 0 ? 1 : 0;
  }
  lock_.Release();
  return result;
}

NetJob* NetJobArray::NextJob(int32_t finished) {
  if (lock_.Wait() == 0) return nullptr;
  if (finished >= 0 && static_cast<uint32_t>(finished) < count_)
    jobs_[finished].SetState(NetJob::kDone);
  NetJob* answer = nullptr;
  if (cancelled_.load() != 0 || next_ >= count_) {
    if (running_.load() > 0) running_.fetch_sub(1);
    if (running_.load() == 0) {
      if (cancelled_.load() != 0) done_.Release();
      listeners_.NotifyAll(this);
    }
  } else {
    answer = &jobs_[next_++];
    answer->SetOwner(this);
    answer->SetThread(ThreadLib::GetCurrentThreadId());
    answer->SetState(NetJob::kRunning);
  }
  lock_.Release();
  return answer;
}

int NetJobArray::Cancel(int64_t timeout_ms) {
  // Set before the running count is read: a last sender that misses the flag has already brought
  // the count to 0, so Cancel does not wait for a release that never comes.
  cancelled_.store(1);
  for (uint32_t i = 0; i < count_; ++i) {
    jobs_[i].Wake().Release();
    jobs_[i].GetSocket().Close();
  }
  // When no sender runs any more the array has ended and told its listeners.
  if (running_.load() == 0 || done_.Wait(timeout_ms) != 0) return 1;
  // Only the senders still inside a job are ended: the id of a sender that
  // has left may already belong to another thread.
  std::vector<uint32_t> senders;
  for (uint32_t i = 0; i < count_; ++i) {
    if (jobs_[i].GetState() == NetJob::kRunning && jobs_[i].GetThread() != 0) {
      senders.push_back(jobs_[i].GetThread());
    }
  }
  // All are suspended before the first is ended, so none goes on to another job meanwhile.
  for (uint32_t thread : senders) ThreadLib::SuspendThread(thread);
  for (uint32_t thread : senders) ThreadLib::TerminateThread(thread);
  listeners_.NotifyAll(this);
  return 1;
}
