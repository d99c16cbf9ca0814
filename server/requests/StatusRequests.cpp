/*
 * Decides what a watcher may learn about an account's status and serves the requests that read,
 * change or forward it. The request functions run through ServeClientRequest, while FanOutStatus
 * turns a status change into one batch of push jobs. A status passes from PrivacyStatus, which
 * applies the lists, to ToldStatus, which masks it, to AddToldStatus, which writes it to a record.
 * Code that changes an entry or reads its watcher list for a reply does so under the entry's gate,
 * held through EntryAccess.
 */
#include "server/requests/StatusRequests.h"

#include <new>
#include <string>
#include <vector>

#include "accounts/AccountEntry.h"
#include "accounts/AddressPair.h"
#include "accounts/ContactAddress.h"
#include "accounts/ContactSet.h"
#include "accounts/PairList.h"
#include "accounts/RequestAddress.h"
#include "accounts/StatusBroadcast.h"
#include "foundation/Socket.h"
#include "platform/SocketNames.h"
#include "server/directory/DirectoryService.h"
#include "server/directory/EntryAccess.h"
#include "server/network/ClientProtocol.h"
#include "server/outbound/NetJob.h"
#include "server/outbound/PushJobs.h"
#include "server/requests/ClientRequest.h"
#include "server/requests/RequestHost.h"

namespace {

constexpr char kStatusLabelKey[] = "StatusLabel";
constexpr char kStatusDescriptionKey[] = "StatusDescription";

// A null list counts as empty: as an allow list it admits nobody, as a block list it blocks
// nobody.
bool InList(const ContactSet* list, const ContactAddress& address) {
  return list != nullptr && list->Contains(address) != 0;
}

// Relies on the statuses from available to busy being consecutive values; those outside the range
// are told as a bare number.
bool IsToldWithFields(int32_t status) {
  return status >= kStatusAvailable && status <= kStatusBusy;
}

// The privacy rule, reporting a failed lookup (no memory) as false.
bool ComputePrivacyStatus(const AccountEntry& watchee, const ContactAddress& watcher,
                          int32_t& status) {
  // The list lookups may throw; status is then left as the caller set it, so callers must test the
  // result first.
  try {
    status = PrivacyStatus(watchee, watcher);
    return true;
  } catch (...) {
    return false;
  }
}

// The status job record of one pair.
void FillStatusJob(const AddressPair& pair, const AccountEntry& watchee, int32_t told,
                   TaggedRecord& record) {
  // The watchee (first) goes in as requestee and the watcher (second) as requester.
  // RunStatusForward reads the names back in these roles, so swapping them would look up the wrong
  // account.
  RequestAddress address;
  address.SetRequesteeUserName(pair.first.GetUser());
  address.SetRequesteeServerName(pair.first.GetServer());
  address.SetRequesterUserName(pair.second.GetUser());
  address.SetRequesterServerName(pair.second.GetServer());
  address.ToTaggedRecord(record);
  AddToldStatus(watchee, told, record);
}

// Whether the peer of a forward speaks for the watchee's server: one of the
// addresses its name resolves to, or an address of this host.
bool IsPeerOfServer(const String& peer, const String& server) {
  if (peer.IsEmpty()) return false;
  // A peer on this host is accepted whatever server name it gives, even an empty one, so this test
  // comes before parsing and resolving.
  if (IsLocalAddress(peer.CStr())) return true;
  uint32_t peer_address = 0;
  if (!platform::ParseIpv4(std::string(peer.View()), &peer_address)) return false;
  std::vector<uint32_t> addresses;
  if (server.IsEmpty() || !platform::ResolveIpv4(std::string(server.View()), &addresses)) {
    return false;
  }
  // A name may resolve to several addresses; with three, a match on the third is enough.
  for (uint32_t address : addresses) {
    if (address == peer_address) return true;
  }
  return false;
}

int RunStatusLookup(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  RequestAddress address;
  address.FromTaggedRecord(body);
  request.LogAddress(address);

  AccountEntry watchee;
  if (!request.FindAccount(address.GetRequesteeUserName(), watchee)) {
    return request.Fail(kErrorUnknownUser);
  }
  int32_t status = 0;
  // A failed list lookup is answered like an unknown user, so no status is given out that the
  // privacy rule has not passed.
  if (!ComputePrivacyStatus(watchee, RequesterOf(address), status)) {
    return request.Fail(kErrorUnknownUser);
  }
  TaggedRecord reply;
  // A hidden watcher reads offline here, just as if the watchee were really offline.
  AddToldStatus(watchee, ToldStatus(status), reply);
  return request.Succeed(reply);
}

int RunStatusUpdate(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  const String user = body.GetString(kUserNameKey);
  request.Log().text[2] = user;

  DirectoryService* directory = request.Host().Directory();
  EntryAccess access(directory, user);
  if (!access.Held()) return request.Fail(kErrorUnknownUser);
  const int32_t status = body.GetInt(kUserStatusKey);
  if (!SessionMatches(access.Entry(), body)) {
    // The gate is let go before the reply, so that answering the client does not prolong the hold
    // on the entry.
    access.Release();
    return request.Fail(kErrorSession);
  }
  // Only the statuses a client sets are stored; the computed ones (5-7)
  // would tell watchers that the account is hidden or gone.
  if (status < kStatusOffline || status > kHighestClientStatus) {
    access.Release();
    return request.Fail(kErrorGeneral);
  }
  // A blank entry carries the new values, and the mask limits the write to these three fields. A
  // further field needs both its setter and its mask bit.
  AccountEntry values;
  values.SetUserStatus(status);
  values.SetStatusLabel(body.GetString(kStatusLabelKey));
  values.SetStatusDescription(body.GetString(kStatusDescriptionKey));
  UpdateMask mask;
  mask.Set(AccountEntry::kUserStatus, 1);
  mask.Set(AccountEntry::kStatusLabel, 1);
  mask.Set(AccountEntry::kStatusDescription, 1);
  if (!directory->MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, access.Key(), values, mask)) {
    access.Release();
    return request.Fail(kErrorGeneral);
  }
  // Announced only after the write has succeeded, so a refused update causes no broadcast.
  directory->MESSAGE_NEWSTATUSUPDATE(user);
  access.Release();
  return request.Succeed();
}

