/*
 * Compares the reported memory and processor facts with what the kernel and sysconf say on the
 * same machine, since no fixed values would hold everywhere.
 */
#include "platform/MachineFacts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace platform {
namespace {

TEST(MachineFacts, MemoryAgreesWithTheKernelsTotal) {
  std::ifstream meminfo("/proc/meminfo");
  std::string label, unit;
  uint64_t kib = 0;
  // Stops with the value already read, so kib belongs to the label that matched. If the file ends
  // first, the assertion below catches it.
  while (meminfo >> label >> kib >> unit && label != "MemTotal:") {
  }
  ASSERT_EQ(label, "MemTotal:");
  uint64_t bytes = PhysicalMemoryBytes();
  EXPECT_GT(bytes, 0u);
  // Both count the same pages; allow a page of rounding.
  EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(kib * 1024),
              static_cast<double>(sysconf(_SC_PAGESIZE)));
}

TEST(MachineFacts, ProcessorIsClassified) {
  ProcessorFacts facts = GetProcessorFacts();
  EXPECT_GE(facts.count, 1u);
  // Counts processors that are online, not those merely configured.
  EXPECT_EQ(facts.count, static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(facts.architecture, kProcessorIntel);
  EXPECT_GE(facts.level, 3u);  // no x86 family below the 80386 runs this
#elif defined(__aarch64__) || defined(__arm__) || defined(__riscv)
  EXPECT_EQ(facts.architecture, kProcessorUnknown);
#endif
}

}  // namespace
}  // namespace platform
