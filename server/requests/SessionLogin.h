// SESSIONLOGIN: the client protocol's login, which authenticates a user and
// turns the request's connection into the user's session connection.
//
// The exchange, after the go-ahead of the request header (type 10000):
//
//   server -> client  {client's word, 1, n} and the challenge record
//                     {"RemoteIPAddress": the client's dotted address as the
//                      server sees it, "Cookie": u32}
//   client -> server  {word, any type, m} and m bytes: the login record,
//                     serialised and enciphered with built-in key 0 in the
//                     cipher's buffer form. It holds "Cookie" (the
//                     challenge's), "UserName", "Password", the new
//                     session's status fields ("UserStatus", "IsBehindProxy",
//                     "LastLocalIPAddress", "LastRemoteIPAddress",
//                     "StatusLabel", "StatusDescription", "PrivacyMode";
//                     absent ones take the account defaults) and optionally
//                     "AllowList" and "BlockList" (contact keys joined by
//                     "|"), which replace the stored lists
//   server -> client  success: {word, 1, n} and {"SessionKey": u32,
//                     "NumberOfNotes": u32, "NumberOfSystemMessages": u32},
//                     not enciphered; the connection then stays open as the
//                     session connection (foundation/ActiveConnection.h)
//                     failure: {word, 0, n} and {"ErrorCode": u32}: 0 empty
//                     login record or a failed account update, 5 wrong
//                     password, 7 unknown user (or its entry not locked
//                     within 30 s), 11 a record too large; then the server
//                     waits up to 60 s for the client to close
// A challenge that cannot be sent, a login record that does not arrive in
// time and a wrong or missing cookie end the request without a reply.
//
// The cookie and the session key are random and never 0 (the session key
// is the connection's handle in HandleTable::Sessions(), unique among live
// sessions); user names are looked up lower-cased, as accounts are stored.
// The reserved name "#VDQ" (any case) logs in only from 127.0.0.1 with the
// machine identifier as its password; its session goes to the management
// service's session service, every other one to the session service of the
// clients. An older session of the user gets an "OVERRIDENOTIFY" push. A
// login whose reply or hand-over fails takes its session off the account
// again (the user is offline), so no account keeps a session that nobody
// watches. After the hand-over the watchers that the user's privacy lists
// no longer admit are removed: privacy mode 1 keeps only watchers of the
// allow list, 2 drops those of the block list, 3 does both.
//
// Every ending submits one SESSIONLOGIN log record: text 0 the number of
// sessions ("%d"), text 1 the client's address, text 2 the user name of the
// login record (empty when none was read).
//
// Thread contract: any number of logins run at once, each on its own
// worker; the user's entry gate orders the logins of one user.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "foundation/MessageHeader.h"
#include "foundation/ReservedNames.h"
#include "foundation/String.h"
#include "foundation/TaggedRecord.h"

class DirectoryService;
class LogRecord;
class Socket;

// What the login needs from the server around it: the server gives its
// services, tests give theirs.
class SessionLoginHost {
 public:
  virtual ~SessionLoginHost() = default;
  // The directory of the accounts; null when the server has none.
  virtual DirectoryService* Directory() = 0;
  // Sends the "OVERRIDENOTIFY" push with `content` to the session of
  // `session_key` as a job array of one job; nobody waits for it.
  virtual void SubmitOverrideNotify(uint32_t session_key, const TaggedRecord& content) = 0;
  // Hands a client's session connection to the session service of the
  // clients (MultiConnectionService::MESSAGE_ATTACH): 1 when it is watched.
  virtual int AttachSession(Socket* socket) = 0;
  // Hands the "#VDQ" session to the management service's session service,
  // with the management service as its listener: 1 when it is watched.
  virtual int AttachAdministrationSession(Socket* socket) = 0;
  // The number of attached client sessions
  // (MultiConnectionService::MESSAGE_GETTOTAL).
  virtual int32_t SessionTotal() = 0;
  // Hands a record to the activity log (LoggingService::Submit).
  virtual void Log(const LogRecord& record) = 0;
  // The machine identifier, the password of "#VDQ".
  virtual String MachineIdentifier();
  // The time-out of each receive and of the closing wait, in seconds.
  virtual int TimeoutSeconds();
};

// Texts and keys of the exchange.
inline constexpr char kOverrideReason[] =
    "This connection has been terminated.\r\nYou have re-connected from another computer";
// The only address from which "#VDQ" logs in.
inline constexpr char kAdministrationLoginAddress[] = "127.0.0.1";

// The request handler of NetworkService: runs the login on a request's
// socket after the go-ahead. 1 when the user is logged in and the connection
// was handed over (the caller keeps the socket open and no longer owns it);
// 0 otherwise (the caller closes it).
int SESSIONLOGIN(SessionLoginHost& host, Socket& socket, const MessageHeader& header);
