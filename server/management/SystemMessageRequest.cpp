#include "server/management/SystemMessageRequest.h"

int SystemMessageRequest::FromTaggedRecord(const TaggedRecord& record) {
  option = record.GetInt(kOptionKey);
  message = record.GetString(kMessageKey);
  if (option != kListedUsers) return 1;
  const uint32_t total = record.GetUInt(kTotalKey);
  if (total == 0) return 0;
  // Allocated only as far as names can be present, so that a made-up total
  // allocates nothing on its behalf.
  const uint32_t count = total < record.ItemCount() ? total : record.ItemCount();
  users = StringArray();
  if (!users.Allocate(count)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    users.At(i) = record.GetString(String::Format(kUserKeyFormat, static_cast<int>(i)));
  }
  return 1;
}
