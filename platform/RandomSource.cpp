#include "platform/RandomSource.h"

#include <errno.h>
#include <sys/random.h>

namespace platform {

bool RandomBytes(void* bytes, size_t n) {
  auto* out = static_cast<unsigned char*>(bytes);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

uint32_t RandomNonZeroWord() {
  // A source that keeps answering 0 is broken; give up rather than spin.
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint32_t value = 0;
    if (!RandomBytes(&value, sizeof value)) return 0;
    if (value != 0) return value;
  }
  return 0;
}

}  // namespace platform
