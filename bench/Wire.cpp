/*
 * Encodes and decodes the protocol's messages on plain byte vectors. The Append functions add to
 * the end of the caller's buffer, so several messages can be queued in one. SealLogin and
 * OpenLogin are inverse steps that share one cipher, keyed on first use.
 */
#include "bench/Wire.h"

#include "foundation/ByteBuffer.h"
#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/LittleEndian.h"

namespace bench {

namespace {

// The static's initialiser runs once even when threads race to it. The cipher is never deleted, so
// it stays usable while other statics are destroyed at exit.
const Cipher& LoginCipher() {
  static const Cipher* cipher = [] {
    auto* c = new Cipher;
    ByteBuffer key;
    CipherKeyTable().GetKey(key, CipherKeyTable::kClientLogin);
    c->SetKey(key);
    return c;
  }();
  return *cipher;
}

void AppendU32(Bytes& out, uint32_t v) {
  uint8_t w[4];
  StoreLittleEndian32(w, v);
  out.insert(out.end(), w, w + 4);
}

}  // namespace

// The order word, type or status, length is fixed, each as four little-endian bytes.
void AppendHeader(Bytes& out, uint32_t word, uint32_t type_or_status, uint32_t length) {
  AppendU32(out, word);
  AppendU32(out, type_or_status);
  AppendU32(out, length);
}

void AppendMessage(Bytes& out, uint32_t word, uint32_t type_or_status, const TaggedRecord& record) {
  AppendHeader(out, word, type_or_status, record.Length());
  if (record.Length() > 0) out.insert(out.end(), record.Data(), record.Data() + record.Length());
}

void AppendFrame(Bytes& out, const TaggedRecord& record) {
  // Marker and length take 5 bytes, so a record of 3 bytes makes a frame of 8.
  out.push_back(kFrameMarker);
  AppendU32(out, record.Length());
  if (record.Length() > 0) out.insert(out.end(), record.Data(), record.Data() + record.Length());
}

MessageHeader ReadHeader(const uint8_t* bytes) { return MessageHeader::Decode(bytes); }

uint32_t ReadU32(const uint8_t* bytes) { return LoadLittleEndian32(bytes); }

Bytes SealLogin(uint32_t cookie, const std::string& user, const std::string& password) {
  TaggedRecord record;
  // Carries back the number from the server's challenge, which ties the record to this
  // connection's exchange.
  record.SetUInt("Cookie", cookie);
  record.SetString("UserName", String(user));
  record.SetString("Password", String(password));
  record.SetInt("UserStatus", 2);
  record.SetInt("IsBehindProxy", 0);
  record.SetString("LastLocalIPAddress", "127.0.0.1");
  record.SetString("LastRemoteIPAddress", "127.0.0.1");
  record.SetString("StatusLabel", "bench");
  record.SetString("StatusDescription", "");
  record.SetInt("PrivacyMode", 2);
  ByteBuffer sealed;
  LoginCipher().Encrypt(sealed, record.Data(), record.Length());
  return Bytes(sealed.Data(), sealed.Data() + sealed.Length());
}

bool OpenLogin(const uint8_t* bytes, uint32_t n, TaggedRecord& record) {
  ByteBuffer plain;
  LoginCipher().Decrypt(plain, bytes, n);
  // An empty result counts as a failure before Parse is tried.
  return !plain.IsEmpty() && record.Parse(plain) == 1;
}

std::string Address(const std::string& user, const std::string& server) {
  return user + "!" + server;
}

}  // namespace bench