int RunWatcherListRetrieve(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  const String user = body.GetString(kUserNameKey);
  request.Log().text[2] = user;
  // The list is read under the gate: a watcher removed meanwhile by a
  // directory worker would otherwise be freed while it is being read.
  EntryAccess access(request.Host().Directory(), user);
  if (!access.Held()) return request.Fail(kErrorUnknownUser);
  if (!SessionMatches(access.Entry(), body)) {
    access.Release();
    return request.Fail(kErrorSession);
  }
  String text;
  // A failure is noted rather than returned from the catch, so both outcomes pass through the one
  // release below before the reply.
  bool read = true;
  try {
    PairList* watchers = access.Entry().GetWatcherList();
    // Without a list the text stays empty and the request still succeeds with an empty watcher
    // list.
    if (watchers != nullptr) watchers->Format(text);
  } catch (...) {
    read = false;
  }
  access.Release();
  if (!read) return request.Fail(kErrorUnknownUser);
  TaggedRecord reply;
  reply.SetString(kWatcherListKey, text);
  return request.Succeed(reply);
}

int RunStatusForward(ClientRequest& request) {
  // The raw bytes are kept because they go into the push unchanged; they are parsed below only to
  // learn the names.
  ByteBuffer body;
  if (!request.ReceiveBytes(request.Header().body_length, body, kMaxRequestBodyLength)) return 0;
  TaggedRecord job;
  // Clearing drops whatever a failed parse may have left, so the names are then read from an empty
  // record.
  if (job.Parse(body) == 0) job.Clear();
  RequestAddress address;
  address.FromTaggedRecord(job);
  request.LogAddress(address);

  AccountEntry watcher;
  if (!request.FindAccount(address.GetRequesterUserName(), watcher)) {
    return request.Fail(kErrorUnknownUser);
  }
  // No session key is compared in this request; the sender is instead checked against the
  // watchee's server, the requestee.
  if (!IsPeerOfServer(request.Peer(), address.GetRequesteeServerName())) {
    return request.Fail(kErrorNotPermitted);
  }
  TaggedRecord push;
  push.SetInt(kPushProtocolIdKey, kJobStatusUpdateNotify);
  push.Set(kPushProtocolDataKey, body);
  const uint32_t session = static_cast<uint32_t>(watcher.GetSessionKey());
  // A session key of 0 means the watcher has no session to push to; this case and a failed send
  // end with 0.
  if (session == 0 || !request.Host().SendToSession(session, push.ToBuffer())) return 0;
  return request.Succeed();
}

}  // namespace

