/*
 * Checks the cipher from its constant tables up to whole buffers. A textbook implementation over
 * the same tables first proves the constants, then fixed vectors pin the output of Cipher, which
 * differs from the textbook one. The remaining tests cover the buffer layout, a 4-byte length
 * prefix followed by the data and padded to 8-byte blocks, and the rules for setting a key. The
 * last ones cover the table that hands out keys by index.
 */
#include "foundation/Cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/CipherKeyTable.h"
#include "foundation/CipherTables.h"
#include "foundation/LittleEndian.h"

namespace {

// Writes two uppercase digits for each byte, high half first, to match the spelling of the
// expected vectors.
std::string Hex(const ByteBuffer& buffer) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint32_t i = 0; i < buffer.Length(); ++i) {
    text += digits[buffer.Data()[i] >> 4];
    text += digits[buffer.Data()[i] & 15];
  }
  return text;
}

ByteBuffer Bytes(const std::string& text) {
  return ByteBuffer(text.data(), static_cast<uint32_t>(text.size()));
}

// The published cipher over the same tables: big-endian words, the
// four-box round function and the cyclic key schedule. Its published
// vectors prove that every one of the 1042 table words is right, since the
// key schedule runs each of them through the cipher.
class StandardCipher {
 public:
  // Mixes the key into the P words, then replaces every P and S word with the output of a running
  // encryption. The order matters, because each Encrypt already uses the words replaced before it.
  // The 18 P words take 9 calls and the 1024 S words take 512. The key must not be empty, since
  // its size is a divisor.
  explicit StandardCipher(const std::vector<uint8_t>& key) {
    std::memcpy(p_, kCipherInitialP, sizeof p_);
    std::memcpy(s_, kCipherInitialS, sizeof s_);
    size_t at = 0;
    for (uint32_t& word : p_) {
      uint32_t k = 0;
      // Key bytes are taken in a cycle, highest byte first. With an 8-byte key, words 0 and 1 use
      // bytes 0 to 7 and word 2 starts again at byte 0.
      for (int i = 0; i < 4; ++i) k = (k << 8) | key[at++ % key.size()];
      word ^= k;
    }
    // This pair is never reset: each call enciphers the previous result, from the P words on
    // through all four boxes.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
      Encrypt(l, r);
      p_[i] = l;
      p_[i + 1] = r;
    }
    for (auto& box : s_) {
      for (int i = 0; i < 256; i += 2) {
        Encrypt(l, r);
        box[i] = l;
        box[i + 1] = r;
      }
    }
  }
  void Encrypt(uint32_t& l, uint32_t& r) const {
    for (int i = 0; i < 16; ++i) {
      l ^= p_[i];
      r ^= F(l);
      std::swap(l, r);
    }
    // The loop also swaps after its last round, so this swap undoes that one before the final two
    // P words are applied.
    std::swap(l, r);
    r ^= p_[16];
    l ^= p_[17];
  }

 private:
  uint32_t F(uint32_t x) const {
    // The sums wrap modulo 2^32. Addition and XOR do not mix freely, so the order of add, XOR, add
    // is part of the cipher.
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 255]) ^ s_[2][(x >> 8) & 255]) + s_[3][x & 255];
  }
  uint32_t p_[18];
  uint32_t s_[4][256];
};

