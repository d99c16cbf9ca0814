/*
 * Reads the secret file and, when it is missing, makes it and reads it again. Making it writes a
 * random word in hexadecimal to a temporary file, flushes it and hard-links it to the final name,
 * so the first program to link sets the value. The caller's value always comes from the file,
 * never straight from the generator.
 */
#include "platform/MachineSecret.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/MachineRoot.h"
#include "platform/Thread.h"

namespace platform {
namespace {

// File format: the secret as 16 lower-case hexadecimal digits and a line feed.
constexpr char kSecretFile[] = "machine-secret";
constexpr size_t kSecretDigits = 16;
constexpr size_t kSecretFileSize = kSecretDigits + 1;

bool ReadAll(int fd, char* buffer, size_t n, size_t* got) {
  *got = 0;
  while (*got < n) {
    ssize_t r = ::read(fd, buffer + *got, n - *got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return true;
}

bool Parse(const char* text, size_t size, uint64_t* secret) {
  // The size is checked first, so the line feed is looked at only when that byte was read.
  if (size != kSecretFileSize || text[kSecretDigits] != '\n') return false;
  uint64_t value = 0;
  for (size_t i = 0; i < kSecretDigits; ++i) {
    char c = text[i];
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    // Sixteen digits of four bits fill the 64 bits exactly; a secret ending in "1f" after zeros
    // gives 1 * 16 + 15 = 31.
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  *secret = value;
  return true;
}

// 0 when the file was read, ENOENT when it is missing, else another error.
int ReadSecretFile(const std::string& path, uint64_t* secret) {
  // With O_NOFOLLOW a symbolic link fails with ELOOP, which the caller takes as an error and not
  // as a missing file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  // One byte more than a valid file: an overlong file reads as 18 bytes and fails the size check
  // in Parse.
  char text[kSecretFileSize + 1];
  size_t got = 0;
  bool ok = ReadAll(fd, text, sizeof text, &got);
  ::close(fd);
  return ok && Parse(text, got, secret) ? 0 : EINVAL;
}

bool RandomWord(uint64_t* value) {
  size_t got = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(value);
  while (got < sizeof *value) {
    ssize_t r = ::getrandom(bytes + got, sizeof *value - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool MakeSecretFile(const std::string& path) {
  uint64_t value = 0;
  if (!RandomWord(&value)) return false;
  char text[kSecretFileSize + 1];
  std::snprintf(text, sizeof text, "%016llx\n", static_cast<unsigned long long>(value));

  std::string temporary = path + ".new.XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600, a name of its own
  if (fd < 0) return false;
  // The content must be complete and flushed before link() makes it visible under the final name.
  bool written = ::write(fd, text, kSecretFileSize) == static_cast<ssize_t>(kSecretFileSize) &&
                 ::fsync(fd) == 0;
  ::close(fd);
  // link() refuses to replace a secret that another program made meanwhile;
  // that one then wins and is read below.
  bool linked = written && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
  ::unlink(temporary.c_str());
  return linked;
}

}  // namespace

bool ReadMachineSecret(uint64_t* secret) {
  InterruptionPoint();
  const std::string root = MachineRoot();
  const std::string path = root + "/" + kSecretFile;
  int error = ReadSecretFile(path, secret);
  if (error == 0) return true;
  // A damaged or unreadable file is not replaced, because a new secret would change the identifier
  // built from it.
  if (error != ENOENT) return false;
  if (!EnsureDirectory(root) || !MakeSecretFile(path)) return false;
  return ReadSecretFile(path, secret) == 0;
}

}  // namespace platform
