// The account enumeration of this computer, as the account converter reads
// it: the LAN Manager calls over the passwd database.
//
// Accounts are the normal accounts of platform/LocalAccounts.h (uid from
// 1000 below 60000 with a login shell), in passwd order; the full name is
// the first field of the comment. Only this computer answers: the server
// name must be null, empty, or this computer's name (GetComputerNameA,
// with or without leading backslashes, any case); any other name gives
// ERROR_BAD_NETPATH. Texts are UTF-16.
//
// Thread contract: safe from any thread. Every buffer returned is the
// caller's, freed with NetApiBufferFree.
#pragma once

#include "platform/ui/Kernel.h"
#include "platform/ui/Types.h"

namespace platform::ui {

using NET_API_STATUS = DWORD;
inline constexpr NET_API_STATUS NERR_Success = 0;
inline constexpr NET_API_STATUS NERR_InvalidComputer = 2351;

inline constexpr DWORD FILTER_NORMAL_ACCOUNT = 0x0002;
inline constexpr DWORD MAX_PREFERRED_LENGTH = 0xFFFFFFFF;

inline constexpr DWORD UF_SCRIPT = 0x0001;
inline constexpr DWORD UF_NORMAL_ACCOUNT = 0x0200;

struct USER_INFO_0 {
  LPWSTR usri0_name = nullptr;
};

struct NET_DISPLAY_USER {
  LPWSTR usri1_name = nullptr;
  LPWSTR usri1_comment = nullptr;
  DWORD usri1_flags = 0;
  LPWSTR usri1_full_name = nullptr;
  DWORD usri1_user_id = 0;
  DWORD usri1_next_index = 0;
};

// Level 0 with FILTER_NORMAL_ACCOUNT (0 counts as normal): an array of
// USER_INFO_0 of every account (MAX_PREFERRED_LENGTH; a smaller preferred
// length returns fewer entries, at least one, and ERROR_MORE_DATA).
// `total` is the number of accounts. A resume handle continues where the
// last call stopped. ERROR_INVALID_PARAMETER for another level or filter,
// ERROR_ACCESS_DENIED when the passwd database cannot be read.
NET_API_STATUS NetUserEnum(LPCWSTR server, DWORD level, DWORD filter, BYTE** buffer,
                           DWORD preferred_length, DWORD* entries_read, DWORD* total,
                           DWORD* resume_handle);

// Level 1: up to `requested` NET_DISPLAY_USER entries from `index` (0 or
// a usri1_next_index returned before), as many as fit the preferred length
// and at least one; ERROR_MORE_DATA while accounts remain after them,
// NERR_Success with the last (and with none left: no entries).
NET_API_STATUS NetQueryDisplayInformation(LPCWSTR server, DWORD level, DWORD index, DWORD requested,
                                          DWORD preferred_length, DWORD* returned, LPVOID* buffer);

NET_API_STATUS NetApiBufferFree(LPVOID buffer);

}  // namespace platform::ui
