// Memory and processor facts of this machine, as the server information
// shows them.
//
// The processor is described the way the system's programs classify one:
// an architecture number and a level. x86 processors (32- and 64-bit) are
// architecture kProcessorIntel with their CPU family as the level (6 for
// most current Intel processors, 23 or 25 for current AMD ones), as a
// 32-bit program on such a machine was told. MIPS, Alpha and PowerPC have
// their own numbers (level 0: the family is not read); every other
// architecture (ARM, RISC-V, ...) is kProcessorUnknown. Thread-safe.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kProcessorIntel = 0;
inline constexpr uint32_t kProcessorMips = 1;
inline constexpr uint32_t kProcessorAlpha = 2;
inline constexpr uint32_t kProcessorPowerPc = 3;
inline constexpr uint32_t kProcessorUnknown = 0xFFFF;

struct ProcessorFacts {
  uint32_t architecture = kProcessorUnknown;
  uint32_t level = 0;
  uint32_t count = 1;  // processors online, at least 1
};

ProcessorFacts GetProcessorFacts();

// Bytes of physical memory; 0 when the system does not tell.
uint64_t PhysicalMemoryBytes();

}  // namespace platform
