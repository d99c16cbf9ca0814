// The initial cipher tables: the first 1042 words of the fractional
// hexadecimal digits of pi, 18 round-key words followed by four substitution
// boxes of 256 words. The definitions are generated at build time by
// foundation/tools/GenerateCipherTables.cpp. Read-only; safe from any thread.
#pragma once

#include <cstdint>

inline constexpr int kCipherRoundKeys = 18;
inline constexpr int kCipherBoxes = 4;
inline constexpr int kCipherBoxWords = 256;

extern const uint32_t kCipherInitialP[kCipherRoundKeys];
extern const uint32_t kCipherInitialS[kCipherBoxes][kCipherBoxWords];
