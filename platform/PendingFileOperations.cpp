/*
 * Keeps a queue of file deletions and moves in a locked text file. Recording makes the paths
 * absolute, encodes them into one line and appends it; reading and carrying out both turn the
 * lines back into operations through Parse. The exclusive lock belongs to the open descriptor, so
 * closing the descriptor ends it. A record file that does not exist counts as an empty queue.
 */
#include "platform/PendingFileOperations.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/MachineRoot.h"

namespace platform {

// The record: one operation per line, fields separated by a tab.
//   delete <TAB> path
//   move <TAB> from <TAB> to           (the target must not exist)
//   replace <TAB> from <TAB> to        (an existing target is replaced)
// Paths are absolute host paths in which '%', and every byte below 0x20
// and 0x7F, is written as '%' and two upper-case hex digits, so that no
// path can hold a tab or a line break. Lines that do not parse are skipped.

namespace {

constexpr const char* kRecordName = "pending-file-operations";

std::string Encode(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not compare below 0x20 and pass
  // unchanged. "a%b" becomes "a%25b".
  for (unsigned char c : path) {
    if (c == '%' || c < 0x20 || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Decode(const std::string& text, std::string* path) {
  path->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *path += text[i];
      continue;
    }
    // Both digits must lie inside the text: a final "%2" is refused, while "%25" gives 2 * 16 + 5
    // = 37, the percent sign.
    if (i + 2 >= text.size()) return false;
    int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Refusing an empty path makes Parse skip a line such as "delete" with nothing after its tab.
  return !path->empty();
}

// An empty result means failure: the path was empty or the current folder could not be read.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return "";
  return std::string(cwd) + "/" + path;
}

// The record file opened and locked; -1 on failure (errno set).
int OpenLocked(bool create) {
  // Only recording creates the root and the file. The other callers rely on open leaving ENOENT in
  // errno to recognise an empty queue.
  if (create && !EnsureDirectory(MachineRoot())) return -1;
  int fd =
      open(PendingFileOperationsPath().c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return -1;
  // Waits until any other holder closes its descriptor; a signal only restarts the wait.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

bool ReadAll(int fd, std::string* text) {
  text->clear();
  if (lseek(fd, 0, SEEK_SET) < 0) return false;
  char chunk[8192];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(chunk, static_cast<size_t>(n));
  }
}

void Parse(const std::string& text, std::vector<PendingFileOperation>* operations) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Splitting before decoding keeps an encoded tab inside its path. A blank line gives one empty
    // field, matches no operation and is skipped.
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
      size_t tab = line.find('\t', from);
      fields.push_back(
          line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    PendingFileOperation operation;
    if (fields.size() == 2 && fields[0] == "delete" && Decode(fields[1], &operation.from)) {
      operations->push_back(operation);
    } else if (fields.size() == 3 && (fields[0] == "move" || fields[0] == "replace") &&
               Decode(fields[1], &operation.from) && Decode(fields[2], &operation.to)) {
      operation.kind = PendingFileOperation::Kind::kMove;
      operation.replace = fields[0] == "replace";
      operations->push_back(operation);
    }
  }
}

std::string Describe(int error) { return std::strerror(error); }

}  // namespace

std::string PendingFileOperationsPath() { return MachineRootPath(kRecordName); }

bool RecordPendingFileOperation(const PendingFileOperation& operation) {
  std::string from = Absolute(operation.from);
  std::string to = Absolute(operation.to);
  if (from.empty() || (operation.kind == PendingFileOperation::Kind::kMove && to.empty()))
    return false;
  std::string line = operation.kind == PendingFileOperation::Kind::kDelete
                         ? "delete\t" + Encode(from) + "\n"
                         : std::string(operation.replace ? "replace" : "move") + "\t" +
                               Encode(from) + "\t" + Encode(to) + "\n";
  int fd = OpenLocked(true);
  if (fd < 0) return false;
  // A record cut short by a crash may end without its line break; the new
  // line then starts on a line of its own.
  bool ok = true;
  // This also puts the write position at the end, which is needed because the file is not opened
  // with O_APPEND. The lock keeps other recorders from moving the end before the write, and pread
  // below leaves the position alone.
  off_t size = lseek(fd, 0, SEEK_END);
  if (size > 0) {
    char last = 0;
    if (pread(fd, &last, 1, size - 1) == 1 && last != '\n') line = "\n" + line;
  }
  // A short write counts as failure, and success is reported only after the line is flushed to
  // disk.
  ok = size >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
       fsync(fd) == 0;
  close(fd);
  return ok;
}

bool ReadPendingFileOperations(std::vector<PendingFileOperation>* operations) {
  operations->clear();
  int fd = OpenLocked(false);
  if (fd < 0) return errno == ENOENT;
  std::string text;
  bool ok = ReadAll(fd, &text);
  close(fd);
  if (ok) Parse(text, operations);
  return ok;
}

bool CarryOutPendingFileOperations(std::vector<PendingFileOutcome>* outcomes) {
  outcomes->clear();
  int fd = OpenLocked(false);
  if (fd < 0) return errno == ENOENT;
  std::string text;
  if (!ReadAll(fd, &text)) {
    close(fd);
    return false;
  }
  std::vector<PendingFileOperation> operations;
  Parse(text, &operations);
  // Order matters: deleting "/a/x" first lets a later move to "/a/x" find its target free. A
  // failure does not stop the operations after it.
  for (const PendingFileOperation& operation : operations) {
    PendingFileOutcome outcome;
    outcome.operation = operation;
    struct stat info;
    if (operation.kind == PendingFileOperation::Kind::kDelete) {
      // lstat looks at a symbolic link itself, so a link to a folder is unlinked and the folder it
      // points to stays.
      if (lstat(operation.from.c_str(), &info) != 0) {
        outcome.done = errno == ENOENT;
        if (!outcome.done) outcome.problem = Describe(errno);
      } else if (S_ISDIR(info.st_mode) ? rmdir(operation.from.c_str()) == 0
                                       : unlink(operation.from.c_str()) == 0) {
        outcome.done = true;
      } else {
        outcome.problem = Describe(errno);
      }
    } else if (!operation.replace && lstat(operation.to.c_str(), &info) == 0) {
      // Whatever occupies the target name counts, even a dangling symbolic link, since lstat does
      // not follow it.
      outcome.problem = "the target exists";
    } else if (rename(operation.from.c_str(), operation.to.c_str()) == 0) {
      outcome.done = true;
    } else {
      outcome.problem = Describe(errno);
    }
    outcomes->push_back(outcome);
  }
  // The lock has been held since before the read, so no process can have appended a line that this
  // would erase unseen.
  bool emptied = ftruncate(fd, 0) == 0 && fsync(fd) == 0;
  close(fd);
  // False here concerns only the emptying; the operations have been tried by then and their
  // outcomes are filled in.
  return emptied;
}

}  // namespace platform
