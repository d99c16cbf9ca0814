/*
 * Holds one account change as a value, turns it into a stream record and back, and sorts account
 * slots into update levels. The full entry is kept in memory and cut to its public part only on
 * writing, so an event read back from a stream holds no more than that part.
 */
#include "accounts/DirectoryUpdate.h"

#include "accounts/AccountEntry.h"

namespace {

constexpr const char* kOperationKey = "Operation";
constexpr const char* kUpdateLevelKey = "UpdateLevel";
constexpr const char* kEntryInfoKey = "EntryInfo";

}  // namespace

int DirectoryUpdate::Set(const TaggedRecord& entry, int32_t operation, int32_t update_level) {
  entry_ = entry;
  operation_ = operation;
  update_level_ = update_level;
  return 1;
}

int DirectoryUpdate::Get(TaggedRecord& entry, int32_t& operation, int32_t& update_level) const {
  entry = entry_;
  operation = operation_;
  update_level = update_level_;
  return 1;
}

int DirectoryUpdate::ToTaggedRecord(TaggedRecord& record) const {
  // A default entry without list objects: the list keys of the full form
  // are ignored, and only the public part is written.
  AccountEntry entry;
  entry.FromTaggedRecord(entry_);
  TaggedRecord info;
  entry.PublicToTaggedRecord(info);
  record.SetInt(kOperationKey, operation_);
  record.SetInt(kUpdateLevelKey, update_level_);
  record.SetRecord(kEntryInfoKey, info);
  return 1;
}

int DirectoryUpdate::FromTaggedRecord(const TaggedRecord& record) {
  record.FindInt(kOperationKey, operation_);
  record.FindInt(kUpdateLevelKey, update_level_);
  record.GetRecord(kEntryInfoKey, entry_);
  return 1;
}

bool DirectoryUpdate::IsPublicField(uint32_t slot) {
  return slot >= AccountEntry::kFirstName && slot <= AccountEntry::kStatusDescription;
}

bool DirectoryUpdate::IsPersistentField(uint32_t slot) {
  return slot == AccountEntry::kPassword ||
         (slot >= AccountEntry::kFirstName && slot <= AccountEntry::kPendingList);
}

int32_t DirectoryUpdate::UpdateLevelOf(uint32_t slot) {
  // The public test must come first, because public slots are persistent too: slot 4 gives 1, slot
  // 22 gives 2 and slot 2 gives 0.
  if (IsPublicField(slot)) return kPublic;
  return IsPersistentField(slot) ? kPrivate : kRuntime;
}

// One public flag outweighs the others: slots 1 and 6 together give 1, slot 1 alone 2. A mask with
// no flag set also gives 2, never 0.
int32_t DirectoryUpdate::UpdateLevelOf(const UpdateMask& mask) {
  for (uint32_t slot = 0; slot < UpdateMask::kFlagCount; ++slot) {
    if (mask.At(slot) != 0 && IsPublicField(slot)) return kPublic;
  }
  return kPrivate;
}

int UpdateQueue::OnUpdate(ListenerList* /*list*/, void* argument) {
  if (!argument) return Close();
  // The cast cannot check the type, so a non-null argument must point at a DirectoryUpdate.
  return events_.Push(*static_cast<const DirectoryUpdate*>(argument));
}
