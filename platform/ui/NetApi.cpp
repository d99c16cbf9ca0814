/*
 * Answers the Windows account listing calls from the accounts that ListLocalAccounts reports, and
 * only when the server name means this computer. Both queries fetch the list afresh, convert its
 * texts to UTF-16, choose how many entries fit and build one zeroed heap block: fixed entries
 * first, the texts they point to behind them. The caller owns that block and gives it back through
 * NetApiBufferFree. No state is kept between calls, so a caller reading in parts passes its
 * position in each time.
 */
#include "platform/ui/NetApi.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/LocalAccounts.h"

namespace platform::ui {

namespace {

std::u16string Wide(const std::string& text) {
  // A first call with no output buffer only measures; n has no terminator in it because the exact
  // length is passed. Empty text also gives 0 and leaves the fallback below as an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    // Not UTF-8: each byte stands for itself (Latin-1).
    std::u16string out;
    for (unsigned char c : text) out += static_cast<char16_t>(c);
    return out;
  }
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(LPCWSTR text) {
  if (!text) return "";
  // Length -1 means "up to the terminator", so n counts the terminator too and the resize below
  // cuts it off again.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "";
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Leading backslashes are dropped, so "\\box" is compared as "box" and matches a computer named
// "BOX". Only ASCII letters are compared without regard to case.
bool IsThisComputer(LPCWSTR server) {
  std::string name = Narrow(server);
  size_t start = name.find_first_not_of('\\');
  if (start == std::string::npos) return true;  // null, empty or only backslashes
  name = name.substr(start);
  char mine[256];
  DWORD size = sizeof mine;
  if (!GetComputerNameA(mine, &size)) return false;
  // On success size holds the name's length without its terminator, so it can be compared
  // directly.
  if (name.size() != size) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char a = name[i], b = mine[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Room for texts placed after the fixed entries of one buffer.
size_t TextBytes(const std::u16string& text) { return (text.size() + 1) * sizeof(char16_t); }

// Copies the text with its terminator to offset *at and moves the offset past it: "bob" takes 8
// bytes. The caller must have counted those bytes when sizing the buffer, as nothing is checked
// here.
LPWSTR PlaceText(BYTE* buffer, size_t* at, const std::u16string& text) {
  auto* place = reinterpret_cast<LPWSTR>(buffer + *at);
  std::memcpy(place, text.c_str(), TextBytes(text));
  *at += TextBytes(text);
  return place;
}

// How many entries from `first` go into one answer: as many as fit the
// preferred length, at least one, at most `most`.
size_t EntriesThatFit(const std::vector<size_t>& sizes, size_t first, size_t most,
                      DWORD preferred) {
  size_t count = 0, bytes = 0;
  while (first + count < sizes.size() && count < most) {
    bytes += sizes[first + count];
    // With sizes 40, 40, 40 and a preferred length of 100, the third entry would make 120, so two
    // are returned. The count > 0 test lets a first entry through even if it is too big alone;
    // otherwise a caller could never get past it.
    if (count > 0 && preferred != MAX_PREFERRED_LENGTH && bytes > preferred) break;
    ++count;
  }
  return count;
}

}  // namespace

NET_API_STATUS NetUserEnum(LPCWSTR server, DWORD level, DWORD filter, BYTE** buffer,
                           DWORD preferred_length, DWORD* entries_read, DWORD* total,
                           DWORD* resume_handle) {
  if (!buffer || !entries_read || !total) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  *entries_read = 0;
  *total = 0;
  if (level != 0 || (filter != 0 && filter != FILTER_NORMAL_ACCOUNT))
    return ERROR_INVALID_PARAMETER;
  if (!IsThisComputer(server)) return ERROR_BAD_NETPATH;
  std::vector<LocalAccount> accounts;
  if (!ListLocalAccounts(&accounts)) return ERROR_ACCESS_DENIED;
  // The resume handle is an index into the list, so continuing correctly depends on the account
  // order staying the same between calls.
  size_t first = resume_handle ? *resume_handle : 0;
  if (first > accounts.size()) first = accounts.size();
  std::vector<std::u16string> names;
  std::vector<size_t> sizes;
  for (const LocalAccount& account : accounts) {
    names.push_back(Wide(account.name));
    sizes.push_back(sizeof(USER_INFO_0) + TextBytes(names.back()));
  }
  size_t count = EntriesThatFit(sizes, first, accounts.size(), preferred_length);
  size_t bytes = sizeof(USER_INFO_0) * count;
  for (size_t i = 0; i < count; ++i) bytes += TextBytes(names[first + i]);
  // At least one byte is allocated, so an empty answer still hands back a non-null buffer.
  auto* out = static_cast<BYTE*>(std::calloc(1, bytes ? bytes : 1));
  if (!out) return ERROR_NOT_ENOUGH_MEMORY;
  auto* entries = reinterpret_cast<USER_INFO_0*>(out);
  size_t at = sizeof(USER_INFO_0) * count;
  for (size_t i = 0; i < count; ++i) entries[i].usri0_name = PlaceText(out, &at, names[first + i]);
  *buffer = out;
  *entries_read = static_cast<DWORD>(count);
  *total = static_cast<DWORD>(accounts.size());
  bool more = first + count < accounts.size();
  // Zero marks the end; passing it in again restarts from the first account.
  if (resume_handle) *resume_handle = more ? static_cast<DWORD>(first + count) : 0;
  return more ? ERROR_MORE_DATA : NERR_Success;
}

NET_API_STATUS NetQueryDisplayInformation(LPCWSTR server, DWORD level, DWORD index, DWORD requested,
                                          DWORD preferred_length, DWORD* returned, LPVOID* buffer) {
  if (!returned || !buffer) return ERROR_INVALID_PARAMETER;
  *returned = 0;
  *buffer = nullptr;
  if (level != 1) return ERROR_INVALID_PARAMETER;
  if (!IsThisComputer(server)) return ERROR_BAD_NETPATH;
  std::vector<LocalAccount> accounts;
  if (!ListLocalAccounts(&accounts)) return ERROR_ACCESS_DENIED;
  size_t first = index < accounts.size() ? index : accounts.size();
  struct Texts {
    std::u16string name, comment, full_name;
  };
  std::vector<Texts> texts;
  std::vector<size_t> sizes;
  for (const LocalAccount& account : accounts) {
    texts.push_back({Wide(account.name), u"", Wide(account.full_name)});
    const Texts& t = texts.back();
    sizes.push_back(sizeof(NET_DISPLAY_USER) + TextBytes(t.name) + TextBytes(t.comment) +
                    TextBytes(t.full_name));
  }
  // A request for zero entries is treated as a request for one.
  size_t count = EntriesThatFit(sizes, first, requested ? requested : 1, preferred_length);
  if (first >= accounts.size()) count = 0;
  size_t bytes = sizeof(NET_DISPLAY_USER) * count;
  // sizes includes the fixed entry, already counted above, so only the text part is added.
  for (size_t i = 0; i < count; ++i) bytes += sizes[first + i] - sizeof(NET_DISPLAY_USER);
  auto* out = static_cast<BYTE*>(std::calloc(1, bytes ? bytes : 1));
  if (!out) return ERROR_NOT_ENOUGH_MEMORY;
  auto* entries = reinterpret_cast<NET_DISPLAY_USER*>(out);
  size_t at = sizeof(NET_DISPLAY_USER) * count;
  for (size_t i = 0; i < count; ++i) {
    const Texts& t = texts[first + i];
    entries[i].usri1_name = PlaceText(out, &at, t.name);
    entries[i].usri1_comment = PlaceText(out, &at, t.comment);
    entries[i].usri1_full_name = PlaceText(out, &at, t.full_name);
    entries[i].usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
    entries[i].usri1_user_id = accounts[first + i].uid;
    // This is the index to pass in to continue after this entry: the first account carries 1.
    entries[i].usri1_next_index = static_cast<DWORD>(first + i + 1);
  }
  *buffer = out;
  *returned = static_cast<DWORD>(count);
  return first + count < accounts.size() ? ERROR_MORE_DATA : NERR_Success;
}

NET_API_STATUS NetApiBufferFree(LPVOID buffer) {
  // Must stay paired with the calloc used by both queries; a null buffer is accepted.
  std::free(buffer);
  return NERR_Success;
}

}  // namespace platform::ui
