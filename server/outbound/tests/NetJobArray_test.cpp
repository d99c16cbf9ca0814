/*
 * Tests how a NetJobArray hands its jobs to sender threads, without the outbound service around
 * it. RecordingSender stands in for the real sender and notes thread and name per job in a shared
 * SenderLog, while an EndListener tells the test thread when the array has ended. The log must be
 * set up before the senders start and is read after the end notice.
 */
#include "server/outbound/NetJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Listener.h"
#include "foundation/ThreadLib.h"

namespace {

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

class NetJobArrayTest : public ::testing::Test {
 protected:
  // Another test of this process may have left ThreadLib running.
  void SetUp() override { ThreadLib::Init(97); }
  void TearDown() override { ThreadLib::Shutdown(); }
};

// --- NetJobArray on its own --------------------------------------------

using NetJobArrayConcurrency = NetJobArrayTest;

// Counts the end notices of an array.
class EndListener : public Listener {
 public:
  int OnUpdate(ListenerList*, void*) override {
    ends.fetch_add(1);
    return 1;
  }
  // Atomic because the test thread polls it while the senders run.
  std::atomic<int> ends{0};
};

// What the senders of one array did: the thread and its name per job.
struct SenderLog {
  // Guards thread_of_job and names, which several senders write; runs is atomic and needs no lock.
  std::mutex lock;
  std::vector<uint32_t> thread_of_job;
  std::set<std::string> names;
  std::atomic<int> runs{0};
};
// A sender receives nothing but its first job, so the log reaches it through this global.
SenderLog* g_log = nullptr;

// Works on its first job, then asks for further ones with the index just finished until none is
// left. The array is taken from the job before the loop because `job` ends as null, and the
// sender's own hold is dropped last.
int32_t RecordingSender(void* first) {
  NetJob* job = static_cast<NetJob*>(first);
  NetJobArray* array = job->GetOwner();
  while (job != nullptr) {
    const uint32_t self = ThreadLib::GetCurrentThreadId();
    {
      std::lock_guard<std::mutex> hold(g_log->lock);
      g_log->thread_of_job[job->GetIndex()] = self;
      g_log->names.insert(ThreadLib::GetThreadName(self).Str());
    }
    g_log->runs.fetch_add(1);
    job = array->NextJob(job->GetIndex());
  }
  NetJobArray::Drop(array);
  return 0;
}

TEST_F(NetJobArrayConcurrency, SendersNeverOutnumberJobsAndRunEachJobOnce) {
  struct Case {
    uint32_t jobs;
    size_t threads;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {10, 3}};
  for (const Case& c : cases) {
    SenderLog log;
    log.thread_of_job.assign(c.jobs, 0);
    g_log = &log;
    EndListener ended;
    auto* array = new NetJobArray(c.jobs, nullptr);
    array->Listeners().Add(&ended);
    // Read before the start, since the new threads are numbered from here: 6 with three senders
    // gives the names ending in 6, 7 and 8.
    const uint32_t first_number = NetJobArray::SendersMade();
    ASSERT_EQ(array->StartSenders(3, &RecordingSender), 1);
    for (int i = 0; i < 1000 && ended.ends.load() == 0; ++i) Pause();
    ASSERT_EQ(ended.ends.load(), 1) << c.jobs;
    EXPECT_EQ(log.runs.load(), static_cast<int>(c.jobs));
    std::set<uint32_t> threads(log.thread_of_job.begin(), log.thread_of_job.end());
    // One fast sender may take several jobs. The names can still be compared exactly, as a sender
    // records its name for its first job before it asks for another.
    EXPECT_LE(threads.size(), c.threads) << c.jobs;
    // Zero is the fill value, so finding it would mean a job that no sender ran.
    EXPECT_EQ(threads.count(0), 0u);
    for (uint32_t i = 0; i < c.jobs; ++i) EXPECT_EQ(array->At(i).GetState(), NetJob::kDone);
    // The names count on across arrays.
    std::set<std::string> expected;
    for (size_t i = 0; i < c.threads; ++i) {
      expected.insert("NetJob Sender Thread::" + std::to_string(first_number + i));
    }
    EXPECT_EQ(log.names, expected);
    NetJobArray::Drop(array);  // the owner's hold
  }
}

TEST_F(NetJobArrayTest, JobsOutOfRangeAndEmptyArrays) {
  NetJobArray array(2, "bob");
  EXPECT_EQ(array.Count(), 2u);
  EXPECT_EQ(array.At(1).GetIndex(), 1);
  // An index past the end yields a job with index -1 and type 0.
  EXPECT_EQ(array.At(2).GetIndex(), -1);
  EXPECT_EQ(array.At(2).GetType(), 0);
  EXPECT_EQ(array.GetText().Str(), "bob");

  NetJobArray empty(0, nullptr);
  EXPECT_EQ(empty.Count(), 0u);
  EXPECT_EQ(empty.StartSenders(3, &RecordingSender), 0);
}

}  // namespace