TEST(CipherTablesTest, StandardCipherMeetsItsPublishedVectors) {
  struct Case {
    uint8_t key_byte;
    uint32_t l, r;
    uint32_t want_l, want_r;
  } cases[] = {
      {0x00, 0x00000000, 0x00000000, 0x4EF99745, 0x6198DD78},
      {0xFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
  };
  for (const Case& c : cases) {
    StandardCipher cipher(std::vector<uint8_t>(8, c.key_byte));
    uint32_t l = c.l, r = c.r;
    cipher.Encrypt(l, r);
    EXPECT_EQ(l, c.want_l) << int(c.key_byte);
    EXPECT_EQ(r, c.want_r) << int(c.key_byte);
  }
  // Spot checks on the first P word and the last S word, the two ends of the tables.
  EXPECT_EQ(kCipherInitialP[0], 0x243F6A88u);
  EXPECT_EQ(kCipherInitialS[3][255], 0x3AC372E6u);
}

// The system's own cipher, frozen: these are the bytes that clients and
// stored settings depend on. A change that still round-trips fails here.
TEST(CipherTest, FrozenVectors) {
  // The keys include the shortest and longest accepted lengths, 4 and 56 bytes. Strings of zero
  // bytes are built with a count because a literal would end at its first zero.
  struct Case {
    std::string key;
    std::string plain;
    const char* cipher;
  } cases[] = {
      {"VTRLKEY0", "a", "A5B4931938B2CA82"},
      {"VTRLKEY0", "abcd", "C8D6F07DDEB2CA82"},
      {"VTRLKEY4", "secret password", "A792E46DB4CFF90D06BB26C28B97E54405DCA48EA2D1620C"},
      {std::string(4, '\0'), std::string(8, '\0'), "B6F1CA290BE698CE58F1CA291BE698CE"},
      {"0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ", "#VDQ", "01DBA85F3D8AF5A0"},
      {"abcde", "hello", "11F6C5218084FBAA4393A94D9684FBAA"},
      {std::string(8, '\xff'), std::string(12, '\xff'), "F9F1CA29521967314DF1CA2973E698CE"},
  };
  for (const Case& c : cases) {
    // A new context for each case, because a context that already has a key refuses another.
    Cipher cipher;
    ASSERT_EQ(cipher.SetKey(Bytes(c.key)), 1) << c.key;
    ByteBuffer out;
    cipher.EncryptBuffer(out, Bytes(c.plain));
    EXPECT_EQ(Hex(out), c.cipher) << c.key << " / " << c.plain;
    ByteBuffer back;
    cipher.DecryptBuffer(back, out);
    // Matches compares lengths too, so this also proves that the padding was removed.
    EXPECT_TRUE(back.Matches(Bytes(c.plain))) << c.key << " / " << c.plain;
  }
}

TEST(CipherTest, FrozenBlock) {
  Cipher cipher;
  ASSERT_EQ(cipher.SetKey(Bytes("VTRLKEY0")), 1);
  uint32_t l = 0, r = 0;
  cipher.EncryptBlock(l, r);
  EXPECT_EQ(l, 0x1993B4D4u);
  EXPECT_EQ(r, 0x82CAB261u);
  // Both block calls work in place, so the pair that was just enciphered must return to 0, 0.
  cipher.DecryptBlock(l, r);
  EXPECT_EQ(l, 0u);
  EXPECT_EQ(r, 0u);
}

TEST(CipherTest, BufferLengthRules) {
  Cipher cipher;
  ASSERT_EQ(cipher.SetKey(Bytes("VTRLKEY0")), 1);
  struct Case {
    // The cipher length is the plain length plus 4, rounded up to a multiple of 8: 4 + 4 = 8 fits
    // one block, 5 + 4 = 9 needs 16, and 13 + 4 = 17 needs 24. Empty input gives no output at all,
    // not a block with only a prefix.
    uint32_t plain;
    uint32_t cipher;
  } cases[] = {{1, 8}, {4, 8}, {5, 16}, {12, 16}, {13, 24}, {0, 0}};
  for (const Case& c : cases) {
    std::string plain(c.plain, 'x');
    ByteBuffer out;
    cipher.Encrypt(out, reinterpret_cast<const uint8_t*>(plain.data()), c.plain);
    EXPECT_EQ(out.Length(), c.cipher) << c.plain;
  }
  ByteBuffer out;
  cipher.Encrypt(out, nullptr, 5);
  EXPECT_EQ(out.Length(), 0u);
}

TEST(CipherTest, DecryptRefusesBadLengthsAndOverlongPrefixes) {
  Cipher cipher;
  ASSERT_EQ(cipher.SetKey(Bytes("VTRLKEY0")), 1);
  const uint8_t zeros[16] = {};
  for (uint32_t n : {0u, 7u, 12u}) {
    // The output starts with 3 bytes, so a length of 0 shows that a refused call empties it.
    ByteBuffer out(3);
    cipher.Decrypt(out, zeros, n);
    EXPECT_EQ(out.Length(), 0u) << n;
  }
  // A block whose deciphered prefix announces 5 bytes: more than the 4
  // that follow it.
  uint32_t l = 5, r = 0x64636261;
  // The first word is the length prefix and the second holds "abcd" in little-endian order.
  // Enciphering them directly builds a block that EncryptBuffer would not produce.
  cipher.EncryptBlock(l, r);
  uint8_t block[8];
  StoreLittleEndian32(block, l);
  StoreLittleEndian32(block + 4, r);
  ByteBuffer out;
  cipher.Decrypt(out, block, 8);
  EXPECT_EQ(out.Length(), 0u);
}

TEST(CipherTest, RoundTripsKeepTrailingZeros) {
  Cipher cipher;
  ASSERT_EQ(cipher.SetKey(Bytes("VTRLKEY5")), 1);
  for (uint32_t n = 1; n <= 40; ++n) {
    std::string plain(n, '\0');
    // The last byte stays zero. Only the length prefix can tell it from padding, so a decoder that
    // stripped zeros would fail. For n = 1 the whole text is one zero byte.
    for (uint32_t i = 0; i + 1 < n; ++i) plain[i] = static_cast<char>('a' + i % 26);
    ByteBuffer sealed, opened;
    cipher.EncryptBuffer(sealed, Bytes(plain));
    cipher.DecryptBuffer(opened, sealed);
    EXPECT_TRUE(opened.Matches(Bytes(plain))) << n;
  }
}

TEST(CipherTest, KeyLengthRulesAndKeyingOnce) {
  const std::string long_key(57, 'k');
  struct Case {
    uint32_t n;
    int result;
  } cases[] = {{3, 0}, {4, 1}, {56, 1}, {57, 0}};
  // The accepted range is 4 to 56 bytes, both ends included; 3 and 57 lie just outside.
  for (const Case& c : cases) {
    Cipher cipher;
    EXPECT_EQ(cipher.Initialize(reinterpret_cast<const uint8_t*>(long_key.data()), c.n), c.result)
        << c.n;
    EXPECT_EQ(cipher.IsKeyed(), c.result == 1) << c.n;
  }
  Cipher none;
  EXPECT_EQ(none.Initialize(nullptr, 8), 0);

  // Five key bytes schedule as their first four.
  Cipher four, five;
  four.SetKey(Bytes("abcd"));
  five.SetKey(Bytes("abcde"));
  ByteBuffer a, b;
  four.EncryptBuffer(a, Bytes("same"));
  five.EncryptBuffer(b, Bytes("same"));
  EXPECT_TRUE(a.Matches(b));

  // A second key is refused and the first one stays.
  EXPECT_EQ(four.SetKey(Bytes("VTRLKEY0")), 0);
  four.EncryptBuffer(b, Bytes("same"));
  EXPECT_TRUE(a.Matches(b));
}

TEST(CipherTest, UnkeyedContextDoesNotEncipher) {
  Cipher cipher;
  ByteBuffer out(1);
  cipher.EncryptBuffer(out, Bytes("data"));
  EXPECT_EQ(out.Length(), 0u);
  cipher.Decrypt(out, reinterpret_cast<const uint8_t*>("12345678"), 8);
  EXPECT_EQ(out.Length(), 0u);

  // A refused key leaves a keyed context unkeyed.
  Cipher refused;
  refused.SetKey(Bytes("VTRLKEY0"));
  // A key that is too short drops the existing key, whereas a second key of valid length is
  // refused and leaves the first in force.
  EXPECT_EQ(refused.SetKey(Bytes("abc")), 0);
  refused.EncryptBuffer(out, Bytes("data"));
  EXPECT_EQ(out.Length(), 0u);
}

TEST(CipherTest, BlocksAreIndependent) {
  Cipher cipher;
  cipher.SetKey(Bytes("VTRLKEY1"));
  // The prefix and four bytes fill block 0; blocks 1 and 2 hold the same
  // eight bytes.
  ByteBuffer out;
  cipher.EncryptBuffer(out, Bytes("abcdSAMEBYTESAMEBYTE"));
  ASSERT_EQ(out.Length(), 24u);
  // Equal plain blocks give equal cipher blocks, so no block depends on its position or its
  // neighbours. Chaining them would change the stored format.
  EXPECT_EQ(std::memcmp(out.Data() + 8, out.Data() + 16, 8), 0);
}

TEST(CipherKeyTableTest, KeysByIndex) {
  CipherKeyTable table;
  for (int index = 0; index < CipherKeyTable::kKeyCount; ++index) {
    ByteBuffer key;
    EXPECT_EQ(table.GetKey(key, index), 1);
    EXPECT_EQ(key.Length(), 8u) << index;
  }
  for (int index : {-1, 6, 100}) {
    // Starts with 8 bytes to show that a refused index also clears the caller's buffer. The values
    // -1 and 6 are the nearest ones outside the range.
    ByteBuffer key(8);
    EXPECT_EQ(table.GetKey(key, index), 0);
    EXPECT_EQ(key.Length(), 0u) << index;
  }
}

// The keys of the default build configuration: the bytes of "VTRLKEY0" to
// "VTRLKEY5". A build with other keys skips this check.
TEST(CipherKeyTableTest, DefaultKeysAreTheConfiguredDefaults) {
  CipherKeyTable table;
  ByteBuffer key;
  table.GetKey(key, 0);
  // Only key 0 decides whether to skip. A build that keeps this one but changes another fails in
  // the loop below.
  if (!key.Matches(Bytes("VTRLKEY0"))) GTEST_SKIP() << "built with its own keys";
  for (int index = 1; index < CipherKeyTable::kKeyCount; ++index) {
    table.GetKey(key, index);
    EXPECT_TRUE(key.Matches(Bytes("VTRLKEY" + std::to_string(index)))) << index;
  }
}

}  // namespace
