// ManagementService: the server's side of the management protocol, which
// the management console speaks on TCP port 5010, one request per
// connection.
//
// The listener thread ("Management Network Daemon") posts every accepted
// connection to the service; a new worker then
//   1. checks the peer: 127.0.0.1 always; any other address only while
//      "RemoteAdministrationEnabled" is set and the address equals one of
//      "ManageableIP1" to "ManageableIP3" (the first empty one ends the
//      list). A refused peer is closed without a reply;
//   2. reads the version word (product 2, version 2.0 only; any other word
//      gets {server's management word, 0, n} and {"ErrorCode": 0 invalid or
//      another product, 1 older, 2 newer}, then the closing wait), the
//      request type and the body length, and sends the go-ahead {the
//      client's word, 1, 0};
//   3. runs the handler of the request type (20000 "LOGIN_MANAGEMENTCONSOLE"
//      here; 20001-20006 are set with SetHandler, by
//      SetManagementRequestHandlers of server/management/ManagementRequests.h); a type
//      without a handler is closed without a reply;
//   4. closes the connection, except after a successful login (it is the
//      console's session now) and a successful "SEND_SYSTEMMESSAGE" (the
//      broadcast owns it).
//
// "LOGIN_MANAGEMENTCONSOLE":
//   server -> console  the cookie: a random u32, 4 raw bytes, no header
//   console -> server  {word, any, n} and n bytes: the record {"UserName":
//                      "#WAG" (any case), "Password": the administrator
//                      password, "Cookie": u32} enciphered with key 1
//   server -> console  success: {word, 1, n} and n bytes: {"SessionKey": u32,
//                      "SessionTicket": the machine identifier} enciphered
//                      with key 2; failure: {word, 0, n} and the plain
//                      {"ErrorCode": 0 empty body, 3 a console is logged in,
//                      5 wrong password, 9 not "#WAG", 11 body too large},
//                      then the closing wait
// A wrong cookie, or a body that does not arrive, ends it without a reply.
// An empty administrator password logs nobody in. The session key is the
// connection's handle in HandleTable::Sessions(), random and never 0.
//
// Sessions: the one console logged in and the administration service's
// "#VDQ" session (SESSIONLOGIN of server/requests/SessionLogin.h) stay open, watched by the
// service's own ActiveSocketService. When the console's session drops the
// next console may log in; when the "#VDQ" session drops, its account is
// marked offline (no status broadcast). A login whose reply or hand-over
// fails clears the console session again, so nobody is locked out.
//
// Thread contract: the MService operations as in foundation/MService.h; the
// entry points and OnUpdate from any thread; the session is read and
// written only under the session lock. SetHandler and SetRequestTimeout
// only before the service is started. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "foundation/ActiveSocketService.h"
#include "foundation/Listener.h"
#include "foundation/MService.h"
#include "foundation/MessageHeader.h"
#include "foundation/Semaphore.h"
#include "foundation/ServerSettings.h"
#include "foundation/Socket.h"
#include "foundation/String.h"

class DirectoryService;
class LogRecord;
class TaggedRecord;

// What the management service needs from the server around it: the server
// gives its own, tests give theirs.
class ManagementHost {
 public:
  virtual ~ManagementHost() = default;
  // A copy of the server settings as they stand.
  virtual ServerSettings Settings() = 0;
  // The directory of the accounts; null when the server has none.
  virtual DirectoryService* Directory() = 0;
  // Hands a record to the activity log (LoggingService::Submit).
  virtual void Log(const LogRecord& record) = 0;
  // A console text of the debug run.
  virtual void Print(const String& text) = 0;
  // An event-log entry: kind 0 error, 1 warning, else information.
  virtual void ReportEvent(const String& text, int kind) = 0;
  // The machine identifier, the session ticket of a login.
  virtual String MachineIdentifier();
};

class ManagementService : public MService, public Listener {
 public:
  // The port the service listens on (moved by the port offset).
  static constexpr int kPort = 5010;

  // Messages of Worker.
  static constexpr int32_t kMessageHandleConnection = 100;
  static constexpr int32_t kMessageUpdate = 103;

  // The request types of the management protocol.
  enum RequestType : uint32_t {
    kLoginManagementConsole = 20000,
    kGetInformation = 20001,
    kSetInformation = 20002,
    kCreateAccount = 20003,
    kRemoveAccount = 20004,
    kSendSystemMessage = 20005,
    kObserveDirectoryUpdate = 20006,
  };

  // The values of "ErrorCode" in the management protocol.
  enum ErrorCode : uint32_t {
    kErrorGeneral = 0,  // empty body, bad version word, other failure
    kErrorOlderVersion = 1,
    kErrorNewerVersion = 2,
    kErrorConsoleLoggedIn = 3,
    kErrorSession = 4,  // wrong "SessionKey"
    kErrorPassword = 5,
    kErrorUnknownUser = 7,
    kErrorAccountExists = 8,
    kErrorNotPermitted = 9,  // not the console's name, unsupported type
    kErrorNoMemory = 11,
  };

