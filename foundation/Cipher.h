// Cipher: the system's 64-bit block cipher. It starts from the published
// initial tables (foundation/CipherTables.h) and the shape of their key
// schedule, but has a round function of its own that yields one byte,
// reads blocks as little-endian words, and enciphers a buffer as a
// length-prefixed, zero-padded run of independent 8-byte blocks. Every
// program and the client program outside the system must encipher exactly
// so, and stored values (the administrator password) depend on it: change
// nothing here without the frozen vectors of the tests changing with it.
//
// A context is keyed once; a new key needs a new context. Not thread-safe:
// one context belongs to one thread (the callers make one per use).
// Not copyable: a keyed schedule is not duplicated by accident.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "foundation/CipherTables.h"

class Cipher {
 public:
  // Shortest and longest keys accepted, in bytes.
  static constexpr uint32_t kMinKeyBytes = 4;
  static constexpr uint32_t kMaxKeyBytes = 56;
  static constexpr uint32_t kBlockBytes = 8;
  // The length prefix of the buffer form.
  static constexpr uint32_t kPrefixBytes = 4;

  // A context that is not keyed.
  Cipher();
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;
  ~Cipher();

  // Runs the key schedule over `n` key bytes: 1 when the context is now
  // keyed. 0 for no key or a length outside 4..56 (the context is then not
  // keyed), and 0 on a context keyed before, which keeps its first key.
  int Initialize(const uint8_t* key, uint32_t n);
  // Initialize over the buffer's bytes.
  int SetKey(const ByteBuffer& key);

  // One block in place, forwards and backwards.
  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;

  // `out` becomes the cipher text of the buffer form of the `n` bytes:
  // [n as u32 little-endian][the n bytes][zeros up to a multiple of 8].
  // Empty for no data, n 0, or a context that is not keyed.
  void Encrypt(ByteBuffer& out, const uint8_t* data, uint32_t n) const;
  void EncryptBuffer(ByteBuffer& out, const ByteBuffer& in) const;

  // `out` becomes the plaintext: the bytes that the deciphered length
  // prefix announces. Empty for no data, n 0 or not a multiple of 8, a
  // context that is not keyed, or a prefix that runs past the data. A wrong
  // key is not detected; the callers judge the bytes by their content.
  void Decrypt(ByteBuffer& out, const uint8_t* data, uint32_t n) const;
  void DecryptBuffer(ByteBuffer& out, const ByteBuffer& in) const;

  bool IsKeyed() const { return keyed_ != 0; }

 private:
  uint32_t Round(uint32_t x) const;
  // Enciphers or deciphers the `n` bytes (a multiple of 8) in place, block
  // by block.
  void ApplyBlocks(uint8_t* bytes, uint32_t n, bool encipher) const;

  int keyed_ = 0;
  uint32_t p_[kCipherRoundKeys];
  uint32_t s_[kCipherBoxes][kCipherBoxWords];
};
