/*
 * Builds SIDs in memory and a token object that holds a list of them. OpenProcessToken fills the
 * list and registers the object as a handle; GetTokenInformation turns the handle back into the
 * object and writes its groups into the caller's buffer. A caller can compare those entries
 * through EqualSid with a SID from AllocateAndInitializeSid, since both have the byte layout of
 * `Sid`.
 */
#include "platform/ui/Security.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Administrator.h"
#include "platform/ui/KernelInternal.h"

namespace platform::ui {

namespace {

constexpr BYTE kSidRevision = 1;
constexpr BYTE kMaxSubAuthorities = 8;

// The layout of a SID: revision, sub-authority count, the six-byte
// authority, then the sub-authorities.
struct Sid {
  BYTE revision = kSidRevision;
  BYTE count = 0;
  SID_IDENTIFIER_AUTHORITY authority;
  DWORD sub[kMaxSubAuthorities] = {};
};

// Counts the used part: 8 header bytes and 4 per sub-authority, so Everyone takes 12 and the
// built-in Users group 16.
size_t SidBytes(const Sid& sid) { return 8 + 4 * static_cast<size_t>(sid.count); }

// `subs` must hold no more than kMaxSubAuthorities values, the size of `sub`.
Sid MakeSid(const SID_IDENTIFIER_AUTHORITY& authority, std::initializer_list<DWORD> subs) {
  Sid sid;
  sid.authority = authority;
  for (DWORD sub : subs) sid.sub[sid.count++] = sub;
  return sid;
}

class TokenObject : public detail::KernelObject {
 public:
  std::vector<Sid> groups;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
  if (!token) return Fail(ERROR_INVALID_PARAMETER);
  if (process != GetCurrentProcess()) return Fail(ERROR_INVALID_HANDLE);
  auto object = std::make_unique<TokenObject>();
  object->groups.push_back(MakeSid(SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}));
  object->groups.push_back(
      MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}));
  // Decided when the token is opened; later queries read the stored list.
  if (IsAdministrator())
    object->groups.push_back(
        MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}));
  *token = detail::RegisterKernelObject(std::move(object));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size,
                         DWORD* needed) {
  auto* object = detail::FindKernelObjectAs<TokenObject>(token);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (kind != TokenGroups || !needed) return Fail(ERROR_INVALID_PARAMETER);
  // The array of groups, then the SIDs they point at, in one buffer.
  size_t header =
      offsetof(TOKEN_GROUPS, Groups) + object->groups.size() * sizeof(SID_AND_ATTRIBUTES);
  // Rounds up to a DWORD boundary, as the SIDs that start here hold DWORDs. With 8-byte pointers
  // and two groups the header is 8 + 2 * 16 = 40, and the SIDs add 12 + 16, giving 68.
  header = (header + alignof(DWORD) - 1) / alignof(DWORD) * alignof(DWORD);
  size_t total = header;
  for (const Sid& sid : object->groups) total += SidBytes(sid);
  *needed = static_cast<DWORD>(total);
  // `needed` is already set, so a first call without a buffer learns the size for the second.
  if (!buffer || size < total) return Fail(ERROR_INSUFFICIENT_BUFFER);
  auto* bytes = static_cast<BYTE*>(buffer);
  auto* groups = static_cast<TOKEN_GROUPS*>(buffer);
  groups->GroupCount = static_cast<DWORD>(object->groups.size());
  size_t at = header;
  for (size_t i = 0; i < object->groups.size(); ++i) {
    std::memcpy(bytes + at, &object->groups[i], SidBytes(object->groups[i]));
    // Points into the caller's buffer, so the SID lives as long as that buffer, whatever happens
    // to the token.
    groups->Groups[i].Sid = bytes + at;
    groups->Groups[i].Attributes = SE_GROUP_ENABLED;
    at += SidBytes(object->groups[i]);
  }
  return TRUE;
}

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD sub0,
                              DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5,
                              DWORD sub6, DWORD sub7, PSID* sid) {
  if (!authority || !sid || count == 0 || count > kMaxSubAuthorities)
    return Fail(ERROR_INVALID_PARAMETER);
  // Allocates a full Sid with unused slots zero, whatever the count. It comes from calloc because
  // FreeSid releases it with free.
  auto* made = static_cast<Sid*>(std::calloc(1, sizeof(Sid)));
  if (!made) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  made->revision = kSidRevision;
  made->count = count;
  made->authority = *authority;
  const DWORD subs[kMaxSubAuthorities] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
  std::memcpy(made->sub, subs, 4 * static_cast<size_t>(count));
  *sid = made;
  return TRUE;
}

BOOL EqualSid(PSID a, PSID b) {
  if (!a || !b) return FALSE;
  const auto* x = static_cast<const BYTE*>(a);
  const auto* y = static_cast<const BYTE*>(b);
  // Revision, count and authority first; then as many sub-authorities as
  // the count says.
  if (std::memcmp(x, y, 8) != 0 || x[1] > kMaxSubAuthorities) return FALSE;
  // The headers matched, so the count in x holds for y as well.
  return std::memcmp(x + 8, y + 8, 4 * static_cast<size_t>(x[1])) == 0 ? TRUE : FALSE;
}

PSID FreeSid(PSID sid) {
  std::free(sid);
  return nullptr;
}

}  // namespace platform::ui
