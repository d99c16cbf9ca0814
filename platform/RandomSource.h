// The operating system's random source, for session keys, cookies and
// tickets that a peer must not be able to guess.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Fills `n` bytes from the system's random source (getrandom), waiting for
// it to be seeded. False when it fails; the bytes are then unspecified.
bool RandomBytes(void* bytes, size_t n);

// A random 32-bit value that is never 0; 0 only when the source fails.
uint32_t RandomNonZeroWord();

}  // namespace platform
