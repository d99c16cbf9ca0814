/*
 * Wraps a platform file handle as a sequential file that either reads or appends, never both. Open
 * starts with Close, so path, mode and counters from an earlier file do not linger, and Read,
 * ReadUntil and Write check the handle and the mode before touching the file. Two free functions
 * create an empty file and split a path.
 */
#include "foundation/File.h"

#include "platform/Clock.h"

File::File(const String& path, int mode) { Open(path, mode); }

File::~File() { Close(); }

int File::Open(const String& path, int mode) {
  Close();
  // Set after Close, which empties it, and before the checks, so a failed open still tells which
  // path was tried.
  path_ = path;
  if (mode != kRead && mode != kAppend) return 0;
  const auto host_mode = mode == kRead ? platform::FileHandle::Mode::kReadExisting
                                       : platform::FileHandle::Mode::kAppend;
  // A file this creates (a log) holds user data: owner only.
  if (!handle_.Open(std::string(path.Text()), host_mode, true)) return 0;
  mode_ = mode;
  return 1;
}

int File::Close() {
  handle_.Close();
  path_ = String();
  mode_ = kRead;
  bytes_read_ = 0;
  bytes_written_ = 0;
  return 1;
}

uint32_t File::Read(void* buffer, uint32_t n) {
  bytes_read_ = 0;
  if (!handle_.IsOpen() || mode_ != kRead || n == 0 || !buffer) return 0;
  int64_t got = handle_.Read(buffer, n);
  // A negative result means an error and is reported as 0, the same as the end of the file.
  bytes_read_ = got > 0 ? static_cast<uint32_t>(got) : 0;
  return bytes_read_;
}

uint32_t File::ReadUntil(void* buffer, uint32_t n, char delimiter) {
  bytes_read_ = 0;
  if (!handle_.IsOpen() || mode_ != kRead || n == 0 || !buffer) return 0;
  auto* bytes = static_cast<char*>(buffer);
  uint32_t stored = 0;
  while (stored < n) {
    if (handle_.Read(bytes + stored, 1) != 1) break;
    // The delimiter is counted before the loop stops: "ab\ncd" read up to a newline stores 3
    // bytes, and the next read starts at "c". If n is reached first, the last stored byte is not
    // the delimiter.
    if (bytes[stored++] == delimiter) break;
  }
  bytes_read_ = stored;
  return stored;
}

uint32_t File::Write(const void* data, uint32_t n) {
  bytes_written_ = 0;
  if (!handle_.IsOpen() || mode_ != kAppend || n == 0 || !data) return 0;
  int64_t put = handle_.Write(data, n);
  bytes_written_ = put > 0 ? static_cast<uint32_t>(put) : 0;
  return bytes_written_;
}

uint32_t File::Size() const {
  int64_t size = handle_.Size();
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

int CreateEmptyFile(const String& path) {
  platform::FileHandle file;
  // kCreateNew makes the existence test and the creation one step, so of two callers claiming the
  // same name only one gets 1.
  if (!file.Open(std::string(path.Text()), platform::FileHandle::Mode::kCreateNew, true)) {
    return 0;
  }
  file.SetLastWriteTime(platform::NowUnixMs());
  file.Close();
  return 1;
}

String ExtractDirectory(const String& path) {
  const std::string_view text = path.Text();
  const size_t last = text.rfind('\\');
  if (last == std::string_view::npos) return String();
  // The separator itself is dropped: "C:\logs\a.log" gives "C:\logs", and "C:\a.log" gives "C:"
  // without a backslash.
  return String(text.substr(0, last));
}
