/*
 * Lists the accounts of a passwd file that belong to ordinary users able to log in. The shells
 * file is read first into a set, then each passwd line is filtered by form, uid range and shell.
 * Malformed lines are skipped; only an unreadable passwd file makes the call fail.
 */
#include "platform/LocalAccounts.h"

#include <cstdlib>
#include <fstream>
#include <set>

namespace platform {

namespace {

// A variable that is set but empty counts as unset.
std::string FromVariable(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value && *value ? value : fallback;
}

// Empty fields are kept, so "a::b" gives "a", "" and "b". The result has at least one field, even
// for an empty line, so index 0 always exists.
std::vector<std::string> SplitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(separator, start);
    fields.push_back(
        line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

bool ParseUid(const std::string& text, uint32_t* uid) {
  // Ten digits hold the largest 32-bit value, 4294967295, and cannot overflow the 64-bit sum; the
  // range is checked after the loop.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return false;
  *uid = static_cast<uint32_t>(value);
  return true;
}

// Stands in for the shells file when that cannot be opened. Comparing tails covers the program in
// any folder, such as /sbin/nologin and /usr/sbin/nologin.
bool RefusesLogins(const std::string& shell) {
  auto ends_with = [&](const char* tail) {
    std::string t = tail;
    return shell.size() >= t.size() && shell.compare(shell.size() - t.size(), t.size(), t) == 0;
  };
  return shell.empty() || ends_with("/nologin") || ends_with("/false");
}

}  // namespace

std::string PasswdFilePath() { return FromVariable(kPasswdFileVariable, "/etc/passwd"); }
std::string ShellsFilePath() { return FromVariable(kShellsFileVariable, "/etc/shells"); }

bool ListLocalAccounts(const std::string& passwd_path, const std::string& shells_path,
                       std::vector<LocalAccount>* accounts) {
  accounts->clear();
  std::ifstream passwd(passwd_path);
  if (!passwd) return false;
  std::set<std::string> shells;
  std::ifstream shells_file(shells_path);
  // Taken before the loop, because reading to the end puts the stream into a failed state. A file
  // that opens but lists no shell still counts, and then no account passes.
  bool have_shells = static_cast<bool>(shells_file);
  for (std::string line; std::getline(shells_file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '/') shells.insert(line);
  }
  for (std::string line; std::getline(passwd, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Besides blank and comment lines this drops the "+" and "-" entries that refer to NIS.
    if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') continue;
    std::vector<std::string> fields = SplitFields(line, ':');
    if (fields.size() != 7 || fields[0].empty()) continue;
    LocalAccount account;
    if (!ParseUid(fields[2], &account.uid)) continue;
    if (account.uid < kFirstNormalUid || account.uid >= kEndNormalUid) continue;
    const std::string& shell = fields[6];
    // With a shells file, an empty shell field is refused too, since the set holds only lines
    // starting with '/'.
    if (have_shells ? shells.count(shell) == 0 : RefusesLogins(shell)) continue;
    account.name = fields[0];
    // The field may carry more after commas: "Guest User,Room 4" gives "Guest User".
    account.full_name = SplitFields(fields[4], ',')[0];
    accounts->push_back(account);
  }
  return true;
}

bool ListLocalAccounts(std::vector<LocalAccount>* accounts) {
  return ListLocalAccounts(PasswdFilePath(), ShellsFilePath(), accounts);
}

}  // namespace platform
