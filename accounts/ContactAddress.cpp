/*
 * Converts addresses between their two slots and text, and resolves the server name to tell
 * whether it belongs to this host. The key is the text form lower-cased, so Parse accepts a key as
 * well.
 */
#include "accounts/ContactAddress.h"

#include <cstring>
#include <string_view>

#include "foundation/Socket.h"

namespace {

constexpr const char* kLoopbackAddress = "127.0.0.1";

}  // namespace

ContactAddress::ContactAddress(const String& user, const String& server) : ContactAddress() {
  SetUser(user);
  SetServer(server);
}

int ContactAddress::Parse(const String& text) {
  const std::string_view bytes = text.View();
  if (bytes.empty() || bytes.find('\0') != std::string_view::npos) return 0;
  // Splitting at the last separator lets a user name contain it: "a!b!host" gives the user "a!b"
  // and the server "host".
  const size_t split = bytes.rfind(kSeparator);
  if (split == std::string_view::npos) return 0;
  SetUser(String(bytes.substr(0, split)));
  SetServer(String(bytes.substr(split + 1)));
  return 1;
}

int ContactAddress::ToKey(String& key) const {
  key = Key();
  return 1;
}

String ContactAddress::Key() const {
  return GetUser().ToLower() + String(std::string_view(&kSeparator, 1)) + GetServer().ToLower();
}

String ContactAddress::ToText() const {
  return GetUser() + String(std::string_view(&kSeparator, 1)) + GetServer();
}

int ContactAddress::IsRemote() const {
  const String server = GetServer();
  // A name of 511 characters still leaves one zero byte in the buffer as its terminator; 512 would
  // not.
  if (server.Length() >= kResolveBufferSize) return -1;
  char buffer[kResolveBufferSize] = {};
  std::memcpy(buffer, server.CStr(), server.Length());
  if (!ResolveAddress(buffer, sizeof buffer)) return -1;
  if (String(buffer).EqualsIgnoreCase(kLoopbackAddress)) return 1;
  return IsLocalAddress(buffer) ? 0 : 1;
}
