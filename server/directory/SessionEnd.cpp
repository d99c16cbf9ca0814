/*
 * Fills a scratch entry with the values of an ended session and passes it on with a mask of the
 * same five slots, so that one modify carries the whole change.
 */
#include "server/directory/SessionEnd.h"

#include "accounts/AccountEntry.h"
#include "foundation/DateTime.h"
#include "server/directory/DirectoryService.h"

int WriteSessionEnd(DirectoryService& directory, const String& user) {
  AccountEntry values;
  values.SetSessionKey(0);
  values.SetUserStatus(0);
  values.SetLastLogoutTimeStamp(DateTime().ToLongLocalText());
  values.SetStatusLabel(String());
  values.SetStatusDescription(String());
  UpdateMask mask;
  // Keep these slots in step with the setters above.
  for (uint32_t field :
       {AccountEntry::kSessionKey, AccountEntry::kUserStatus, AccountEntry::kLastLogoutTimeStamp,
        AccountEntry::kStatusLabel, AccountEntry::kStatusDescription}) {
    mask.Set(field, 1);
  }
  return directory.MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, DirectoryService::NameKey(user),
                                          values, mask);
}
