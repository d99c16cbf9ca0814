/*
 * Carries out the requests by which users subscribe to each other's status and decide who may see
 * it. A public handler passes ServeClientRequest a log type and a Run function, which receives the
 * body, does the work and answers through the ClientRequest. Lists edited here are changed in
 * place while an EntryAccess holds the account, and the access is released before a refusal so
 * that the refusal's closing wait does not keep the account held. In an address pair the first
 * member is the watchee and the second the watcher. Status news goes through TellWatchers, which
 * sends whatever status the caller left in the entry.
 */
#include "server/requests/PresenceRequests.h"

#include <memory>
#include <new>
#include <vector>

#include "accounts/AccountEntry.h"
#include "accounts/AddressPair.h"
#include "accounts/ContactAddress.h"
#include "accounts/ContactSet.h"
#include "accounts/PairList.h"
#include "accounts/RequestAddress.h"
#include "accounts/StatusBroadcast.h"
#include "foundation/IFFIO.h"
#include "server/directory/DirectoryService.h"
#include "server/directory/EntryAccess.h"
#include "server/network/ClientProtocol.h"
#include "server/outbound/NetJob.h"
#include "server/requests/ClientRequest.h"
#include "server/requests/RequestHost.h"
#include "server/requests/StatusRequests.h"

