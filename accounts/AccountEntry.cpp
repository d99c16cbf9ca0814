/*
 * Converts account entries to and from tagged records through one table indexed by slot, so a
 * row's position is its only link to the Slot enum and the two must change together. Reading walks
 * the whole table and stores what the record contains; each writing method hands WriteSlots one or
 * two slot ranges, and those ranges decide what that form reveals. The list slots are reached
 * through pointers, so reading fills the shared list objects rather than the entry itself.
 */
#include "accounts/AccountEntry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "accounts/ContactSet.h"
#include "accounts/PairList.h"
#include "foundation/TaggedRecord.h"

namespace {

enum class Kind { kText, kInteger, kContactSet, kPairList, kUntagged };

struct Field {
  const char* key;
  Kind kind;
};

// By slot, as in the table of AccountEntry.h.
constexpr Field kFields[AccountEntry::kSlotCount] = {
    {"UserName", Kind::kText},
    {"Password", Kind::kText},
    {"SessionKey", Kind::kInteger},
    {nullptr, Kind::kUntagged},
    {"FirstName", Kind::kText},
    {"LastName", Kind::kText},
    {"Title", Kind::kText},
    {"Telephone", Kind::kText},
    {"Email", Kind::kText},
    {"URL", Kind::kText},
    {"Interests", Kind::kText},
    {"Comments", Kind::kText},
    {"HomeDirectory", Kind::kText},
    {"UserStatus", Kind::kInteger},
    {"IsBehindProxy", Kind::kInteger},
    {"LastLoginTimeStamp", Kind::kText},
    {"LastLogoutTimeStamp", Kind::kText},
    {"LastLocalIPAddress", Kind::kText},
    {"LastRemoteIPAddress", Kind::kText},
    {"LastProxyIPAddress", Kind::kText},
    {"StatusLabel", Kind::kText},
    {"StatusDescription", Kind::kText},
    {"PrivacyMode", Kind::kInteger},
    {"AllowList", Kind::kContactSet},
    {"BlockList", Kind::kContactSet},
    {"PendingList", Kind::kPairList},
    {nullptr, Kind::kUntagged},
};

}  // namespace

AccountEntry::AccountEntry() : SlotRecord(kSlotCount) { SetDefaults(); }

const char* AccountEntry::TaggedKeyOf(uint32_t slot) {
  return slot < kSlotCount ? kFields[slot].key : nullptr;
}

int AccountEntry::SetDefaults() {
  // Clearing comes first, since it would wipe the non-empty defaults set below; list and gate
  // pointers are dropped here without freeing their objects.
  for (uint32_t slot = 0; slot < kSlotCount; ++slot) Set(slot, ByteBuffer());
  SetSessionKey(0);
  SetUserStatus(0);
  SetIsBehindProxy(0);
  SetLastLoginTimeStamp(kNeverLoggedIn);
  SetLastLogoutTimeStamp(kNeverLoggedIn);
  SetLastLocalIPAddress(kNoAddress);
  SetLastRemoteIPAddress(kNoAddress);
  SetLastProxyIPAddress(kNoAddress);
  SetPrivacyMode(kDefaultPrivacyMode);
  return 1;
}

int AccountEntry::FromTaggedRecord(const TaggedRecord& record) {
  for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
    const Field& field = kFields[slot];
    // The kind is tested first so that the null key of an untagged row does not reach the record.
    if (field.kind == Kind::kUntagged || !record.Contains(field.key)) continue;
    switch (field.kind) {
      case Kind::kText:
        SetText(slot, record.GetString(field.key));
        break;
      case Kind::kInteger: {
        int32_t value = 0;
        if (record.FindInt(field.key, value)) SetInt(slot, value);
        break;
      }
      case Kind::kContactSet:
        // Parsing replaces the contents of the list object, so a key present with an empty text
        // empties it, and entry copies holding the same pointer see the change.
        if (ContactSet* set = GetPointerAs<ContactSet>(slot))
          set->Parse(record.GetString(field.key));
        break;
      case Kind::kPairList:
        if (PairList* list = GetPointerAs<PairList>(slot)) list->Parse(record.GetString(field.key));
        break;
      case Kind::kUntagged:
        break;
    }
  }
  return 1;
}

// Both bounds are inclusive and index the table unchecked, so the last slot must stay below
// kSlotCount.
void AccountEntry::WriteSlots(TaggedRecord& record, uint32_t first, uint32_t last) const {
  for (uint32_t slot = first; slot <= last; ++slot) {
    const Field& field = kFields[slot];
    switch (field.kind) {
      case Kind::kText:
        record.SetString(field.key, GetText(slot));
        break;
      case Kind::kInteger:
        record.SetInt(field.key, GetInt(slot));
        break;
      case Kind::kContactSet: {
        const ContactSet* set = GetPointerAs<ContactSet>(slot);
        // A missing set still writes its key, so reading the record into an entry that has a set
        // empties that set.
        record.SetString(field.key, set ? set->ToText() : String());
        break;
      }
      case Kind::kPairList: {
        const PairList* list = GetPointerAs<PairList>(slot);
        record.SetString(field.key, list ? list->ToText() : String());
        break;
      }
      case Kind::kUntagged:
        break;
    }
  }
}

int AccountEntry::ToTaggedRecord(TaggedRecord& record) const {
  WriteSlots(record, kUserName, kPendingList);
  return 1;
}

int AccountEntry::StatusToTaggedRecord(TaggedRecord& record) const {
  WriteSlots(record, kIsBehindProxy, kStatusDescription);
  return 1;
}

int AccountEntry::PublicToTaggedRecord(TaggedRecord& record) const {
  // Two ranges step over slots 1 to 3, keeping the password and session key out: 1 + 18 = 19
  // fields.
  WriteSlots(record, kUserName, kUserName);
  WriteSlots(record, kFirstName, kStatusDescription);
  return 1;
}

int AccountEntry::SummaryToTaggedRecord(TaggedRecord& record) const {
  WriteSlots(record, kUserName, kUserName);
  WriteSlots(record, kFirstName, kComments);
  return 1;
}

int UpdateMask::Set(uint32_t i, int32_t value) {
  if (i >= kFlagCount) return 0;
  flags_[i] = value;
  return 1;
}

std::unique_ptr<int[]> UpdateMask::Clone() const {
  std::unique_ptr<int[]> copy(new (std::nothrow) int[kFlagCount]);
  // Allocation failure arrives as null, not as an exception, so the copy has to be guarded.
  if (copy) std::copy(flags_, flags_ + kFlagCount, copy.get());
  return copy;
}
