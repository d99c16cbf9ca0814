// What a running process holds, read from /proc: for the black-box tests
// that load a server program and then check that its threads, descriptors
// and memory come back.
//
// Every reading is a snapshot of a process that may be changing; callers
// compare within a tolerance and wait (platform/testing/WaitUntil.h).
// Thread-safe (no state).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform {

// The threads of process `pid`; -1 when it cannot be read.
long ThreadCount(int pid);

// The resident memory of process `pid` (VmRSS) in KiB; -1 when it cannot
// be read.
long ResidentKib(int pid);

// The open descriptors of process `pid` by kind: "socket", "pipe",
// "anon_inode" or the path they name.
std::map<std::string, long> DescriptorKinds(int pid);

// The descriptors of `kinds` other than the threads' own wait descriptors
// (the eventfds, one for each thread that has waited on a socket, kept
// while the thread lives).
long ConnectionDescriptors(const std::map<std::string, long>& kinds);

// "socket 3; pipe 2; " for messages.
std::string Describe(const std::map<std::string, long>& kinds);

// What a process holds: its descriptors by kind and its threads.
struct Holdings {
  std::map<std::string, long> descriptors;
  long threads = -1;
};
Holdings HoldingsOf(int pid);

// Waits (for the tests' patience) until process `pid` holds no more
// connection descriptors and no more threads than `before`, and no thread
// holds more than its one wait descriptor: empty, or what it still held
// against `before`.
std::string WaitUntilBackTo(int pid, const Holdings& before);

}  // namespace platform

namespace platform {

// The resident memory of a process after rounds of the same load, each
// reading taken once the round has drained. The first reading is the
// baseline: by then the allocator holds what the load needs at its peak, so
// later rounds reuse that memory, and what they add beyond the bound is
// memory the process kept: a leak or a store that grows without end.
// One thread at a time.
class MemoryGrowth {
 public:
  // The growth allowed over the baseline (larger under the address
  // sanitizer, whose quarantine holds freed memory back).
  static long BoundKib();

  void Measure(int pid) { readings_.push_back(ResidentKib(pid)); }
  // True when every reading after the first is within the bound of it.
  bool Holds() const;
  // The readings and the bound, for messages.
  std::string Report() const;

 private:
  std::vector<long> readings_;
};

}  // namespace platform
