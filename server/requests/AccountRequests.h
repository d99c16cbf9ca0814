// The account requests of the client protocol: create an account, read
// and change a profile, change a password, search the directory.
//
// Requests (after the go-ahead, server/network/ClientProtocol.h; every one ends with
// a log record of its type, text 1 the peer's address):
//   "ACCOUNTCREATE" (10006)  AccountEntry keys, "UserName" required (stored
//       lower-cased). Reply {"ServerName": ""}. ErrorCode 9 while
//       "AllowUserCreateAccount" is 0 (the body is not read), 8 the account
//       exists, 0 the directory refused it. Log text 2: the stored name.
//   "ACCOUNTLOOKUP" (10007)  the four RequestAddress keys. Reply: the short
//       public profile ("UserName", "FirstName" ... "Comments") of the
//       requestee. ErrorCode 7 unknown. Log texts 2-5 requester, requestee.
//   "ACCOUNTUPDATE" (10008)  "UserName", "SessionKey", "FirstName" ...
//       "Comments": all eight profile fields are replaced, a missing one
//       becoming empty. ErrorCode 4 session check, 7 unknown user, 0 failed
//       change. Log text 2: the user.
//   "PASSWORDCHANGE" (10009)  enciphered with built-in key 5: "UserName",
//       "SessionKey", "OldPassword", "NewPassword". ErrorCode 7 unknown user
//       (also a body that does not decipher), 4, 5 wrong old password, 0.
//       No password is logged.
//   "CONTACTINVITE" (10010)  not read, not answered; logged as FAILURE.
//   "CONTACTSEARCH" (10011)  phase 1: the four RequestAddress keys; a local
//       asker must have an account here, an external one needs
//       "AllowExternalAccountSearch" (else ErrorCode 9); the go-ahead
//       {word, 1, 0}; phase 2: a header {word, 1, n} and a body with
//       "SearchType" 1 ("KeyWord"), 2 (AccountEntry criteria) or 3 (all).
//       Reply {word, 1, 0}, a u32 count and count times a u32 length and a
//       short public profile; "#VDQ" is never among them. After a count of
//       0 the connection is closed at once. Log texts 2-3: the asker.
// A failure reply is status 0 with {"ErrorCode"}; 0 for an empty body and
// 11 for one too large, as for every request.
//
// Thread contract: any number of requests at once, each on its own worker;
// none takes an entry gate (each change is one table operation).
#pragma once

#include "foundation/MessageHeader.h"

class RequestHost;
class Socket;

// The request handlers of NetworkService (set by SetRequestHandlers), over
// the server's `host`.
int ACCOUNTCREATE(RequestHost& host, Socket& socket, const MessageHeader& header);
int ACCOUNTLOOKUP(RequestHost& host, Socket& socket, const MessageHeader& header);
int ACCOUNTUPDATE(RequestHost& host, Socket& socket, const MessageHeader& header);
int PASSWORDCHANGE(RequestHost& host, Socket& socket, const MessageHeader& header);
int CONTACTINVITE(RequestHost& host, Socket& socket, const MessageHeader& header);
int CONTACTSEARCH(RequestHost& host, Socket& socket, const MessageHeader& header);
