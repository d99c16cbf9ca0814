// The status requests of the client protocol and the status steps that the
// presence, privacy, note and call requests share.
//
// Requests (after the go-ahead, server/network/ClientProtocol.h; every one ends
// with a log record of its type):
//   "STATUSLOOKUP" (10017)    body: the four RequestAddress keys. Reply
//                             {"UserStatus"} and, for 2-4, the eight status
//                             fields, as the privacy rule lets the
//                             requester see the requestee. No session check:
//                             the asker may live on another server.
//   "STATUSUPDATE" (10018)    body: "UserName", "SessionKey", "UserStatus",
//                             "StatusLabel", "StatusDescription". Stores the
//                             status (only 0-4, the values a client sets)
//                             and broadcasts it to the watchers.
//   "WATCHERLISTRETRIEVE" (10019)  body: "UserName", "SessionKey". Reply
//                             {"WatcherList": the watcher list's text}.
//   "STATUSUPDATENOTIFYFORWARD" (1005)  from a peer server: a status job
//                             record for a local watcher, pushed unchanged
//                             as the "ProtocolData" of a push of kind 1001.
//                             Taken only from an address of the watchee's
//                             server or of this host (else ErrorCode 9); no
//                             reply at all when the watcher has no session.
// ErrorCodes: 0 empty body, a failed change or a status a client may not
// set; 4 session check; 7 unknown account; 9 forward from a stranger; 11 a
// body that is too large.
//
// Privacy rule, the status a watcher W may see of a watchee U by U's
// PrivacyMode: 1, U's status when W is in the allow list, else 5; 2, 5 when
// W is in the block list, else U's status; 3, U's status when W is in the
// allow list, else 5 when in the block list, else 6. Other users are told 0
// for 1 (invisible) and 5 (hidden); the eight status fields go only with 2,
// 3 and 4.
//
// Status job record, the content of one push or forward for one (watchee,
// watcher) pair: the four RequestAddress keys (requestee the watchee,
// requester the watcher), "UserStatus" as told, and the status fields for 2
// to 4.
//
// Thread contract: everything here runs on the calling thread and may run
// on any number of threads at once; the entry gates of the directory order
// the changes of one account.
#pragma once

#include <cstdint>

#include "foundation/MessageHeader.h"
#include "foundation/String.h"
#include "foundation/TaggedRecord.h"

class AccountEntry;
class AddressPair;
class AddressPairArray;
class ContactAddress;
class RequestAddress;
class RequestHost;
class Socket;
class StatusBroadcast;

// Status values.
enum UserStatusValue : int32_t {
  kStatusOffline = 0,
  kStatusInvisible = 1,
  kStatusAvailable = 2,
  kStatusAway = 3,
  kStatusBusy = 4,
  kStatusHidden = 5,     // hidden from this watcher by the privacy lists
  kStatusUndecided = 6,  // mode 3 and the watcher in neither list
  kStatusNoAccount = 7,  // no such account, or it was deleted
};
// The highest status a client may set.
inline constexpr int32_t kHighestClientStatus = kStatusBusy;

// Privacy modes.
inline constexpr uint32_t kPrivacyAllowList = 1;
inline constexpr uint32_t kPrivacyBlockList = 2;
inline constexpr uint32_t kPrivacyBothLists = 3;

inline constexpr char kUserStatusKey[] = "UserStatus";
inline constexpr char kWatcherListKey[] = "WatcherList";
inline constexpr char kWatcheeAddressKey[] = "WatcheeAddress";

// The status `watcher` may see of `watchee` by the privacy rule (a list the
// entry lacks counts as empty; a mode other than 1-3 counts as 2).
int32_t PrivacyStatus(const AccountEntry& watchee, const ContactAddress& watcher);
// What other users are told of a status: 0 for 1 and 5, else the status.
int32_t ToldStatus(int32_t status);
// Sets "UserStatus" := `told` and, for 2-4, the status fields of `watchee`.
int AddToldStatus(const AccountEntry& watchee, int32_t told, TaggedRecord& record);

// Builds and submits the jobs of one status broadcast: a push of kind 1001
// to each online local watcher, a forward to port 5000 of the server of
// each remote watcher; an offline or unknown local watcher is dropped from
// the watcher list instead (not for a deleted account, kind 1, which tells
// everyone 7). A named batch (named = 1, the broadcast thread) completes the
// user's broadcast when it has run, or at once when nothing was submitted.
// 1 when a batch was submitted.
int FanOutStatus(RequestHost& host, StatusBroadcast& broadcast, int named);
// Ends the user's broadcast under its gate so that the next one can start:
// the completion's result, 0 when the gate could not be taken.
int CompleteStatusBroadcast(RequestHost& host, const String& user);
// The subscription step for one (watchee, watcher) pair: fills `reply` with
// "WatcheeAddress", "UserStatus" as told and the status fields for 2-4, and
// adds the watcher to the watchee's watcher list (with its remote flag)
// unless the privacy rule hides the watchee from it (5) or leaves it
// undecided (6). 1, or 0 with "UserStatus" 7 when the watchee cannot be
// read.
int GetWatcheeStatus(RequestHost& host, AddressPair& pair, TaggedRecord& reply);
// The watchers of the entry that its privacy lists no longer admit: mode
// 1, those not in the allow list; 2, those in the block list; 3, both. The
// caller holds the entry's gate.
AddressPairArray WatchersNotAdmitted(const AccountEntry& entry);
// Whether the requester may reach the requestee: mode 1 or 3, when in the
// allow list; mode 2, unless in the block list. False for an unknown
// requestee.
bool IsContactAllowed(RequestHost& host, const RequestAddress& address);

// The request handlers of NetworkService (set by SetRequestHandlers), over
// the server's `host`.
int STATUSLOOKUP(RequestHost& host, Socket& socket, const MessageHeader& header);
int STATUSUPDATE(RequestHost& host, Socket& socket, const MessageHeader& header);
int WATCHERLISTRETRIEVE(RequestHost& host, Socket& socket, const MessageHeader& header);
int STATUSUPDATENOTIFYFORWARD_INBOUND(RequestHost& host, Socket& socket,
                                      const MessageHeader& header);
