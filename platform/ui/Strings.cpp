/*
 * Copies a string resource's text, cut to fit, into the caller's buffer.
 */
#include <cstring>

#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"

namespace platform::ui {

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_size) {
  if (buffer == nullptr || buffer_size <= 0) return 0;
  // Done before the lookup, so a missing string leaves an empty text.
  buffer[0] = '\0';
  const StringTemplate* entry = detail::FindStringResource(instance, id);
  if (entry == nullptr || entry->text == nullptr) return 0;
  size_t length = std::strlen(entry->text);
  // Keeps one byte for the terminator: with buffer_size 5, "Hello" becomes "Hell" and 4 is
  // returned.
  size_t room = static_cast<size_t>(buffer_size) - 1;
  if (length > room) length = room;
  std::memcpy(buffer, entry->text, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace platform::ui
