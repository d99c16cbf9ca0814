// The machine secret: a random 64-bit number made once under the machine
// root (file "machine-secret", mode 0600) and the same for every program of
// the machine that shares the root. It stands in for the volume serial
// number from which the machine identifier is built, so the identifier is
// not guessable by other users of the host.
//
// Thread-safe, and safe between processes: the file is written in full under
// a temporary name and linked into place, so a reader never sees a partial
// secret and two programs starting at once agree on one value.
#pragma once

#include <cstdint>

namespace platform {

// Reads the secret, making it first when the root holds none. False when
// it can be neither read nor made (an unreadable root, a damaged file).
bool ReadMachineSecret(uint64_t* secret);

}  // namespace platform