  // The failures of the listener after which it gives up.
  static constexpr int kListenerRetries = 600;
  static constexpr int64_t kListenerRetryMs = 500;
  // How long a stop waits for the listener to answer.
  static constexpr int64_t kThreadStopWaitMs = 500;

  static constexpr char kDaemonName[] = "Management Network Daemon";
  static constexpr char kLogoutSucceeded[] = "VLK or VDQ Logout Succeeded";
  static constexpr char kLogoutFailed[] = "VLK or VDQ Logout Failed";

  // A request handler: runs after the go-ahead with the request's socket
  // and header. The handlers of "LOGIN_MANAGEMENTCONSOLE" and
  // "SEND_SYSTEMMESSAGE" return non-zero when they kept the socket.
  using RequestHandler =
      std::function<int(ManagementService& service, Socket& socket, const MessageHeader& header)>;

  // A service that works through `host`, which must outlive it.
  explicit ManagementService(ManagementHost& host);
  ~ManagementService() override;
  ManagementService(const ManagementService&) = delete;
  ManagementService& operator=(const ManagementService&) = delete;

  // Posts an accepted connection to a new worker: the post's result (1
  // once the worker has taken it; 0 while stopping, and the socket is then
  // still the caller's).
  int PostHandleConnection(Socket* socket);

  // Makes the socket the console's session: 1; 0 while stopping or when a
  // console is logged in already.
  int MESSAGE_SETSESSIONKEY(Socket* socket);
  // The console's session; null when none or while stopping.
  Socket* MESSAGE_GETSESSIONKEY();
  // The session check of the later requests: true only while a console is
  // logged in and `session_key` is the key of its session (0 never passes).
  bool CheckSessionKey(uint32_t session_key);

  // A watched connection was deleted (`argument` its socket): the account
  // or console session is ended on a worker. While the service stops, the
  // socket is only freed.
  int OnUpdate(ListenerList* list, void* argument) override;

  // Hands a logged-in session connection to the session service, with this
  // service as its listener: 1 when it is watched, and the service owns the
  // socket from then on (it is freed when the session ends, at the latest
  // by the stop); 0 when it was refused, and the socket is still the
  // caller's. SESSIONLOGIN hands the "#VDQ" session here.
  int AttachSession(Socket* socket);

  // The session service that watches the console's and the "#VDQ" session.
  ActiveSocketService& SessionService() { return session_service_; }
  ManagementHost& Host() { return host_; }

  // Sets the handler of one request type (empty: the type is not served).
  void SetHandler(uint32_t type, RequestHandler handler);
  // The time-out of every receive and of the closing wait, in seconds (60
  // unless set; tests shorten it).
  void SetRequestTimeout(int seconds) { request_timeout_seconds_ = seconds; }
  int RequestTimeout() const { return request_timeout_seconds_; }

  // The name of a request type ("LOGIN_MANAGEMENTCONSOLE"); null for one
  // the protocol does not know.
  static const char* RequestName(uint32_t type);
  // Whether the peer's dotted address may manage the server.
  static bool IsManageablePeer(const String& address, const ServerSettings& settings);

  // The handler of request 20000.
  static int LOGIN_MANAGEMENTCONSOLE(ManagementService& service, Socket& socket,
                                     const MessageHeader& header);

  // Sends the failure reply {word, 0, n} with {"ErrorCode": code} and waits
  // for the peer to close. For the handlers of this protocol.
  void Refuse(Socket& socket, uint32_t version_word, uint32_t code);

  // The listener thread; the argument is the service.
  static int ManagementNetworkDaemon(void* service);

 protected:
  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words) override;
  int32_t OnStart() override;
  int32_t OnStop() override;

 private:
  bool Stopping() const { return suspended_.load() != 0; }
  int RunDaemon();
  void StopDaemon();
  void HandleConnection(Socket* socket);
  // The version handshake: true with `header` filled once the go-ahead went.
  bool ReadRequestHeader(Socket& socket, MessageHeader& header);
  // Ends a dropped session: 1 when it was the console's or the "#VDQ"
  // account was marked offline.
  int EndSession(Socket* socket);
  // Clears the console session when it is `socket`: true when it was.
  bool ClearSession(Socket* socket);
  const RequestHandler* HandlerFor(uint32_t type) const;
  // Frees a session socket that the service owns, with its handle: true
  // when it was owned (and is now gone), false when someone else freed it.
  bool FreeSession(Socket* socket);

  ManagementHost& host_;
  ActiveSocketService session_service_;
  std::atomic<uint32_t> daemon_thread_{0};
  Socket listening_socket_;
  // Guards the listening socket against a stop that closes it while the
  // listener makes a new one.
  Semaphore daemon_lock_;
  Semaphore session_lock_;
  Socket* session_ = nullptr;
  // The session sockets the service owns (the console's and "#VDQ"s);
  // whoever takes one out frees it. Guarded by owned_lock_.
  std::mutex owned_lock_;
  std::set<Socket*> owned_;
  std::map<uint32_t, RequestHandler> handlers_;
  int request_timeout_seconds_;
};
