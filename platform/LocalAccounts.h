// The user accounts of this computer, read from the passwd database.
//
// Normal accounts only: uid from 1000 below 60000 with a login shell (one
// listed in the shells file, /etc/shells). The full name is the first
// comma-separated field of the comment (GECOS). The files are given by the
// caller, or by VANTREL_PASSWD_FILE and VANTREL_SHELLS_FILE, else the
// system's, so that tests give their own.
//
// Thread contract: safe from any thread (reads files, keeps no state).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t kFirstNormalUid = 1000;
inline constexpr uint32_t kEndNormalUid = 60000;
inline constexpr const char* kPasswdFileVariable = "VANTREL_PASSWD_FILE";
inline constexpr const char* kShellsFileVariable = "VANTREL_SHELLS_FILE";

struct LocalAccount {
  std::string name;
  uint32_t uid = 0;
  std::string full_name;
};

// The passwd and shells files in use: the variables when set, else
// /etc/passwd and /etc/shells.
std::string PasswdFilePath();
std::string ShellsFilePath();

// The normal accounts of `passwd_path`, in file order. Malformed lines are
// skipped. A missing shells file accepts every shell except the ones that
// refuse logins (".../nologin", ".../false"). False when the passwd file
// cannot be read.
bool ListLocalAccounts(const std::string& passwd_path, const std::string& shells_path,
                       std::vector<LocalAccount>* accounts);

// The same with the files in use.
bool ListLocalAccounts(std::vector<LocalAccount>* accounts);

}  // namespace platform
