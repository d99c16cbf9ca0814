/*
 * Keeps a tree of keys and values in one text file per root, with no tree held in memory between
 * calls: operations load and parse the whole file afresh. Reads go through Read, which takes no
 * lock and hands the parsed tree to a callback. Modifications go through Change, which holds the
 * root's lock while it loads the tree, runs the callback and replaces the file, so two writers
 * cannot undo each other's work. A RegistryKey carries just a root, a list of names and access
 * bits, and finds its node again by name in each fresh tree.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/MachineRoot.h"
#include "platform/Thread.h"

namespace platform {
namespace {

// ---------------------------------------------------------------------------
// The registry file
//
// Each root lives in one text file under the machine root:
//   <root>/registry/machine.reg        HKEY_LOCAL_MACHINE
//   <root>/registry/user-<uid>.reg     HKEY_CURRENT_USER of that user id
// beside a lock file of the same name ending in ".lock" that writers hold
// with flock(LOCK_EX) while they read, change and replace the file. A new
// file is written as "<name>.reg.tmp", fsync'd and renamed over the old one,
// then the folder is fsync'd. Files and lock files have mode 0600.
//
// The file is a sequence of lines ending in '\n':
//   # comment                   ignored, as are empty lines
//   [ROOT\Name\Name]            opens a key; ROOT is the root's full name,
//                               each Name a key name in which '%', bytes
//                               below 0x20 and bytes from 0x7f are written
//                               as %HH (two hex digits)
//   "Name"=dword:500            a DWORD, unsigned decimal
//   "Name"=sz:"text"            a string
//   "Name"=binary:00ff          binary data, two lower-case hex digits a byte
// Value lines belong to the key line above them. In the quoted forms '\'
// is written "\\", '"' is written "\"", and every byte below 0x20 or from
// 0x7f is written \xHH; all other bytes stand for themselves. A key line
// is written for every key, in name order (ignoring case) with each key
// before its subkeys, and the root's own line only when the root holds
// values; values keep the order in which they were first set. A reader
// creates the keys above a key line when their lines are missing; any
// other deviation makes the file damaged, and a damaged file is never
// overwritten.
// ---------------------------------------------------------------------------

constexpr char kFileHeader[] =
    "# Vantrel registry. Written by the programs; change it with vantrel-reg.\n";

// One key of the parsed tree; the topmost Node stands for the root and has an empty name. Children
// are held by value, so inserting or erasing one can move its siblings and leave pointers to them
// stale.
struct Node {
  std::string name;
  std::vector<RegistryValue> values;
  std::vector<Node> children;  // kept in name order, ignoring case
};

// Folds ASCII letters alone, so comparisons do not depend on the locale a process runs in.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Compares folded bytes as unsigned, so bytes from 0x80 sort after ASCII even where char is
// signed. When one name is a prefix of the other, the shorter comes first: "Net" precedes
// "network".
bool LessIgnoreCase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(Lower(a[i]));
    unsigned char y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Splits a key path into its names; false for an empty or over-long name
// (which also refuses a leading, trailing or doubled '\') or a path deeper
// than kRegistryMaxDepth.
bool SplitPath(std::string_view path, std::vector<std::string>* names) {
  names->clear();
  // The empty path means the root itself and yields no names.
  if (path.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
    // The depth is tested before the append, so 512 names pass and a 513th fails.
    if (name.empty() || name.size() > kRegistryMaxKeyName || names->size() == kRegistryMaxDepth) {
      return false;
    }
    names->emplace_back(name);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The lookups serve both `Node` and `const Node`.
template <class N>
N* FindChild(N* node, std::string_view name) {
  for (N& child : node->children) {
    if (EqualsIgnoreCase(child.name, name)) return &child;
  }
  return nullptr;
}

// Follows the names down and stops at the first missing one. An empty path returns the root, which
// is how a handle on the root itself works.
template <class N>
N* FindNode(N* root, const std::vector<std::string>& path) {
  N* node = root;
  for (const std::string& name : path) {
    node = FindChild(node, name);
    if (!node) return nullptr;
  }
  return node;
}

// The return type takes its constness from the node: a Node gives a pointer that Set can write
// through, a const Node a pointer to const. The [0] inside decltype is not evaluated, so an empty
// list does no harm.
template <class N>
auto FindValue(N* node, std::string_view name) -> decltype(&node->values[0]) {
  for (auto& value : node->values) {
    if (EqualsIgnoreCase(value.name, name)) return &value;
  }
  return nullptr;
}

// Finds or makes the child; `created` is set when it was made.
Node* ChildFor(Node* node, const std::string& name, bool* created) {
  if (Node* child = FindChild(node, name)) return child;
  // Inserting before the first sibling that sorts after the new name keeps the list sorted: with
  // "Alpha" and "Gamma" present, "beta" goes between them.
  auto at = std::find_if(node->children.begin(), node->children.end(),
                         [&](const Node& n) { return LessIgnoreCase(name, n.name); });
  // The insertion may reallocate the list, so pointers to siblings taken earlier must not be used
  // afterwards.
  at = node->children.insert(at, Node{name, {}, {}});
  *created = true;
  return &*at;
}

// --- writing ---------------------------------------------------------------

constexpr char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string* out, unsigned char c) {
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 15]);
}

bool IsPlain(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// Escapes what could end the quoted text or the line early. A newline comes out as \x0a, which
// lets ParseHive cut the file at '\n' without looking inside quotes.
void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"') {
      out->push_back('\\');
      out->push_back(ch);
    } else if (IsPlain(c)) {
      out->push_back(ch);
    } else {
      out->append("\\x");
      AppendHexByte(out, c);
    }
  }
  out->push_back('"');
}

// '%' is escaped although it is printable, because ReadKeyName takes it as the start of an escape:
// "50%" becomes "50%25". A ']' stays plain, since ParseHive strips just the last character of a
// key line as the closing bracket.
void AppendKeyName(std::string* out, std::string_view name) {
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsPlain(c) && c != '%') {
      out->push_back(ch);
    } else {
      out->push_back('%');
      AppendHexByte(out, c);
    }
  }
}

void AppendValue(std::string* out, const RegistryValue& value) {
  AppendQuoted(out, value.name);
  out->push_back('=');
  if (value.type == kRegDword) {
    uint32_t v = 0;
    // Relies on the data holding four bytes, which CheckValue and ReadValueLine ensure for stored
    // values.
    std::memcpy(&v, value.data.data(), sizeof v);
    out->append("dword:").append(std::to_string(v));
  } else if (value.type == kRegSz) {
    out->append("sz:");
    AppendQuoted(out, value.data);
  } else {
    out->append("binary:");
    for (char c : value.data) AppendHexByte(out, static_cast<unsigned char>(c));
  }
}

// Writes the node's key line (`key_line` is "[ROOT\...\Name"), its values
// and then its subkeys.
void AppendNode(std::string* out, const Node& node, const std::string& key_line, bool is_root) {
  // A key without values still needs its line, or an empty key would be gone at the next load. The
  // root exists without one.
  if (!is_root || !node.values.empty()) {
    out->append("\n").append(key_line).append("]\n");
    for (const RegistryValue& value : node.values) {
      AppendValue(out, value);
      out->push_back('\n');
    }
  }
  for (const Node& child : node.children) {
    // The prefix stays without its closing bracket so that each level can extend it:
    // "[HKEY_LOCAL_MACHINE" becomes "[HKEY_LOCAL_MACHINE\Software".
    std::string line = key_line + "\\";
    AppendKeyName(&line, child.name);
    AppendNode(out, child, line, false);
  }
}

// Builds the unclosed key line that AppendNode expects, escaping names the same way, so the key
// lines of an exported subtree match those in the file.
std::string KeyLinePrefix(RegistryRoot root, const std::vector<std::string>& path) {
  std::string line = std::string("[") + RegistryRootName(root);
  for (const std::string& name : path) {
    line.push_back('\\');
    AppendKeyName(&line, name);
  }
  return line;
}

// --- reading ---------------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads two hex digits at text[at].
bool ReadHexByte(std::string_view text, size_t at, char* out) {
  // Fails when fewer than two characters remain, so callers may pass a position at the end of the
  // text.
  if (at + 2 > text.size()) return false;
  int hi = HexDigit(text[at]), lo = HexDigit(text[at + 1]);
  if (hi < 0 || lo < 0) return false;
  *out = static_cast<char>(hi * 16 + lo);
  return true;
}

// Reads a quoted text starting at text[*at] == '"'; leaves *at after the
// closing quote.
bool ReadQuoted(std::string_view text, size_t* at, std::string* out) {
  out->clear();
  size_t i = *at;
  if (i >= text.size() || text[i] != '"') return false;
  ++i;
  // Text that runs out before the closing quote leaves the loop and fails. *at moves on success
  // alone, while out may hold a partial result after a failure.
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      *at = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= text.size()) return false;
      char e = text[i + 1];
      if (e == '\\' || e == '"') {
        out->push_back(e);
        i += 2;
      } else if (e == 'x') {
        char byte;
        if (!ReadHexByte(text, i + 2, &byte)) return false;
        out->push_back(byte);
        // Steps over the backslash, the x and both digits: four characters for one byte.
        i += 4;
      } else {
        return false;
      }
    } else {
      out->push_back(c);
      ++i;
    }
  }
  return false;
}

// A name never holds the path separator (a backslash): written %5c it would be
// written back plain and read as two names.
bool ReadKeyName(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      char byte;
      if (!ReadHexByte(text, i + 1, &byte) || byte == '\\') return false;
      out->push_back(byte);
      // Skips the two digits; the loop's own increment passes the '%'.
      i += 2;
    } else {
      out->push_back(text[i]);
    }
  }
  // The limit counts decoded bytes, as SplitPath does, so a name of 255 escaped bytes, 765
  // characters in the file, still loads.
  return !out->empty() && out->size() <= kRegistryMaxKeyName;
}

// Decodes the quoted name first, then a prefix that decides how the remainder is read. A false
// result makes ParseHive reject the whole file.
bool ReadValueLine(std::string_view line, RegistryValue* value) {
  size_t at = 0;
  if (!ReadQuoted(line, &at, &value->name) || value->name.size() > kRegistryMaxValueName) {
    return false;
  }
  std::string_view rest = line.substr(at);
  // Consumes the prefix on a match and leaves rest untouched otherwise, so the three kinds can be
  // tried in turn.
  auto take = [&rest](std::string_view prefix) {
    if (rest.substr(0, prefix.size()) != prefix) return false;
    rest.remove_prefix(prefix.size());
    return true;
  };
  value->data.clear();
  if (take("=dword:")) {
    // Ten digits suffice for 4294967295, the largest DWORD, and keep the 64-bit sum from
    // overflowing. 4294967296 also has ten digits and is caught by the range test after the loop.
    if (rest.empty() || rest.size() > 10) return false;
    uint64_t v = 0;
    for (char c : rest) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    uint32_t v32 = static_cast<uint32_t>(v);
    value->type = kRegDword;
    value->data.assign(reinterpret_cast<const char*>(&v32), sizeof v32);
    return true;
  }
  if (take("=sz:")) {
    size_t end = 0;
    value->type = kRegSz;
    // Requiring end to reach the end of the line refuses text after the closing quote. The size
    // limit applies to the decoded bytes.
    return ReadQuoted(rest, &end, &value->data) && end == rest.size() &&
           value->data.size() <= kRegistryMaxValueBytes;
  }
  if (take("=binary:")) {
    // An odd digit count cannot form whole bytes. No digits at all is valid and gives empty data.
    if (rest.size() % 2 != 0 || rest.size() / 2 > kRegistryMaxValueBytes) return false;
    value->type = kRegBinary;
    for (size_t i = 0; i < rest.size(); i += 2) {
      char byte;
      if (!ReadHexByte(rest, i, &byte)) return false;
      value->data.push_back(byte);
    }
    return true;
  }
  return false;
}

// Rebuilds the tree line by line, with current as the key that receives value lines. After a false
// result the hive may be partly filled, so callers must test the result before using it.
bool ParseHive(std::string_view text, RegistryRoot root, Node* hive) {
  *hive = Node{};
  Node* current = nullptr;
  const std::string_view root_name = RegistryRootName(root);
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // every line ends in '\n'
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // A lone "[" fails here, as its last character is not ']', so line.size() - 2 below cannot
      // wrap around.
      if (line.back() != ']') return false;
      std::string_view inner = line.substr(1, line.size() - 2);
      size_t sep = inner.find('\\');
      if (!EqualsIgnoreCase(inner.substr(0, sep), root_name)) return false;
      // Each key line walks down from the root again, so current never outlives an insertion that
      // might move its node. Key lines may therefore come in any order, and a repeated one reopens
      // the same key.
      current = hive;
      size_t depth = 0;
      while (sep != std::string_view::npos) {
        if (++depth > kRegistryMaxDepth) return false;
        inner.remove_prefix(sep + 1);
        sep = inner.find('\\');
        std::string name;
        if (!ReadKeyName(inner.substr(0, sep), &name)) return false;
        bool created = false;
        current = ChildFor(current, name, &created);
      }
    } else if (line[0] == '"') {
      RegistryValue value;
      // A value line before the first key line is refused, and so is a second value whose name
      // differs from an earlier one just in letter case, since FindValue could never reach it.
      if (!current || !ReadValueLine(line, &value) || FindValue(current, value.name)) return false;
      current->values.push_back(std::move(value));
    } else {
      return false;
    }
  }
  return true;
}

// --- files -----------------------------------------------------------------

std::string HiveBase(RegistryRoot root) {
  std::string dir = MachineRootPath("registry");
  if (root == RegistryRoot::kLocalMachine) return dir + "/machine";
  // The real user id picks the file: a process of user 1000 uses user-1000. Callers append ".reg",
  // ".reg.tmp" or ".lock".
  return dir + "/user-" + std::to_string(getuid());
}

RegistryStatus StatusOfErrno(int err) {
  return (err == EACCES || err == EPERM || err == EROFS) ? RegistryStatus::kAccessDenied
                                                         : RegistryStatus::kIoError;
}

RegistryStatus ReadHive(RegistryRoot root, Node* hive) {
  *hive = Node{};
  std::string path = HiveBase(root) + ".reg";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // A root that was never written has no file and reads as an empty tree, which also lets the
  // first change create it. With O_NOFOLLOW, a symbolic link at this path makes open fail.
  if (fd < 0) return errno == ENOENT ? RegistryStatus::kOk : StatusOfErrno(errno);
  std::string text;
  char buffer[16384];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int err = errno;
      close(fd);
      return StatusOfErrno(err);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ParseHive(text, root, hive) ? RegistryStatus::kOk : RegistryStatus::kDamaged;
}

// write may take just part of the data, so the loop goes on from done. A result of zero counts as
// failure, or the loop could spin without progress.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Must run under the root's lock, as it does in Change, because writers of a root share one
// temporary name. The old file stays in place until the rename, so an earlier failure leaves the
// stored tree as it was.
RegistryStatus WriteHive(RegistryRoot root, const Node& hive) {
  std::string text = kFileHeader;
  AppendNode(&text, hive, KeyLinePrefix(root, {}), true);
  std::string base = HiveBase(root);
  std::string temp = base + ".reg.tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return StatusOfErrno(errno);
  // The mode passed to open applies just to a newly created file, so fchmod also covers a leftover
  // temporary one. The sync comes before the rename so that, after a crash, the final name does
  // not point at content that never reached the disk.
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  int err = errno;
  // A close error is recorded only if the steps before it succeeded; otherwise err keeps the first
  // failure.
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp.c_str(), (base + ".reg").c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    return StatusOfErrno(err);
  }
  // The file's own fsync does not cover its directory entry; syncing the folder is what makes the
  // rename durable.
  int dir = open(MachineRootPath("registry").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return RegistryStatus::kOk;
}

// Runs `change` on the root's tree under the root's lock and writes the
// tree back when `change` succeeds and says it changed something.
RegistryStatus Change(RegistryRoot root,
                      const std::function<RegistryStatus(Node*, bool* changed)>& change) {
  // Placed before the lock is taken, so an interruption here leaves nothing held.
  InterruptionPoint();
  if (!EnsureDirectory(MachineRootPath("registry"))) return StatusOfErrno(errno);
  // The lock needs a file of its own because the rename puts a new file behind the ".reg" name: a
  // lock on the replaced file would not stop a writer that opens the new one.
  std::string lock_path = HiveBase(root) + ".lock";
  // Closing the descriptor releases the lock, on every way out (an
  // allocation that throws included), so no process is left waiting.
  struct LockFile {
    int fd;
    ~LockFile() {
      if (fd >= 0) close(fd);
    }
  } lock{open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (lock.fd < 0) return StatusOfErrno(errno);
  // A flock lock belongs to the open file description, and each call opens its own, so this
  // excludes other threads of the process as well as other processes.
  while (flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return StatusOfErrno(errno);
  }
  Node hive;
  // The tree must be loaded after the lock is held; one loaded earlier could lack another writer's
  // change, and writing it back would undo that change.
  RegistryStatus status = ReadHive(root, &hive);
  bool changed = false;
  if (status == RegistryStatus::kOk) status = change(&hive, &changed);
  // When the callback fails, its edits disappear with the local tree. When it changed nothing, the
  // file is not rewritten.
  if (status == RegistryStatus::kOk && changed) status = WriteHive(root, hive);
  return status;
}

// Works without the lock because an open descriptor keeps reading the file it opened, even after a
// writer renames a new one into place.
RegistryStatus Read(RegistryRoot root, const std::function<RegistryStatus(const Node&)>& read) {
  InterruptionPoint();
  Node hive;
  RegistryStatus status = ReadHive(root, &hive);
  return status == RegistryStatus::kOk ? read(hive) : status;
}

// Runs `read` on the key of an open handle with read access.
RegistryStatus ReadKey(bool open, unsigned access, RegistryRoot root,
                       const std::vector<std::string>& path,
                       const std::function<RegistryStatus(const Node&)>& read) {
  // Tested before the access bits because Close clears them; a closed handle would otherwise
  // report kAccessDenied.
  if (!open) return RegistryStatus::kInvalidArgument;
  if (!(access & kRegistryRead)) return RegistryStatus::kAccessDenied;
  return Read(root, [&](const Node& hive) {
    const Node* node = FindNode(&hive, path);
    return node ? read(*node) : RegistryStatus::kNotFound;
  });
}

// Null data passes when the size is zero, which allows an empty string or binary value. A DWORD
// has no empty form.
RegistryStatus CheckValue(std::string_view name, uint32_t type, const void* data, uint32_t size) {
  if (name.size() > kRegistryMaxValueName || size > kRegistryMaxValueBytes ||
      (size > 0 && data == nullptr)) {
    return RegistryStatus::kInvalidArgument;
  }
  if (type == kRegDword) return size == 4 ? RegistryStatus::kOk : RegistryStatus::kInvalidArgument;
  return (type == kRegSz || type == kRegBinary) ? RegistryStatus::kOk
                                                : RegistryStatus::kInvalidArgument;
}

}  // namespace

const char* RegistryStatusText(RegistryStatus status) {
  switch (status) {
    case RegistryStatus::kOk:
      return "success";
    case RegistryStatus::kNotFound:
      return "key or value not found";
    case RegistryStatus::kMoreData:
      return "buffer too small";
    case RegistryStatus::kHasSubkeys:
      return "key has subkeys";
    case RegistryStatus::kAccessDenied:
      return "access denied";
    case RegistryStatus::kInvalidArgument:
      return "invalid argument";
    case RegistryStatus::kDamaged:
      return "registry file is damaged";
    case RegistryStatus::kIoError:
      return "registry file cannot be read or written";
  }
  // Reached when a number cast to the enum matches none of the cases.
  return "unknown error";
}

const char* RegistryRootName(RegistryRoot root) {
  return root == RegistryRoot::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// The root name must match as a whole: "HKLM\Software" gives the path "Software", "HKLM" alone an
// empty path, and "HKLMX\A" is refused. The path is not validated here; calls that take one do so
// through SplitPath.
bool SplitRegistryRoot(std::string_view full, RegistryRoot* root, std::string* path) {
  size_t sep = full.find('\\');
  std::string_view first = full.substr(0, sep);
  if (EqualsIgnoreCase(first, "HKEY_LOCAL_MACHINE") || EqualsIgnoreCase(first, "HKLM")) {
    *root = RegistryRoot::kLocalMachine;
  } else if (EqualsIgnoreCase(first, "HKEY_CURRENT_USER") || EqualsIgnoreCase(first, "HKCU")) {
    *root = RegistryRoot::kCurrentUser;
  } else {
    return false;
  }
  *path = sep == std::string_view::npos ? std::string() : std::string(full.substr(sep + 1));
  return true;
}

std::string RegistryFilePath(RegistryRoot root) { return HiveBase(root) + ".reg"; }

std::string FormatRegistryValue(const RegistryValue& value) {
  std::string line;
  AppendValue(&line, value);
  return line;
}

RegistryStatus RegistryKey::Create(RegistryRoot root, std::string_view path, unsigned access,
                                   bool* created) {
  // Closing first means that any failure below leaves the handle closed, even if it was open on
  // another key.
  Close();
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return RegistryStatus::kInvalidArgument;
  bool made = false;
  RegistryStatus status = Change(root, [&](Node* hive, bool* changed) {
    Node* node = hive;
    for (const std::string& name : names) {
      // Reset for each name so that made ends up describing the last one: with A present, creating
      // "A\B" gives false for A, then true for B. changed gathers the results of all levels
      // instead, since a new key at any level requires a write.
      made = false;
      node = ChildFor(node, name, &made);
      *changed = *changed || made;
    }
    return RegistryStatus::kOk;
  });
  if (status != RegistryStatus::kOk) return status;
  if (created) *created = made;
  open_ = true;
  root_ = root;
  path_ = std::move(names);
  access_ = access;
  return RegistryStatus::kOk;
}

RegistryStatus RegistryKey::Open(RegistryRoot root, std::string_view path, unsigned access) {
  Close();
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return RegistryStatus::kInvalidArgument;
  RegistryStatus status = Read(root, [&](const Node& hive) {
    // Checks existence alone; no node is kept, because the tree is gone once Read returns.
    return FindNode(&hive, names) ? RegistryStatus::kOk : RegistryStatus::kNotFound;
  });
  if (status != RegistryStatus::kOk) return status;
  open_ = true;
  root_ = root;
  path_ = std::move(names);
  access_ = access;
  return RegistryStatus::kOk;
}

void RegistryKey::Close() {
  // root_ keeps its old value, which has no effect while open_ is false.
  open_ = false;
  path_.clear();
  access_ = 0;
}

RegistryStatus RegistryKey::Query(std::string_view name, uint32_t* type, void* data,
                                  uint32_t* size) const {
  if (!size) return RegistryStatus::kInvalidArgument;
  RegistryValue value;
  // Copies the whole value first, so type, size and bytes come from the same snapshot.
  RegistryStatus status = Query(name, &value);
  if (status != RegistryStatus::kOk) return status;
  if (type) *type = value.type;
  uint32_t needed = static_cast<uint32_t>(value.data.size());
  // For a 10-byte value and a 4-byte buffer, *size becomes 10 and the caller can retry with more
  // room. The type has already been set by then.
  if (data && *size < needed) {
    *size = needed;
    return RegistryStatus::kMoreData;
  }
  if (data && needed > 0) std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return RegistryStatus::kOk;
}

RegistryStatus RegistryKey::Query(std::string_view name, RegistryValue* out) const {
  if (!out) return RegistryStatus::kInvalidArgument;
  return ReadKey(open_, access_, root_, path_, [&](const Node& node) {
    const RegistryValue* value = FindValue(&node, name);
    if (!value) return RegistryStatus::kNotFound;
    *out = *value;
    return RegistryStatus::kOk;
  });
}

RegistryStatus RegistryKey::Set(std::string_view name, uint32_t type, const void* data,
                                uint32_t size) {
  if (!open_) return RegistryStatus::kInvalidArgument;
  if (!(access_ & kRegistryWrite)) return RegistryStatus::kAccessDenied;
  if (RegistryStatus check = CheckValue(name, type, data, size); check != RegistryStatus::kOk) {
    return check;
  }
  std::string bytes(static_cast<const char*>(data), size);
  return Change(root_, [&](Node* hive, bool* changed) {
    // The key may have been deleted since the handle was opened; it is reported as missing, not
    // created again.
    Node* node = FindNode(hive, path_);
    if (!node) return RegistryStatus::kNotFound;
    RegistryValue* value = FindValue(node, name);
    // A new value goes to the end of the list, while an existing one keeps its place and its
    // stored spelling. Setting the same type and bytes again leaves changed false, so nothing is
    // written.
    if (!value) {
      node->values.push_back(RegistryValue{std::string(name), type, bytes});
      *changed = true;
    } else if (value->type != type || value->data != bytes) {
      value->type = type;
      value->data = bytes;
      *changed = true;
    }
    return RegistryStatus::kOk;
  });
}

// Shifting puts the low byte first whatever the machine's byte order: 500, or 0x1f4, becomes f4 01
// 00 00.
RegistryStatus RegistryKey::SetDword(std::string_view name, uint32_t value) {
  unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return Set(name, kRegDword, bytes, sizeof bytes);
}

RegistryStatus RegistryKey::SetString(std::string_view name, std::string_view bytes) {
  // Must come before the cast to 32 bits, which would turn a size of 4294967297 into 1 and slip
  // past the limit in CheckValue.
  if (bytes.size() > kRegistryMaxValueBytes) return RegistryStatus::kInvalidArgument;
  return Set(name, kRegSz, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

RegistryStatus RegistryKey::DeleteValue(std::string_view name) {
  if (!open_) return RegistryStatus::kInvalidArgument;
  if (!(access_ & kRegistryWrite)) return RegistryStatus::kAccessDenied;
  return Change(root_, [&](Node* hive, bool* changed) {
    Node* node = FindNode(hive, path_);
    if (!node) return RegistryStatus::kNotFound;
    auto it = std::find_if(node->values.begin(), node->values.end(),
                           [&](const RegistryValue& v) { return EqualsIgnoreCase(v.name, name); });
    if (it == node->values.end()) return RegistryStatus::kNotFound;
    // Erasing from the vector keeps the remaining values in their order.
    node->values.erase(it);
    *changed = true;
    return RegistryStatus::kOk;
  });
}

RegistryStatus RegistryKey::Flush() {
  if (!open_) return RegistryStatus::kInvalidArgument;
  // Calls Read directly instead of ReadKey, so a handle opened for writing alone can flush too.
  return Read(root_, [&](const Node& hive) {
    return FindNode(&hive, path_) ? RegistryStatus::kOk : RegistryStatus::kNotFound;
  });
}

RegistryStatus RegistryKey::ListValues(std::vector<RegistryValue>* values) const {
  if (!values) return RegistryStatus::kInvalidArgument;
  // The output is assigned inside the callback, so a failed call leaves the caller's list as it
  // was; ListSubkeys does the same.
  return ReadKey(open_, access_, root_, path_, [&](const Node& node) {
    *values = node.values;
    return RegistryStatus::kOk;
  });
}

RegistryStatus RegistryKey::ListSubkeys(std::vector<std::string>* names) const {
  if (!names) return RegistryStatus::kInvalidArgument;
  return ReadKey(open_, access_, root_, path_, [&](const Node& node) {
    names->clear();
    for (const Node& child : node.children) names->push_back(child.name);
    return RegistryStatus::kOk;
  });
}

RegistryStatus DeleteRegistryKey(RegistryRoot root, std::string_view path) {
  std::vector<std::string> names;
  if (!SplitPath(path, &names) || names.empty()) return RegistryStatus::kInvalidArgument;
  // The node is erased from its parent's list, so the last name is split off and the rest leads to
  // the parent. The test above ensures there is a last name.
  std::string last = names.back();
  names.pop_back();
  return Change(root, [&](Node* hive, bool* changed) {
    Node* parent = FindNode(hive, names);
    if (!parent) return RegistryStatus::kNotFound;
    auto it = std::find_if(parent->children.begin(), parent->children.end(),
                           [&](const Node& n) { return EqualsIgnoreCase(n.name, last); });
    if (it == parent->children.end()) return RegistryStatus::kNotFound;
    // Tested under the lock, so no other writer can add a subkey between this check and the erase.
    if (!it->children.empty()) return RegistryStatus::kHasSubkeys;
    parent->children.erase(it);
    *changed = true;
    return RegistryStatus::kOk;
  });
}

RegistryStatus ExportRegistry(RegistryRoot root, std::string_view path, std::string* text) {
  std::vector<std::string> names;
  if (!text || !SplitPath(path, &names)) return RegistryStatus::kInvalidArgument;
  return Read(root, [&](const Node& hive) {
    const Node* node = FindNode(&hive, names);
    if (!node) return RegistryStatus::kNotFound;
    // Key lines use the stored spelling of every name on the path.
    std::vector<std::string> spelled;
    // FindNode has just followed the same names in the same tree, so FindChild cannot return null
    // here. Asking for "software" when the key is stored as "Software" prints the latter.
    const Node* walk = &hive;
    for (const std::string& name : names) {
      walk = FindChild(walk, name);
      spelled.push_back(walk->name);
    }
    text->clear();
    AppendNode(text, *node, KeyLinePrefix(root, spelled), names.empty());
    // AppendNode puts an empty line before each key; the one at the very start is dropped. The
    // text stays empty for a root without values or subkeys, hence the first test.
    if (!text->empty() && (*text)[0] == '\n') text->erase(0, 1);
    return RegistryStatus::kOk;
  });
}

}  // namespace platform
