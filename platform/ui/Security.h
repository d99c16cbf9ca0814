// The process token and security identifiers, as far as the setup's
// administrator check reads them.
//
// "Administrator" means root, or the owner of the machine root folder
// (platform/Administrator.h). The token of such a process holds the
// built-in Administrators group (S-1-5-32-544); every token holds Everyone
// (S-1-1-0) and the built-in Users (S-1-5-32-545).
//
// Thread contract: safe from any thread; a token handle is used by one
// thread at a time.
#pragma once

#include "platform/ui/Kernel.h"
#include "platform/ui/Types.h"

namespace platform::ui {

using PSID = void*;

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6] = {};
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY = {{0, 0, 0, 0, 0, 1}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
inline constexpr DWORD SECURITY_WORLD_RID = 0;
inline constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
inline constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
inline constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;

struct SID_AND_ATTRIBUTES {
  PSID Sid = nullptr;
  DWORD Attributes = 0;
};
inline constexpr DWORD SE_GROUP_ENABLED = 0x4;

// The groups of a token, followed in the same buffer by the SIDs they
// point at.
struct TOKEN_GROUPS {
  DWORD GroupCount = 0;
  SID_AND_ATTRIBUTES Groups[1];
};

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2 };

inline constexpr DWORD TOKEN_QUERY = 0x0008;

// The token of `process` (only GetCurrentProcess() is known). Close it with
// CloseHandle.
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// TokenGroups into `buffer`. `needed` becomes the size the groups take;
// with a buffer smaller than that (or none): FALSE and
// ERROR_INSUFFICIENT_BUFFER. Other classes: FALSE, ERROR_INVALID_PARAMETER.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size,
                         DWORD* needed);

// A SID of `count` (1 to 8) sub-authorities; free it with FreeSid.
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD sub0,
                              DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5,
                              DWORD sub6, DWORD sub7, PSID* sid);
// Whether two SIDs have the same authority and sub-authorities.
BOOL EqualSid(PSID a, PSID b);
// Null on success, as Windows.
PSID FreeSid(PSID sid);

}  // namespace platform::ui
