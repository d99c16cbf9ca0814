/*
 * Checks how a version is packed into one 32-bit word and unpacked again. From the top, the word
 * holds product (4 bits), major (4), minor (8), a spare byte, a spare nibble and a 4-bit checksum,
 * which is the sum of the other fields modulo 16. Build and SetWord accept or refuse a whole
 * version, while the single setters leave the checksum for UpdateChecksum to renew.
 */
#include "foundation/ProtocolVersion.h"

#include <gtest/gtest.h>

#include "foundation/MessageHeader.h"

namespace {

TEST(ProtocolVersion, BuildTable) {
  // Products run from 1 to 14, majors from 0 to 15 and minors from 0 to 255. For 14.15.255 the sum
  // is 284, and 284 modulo 16 is 12, the final C.
  struct Case {
    int product, major, minor;
    bool ok;
    uint32_t word;
  } cases[] = {
      {1, 2, 0, true, 0x12000003},     {2, 2, 0, true, 0x22000004},
      {14, 15, 255, true, 0xEFFF000C}, {1, 0, 0, true, 0x10000001},
      {15, 2, 0, false, 0xFFFFFFFF},   {0, 2, 0, false, 0xFFFFFFFF},
      {1, 16, 0, false, 0xFFFFFFFF},   {1, 2, 256, false, 0xFFFFFFFF},
      {1, -1, 0, false, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    ProtocolVersion version;
    EXPECT_EQ(version.Build(c.product, c.major, c.minor), c.ok)
        << c.product << "." << c.major << "." << c.minor;
    EXPECT_EQ(version.GetWord(), c.word) << std::hex << c.word;
    EXPECT_EQ(version.IsValid(), c.ok);
  }
  EXPECT_EQ(ProtocolVersion().GetWord(), ProtocolVersion::kInvalidWord);
}

TEST(ProtocolVersion, RefusedBuildLeavesTheWordClear) {
  ProtocolVersion version;
  ASSERT_TRUE(version.Build(1, 2, 0));
  EXPECT_FALSE(version.Build(15, 2, 0));
  // Nothing of the earlier 1.2.0 survives: an unset product reads as 0, an unset major or minor as
  // -1.
  EXPECT_EQ(version.GetProduct(), 0);
  EXPECT_EQ(version.GetMajor(), -1);  // stopped before the major was set
  EXPECT_EQ(version.GetWord(), 0xFFFFFFFFu);
}

TEST(ProtocolVersion, WordsInUseAreTheBuiltOnes) {
  ProtocolVersion client, management;
  // The checksums are 1+2+0 = 3 and 2+2+0 = 4, the last digits of the two constants.
  client.Build(1, 2, 0);
  management.Build(2, 2, 0);
  EXPECT_EQ(client.GetWord(), kClientProtocolWord);
  EXPECT_EQ(management.GetWord(), kManagementProtocolWord);
}

TEST(ProtocolVersion, SetWordTable) {
  // The checksum is tested first, and a mismatch clears all fields. With a matching sum but a bad
  // product, major and minor stay readable: for 0xF2000001 the sum 15+2 = 17 gives 1. In
  // 0x12000126 the spare fields count too: 1+2+0+1+2 = 6.
  struct Case {
    uint32_t word;
    bool ok;
    int product, major, minor, spare_byte, spare_nibble;
    uint32_t get_word;
  } cases[] = {
      {0x12000003, true, 1, 2, 0, 0, 0, 0x12000003},
      {0x22000004, true, 2, 2, 0, 0, 0, 0x22000004},
      {0x12000004, false, 0, -1, -1, 0, 0, 0xFFFFFFFF},  // wrong checksum clears all
      {0xF2000001, false, 0, 2, 0, 0, 0, 0xFFFFFFFF},    // product 15
      {0x02000002, false, 0, 2, 0, 0, 0, 0xFFFFFFFF},    // product 0
      {0x12000126, true, 1, 2, 0, 1, 2, 0x12000126},     // spare bits counted
      {0x12000123, false, 0, -1, -1, 0, 0, 0xFFFFFFFF},  // spare bits left out of the sum
  };
  for (const Case& c : cases) {
    ProtocolVersion version;
    EXPECT_EQ(version.SetWord(c.word), c.ok) << std::hex << c.word;
    EXPECT_EQ(version.GetProduct(), c.product) << std::hex << c.word;
    EXPECT_EQ(version.GetMajor(), c.major) << std::hex << c.word;
    EXPECT_EQ(version.GetMinor(), c.minor) << std::hex << c.word;
    EXPECT_EQ(version.GetSpareByte(), c.spare_byte) << std::hex << c.word;
    EXPECT_EQ(version.GetSpareNibble(), c.spare_nibble) << std::hex << c.word;
    EXPECT_EQ(version.GetWord(), c.get_word) << std::hex << c.word;
  }
}

TEST(ProtocolVersion, SettersRefuseOutOfRangeAndKeepTheBits) {
  ProtocolVersion version;
  ASSERT_TRUE(version.Build(3, 4, 5));
  EXPECT_FALSE(version.SetMinor(300));
  // The refused value makes the minor unset and the version invalid until a minor in range is
  // given.
  EXPECT_EQ(version.GetMinor(), -1);
  EXPECT_FALSE(version.IsValid());
  EXPECT_TRUE(version.SetMinor(5));
  EXPECT_TRUE(version.IsValid());
  EXPECT_TRUE(version.SetMajor(6));
  // The stored checksum is still 3+4+5 = 12, while the fields now add up to 14.
  EXPECT_FALSE(version.ChecksumMatches());
  EXPECT_EQ(version.UpdateChecksum(), 1);
  EXPECT_TRUE(version.ChecksumMatches());
  EXPECT_EQ(version.GetWord(), 0x36050000u | ((3 + 6 + 5) % 16));
}

}  // namespace
