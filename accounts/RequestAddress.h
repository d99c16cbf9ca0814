// RequestAddress: the two users a request names, each on a server: the
// requestee (whom the request is about or addressed to) and the requester
// (who asks). It carries the four names between a request's tagged body and
// its handlers, and into the messages sent to a peer server.
//
// A slot record of four text slots, kept exactly as given (no trimming, no
// change of letter case): a value, copied whole. Thread contract: one thread
// at a time.
#pragma once

#include <cstdint>

#include "foundation/SlotRecord.h"
#include "foundation/String.h"

class TaggedRecord;

class RequestAddress : public SlotRecord {
 public:
  static constexpr uint32_t kRequesteeUserName = 0;
  static constexpr uint32_t kRequesteeServerName = 1;
  static constexpr uint32_t kRequesterUserName = 2;
  static constexpr uint32_t kRequesterServerName = 3;
  static constexpr uint32_t kSlotCount = 4;

  // Four empty names.
  RequestAddress() : SlotRecord(kSlotCount) {}

  // Reads "RequesteeUserName", "RequesteeServerName", "RequesterUserName" and
  // "RequesterServerName"; a key the record lacks leaves its slot unchanged.
  // Returns 1.
  int FromTaggedRecord(const TaggedRecord& record);
  // Writes the four keys in slot order, replacing items the record holds in
  // place and appending the others. Returns 1.
  int ToTaggedRecord(TaggedRecord& record) const;

  int SetRequesteeUserName(const String& name) { return SetText(kRequesteeUserName, name); }
  int SetRequesteeServerName(const String& name) { return SetText(kRequesteeServerName, name); }
  int SetRequesterUserName(const String& name) { return SetText(kRequesterUserName, name); }
  int SetRequesterServerName(const String& name) { return SetText(kRequesterServerName, name); }
  String GetRequesteeUserName() const { return GetText(kRequesteeUserName); }
  String GetRequesteeServerName() const { return GetText(kRequesteeServerName); }
  String GetRequesterUserName() const { return GetText(kRequesterUserName); }
  String GetRequesterServerName() const { return GetText(kRequesterServerName); }
};
