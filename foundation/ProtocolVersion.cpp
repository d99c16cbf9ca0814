/*
 * Keeps one 32-bit word, its fields reached by shift and mask, beside three flags that tell which
 * fields may be read. A word enters through Build, from separate numbers, or through SetWord, from
 * a peer. The single setters leave the checksum bits alone, so UpdateChecksum has to follow them
 * before GetWord can be relied on to hand the word out.
 */
#include "foundation/ProtocolVersion.h"

namespace {

constexpr int kProductShift = 28;
constexpr int kMajorShift = 24;
constexpr int kMinorShift = 16;
constexpr int kSpareByteShift = 8;
constexpr int kSpareNibbleShift = 4;
constexpr uint32_t kNibble = 0xF;
constexpr uint32_t kByte = 0xFF;

uint32_t Field(uint32_t word, int shift, uint32_t mask) { return (word >> shift) & mask; }

uint32_t WithField(uint32_t word, int shift, uint32_t mask, uint32_t value) {
  // The value is cut to the mask, so an oversized one cannot spill into neighbouring fields.
  return (word & ~(mask << shift)) | ((value & mask) << shift);
}

}  // namespace

bool ProtocolVersion::Build(int product, int major, int minor) {
  *this = ProtocolVersion();
  if (!SetProduct(product) || !SetMajor(major) || !SetMinor(minor)) return false;
  UpdateChecksum();
  return true;
}

bool ProtocolVersion::SetProduct(int product) {
  product_valid_ = product >= 1 && product <= 14;
  // A refused value changes only the flag; the old product bits stay in the word.
  if (product_valid_)
    word_ = WithField(word_, kProductShift, kNibble, static_cast<uint32_t>(product));
  return product_valid_;
}

bool ProtocolVersion::SetMajor(int major) {
  major_valid_ = major >= 0 && major <= 15;
  if (major_valid_) word_ = WithField(word_, kMajorShift, kNibble, static_cast<uint32_t>(major));
  return major_valid_;
}

bool ProtocolVersion::SetMinor(int minor) {
  minor_valid_ = minor >= 0 && minor <= 255;
  if (minor_valid_) word_ = WithField(word_, kMinorShift, kByte, static_cast<uint32_t>(minor));
  return minor_valid_;
}

int ProtocolVersion::Checksum() const {
  // Bits 3-0 are left out, so storing the result does not change the next sum. For 0x12000003 the
  // sum is 0 + 0 + 0 + 2 + 1 = 3, which matches its low nibble.
  const uint32_t sum = Field(word_, kSpareNibbleShift, kNibble) +
                       Field(word_, kSpareByteShift, kByte) + Field(word_, kMinorShift, kByte) +
                       Field(word_, kMajorShift, kNibble) + Field(word_, kProductShift, kNibble);
  return static_cast<int>(sum % 16);
}

int ProtocolVersion::UpdateChecksum() {
  word_ = WithField(word_, 0, kNibble, static_cast<uint32_t>(Checksum()));
  return 1;
}

bool ProtocolVersion::ChecksumMatches() const {
  return static_cast<int>(word_ & kNibble) == Checksum();
}

bool ProtocolVersion::SetWord(uint32_t word) {
  word_ = word;
  product_valid_ = major_valid_ = minor_valid_ = true;
  if (!ChecksumMatches()) {
    *this = ProtocolVersion();
    return false;
  }
  const uint32_t product = Field(word_, kProductShift, kNibble);
  // Only the product needs a range check: every 4-bit major and 8-bit minor is allowed.
  if (product == 0 || product == 15) {
    product_valid_ = false;
    return false;
  }
  return true;
}

bool ProtocolVersion::IsValid() const {
  // The flags matter for a cleared object: word 0 has a matching checksum of 0.
  return product_valid_ && major_valid_ && minor_valid_ && ChecksumMatches();
}

uint32_t ProtocolVersion::GetWord() const { return IsValid() ? word_ : kInvalidWord; }

int ProtocolVersion::GetProduct() const {
  return product_valid_ ? static_cast<int>(Field(word_, kProductShift, kNibble)) : 0;
}

int ProtocolVersion::GetMajor() const {
  return major_valid_ ? static_cast<int>(Field(word_, kMajorShift, kNibble)) : -1;
}

int ProtocolVersion::GetMinor() const {
  return minor_valid_ ? static_cast<int>(Field(word_, kMinorShift, kByte)) : -1;
}

int ProtocolVersion::GetSpareByte() const {
  return static_cast<int>(Field(word_, kSpareByteShift, kByte));
}

int ProtocolVersion::GetSpareNibble() const {
  return static_cast<int>(Field(word_, kSpareNibbleShift, kNibble));
}