namespace {

constexpr char kWatcheeListKey[] = "WatcheeList";
constexpr char kMessageTypeKey[] = "MessageType";
constexpr char kRequestReplyKey[] = "RequestReply";
constexpr char kOperationTypeKey[] = "OperationType";
constexpr char kOperationTargetKey[] = "OperationTarget";
constexpr char kContactAddressListKey[] = "ContactAddressList";
constexpr char kAllowListKey[] = "AllowList";
constexpr char kBlockListKey[] = "BlockList";
constexpr char kPrivacyModeKey[] = "PrivacyMode";

// Any other "RequestReply" value counts as a refusal and puts the asker on the block list.
constexpr int32_t kReplyAllow = 1;

// PRIVACYUPDATE operations and targets.
constexpr int32_t kOperationAdd = 1;
// Removing from one list adds the address to the other, see ApplyPrivacyOperation.
constexpr int32_t kOperationRemove = 2;
constexpr int32_t kOperationSet = 3;
// Ignores the target and takes whichever of the two lists and the mode the body carries.
constexpr int32_t kOperationSetAll = 4;
constexpr int32_t kTargetAllowList = 1;
constexpr int32_t kTargetBlockList = 2;
constexpr int32_t kTargetPrivacyMode = 3;

// Tells the watchers their status by the broadcast's entry copy, on a batch
// of their own that nobody waits for.
void TellWatchers(RequestHost& host, const AccountEntry& entry, const AddressPairArray& watchers) {
  // RunPrivacyUpdate calls this even when no watcher was dropped; the check spares an empty batch.
  if (watchers.Count() == 0) return;
  StatusBroadcast broadcast;
  // The status in this copy is the one the watchers are told, so a caller that wants to show
  // another status sets it in its entry before the call.
  broadcast.entry = entry;
  broadcast.watchers = watchers;
  broadcast.kind = StatusBroadcast::kStatusUpdate;
  FanOutStatus(host, broadcast, 0);
}

// Hands a permission request to the requestee: a push when it is online, a
// stored system message otherwise. Failures are not reported.
void DeliverPermissionRequest(RequestHost& host, const AccountEntry& requestee,
                              const TaggedRecord& record) {
  DirectoryService* directory = host.Directory();
  if (requestee.GetUserStatus() != kStatusOffline) {
    if (std::unique_ptr<NetJobArray> push = NetJobArray::MakePush(
            kJobPrivacyRequestForward, static_cast<uint32_t>(requestee.GetSessionKey()), record)) {
      // release() gives up this function's ownership, so the batch must not be touched here after
      // the call.
      host.SubmitJobs(push.release());
    }
    return;
  }
  IFFIO file;
  if (!directory->MESSAGE_CREATEFILE(DirectoryService::kSystemMessageFile, requestee.GetUserName(),
                                     file)) {
    return;
  }
  // The record is stored as a single chunk, because the system message download reads one chunk
  // per file and sends its bytes unchanged. Once created, the file must be either committed or
  // destroyed, or a partial one would be left behind.
  if (file.WriteChunk(record.Data(), record.Length())) {
    directory->MESSAGE_COMMITFILE(DirectoryService::kSystemMessageFile, file);
  } else {
    directory->MESSAGE_DESTORYFILE(DirectoryService::kSystemMessageFile, file);
  }
}

// Works in two phases: first the status of each pair is collected in memory, then the header, the
// count and the records are sent in the order of the list. Errors are therefore found while an
// ErrorCode can still be sent; after the success header a failed send can only end the request.
int RunPresenceSubscribe(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  WatcheePairList list;
  list.Parse(body.GetString(kWatcheeListKey));
  AddressPairArray pairs;
  if (list.Count() == 0 || !list.ToPairArray(pairs) || pairs.Count() == 0) {
    return request.Fail(kErrorGeneral);
  }
  // A negative IsRemote means that the server name does not resolve. Only the first pair's watcher
  // is checked here.
  if (pairs.At(0).second.IsRemote() < 0) return request.Fail(kErrorNotPermitted);

  std::vector<TaggedRecord> records;
  try {
    // The records are allocated before the success header goes out, so that running out of memory
    // can still be answered with a failure.
    records.resize(pairs.Count());
  } catch (...) {
    return request.Fail(kErrorGeneral);
  }
  request.Log().text[2] = pairs.At(0).second.GetUser();
  request.Log().text[3] = pairs.At(0).second.GetServer();
  for (uint32_t i = 0; i < pairs.Count(); ++i) {
    GetWatcheeStatus(request.Host(), pairs.At(i), records[i]);
  }
  if (!request.SendStatusHeader(MessageHeader::kStatusSuccess) ||
      !request.SendWord(pairs.Count())) {
    return 0;
  }
  for (const TaggedRecord& record : records) {
    if (!request.SendCountedRecord(record)) return 0;
  }
  request.SetSuccess();
  request.Linger();
  return 1;
}

// Only posts the removal, without opening the entry here. Success means that the directory
// accepted the post; the watcher may still be on the list when the client reads the answer.
int RunPresenceUnsubscribe(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  RequestAddress address;
  address.FromTaggedRecord(body);
  request.LogAddress(address);
  DirectoryService* directory = request.Host().Directory();
  if (directory == nullptr ||
      !directory->PostDeleteWatcher(address.GetRequesteeUserName(), RequesterOf(address))) {
    return request.Fail(kErrorUnknownUser);
  }
  return request.Succeed();
}

// Records the asker as pending and passes its record on, all under one hold of the requestee's
// entry. The pending mark is what RunPrivacyReply later requires before it accepts an answer.
int RunPrivacyRequest(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  RequestAddress address;
  address.FromTaggedRecord(body);
  request.LogAddress(address);

  EntryAccess access(request.Host().Directory(), address.GetRequesteeUserName());
  if (!access.Held()) return request.Fail(kErrorUnknownUser);
  AccountEntry& requestee = access.Entry();
  PairList* pending = requestee.GetPendingList();
  const ContactAddress asker = RequesterOf(address);
  // An asker that is already pending is not inserted again, but its request is still delivered
  // again. Asking twice thus gives one pending pair and two messages.
  const bool already = pending != nullptr && pending->Contains(asker);
  if (!already) {
    AddressPair pair;
    pair.FromRequestAddress(address);
    if (pending == nullptr || !pending->Insert(pair)) {
      access.Release();
      return request.Fail(kErrorNotPermitted);
    }
  }
  // Overwrites any "MessageType" the asker sent; its other keys travel on unchanged.
  body.SetInt(kMessageTypeKey, kPermissionRequestMessage);
  // Has to come before the release, since requestee refers to the entry that the access holds.
  DeliverPermissionRequest(request.Host(), requestee, body);
  if (!already) access.Touch(AccountEntry::kPendingList);
  access.Release();
  return request.Succeed();
}

// Takes the asker off the pending list, puts it on the allow or block list and tells it the
// resulting status. The session is checked before any list is touched.
int RunPrivacyReply(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  RequestAddress address;
  address.FromTaggedRecord(body);
  request.LogAddress(address);
  const String user = body.GetString(kUserNameKey);

  EntryAccess access(request.Host().Directory(), user);
  if (!access.Held()) return request.Fail(kErrorUnknownUser);
  AccountEntry& entry = access.Entry();
  if (!SessionMatches(entry, body)) {
    access.Release();
    return request.Fail(kErrorSession);
  }
  const ContactAddress asker = RequesterOf(address);
  // The watchee is the session-checked owner, whatever requestee the body
  // names, so that nobody answers for another account.
  AddressPair pair(ContactAddress(user, address.GetRequesteeServerName()), asker, 0);

  PairList* pending = entry.GetPendingList();
  // Removing the asker is also the test that it was pending, so a second reply for the same asker
  // fails here with kErrorGeneral and changes no list.
  if (pending == nullptr || !pending->Remove(asker)) {
    access.Release();
    return request.Fail(kErrorGeneral);
  }
  access.Touch(AccountEntry::kPendingList);
  ContactSet* allow = entry.GetAllowList();
  ContactSet* block = entry.GetBlockList();
  if (body.GetInt(kRequestReplyKey) == kReplyAllow) {
    if (allow != nullptr) allow->Insert(asker);
    access.Touch(AccountEntry::kAllowList);
    // Resolved only after the allow list took the asker. If the server does not resolve, the asker
    // stays allowed and is no longer pending, but it does not join the watcher list and is told
    // nothing.
    pair.remote = asker.IsRemote();
    if (pair.remote < 0) {
      access.Release();
      return request.Fail(kErrorNotPermitted);
    }
    PairList* watchers = entry.GetWatcherList();
    if (watchers != nullptr) watchers->Insert(pair);
  } else {
    if (block != nullptr) block->Insert(asker);
    access.Touch(AccountEntry::kBlockList);
    // Makes TellWatchers report kStatusHidden to the refused asker instead of the owner's real
    // status.
    entry.SetUserStatus(kStatusHidden);
  }
  AddressPairArray told;
  if (!told.Allocate(1)) {
    access.Release();
    return request.Fail(kErrorGeneral);
  }
  told.At(0) = pair;
  // The entry is still held here, because the broadcast copies it.
  TellWatchers(request.Host(), entry, told);
  access.Release();
  return request.Succeed();
}

// Moves every address of `addresses` into `into` and out of `out_of`.
void MoveContacts(const ContactSet& addresses, ContactSet* into, ContactSet* out_of) {
  // The pair array is just a way to walk the set: each address stands in second. A null list is
  // skipped, while the other one is still changed.
  AddressPairArray contacts;
  addresses.ToPairArray(contacts);
  for (uint32_t i = 0; i < contacts.Count(); ++i) {
    if (into != nullptr) into->Insert(contacts.At(i).second);
    if (out_of != nullptr) out_of->Remove(contacts.At(i).second);
  }
}

// Compares as signed numbers, so a negative mode from the client matches none of the three and
// falls back like any unknown one: 3 stays 3, while 0, 7 and -1 become kPrivacyBlockList.
uint32_t StoredPrivacyMode(int32_t mode) {
  return (mode == static_cast<int32_t>(kPrivacyAllowList) ||
          mode == static_cast<int32_t>(kPrivacyBlockList) ||
          mode == static_cast<int32_t>(kPrivacyBothLists))
             ? static_cast<uint32_t>(mode)
             : kPrivacyBlockList;
}

// Applies one PRIVACYUPDATE operation to the entry's lists (in place) and
// mode (in the copy), flagging the columns to announce.
void ApplyPrivacyOperation(const TaggedRecord& body, AccountEntry& entry, UpdateMask& mask) {
  ContactSet* allow = entry.GetAllowList();
  ContactSet* block = entry.GetBlockList();
  const int32_t operation = body.GetInt(kOperationTypeKey);
  const int32_t target = body.GetInt(kOperationTargetKey);
  // An operation and target that fit none of the cases below change nothing and leave the mask
  // empty.
  const bool set_lists =
      (operation == kOperationSet && (target == kTargetAllowList || target == kTargetBlockList)) ||
      operation == kOperationSetAll;
  const bool set_mode =
      (operation == kOperationSet && target == kTargetPrivacyMode) || operation == kOperationSetAll;

  if ((operation == kOperationAdd || operation == kOperationRemove) &&
      (target == kTargetAllowList || target == kTargetBlockList)) {
    ContactSet addresses;
    addresses.Parse(body.GetString(kContactAddressListKey));
    // Adding to one list equals removing from the other. Add with the block list gives (true ==
    // false), so the addresses move to the block list; remove with the block list gives (false ==
    // false), so they move to the allow list.
    const bool to_allow = (operation == kOperationAdd) == (target == kTargetAllowList);
    if (to_allow) {
      MoveContacts(addresses, allow, block);
    } else {
      MoveContacts(addresses, block, allow);
    }
    // Both columns are flagged because a move touches both lists.
    mask.Set(AccountEntry::kAllowList, 1);
    mask.Set(AccountEntry::kBlockList, 1);
  }
  // A key missing from the body leaves its list as it was, so a set-all may carry just some of the
  // three values.
  if (set_lists && body.Contains(kAllowListKey) && allow != nullptr) {
    allow->Parse(body.GetString(kAllowListKey));
    mask.Set(AccountEntry::kAllowList, 1);
  }
  if (set_lists && body.Contains(kBlockListKey) && block != nullptr) {
    block->Parse(body.GetString(kBlockListKey));
    mask.Set(AccountEntry::kBlockList, 1);
  }
  if (set_mode && body.Contains(kPrivacyModeKey)) {
    entry.SetPrivacyMode(StoredPrivacyMode(body.GetInt(kPrivacyModeKey)));
    mask.Set(AccountEntry::kPrivacyMode, 1);
  }
}

// Runs in two steps: the change is made and answered first, then the watchers that no longer fit
// are dropped. What happens in the second step does not reach the client as an error.
int RunPrivacyUpdate(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  const String user = body.GetString(kUserNameKey);
  request.Log().text[2] = user;
  DirectoryService* directory = request.Host().Directory();
  {
    EntryAccess access(directory, user);
    if (!access.Held()) return request.Fail(kErrorUnknownUser);
    AccountEntry& entry = access.Entry();
    if (!SessionMatches(entry, body)) {
      access.Release();
      return request.Fail(kErrorSession);
    }
    UpdateMask mask;
    ApplyPrivacyOperation(body, entry, mask);
    // Called while the access is still held, so the list edits and the announced columns belong to
    // the same change.
    if (!directory->MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, access.Key(), entry, mask)) {
      access.Release();
      return request.Fail(kErrorGeneral);
    }
  }
  if (!request.SendStatusHeader(MessageHeader::kStatusSuccess)) return 0;