// In allow-list mode only listed watchers get the real status. With both lists the allow list is
// asked first: a watcher on both gets the real status, one only on the block list gets hidden, and
// one on neither gets undecided. Any other mode uses the block list alone. The result may still be
// invisible, so pass it through ToldStatus before sending it.
int32_t PrivacyStatus(const AccountEntry& watchee, const ContactAddress& watcher) {
  const int32_t status = watchee.GetUserStatus();
  const bool allowed = InList(watchee.GetAllowList(), watcher);
  const bool blocked = InList(watchee.GetBlockList(), watcher);
  switch (watchee.GetPrivacyMode()) {
    case kPrivacyAllowList:
      return allowed ? status : kStatusHidden;
    case kPrivacyBothLists:
      if (allowed) return status;
      return blocked ? kStatusHidden : kStatusUndecided;
    default:
      return blocked ? kStatusHidden : status;
  }
}

// Undecided and no-account pass through unchanged, so a client can tell these two from offline.
int32_t ToldStatus(int32_t status) {
  return (status == kStatusInvisible || status == kStatusHidden) ? kStatusOffline : status;
}

int AddToldStatus(const AccountEntry& watchee, int32_t told, TaggedRecord& record) {
  record.SetInt(kUserStatusKey, told);
  // The test uses the told status, not the stored one: an invisible watchee is told as offline,
  // and its label and description stay out of the record.
  if (IsToldWithFields(told)) watchee.StatusToTaggedRecord(record);
  return 1;
}

int CompleteStatusBroadcast(RequestHost& host, const String& user) {
  DirectoryService* directory = host.Directory();
  return directory != nullptr ? directory->CompleteBroadcast(user) : 0;
}

// Returns 1 only when a batch was accepted. With named set, the batch carries the user's name, and
// if none is accepted the broadcast is completed here instead.
int FanOutStatus(RequestHost& host, StatusBroadcast& broadcast, int named) {
  const String user = broadcast.entry.GetUserName();
  const uint32_t count = broadcast.watchers.Count();
  DirectoryService* directory = host.Directory();
  int submitted = 0;
  if (count > 0 && directory != nullptr) {
    const bool deleted = broadcast.kind == StatusBroadcast::kAccountDeleted;
    // Must come before told is worked out, so that watchers of a deleted account hear no-account
    // and not its last status.
    if (deleted) broadcast.entry.SetUserStatus(kStatusNoAccount);
    const int32_t told = ToldStatus(broadcast.entry.GetUserStatus());
    NetJobArray* jobs = new (std::nothrow) NetJobArray(count, named ? user.CStr() : nullptr);
    // The array can exist with fewer jobs than asked for; filling it by watcher index would then
    // run past its end.
    if (jobs != nullptr && jobs->Count() == count) {
      uint32_t filled = 0;
      for (uint32_t i = 0; i < count; ++i) {
        const AddressPair& pair = broadcast.watchers.At(i);
        NetJob& job = jobs->At(i);
        uint32_t session = 0;
        // Only a local watcher has an account to search here; a remote one is reached through its
        // own server, without an online check.
        if (pair.remote == 0) {
          AccountEntry watcher;
          const bool online = directory->SearchSession(pair.second.GetUser(), watcher) &&
                              watcher.GetUserStatus() != kStatusOffline;
          if (!online) {
            // An offline watcher is dropped from the list, except when the watchee's account is
            // itself being deleted.
            if (!deleted) directory->PostDeleteWatcher(user, pair.second);
            continue;
          }
          session = static_cast<uint32_t>(watcher.GetSessionKey());
        }
        FillStatusJob(pair, broadcast.entry, told, job.Content());
        if (pair.remote == 0) {
          job.SetType(kJobStatusUpdateNotify);
          job.SetTarget(session);
        } else {
          job.SetType(kJobStatusUpdateNotifyForward);
          job.SetPeerServer(pair.second.GetServer());
          job.SetPeerPort(kClientNetworkPort);
        }
        // Jobs keep their watcher's index, so skipped ones stay blank. With three watchers and the
        // second offline, jobs 0 and 2 are filled, filled is 2, and the array still goes out with
        // three slots.
        ++filled;
      }
      if (filled > 0) {
        submitted = host.SubmitJobs(jobs) ? 1 : 0;
        // SubmitJobs owns the array even when it refuses it; clearing the pointer keeps the delete
        // below from freeing it twice.
        jobs = nullptr;
      }
    }
    delete jobs;
  }
  if (submitted) return 1;
  // No batch is under way that could finish this broadcast, so it is finished here.
  if (named) CompleteStatusBroadcast(host, user);
  return 0;
}

