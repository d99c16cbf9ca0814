/*
 * Implements shell, code-page and COM shortcut calls on POSIX and the freedesktop file formats.
 * ShellExecuteA checks its target with CheckOpenTarget and passes the resulting argument to
 * RunOpener, which starts a separate program. SHGetSpecialFolderPathA works out the menu and
 * desktop folders from the environment, and RegisterShellFolders stores them in the registry.
 * CoCreateInstance makes a ShellLink, whose setters collect texts until Save writes them as a
 * .desktop file, so SetPath must come before Save. The count of COM initialisations is kept per
 * thread.
 */
#include "platform/ui/Shell.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/ui/Kernel.h"
#include "platform/ui/ShellInternal.h"

extern char** environ;

namespace platform::ui {

namespace {

constexpr DWORD kErrorNoUnicodeTranslation = 1113;

// Folds ASCII letters alone, so the result does not depend on the locale and UTF-8 bytes are
// compared as they are.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x | 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y | 0x20);
    if (x != y) return false;
  }
  return true;
}

bool EndsWithIgnoringCase(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  // The size test comes first, as it keeps the start of the substr from wrapping below zero.
  return text.size() >= n && EqualsIgnoringCase(text.substr(text.size() - n), suffix);
}

HINSTANCE ShellResult(INT value) {
  return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(value));
}

// The scheme of an address ("http" of "http://..."), empty when the text
// does not start with one. One letter before the colon is a drive letter.
std::string SchemeOf(const std::string& text) {
  size_t i = 0;
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return "";
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.'))
    ++i;
  if (i < 2 || i >= text.size() || text[i] != ':') return "";
  return text.substr(0, i);
}

// A web address as RFC 3986 allows it to be written: printable ASCII
// without blanks and without the characters that must be percent-encoded
// ("<>\"{}|\\^`"), with an authority after the scheme.
bool IsWellFormedWebAddress(const std::string& text, size_t scheme_length) {
  if (text.compare(scheme_length, 3, "://") != 0 || text.size() == scheme_length + 3) return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) return false;
    if (std::strchr("<>\"{}|\\^`", c)) return false;
  }
  return true;
}

std::string AbsoluteHostPath(const std::string& system_path) {
  std::string host = HostPath(system_path);
  if (!host.empty() && host[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) host = std::string(cwd) + "/" + host;
  }
  return host;
}

// Takes a non-empty HOME, else the password entry of the effective user, else "/".
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd* entry = getpwuid(geteuid());
  return entry && entry->pw_dir ? entry->pw_dir : "/";
}

// Creates the prefixes in turn: for "/a/b" they are "", which is skipped, "/a" and "/a/b". EEXIST
// is accepted whatever kind of entry is there, so the stat at the end makes sure that the full
// path is a folder.
bool MakeFolders(const std::string& path) {
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string CollapseSlashes(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return WithoutTrailingSlashes(out);
}

}  // namespace

// ---------------------------------------------------------------------------
// The opener

