/*
 * Writes a system message request into a tagged record, adding the name count and numbered names
 * only for the listed-users option.
 */
#include "console/services/SystemMessageRequest.h"

int SystemMessageRequest::ToTaggedRecord(TaggedRecord& record) const {
  // The single & lets both setters run even when one fails.
  int ok = record.SetInt("Option", option) & record.SetString("SystemMessage", message);
  if (option != kListedUsers) return ok;
  ok &= record.SetInt("Total", static_cast<int32_t>(users.size()));
  for (size_t i = 0; i < users.size(); ++i) {
    ok &= record.SetString(String::Format("User%zu", i), users[i]);
  }
  return ok;
}
