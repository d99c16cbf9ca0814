// Helpers for tests that look at account database files byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/TaggedRecord.h"

namespace dbtest {

constexpr uint32_t kHeaderArea = 1024;
constexpr uint32_t kBlock = 8192;
constexpr uint32_t kPayload = 8176;

inline uint32_t OffsetOf(uint32_t block) { return kHeaderArea + block * kBlock; }

inline uint32_t U32(const std::vector<uint8_t>& bytes, uint64_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | (at + i < bytes.size() ? bytes[at + i] : 0);
  return v;
}

inline void PutU32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 16-byte header of block k.
struct Header {
  uint32_t in_use, next, length, first;
  bool operator==(const Header&) const = default;
};
inline Header HeaderOf(const std::vector<uint8_t>& bytes, uint32_t block) {
  const uint64_t at = OffsetOf(block);
  return {U32(bytes, at), U32(bytes, at + 4), U32(bytes, at + 8), U32(bytes, at + 12)};
}
inline void SetHeader(std::vector<uint8_t>& bytes, uint32_t block, const Header& h) {
  const uint64_t at = OffsetOf(block);
  PutU32(bytes, at, h.in_use);
  PutU32(bytes, at + 4, h.next);
  PutU32(bytes, at + 8, h.length);
  PutU32(bytes, at + 12, h.first);
}

// An account record: "UserName", then "Comments" (when not empty).
inline TaggedRecord Account(const std::string& name, const std::string& comments = "") {
  TaggedRecord record;
  record.SetString("UserName", String(name));
  if (!comments.empty()) record.SetString("Comments", String(comments));
  return record;
}

// An account record whose serialised form is exactly `size` bytes (at least
// 32 + the name's length).
inline TaggedRecord AccountOfSize(const std::string& name, uint32_t size) {
  const uint32_t fixed = 8 + 8 + static_cast<uint32_t>(name.size()) + 8 + 8;
  TaggedRecord record;
  record.SetString("UserName", String(name));
  record.SetString("Comments", String(std::string(size - fixed, 'c')));
  return record;
}

inline std::string Text(const TaggedRecord& record, const char* key) {
  return record.GetString(key).Str();
}

}  // namespace dbtest
