/*
 * Copies one built-in key, chosen by index, into the caller's buffer. The compile-time checks tie
 * the class's sizes to the value table, so an accepted index stays inside it.
 */
#include "foundation/CipherKeyTable.h"

#include "foundation/CipherKeyValues.h"

static_assert(kCipherKeyCount == CipherKeyTable::kKeyCount);
static_assert(kCipherKeyBytes == CipherKeyTable::kKeyBytes);

int CipherKeyTable::GetKey(ByteBuffer& out, int index) const {
  out = ByteBuffer();
  if (index < 0 || index >= kKeyCount) return 0;
  if (!out.Allocate(kKeyBytes)) return 0;
  uint8_t* bytes = out.Data();
  for (uint32_t i = 0; i < kKeyBytes; ++i) bytes[i] = kCipherKeyValues[index][i];
  return 1;
}
