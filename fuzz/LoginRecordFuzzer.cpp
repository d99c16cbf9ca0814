// libFuzzer target: the login record of a session login, as the server
// handles it after the challenge (DecipherRecord, then the record's fields). The first input byte
// chooses the form of the rest: even, a plaintext record that is enciphered with built-in key 0 as
// a client would send it; odd, the cipher text itself, as any peer may send it. Deciphering,
// parsing the record, reading it into an account entry with its allow and block lists must never
// crash; a plaintext must come back whole from the cipher, and the lists must keep their text
// through a second parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "accounts/AccountEntry.h"
#include "accounts/ContactSet.h"
#include "foundation/ByteBuffer.h"
#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/TaggedRecord.h"
#include "server/network/ClientProtocol.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const Cipher& LoginCipher() {
  static Cipher* cipher = [] {
    auto* c = new Cipher;
    ByteBuffer key;
    CipherKeyTable().GetKey(key, CipherKeyTable::kClientLogin);
    Check(c->SetKey(key) == 1);
    return c;
  }();
  return *cipher;
}

// A list's text parses to a set whose own text parses to the same set.
void CheckList(const TaggedRecord& record, const char* name, ContactSet& set) {
  if (!record.Contains(name)) return;
  set.Parse(record.GetString(name));
  const String text = set.ToText();
  ContactSet again;
  again.Parse(text);
  Check(again.ToText().View() == text.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Cipher& cipher = LoginCipher();
  const uint8_t* rest = data + 1;
  const uint32_t n = static_cast<uint32_t>(size - 1);

  ByteBuffer sealed;
  if (data[0] % 2 == 0) {
    cipher.Encrypt(sealed, rest, n);
    Check(n == 0 ? sealed.Length() == 0 : sealed.Length() % 8 == 0 && sealed.Length() >= n + 4);
    ByteBuffer plain;
    cipher.Decrypt(plain, sealed.Data(), sealed.Length());
    Check(plain.Length() == n && (n == 0 || std::memcmp(plain.Data(), rest, n) == 0));
  } else {
    sealed.Assign(rest, n);
  }

  TaggedRecord record;
  if (!DecipherRecord(CipherKeyTable::kClientLogin, sealed, record)) return 0;
  // What the server deciphers, a client enciphers back to the same record.
  TaggedRecord echoed;
  Check(DecipherRecord(CipherKeyTable::kClientLogin,
                       EncipherRecord(CipherKeyTable::kClientLogin, record), echoed));
  Check(echoed.Length() == record.Length() &&
        (record.Length() == 0 || std::memcmp(echoed.Data(), record.Data(), record.Length()) == 0));
  const uint32_t cookie = record.GetUInt("Cookie");
  (void)cookie;

  ContactSet allow;
  ContactSet block;
  AccountEntry entry;
  entry.SetAllowList(&allow);
  entry.SetBlockList(&block);
  entry.FromTaggedRecord(record);
  CheckList(record, "AllowList", allow);
  CheckList(record, "BlockList", block);

  // The entry's stored form reads back into an entry with the same form.
  TaggedRecord stored;
  entry.ToTaggedRecord(stored);
  ContactSet allow2;
  ContactSet block2;
  AccountEntry reread;
  reread.SetAllowList(&allow2);
  reread.SetBlockList(&block2);
  reread.FromTaggedRecord(stored);
  TaggedRecord stored2;
  reread.ToTaggedRecord(stored2);
  Check(stored.Length() == stored2.Length() &&
        (stored.Length() == 0 || std::memcmp(stored.Data(), stored2.Data(), stored.Length()) == 0));
  return 0;
}