  AddressPairArray pruned;
  AccountEntry entry;
  {
    // Opened only after the first access has ended with its block, and reads the entry afresh so
    // that the new lists and mode decide who is dropped. If the account is gone by now, pruned
    // stays empty and nobody is told anything.
    EntryAccess access(directory, user);
    if (access.Held()) {
      entry = access.Entry();
      pruned = WatchersNotAdmitted(entry);
    }
  }
  for (uint32_t i = 0; i < pruned.Count(); ++i) {
    directory->PostDeleteWatcher(user, pruned.At(i).second);
  }
  // A dropped watcher would keep showing the last status it was told.
  entry.SetUserStatus(kStatusOffline);
  TellWatchers(request.Host(), entry, pruned);
  request.SetSuccess();
  request.Linger();
  return 1;
}

}  // namespace

int PRESENCESUBSCRIBE(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::PRESENCESUBSCRIBE,
                            RunPresenceSubscribe);
}

int PRESENCEUNSUBSCRIBE(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::PRESENCEUNSUBSCRIBE,
                            RunPresenceUnsubscribe);
}

int PRIVACYREQUEST(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::PRIVACYREQUEST, RunPrivacyRequest);
}

int PRIVACYREPLY(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::PRIVACYREPLY, RunPrivacyReply);
}

int PRIVACYUPDATE(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::PRIVACYUPDATE, RunPrivacyUpdate);
}
