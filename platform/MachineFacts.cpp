/*
 * Classifies the processor at compile time, asks CPUID for the x86 family at run time, and takes
 * the processor count and memory size from sysconf.
 */
#include "platform/MachineFacts.h"

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

ProcessorFacts GetProcessorFacts() {
  ProcessorFacts facts;
#if defined(__x86_64__) || defined(__i386__)
  facts.architecture = kProcessorIntel;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    uint32_t family = (eax >> 8) & 0xF;
    // Only base family 15 adds the extended field: 15 + 8 gives level 23.
    if (family == 0xF) family += (eax >> 20) & 0xFF;  // the extended family
    facts.level = family;
  }
#elif defined(__mips__)
  facts.architecture = kProcessorMips;
#elif defined(__alpha__)
  facts.architecture = kProcessorAlpha;
#elif defined(__powerpc__) || defined(__powerpc64__)
  facts.architecture = kProcessorPowerPc;
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  facts.count = online > 0 ? static_cast<uint32_t>(online) : 1;
  return facts;
}

uint64_t PhysicalMemoryBytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  // Widened before multiplying, since 1,048,576 pages of 4,096 bytes already exceed a 32-bit long.
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace platform
