/*
 * Copies the four names between slots and a tagged record; both directions index kKeys by slot, so
 * its order must follow the slot constants.
 */
#include "accounts/RequestAddress.h"

#include "foundation/TaggedRecord.h"

namespace {

// The tagged key of each slot, in slot order.
constexpr const char* kKeys[RequestAddress::kSlotCount] = {
    "RequesteeUserName", "RequesteeServerName", "RequesterUserName", "RequesterServerName"};

}  // namespace

int RequestAddress::FromTaggedRecord(const TaggedRecord& record) {
  for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
    // A key that is present with an empty name still overwrites its slot.
    if (record.Contains(kKeys[slot])) SetText(slot, record.GetString(kKeys[slot]));
  }
  return 1;
}

int RequestAddress::ToTaggedRecord(TaggedRecord& record) const {
  for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
    record.SetString(kKeys[slot], GetText(slot));
  }
  return 1;
}