namespace detail {

std::string OpenerProgram() {
  const char* named = std::getenv(kOpenerVariable);
  return named && *named ? named : "xdg-open";
}

bool RunOpener(const std::string& argument) {
  std::string program = OpenerProgram();
  // The argument is one argv entry, not part of a shell command line, so blanks and quotes in it
  // need no escaping here.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                             const_cast<char*>(argument.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group: a Ctrl+C meant for the program does not reach
  // the browser it started.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Zero makes the child's own pid its group id.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  // A name with a slash is run as the path it is; a bare name such as "xdg-open" is searched for
  // in PATH.
  int error =
      program.find('/') != std::string::npos
          ? posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
          : posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return false;
  // The opener may run for as long as the document stays open; nobody waits
  // for it but this reaper.
  std::thread([pid] {
    // Collects the exit status, without which the ended child would stay a zombie. A wait
    // interrupted by a signal is repeated.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

// On success `argument` becomes the web address or the absolute host path; on an error code it is
// left alone. The scheme is tested before the file system, so "mailto:x" is refused even when a
// file of that name exists.
INT CheckOpenTarget(const std::string& text, std::string* argument) {
  if (text.empty()) return SE_ERR_FNF;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return SE_ERR_ACCESSDENIED;
  // The opener could take a leading '-' as an option.
  if (text[0] == '-') return SE_ERR_ACCESSDENIED;
  std::string scheme = SchemeOf(text);
  if (!scheme.empty()) {
    if (!EqualsIgnoringCase(scheme, "http") && !EqualsIgnoringCase(scheme, "https"))
      return SE_ERR_ACCESSDENIED;
    if (!IsWellFormedWebAddress(text, scheme.size())) return SE_ERR_ACCESSDENIED;
    *argument = text;
    return kShellExecuteOk;
  }
  std::string host = AbsoluteHostPath(text);
  struct stat info;
  // A missing entry is "file not found"; any other failure of stat, such as a parent folder that
  // may not be searched, is reported as a path error.
  if (stat(host.c_str(), &info) != 0) return errno == ENOENT ? SE_ERR_FNF : SE_ERR_PNF;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return SE_ERR_ACCESSDENIED;
  *argument = host;
  return kShellExecuteOk;
}

}  // namespace detail

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR, INT) {
  // A null or empty operation means "open". Other verbs and any parameters are refused, as the
  // opener gets a single argument.
  if (operation && *operation && !EqualsIgnoringCase(operation, "open"))
    return ShellResult(SE_ERR_NOASSOC);
  if (parameters && *parameters) return ShellResult(SE_ERR_NOASSOC);
  std::string argument;
  INT checked = detail::CheckOpenTarget(file ? file : "", &argument);
  if (checked != kShellExecuteOk) return ShellResult(checked);
  // Success means that the opener was started, not that it managed to show the target.
  if (!detail::RunOpener(argument)) return ShellResult(SE_ERR_OOM);
  return ShellResult(kShellExecuteOk);
}

// ---------------------------------------------------------------------------
// Shell folders

namespace detail {

std::string ApplicationsFolder() {
  // Root installs for every user, unless it names a data folder of its own.
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored. "/data" gives "/data/applications", for root too.
  bool named = data && *data == '/';
  if (geteuid() == 0 && !named) return "/usr/share/applications";
  std::string base = named ? data : HomeFolder() + "/.local/share";
  return CollapseSlashes(base + "/applications");
}

std::string DesktopFolder() {
  std::string home = HomeFolder();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dirs =
      (config && *config == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=\"";
    // The prefix test runs first, so back() is not called on an empty line.
    if (line.compare(0, key.size(), key) != 0 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // A leading $HOME is the one variable expanded: with the home folder "/home/u", "$HOME/Desk"
    // becomes "/home/u/Desk".
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // A desktop that is the home folder itself means "no desktop folder".
    if (!value.empty() && value[0] == '/') return CollapseSlashes(value);
  }
  return CollapseSlashes(home + "/Desktop");
}

}  // namespace detail

BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, INT csidl, BOOL create) {
  std::string folder;
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
      folder = detail::DesktopFolder();
      break;
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU:
      folder = detail::ApplicationsFolder();
      break;
    default:
      return FALSE;
  }
  // The copy below includes the terminator, so the longest folder that fits has MAX_PATH - 1
  // bytes. The test precedes MakeFolders, so nothing is created for a result that cannot be
  // returned.
  if (!path || folder.size() >= MAX_PATH) return FALSE;
  if (create && !MakeFolders(folder)) return FALSE;
  std::memcpy(path, folder.c_str(), folder.size() + 1);
  return TRUE;
}

bool RegisterShellFolders() {
  struct Folder {
    const char* value;
    INT csidl;
  };
  static const Folder kFolders[] = {{"Desktop", CSIDL_DESKTOPDIRECTORY},
                                    {"Programs", CSIDL_PROGRAMS},
                                    {"Start Menu", CSIDL_STARTMENU}};
  RegistryKey key;
  if (key.Create(RegistryRoot::kCurrentUser, kShellFoldersKey, kRegistryReadWrite) !=
      RegistryStatus::kOk)
    return false;
  bool all = true;
  // Goes on after a failure, so one folder that cannot be stored does not keep the others out of
  // the registry. The folders themselves are not created here.
  for (const Folder& folder : kFolders) {
    char path[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, path, folder.csidl, FALSE) ||
        key.SetString(folder.value, path) != RegistryStatus::kOk)
      all = false;
  }
  return all;
}

void SHChangeNotify(LONG, UINT, LPCVOID, LPCVOID) {}

// ---------------------------------------------------------------------------
// Code pages

