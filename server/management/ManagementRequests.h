// The management requests after the console's login: the settings and the
// server information, changes of accounts, system messages to users and
// the live directory. Each runs on its own connection to the management
// port, after the version handshake and go-ahead of ManagementService.
//
// Every request opens with a record that carries "SessionKey", the key of
// the console's login reply:
//
//   type   name                       first record          data record
//   20001  "GET_INFORMATION"          "InformationType"     -
//   20002  "SET_INFORMATION"          "InformationType",    settings or account
//                                     "TDSize"
//   20003  "CREATE_ACCOUNT"           "TDSize"              account
//   20004  "REMOVE_ACCOUNT"           "UserNameList"        -
//   20005  "SEND_SYSTEMMESSAGE"       "TDSize"              SystemMessageRequest
//   20006  "OBSERVE_DIRECTORYUPDATE"  -                     -
//
//   console -> server  the first record (the announced body)
//   server  -> console a request with a data record: the go-ahead {word, 1,
//                      0}, then the console sends "TDSize" bytes
//   server  -> console success {word, 1, n} and the reply (n may be 0), or
//                      {word, 0, n} and {"ErrorCode": 0 empty record or
//                      failure, 4 not the console's session, 7 no such user,
//                      8 the account exists, 9 unsupported information type,
//                      11 a record too large}; then the closing wait
// A record that does not arrive within the time-out ends the request
// without a reply.
//
// Information types: 2 the server settings (the tagged ServerSettings; the
// administrator password always goes out empty, and a change whose
// "RootPassword" is empty keeps the stored one), 3 the server information
// (read only), 4 an account (SET_INFORMATION only: its profile fields, and
// its password when one is given).
//
// "UserNameList": names separated by "|"; a system message's Option 3 lists
// names too. Names are lower-cased before they are looked up, as accounts
// are stored; the built-in "#VDQ" is never removed, messaged or listed.
//
// "SEND_SYSTEMMESSAGE": after the data record the server acknowledges with
// {word, 1, 0}; each online target gets the push {"MessageType": 1,
// "BroadcastMessage": the message} and each offline one (Options 2 and 3)
// the same record stored as a system-message file. The console then gets a
// {"Percent": p} record after every push (server/outbound/BroadcastJobArray.h), or
// {"Percent": 100} at once when there is no online target.
//
// "OBSERVE_DIRECTORYUPDATE": the reply {"Total": n}, then n raw items (a
// u32 little-endian length and the account's public tagged form), then one
// {word, 1, n} and DirectoryUpdate stream record per change: every insert
// and delete, and modifies of public fields. It ends when the console
// closes the connection or the directory stops.
//
// Every request submits one log record of its type: text 1 the console's
// address, text 0 as each handler says.
//
// Thread contract: any number of requests at once, each on its own worker
// of the management service; the host is shared by all.
#pragma once

#include <cstdint>

#include "foundation/MessageHeader.h"
#include "foundation/ServerInfo.h"
#include "foundation/ServerSettings.h"
#include "foundation/TaggedRecord.h"

class ManagementService;
class NetJobArray;
class Socket;

// What the management requests need from the server around them beyond
// the management service's own host: the server gives its own, tests give
// theirs.
class ManagementRequestHost {
 public:
  virtual ~ManagementRequestHost() = default;
  // The server information as gathered at start-up.
  virtual ServerInfo Information() = 0;
  // Makes `settings` the server's settings, saves them to the registry and
  // lets the activity log re-read them: 1, or 0 when they could not be
  // saved.
  virtual int ReplaceSettings(const ServerSettings& settings) = 0;
  // Sends the push of `type` with `content` to the session of
  // `session_key` as a job array of one job; nobody waits for it.
  virtual void SubmitPush(int32_t type, uint32_t session_key, const TaggedRecord& content) = 0;
  // Hands the array to the outbound service (NetOutboundService::
  // MESSAGE_SUBMIT): the array when it runs; null when it could not be
  // started, and the array has then been freed.
  virtual NetJobArray* SubmitJobs(NetJobArray* array) = 0;
};

// The information types.
inline constexpr uint32_t kInformationSettings = 2;
inline constexpr uint32_t kInformationServer = 3;
inline constexpr uint32_t kInformationAccount = 4;

// The log text of an information type: "SERVERSETTING", "SERVERINFO" or
// "UNKNOWN".
const char* InformationTypeText(uint32_t type);

// The settings record as GET_INFORMATION sends it: every setting, the
// administrator password empty.
TaggedRecord SettingsForConsole(const ServerSettings& settings);
// The settings after a SET_INFORMATION record: the items present replace
// the settings, except an empty "RootPassword", which keeps the stored one.
ServerSettings SettingsFromConsole(const ServerSettings& current, const TaggedRecord& record);

// The handlers of ManagementService (server/management/ManagementService.h), over
// `host` for what they need beyond the management service's own host.
int GET_INFORMATION(ManagementRequestHost& host, ManagementService& service, Socket& socket,
                    const MessageHeader& header);
int SET_INFORMATION(ManagementRequestHost& host, ManagementService& service, Socket& socket,
                    const MessageHeader& header);
int CREATE_ACCOUNT(ManagementRequestHost& host, ManagementService& service, Socket& socket,
                   const MessageHeader& header);
int REMOVE_ACCOUNT(ManagementRequestHost& host, ManagementService& service, Socket& socket,
                   const MessageHeader& header);
// Returns 1 when the broadcast took the connection over.
int SEND_SYSTEMMESSAGE(ManagementRequestHost& host, ManagementService& service, Socket& socket,
                       const MessageHeader& header);
int OBSERVE_DIRECTORYUPDATE(ManagementRequestHost& host, ManagementService& service, Socket& socket,
                            const MessageHeader& header);

// Sets the handlers of requests 20001-20006 on `service`, over `host`,
// which must outlive the service. Before the service is started.
void SetManagementRequestHandlers(ManagementService& service, ManagementRequestHost& host);
