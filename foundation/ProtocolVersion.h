// ProtocolVersion: the 32-bit protocol version word that opens every message
// header (foundation/MessageHeader.h).
//
// Layout of the word (bit 31 is the top bit of the last byte on the wire):
//   bits 31-28  product, 1 to 14 (0 and 15 are invalid)
//   bits 27-24  major version, 0 to 15
//   bits 23-16  minor version, 0 to 255
//   bits 15-8   spare byte, 0 when built, counted in the checksum
//   bits 7-4    spare nibble, 0 when built, counted in the checksum
//   bits 3-0    checksum: (spare nibble + spare byte + minor + major +
//               product) modulo 16
// A ProtocolVersion is a plain value (copies are independent); one thread at
// a time uses an object.
#pragma once

#include <cstdint>

// The words the system speaks: the client request protocol (product 1,
// version 2.0; on the wire 03 00 00 12) and the management protocols of the
// server and of the administration service (product 2, version 2.0; on the
// wire 04 00 00 22).
inline constexpr uint32_t kClientProtocolWord = 0x12000003;
inline constexpr uint32_t kManagementProtocolWord = 0x22000004;

class ProtocolVersion {
 public:
  // GetWord's answer for a word that is not valid.
  static constexpr uint32_t kInvalidWord = 0xFFFFFFFF;

  // Word 0, no field valid.
  ProtocolVersion() = default;

  // Clears the object, then sets product, major and minor in this order,
  // stopping at the first refusal; when all three are taken the checksum is
  // computed (the spare bits stay 0). True when all three were taken.
  bool Build(int product, int major, int minor);

  // Each stores its field and marks it valid when it is in range (true);
  // otherwise it marks the field invalid and returns false.
  bool SetProduct(int product);  // 1 to 14
  bool SetMajor(int major);      // 0 to 15
  bool SetMinor(int minor);      // 0 to 255

  // Sets bits 3-0 to the checksum of the other fields. Returns 1.
  int UpdateChecksum();

  // Bits 3-0 equal the checksum of the other fields.
  bool ChecksumMatches() const;

  // Takes a word received from a peer: all fields valid when the checksum
  // matches and the product is 1 to 14 (true). A wrong checksum clears the
  // word and every field (false); a product of 0 or 15 marks only the
  // product invalid (false; major and minor stay readable).
  bool SetWord(uint32_t word);

  // The word when every field is valid and the checksum matches; else
  // kInvalidWord.
  uint32_t GetWord() const;

  // Every field valid and the checksum matching.
  bool IsValid() const;

  int GetProduct() const;  // 0 when not valid
  int GetMajor() const;    // -1 when not valid
  int GetMinor() const;    // -1 when not valid
  int GetSpareByte() const;
  int GetSpareNibble() const;

 private:
  int Checksum() const;

  uint32_t word_ = 0;
  bool product_valid_ = false;
  bool major_valid_ = false;
  bool minor_valid_ = false;
};