namespace {

// One code point from UTF-8 at `i`, which moves past it; -1 for an
// invalid or cut-off sequence.
long DecodeUtf8(const unsigned char* text, size_t size, size_t* i) {
  unsigned char c = text[*i];
  // The lead byte tells how many continuation bytes follow; a stray continuation byte, or a byte
  // from 0xF8 up, gives -1.
  int extra = c < 0x80             ? 0
              : (c & 0xE0) == 0xC0 ? 1
              : (c & 0xF0) == 0xE0 ? 2
              : (c & 0xF8) == 0xF0 ? 3
                                   : -1;
  if (extra < 0 || *i + static_cast<size_t>(extra) >= size) return -1;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
  // bytes. E2 82 AC gives 0x02, then 0x82, then 0x20AC.
  long point = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = text[*i + k];
    if ((next & 0xC0) != 0x80) return -1;
    point = (point << 6) | (next & 0x3F);
  }
  // The smallest code point for each length, which rejects overlong forms: C0 80 would decode to
  // 0, below 0x80.
  static const long kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (point < kMinimum[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
    return -1;
  *i += static_cast<size_t>(extra) + 1;
  return point;
}

}  // namespace

// Reads both accepted code pages as UTF-8. The text is converted into `out` as a whole first, so
// an invalid sequence or a short buffer leaves `wide` untouched.
int MultiByteToWideChar(UINT code_page, DWORD, LPCSTR text, int size, LPWSTR wide, int wide_size) {
  if ((code_page != CP_ACP && code_page != CP_UTF8) || !text || wide_size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative size means a terminated string, whose terminator is converted and counted too. With
  // an explicit size no terminator is added.
  size_t n = size < 0 ? std::strlen(text) + 1 : static_cast<size_t>(size);
  std::u16string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    long point = DecodeUtf8(bytes, n, &i);
    if (point < 0) {
      SetLastError(kErrorNoUnicodeTranslation);
      return 0;
    }
    if (point >= 0x10000) {
      // Makes a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose
      // lower bits 0x200 give 0xDE00.
      point -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (point >> 10));
      out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    } else {
      out += static_cast<char16_t>(point);
    }
  }
  // A zero `wide_size` asks for the needed size, in UTF-16 units and not bytes.
  if (wide_size == 0) return static_cast<int>(out.size());
  if (!wide || out.size() > static_cast<size_t>(wide_size)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(wide, out.data(), out.size() * sizeof(char16_t));
  return static_cast<int>(out.size());
}

// The reverse of MultiByteToWideChar with the same size rules, except that malformed input does
// not fail: a lone surrogate is replaced by U+FFFD and the conversion goes on.
int WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR wide, int wide_size, LPSTR text, int size,
                        LPCSTR, BOOL* used_default) {
  if ((code_page != CP_ACP && code_page != CP_UTF8) || !wide || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (used_default) *used_default = FALSE;
  size_t n = 0;
  if (wide_size < 0) {
    while (wide[n]) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(wide_size);
  }
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    unsigned long point = wide[i];
    if (point >= 0xD800 && point <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment skips the
      // second unit of the pair.
      point = 0x10000 + ((point - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (point >= 0xD800 && point <= 0xDFFF) {
      point = 0xFFFD;  // a lone surrogate
    }
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  if (size == 0) return static_cast<int>(out.size());
  if (!text || out.size() > static_cast<size_t>(size)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(text, out.data(), out.size());
  return static_cast<int>(out.size());
}

// ---------------------------------------------------------------------------
// COM and shortcuts

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// The documented identifiers of the shell link class and its interfaces.
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

// Open CoInitialize calls of this thread. It decides between S_OK and S_FALSE; CoCreateInstance
// does not consult it.
thread_local int com_initialised = 0;

constexpr size_t kMaxDescription = 1024;

}  // namespace

HRESULT CoInitialize(LPVOID) { return com_initialised++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // An unmatched call leaves the count at zero, so the next CoInitialize still returns S_OK.
  if (com_initialised > 0) --com_initialised;
}

namespace detail {

// Works in two layers: Exec quoting first, then the general string escaping over the result, which
// doubles the backslashes of the first. The argument a b$ becomes "a b\$" and is returned as "a
// b\\$", double quotes included.
std::string QuoteExecArgument(const std::string& argument) {
  // Exec quoting: an argument holding a reserved character is put in double
  // quotes, inside which '"', '`', '$' and '\' take a backslash; a literal
  // '%' is written "%%" in either case.
  static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
  // The explicit length leaves out the array's terminating zero. An empty argument is quoted, as
  // it would otherwise vanish from the command line.
  bool quote = argument.empty() ||
               argument.find_first_of(kReserved, 0, sizeof kReserved - 1) != std::string::npos;
  std::string exec;
  if (quote) exec += '"';
  for (char c : argument) {
    if (c == '%') {
      exec += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
    exec += c;
  }
  if (quote) exec += '"';
  return EscapeDesktopString(exec);
}

// Line breaks are escaped because a raw one would end the value and start a new line of the entry.
std::string EscapeDesktopString(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        // Blanks right after the '=' of an entry are ignored by its readers, so a leading one is
        // written as \s; later ones can stay.
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string FileUrl(const std::string& host_path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : host_path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// Writes a temporary file beside `path` and renames it over `path`, so a reader finds either the
// old file or the complete new one. The folder must exist. On failure the temporary file is
// removed and `path` stays as it was.
bool WriteFileWhole(const std::string& path, const std::string& bytes, mode_t mode) {
  std::string temporary = path + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  // mkstemp fills in the X's in place, so it needs a writable, terminated copy.
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // mkstemp gives access to the owner alone, so the wanted mode is set here; fchmod is not subject
  // to the umask. The data is flushed before the rename makes it visible.
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // close stands first in the expression so that it also runs after an earlier failure.
  ok = close(fd) == 0 && ok;
  if (ok && rename(name.data(), path.c_str()) == 0) return true;
  unlink(name.data());
  return false;
}

// Turns a path below the machine root back into drive form: the root plus "/drive_c/Games" becomes
// "C:\Games". Other paths just get backslashes for slashes.
std::string SystemPathOf(const std::string& host_path) {
  std::string path = host_path;
  std::string drives = MachineRoot() + "/drive_";
  // The letter must be the whole rest of the folder name, so "drive_cd" is not taken for a drive.
  if (path.compare(0, drives.size(), drives) == 0 && path.size() > drives.size() &&
      std::isalpha(static_cast<unsigned char>(path[drives.size()])) &&
      (path.size() == drives.size() + 1 || path[drives.size() + 1] == '/')) {
    char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[drives.size()])));
    path = std::string(1, drive) + ":" + path.substr(drives.size() + 1);
    // The bare drive folder needs the slash, as "C:" alone means the current folder of that drive.
    if (path.size() == 2) path += '/';
  }
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The result ends in ".desktop" in some letter case, and ShellLink::Entry relies on that when it
// cuts the ending off. "Game.LNK" and "Game" both give "Game.desktop".
std::string ShortcutFilePath(const std::string& link_host_path) {
  if (EndsWithIgnoringCase(link_host_path, ".lnk"))
    return link_host_path.substr(0, link_host_path.size() - 4) + ".desktop";
  if (EndsWithIgnoringCase(link_host_path, ".desktop")) return link_host_path;
  return link_host_path + ".desktop";
}

}  // namespace detail

namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool HasControlCharacters(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// One reference-counted object behind both interfaces. The setters check and store text; nothing
// reaches the disk before Save, which keeps the texts and can be called again for another path.
class ShellLink final : public IShellLinkA, public IPersistFile {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // IUnknown is answered with the same pointer as IShellLinkA each time, since COM tells objects
    // apart by that pointer. The two bases lie at different addresses, so the casts must name the
    // right one before the pointer becomes void*.
    if (iid == IID_IUnknown || iid == IID_IShellLinkA) {
      *object = static_cast<IShellLinkA*>(this);
    } else if (iid == IID_IPersistFile) {
      *object = static_cast<IPersistFile*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is held in a local, as the member is gone after the delete.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetPath(LPCSTR target) override { return Store(target, MAX_PATH, &target_); }
  HRESULT SetArguments(LPCSTR arguments) override {
    return Store(arguments, MAX_PATH, &arguments_);
  }
  HRESULT SetDescription(LPCSTR description) override {
    return Store(description, kMaxDescription, &description_);
  }
  HRESULT SetWorkingDirectory(LPCSTR folder) override { return Store(folder, MAX_PATH, &folder_); }
  HRESULT SetIconLocation(LPCSTR icon_path, INT) override {
    return Store(icon_path, MAX_PATH, &icon_);
  }

  HRESULT Save(LPCOLESTR link_path, BOOL) override {
    if (!link_path || target_.empty()) return E_INVALIDARG;
    char narrow[4 * MAX_PATH];
    int n = WideCharToMultiByte(CP_UTF8, 0, link_path, -1, narrow, sizeof narrow, nullptr, nullptr);
    // The count includes the terminator: 0 is a failed conversion and 1 an empty path.
    if (n <= 1) return E_INVALIDARG;
    std::string link = detail::ShortcutFilePath(AbsoluteHostPath(narrow));
    std::string entry = Entry(link);
    if (entry.empty()) return E_INVALIDARG;
    // Line breaks inside the texts are escaped, so just the real Type line can match. A launcher
    // is written as an executable file, a link is not.
    bool program = entry.find("\nType=Application\n") != std::string::npos;
    if (!detail::WriteFileWhole(link, entry, program ? 0755 : 0644)) return E_FAIL;
    // Runs once the link is in place; a failure in it does not change the result of Save.
    MarkProgramGroup(FolderOf(link));
    return S_OK;
  }

 private:
  ~ShellLink() override = default;

  // Refused text leaves the earlier value in the field. An empty text and one of exactly `limit`
  // bytes are accepted.
  static HRESULT Store(LPCSTR text, size_t limit, std::string* field) {
    if (!text) return E_INVALIDARG;
    std::string value = text;
    if (value.size() > limit || HasControlCharacters(value)) return E_INVALIDARG;
    *field = value;
    return S_OK;
  }

  // The desktop entry; empty when the target cannot be written into one.
  std::string Entry(const std::string& link) const {
    std::string target = AbsoluteHostPath(target_);
    std::string name = description_;
    // Without a description the file gives the name: "Game.desktop" is shown as "Game".
    if (name.empty()) {
      name = BaseName(link);
      name = name.substr(0, name.size() - std::strlen(".desktop"));
    }
    struct stat info;
    // An .exe ending is enough, even when no such file exists; other targets must be regular files
    // with an execute bit. The rest, such as folders and documents, become links with a file URL.
    bool executable =
        EndsWithIgnoringCase(target, ".exe") ||
        (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111));
    std::ostringstream out;
    out << "[Desktop Entry]\n";
    if (executable) {
      out << "Type=Application\n";
    } else {
      out << "Type=Link\n";
    }
    out << "Version=1.0\n";
    out << "Name=" << detail::EscapeDesktopString(name) << "\n";
    if (!description_.empty())
      out << "Comment=" << detail::EscapeDesktopString(description_) << "\n";
    if (executable) {
      std::string exec = detail::QuoteExecArgument(target);
      if (!arguments_.empty()) {
        // The arguments text is split at blanks, as a command line is.
        std::istringstream words(arguments_);
        std::string word;
        while (words >> word) exec += " " + detail::QuoteExecArgument(word);
      }
      out << "Exec=" << exec << "\n";
      if (!folder_.empty())
        out << "Path=" << detail::EscapeDesktopString(AbsoluteHostPath(folder_)) << "\n";
      out << "Terminal=false\n";
    } else {
      out << "URL=" << detail::EscapeDesktopString(detail::FileUrl(target)) << "\n";
    }
    if (!icon_.empty())
      out << "Icon=" << detail::EscapeDesktopString(AbsoluteHostPath(icon_)) << "\n";
    return out.str();
  }

  // A folder of the applications menu below its top is a program group.
  static void MarkProgramGroup(const std::string& folder) {
    std::string menu = CollapseSlashes(detail::ApplicationsFolder());
    std::string here = CollapseSlashes(folder);
    // Asks for the menu folder, a slash and at least one more character, so the menu folder itself
    // and a neighbour such as "applications2" are passed over.
    if (here.size() <= menu.size() + 1 || here.compare(0, menu.size() + 1, menu + "/") != 0) return;
    std::string directory_file = here + "/.directory";
    struct stat info;
    // An existing .directory file is kept, with whatever name it gives the group.
    if (stat(directory_file.c_str(), &info) == 0) return;
    std::string entry = "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=" +
                        detail::EscapeDesktopString(BaseName(here)) + "\n";
    detail::WriteFileWhole(directory_file, entry, 0644);
  }

  // Starts at one for the creator, a reference that CoCreateInstance gives up.
  std::atomic<ULONG> references_{1};
  std::string target_, arguments_, description_, folder_, icon_;
};

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(clsid == CLSID_ShellLink)) return REGDB_E_CLASSNOTREG;
  // The link starts with one reference, QueryInterface adds the caller's and Release drops the
  // first. For an unknown interface nothing is added, so Release deletes the link and `object`
  // stays null.
  auto* link = new ShellLink;
  HRESULT result = link->QueryInterface(iid, object);
  link->Release();
  return result;
}

}  // namespace platform::ui
