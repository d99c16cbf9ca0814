// The presence and privacy requests of the client protocol: who watches
// whom, and who may see whom.
//
// Requests (after the go-ahead, server/network/ClientProtocol.h; every one ends with
// a log record of its type, texts 2-5 the requester's user and server and
// the requestee's user and server unless said otherwise):
//   "PRESENCESUBSCRIBE" (10012)  body {"WatcheeList": "watchee;watcher|..."}
//       Reply: header status 1 with length 0, then a u32 count and count
//       times a u32 length and a record {"WatcheeAddress", "UserStatus",
//       status fields for 2-4} (GetWatcheeStatus, server/requests/StatusRequests.h).
//       ErrorCode 0 for a list without a pair, 9 when the first watcher's
//       server does not resolve. Log texts 2-3: the first watcher.
//   "PRESENCEUNSUBSCRIBE" (10013)  the four RequestAddress keys: the
//       requester leaves the requestee's watcher list later, on a directory
//       worker. ErrorCode 7 when the directory refuses the post.
//   "PRIVACYREQUEST" (10015)  the four keys and any further keys of the
//       asker: the asker joins the requestee's pending list and the record,
//       with "MessageType" 2, reaches the requestee as a push (kind 1004)
//       when online, else as a stored system message. ErrorCode 7 unknown
//       requestee, 9 the pending list cannot take the asker.
//   "PRIVACYREPLY" (10014)  "UserName", "SessionKey", the four keys,
//       "RequestReply" (1 allow, else refuse): the owner answers a pending
//       asker; allowed, it joins the allow list and the watcher list;
//       refused, the block list. The asker is told the status it may now
//       see. ErrorCode 0 asker not pending, 4 session check, 7 unknown
//       user, 9 the allowed asker's server does not resolve (the allow list
//       keeps it).
//   "PRIVACYUPDATE" (10016)  "UserName", "SessionKey", "OperationType",
//       "OperationTarget" and by operation "ContactAddressList",
//       "AllowList", "BlockList", "PrivacyMode": the owner edits its lists
//       and mode (any mode but 1-3 is stored as 2). After the reply the
//       watchers the lists no longer admit leave the watcher list and are
//       told status 0. ErrorCode 0 failed change, 4, 7. Log text 2: the user.
// A failure reply is status 0 with {"ErrorCode"}; 0 for an empty body and
// 11 for one too large, as for every request.
//
// Thread contract: any number of requests at once, each on its own worker;
// every list change of an account is made under its entry gate, one gate at
// a time.
#pragma once

#include "foundation/MessageHeader.h"

class RequestHost;
class Socket;

// "MessageType" of a permission request delivered to the requestee.
inline constexpr int32_t kPermissionRequestMessage = 2;

// The request handlers of NetworkService (set by SetRequestHandlers), over
// the server's `host`.
int PRESENCESUBSCRIBE(RequestHost& host, Socket& socket, const MessageHeader& header);
int PRESENCEUNSUBSCRIBE(RequestHost& host, Socket& socket, const MessageHeader& header);
int PRIVACYREQUEST(RequestHost& host, Socket& socket, const MessageHeader& header);
int PRIVACYREPLY(RequestHost& host, Socket& socket, const MessageHeader& header);
int PRIVACYUPDATE(RequestHost& host, Socket& socket, const MessageHeader& header);
