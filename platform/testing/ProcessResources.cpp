#include "platform/testing/ProcessResources.h"

#include <filesystem>
#include <fstream>

#include "platform/testing/WaitUntil.h"

namespace platform {

namespace {

std::string ProcFolder(int pid) { return "/proc/" + std::to_string(pid); }

// The number after `key` (for example "Threads:") in /proc/<pid>/status.
long StatusValue(int pid, const std::string& key) {
  std::ifstream status(ProcFolder(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == key) {
      long n = -1;
      status >> n;
      return n;
    }
    std::getline(status, word);
  }
  return -1;
}

}  // namespace

long ThreadCount(int pid) { return StatusValue(pid, "Threads:"); }

long ResidentKib(int pid) { return StatusValue(pid, "VmRSS:"); }

std::map<std::string, long> DescriptorKinds(int pid) {
  std::map<std::string, long> kinds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ProcFolder(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    ++kinds[target.substr(0, target.find(':'))];
  }
  return kinds;
}

long ConnectionDescriptors(const std::map<std::string, long>& kinds) {
  long n = 0;
  for (const auto& [kind, count] : kinds) {
    if (kind != "anon_inode") n += count;
  }
  return n;
}

std::string Describe(const std::map<std::string, long>& kinds) {
  std::string out;
  for (const auto& [kind, n] : kinds) out += kind + " " + std::to_string(n) + "; ";
  return out;
}

Holdings HoldingsOf(int pid) { return Holdings{DescriptorKinds(pid), ThreadCount(pid)}; }

std::string WaitUntilBackTo(int pid, const Holdings& before) {
  Holdings now;
  const bool back = WaitUntil([&] {
    now = HoldingsOf(pid);
    return now.threads >= 0 && now.threads <= before.threads &&
           ConnectionDescriptors(now.descriptors) <= ConnectionDescriptors(before.descriptors) &&
           now.descriptors["anon_inode"] <= now.threads;
  });
  if (back) return "";
  return std::to_string(now.threads) + " threads, " + Describe(now.descriptors) +
         "before: " + std::to_string(before.threads) + " threads, " + Describe(before.descriptors);
}

}  // namespace platform

namespace platform {

namespace {

// Allocator noise over rounds of the tests' bad input stays near 1 MiB; a
// leak of 1 KiB for each bad connection (some 4,000 a round) would add
// 8 MiB over the two rounds compared.
constexpr long kGrowthBoundKib = 8 * 1024;

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer freed memory waits in its quarantine (256 MiB
// by default) before it is used again, so resident memory grows by what
// the load frees until the quarantine is full. The sanitizer's leak check
// at the program's end stands in for the bound there.
constexpr long kQuarantineKib = 256 * 1024;
#else
constexpr long kQuarantineKib = 0;
#endif

}  // namespace

long MemoryGrowth::BoundKib() { return kGrowthBoundKib + kQuarantineKib; }

bool MemoryGrowth::Holds() const {
  if (readings_.empty() || readings_[0] < 0) return false;
  for (long r : readings_) {
    if (r < 0 || r > readings_[0] + BoundKib()) return false;
  }
  return true;
}

std::string MemoryGrowth::Report() const {
  std::string out = "resident memory after each round:";
  for (long r : readings_) out += " " + std::to_string(r);
  return out + " KiB; bound: the first + " + std::to_string(BoundKib()) + " KiB";
}

}  // namespace platform