// Answers a watcher and, where the privacy rule admits it, enters the pair in the watchee's
// watcher list under the same hold of the gate. A result of 1 does not prove the pair was entered:
// a hidden watcher also gets 1, with offline as the told status.
int GetWatcheeStatus(RequestHost& host, AddressPair& pair, TaggedRecord& reply) {
  reply.Clear();
  reply.SetString(kWatcheeAddressKey, pair.first.Key());
  EntryAccess access(host.Directory(), pair.first.GetUser());
  if (!access.Held()) {
    reply.SetInt(kUserStatusKey, kStatusNoAccount);
    return 0;
  }
  AccountEntry& watchee = access.Entry();
  int32_t status = 0;
  bool read = ComputePrivacyStatus(watchee, pair.second, status);
  // An invisible watchee keeps the watcher too, so that it learns when the
  // watchee shows itself; a hidden or undecided one does not.
  if (read && status >= kStatusOffline && status <= kHighestClientStatus) {
    try {
      // Set before the insert, because FanOutStatus chooses between a session push and a forward
      // by this flag.
      pair.remote = pair.second.IsRemote();
      PairList* watchers = watchee.GetWatcherList();
      read = watchers != nullptr && watchers->Insert(pair) != 0;
    } catch (...) {
      read = false;
    }
  }
  if (read) {
    AddToldStatus(watchee, ToldStatus(status), reply);
  } else {
    // A failed lookup or insert is told as no-account, so a watcher that was not entered is not
    // shown a live status.
    reply.SetInt(kUserStatusKey, kStatusNoAccount);
  }
  return read ? 1 : 0;
}

// Returns copies, so the caller can use them after releasing the gate. An empty result means
// nobody is to be dropped, or that the list or the memory for it could not be had.
AddressPairArray WatchersNotAdmitted(const AccountEntry& entry) {
  AddressPairArray watchers;
  AddressPairArray pruned;
  PairList* list = entry.GetWatcherList();
  if (list == nullptr || !list->ToPairArray(watchers) || watchers.Count() == 0) return pruned;
  ContactSet* allow = entry.GetAllowList();
  ContactSet* block = entry.GetBlockList();
  const uint32_t mode = entry.GetPrivacyMode();
  std::vector<const AddressPair*> chosen;
  for (uint32_t i = 0; i < watchers.Count(); ++i) {
    const ContactAddress& watcher = watchers.At(i).second;
    const bool allowed = allow != nullptr && allow->Contains(watcher);
    const bool blocked = block != nullptr && block->Contains(watcher);
    // With both lists a watcher stays only if it is allowed and not blocked, so one on both lists
    // is dropped. Modes other than these three drop nobody.
    const bool drop = (mode == kPrivacyAllowList && !allowed) ||
                      (mode == kPrivacyBlockList && blocked) ||
                      (mode == kPrivacyBothLists && (!allowed || blocked));
    if (drop) chosen.push_back(&watchers.At(i));
  }
  if (chosen.empty() || !pruned.Allocate(static_cast<uint32_t>(chosen.size()))) return pruned;
  // The chosen pointers refer into watchers, which must stay unchanged until this copy is done.
  for (uint32_t i = 0; i < chosen.size(); ++i) pruned.At(i) = *chosen[i];
  return pruned;
}

// Judges by the lists alone, not by the status. With both lists in force the allow list decides
// and the block list is not asked. A missing directory, an unknown requestee and a failed lookup
// all count as not allowed.
bool IsContactAllowed(RequestHost& host, const RequestAddress& address) {
  DirectoryService* directory = host.Directory();
  AccountEntry requestee;
  if (directory == nullptr ||
      !directory->MESSAGE_SEARCH(AccountEntry::kUserName,
                                 DirectoryService::NameKey(address.GetRequesteeUserName()),
                                 requestee)) {
    return false;
  }
  const ContactAddress requester = RequesterOf(address);
  try {
    const uint32_t mode = requestee.GetPrivacyMode();
    if (mode == kPrivacyAllowList || mode == kPrivacyBothLists) {
      return InList(requestee.GetAllowList(), requester);
    }
    return !InList(requestee.GetBlockList(), requester);
  } catch (...) {
    return false;
  }
}

// The four handlers from here on differ only in the log record kind and the Run function they pass
// on.
int STATUSLOOKUP(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::STATUSLOOKUP, RunStatusLookup);
}

int STATUSUPDATE(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::STATUSUPDATE, RunStatusUpdate);
}

int WATCHERLISTRETRIEVE(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::WATCHERLISTRETRIEVE,
                            RunWatcherListRetrieve);
}

int STATUSUPDATENOTIFYFORWARD_INBOUND(RequestHost& host, Socket& socket,
                                      const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::STATUSUPDATENOTIFYFORWARD_INBOUND,
                            RunStatusForward);
}
