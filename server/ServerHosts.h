// The server's host adapters: the one way every service and request handler
// of `vrn` reaches the rest of the running server. Each adapter implements
// one host interface over the parts of the Server (ServerParts), which it
// reaches when called, so the adapters can be made before the services they
// serve; tests give fakes of the same interfaces instead.
//
//   ServerHost                   SessionHost and OutboundHost
//   ServerDirectoryHost          DirectoryHost
//   ServerLoginHost              SessionLoginHost ("SESSIONLOGIN")
//   ServerManagementHost         ManagementHost
//   ServerManagementRequestHost  ManagementRequestHost (requests 20001-20006)
//   ServerRequestHost            RequestHost (the client requests)
//   ServerUpgradeHost            UpgradeHost ("VERSIONUPGRADE")
//
// Thread contract: any thread, as the services and the process operations
// they call. The parts must outlive the adapters. Not copyable.
#pragma once

#include <cstdint>

#include "foundation/ServerInfo.h"
#include "foundation/String.h"
#include "server/directory/DirectoryService.h"
#include "server/logging/SharedServerSettings.h"
#include "server/management/ManagementRequests.h"
#include "server/management/ManagementService.h"
#include "server/outbound/OutboundHost.h"
#include "server/requests/ClientVersion.h"
#include "server/requests/RequestHost.h"
#include "server/requests/SessionLogin.h"
#include "server/requests/UpgradeRequest.h"
#include "server/sessions/SessionHost.h"

class LoggingService;
class MultiConnectionService;
class NetOutboundService;

// Bytes per second of the caller-to-answerer direction of a relayed call
// and of the upgrade download; also sent to clients as "SpeedLimit".
inline constexpr int32_t kServerSpeedLimit = 102400;

// What the adapters need of the process that runs the services: its debug
// console, its event log and its start-pending reports (the Server).
class ServerProcess {
 public:
  virtual ~ServerProcess() = default;
  // Writes the text and a line break to the console, in a debug run only.
  virtual void Print(const String& text) = 0;
  // One event of the event log: kind 0 error, 1 warning, any other
  // information. Returns 1.
  virtual int ReportEvent(const String& text, int kind) = 0;
  // Outside a debug run, the start-pending report of a long start.
  virtual void ReportStartPending() = 0;
};

// The parts of the running server that the adapters reach.
struct ServerParts {
  ServerProcess& process;
  SharedServerSettings& settings;
  const ServerInfo& info;
  const String& upgrade_program_path;
  const ClientVersion& client_version;
  LoggingService& logging;
  DirectoryService& directory;
  ManagementService& management;
  MultiConnectionService& multi_connection;
  NetOutboundService& net_outbound;
};

// Session and outbound services: the directory, the session connections,
// the activity log and the debug console.
class ServerHost : public SessionHost, public OutboundHost {
 public:
  explicit ServerHost(const ServerParts& parts) : parts_(parts) {}
  ServerHost(const ServerHost&) = delete;
  ServerHost& operator=(const ServerHost&) = delete;

  DirectoryService* Directory() override;
  void Log(const LogRecord& record) override;
  int SendToSession(uint32_t session_key, const ByteBuffer& body) override;
  void DeleteWatcher(const String& user, const ContactAddress& watcher) override;
  void CompleteStatusBroadcast(const String& user) override;
  void Print(const String& text) override;

 private:
  const ServerParts& parts_;
};

// The client request handlers: the directory, the outbound service, the
// session connections, the activity log and the settings.
class ServerRequestHost : public RequestHost {
 public:
  explicit ServerRequestHost(const ServerParts& parts) : parts_(parts) {}
  ServerRequestHost(const ServerRequestHost&) = delete;
  ServerRequestHost& operator=(const ServerRequestHost&) = delete;

  DirectoryService* Directory() override;
  int SubmitJobs(NetJobArray* array) override;
  int SendToSession(uint32_t session_key, const ByteBuffer& body) override;
  void Log(const LogRecord& record) override;
  int32_t AllowUserCreateAccount() override;
  int32_t AllowExternalAccountSearch() override;
  int32_t SpeedLimit() override;

 private:
  const ServerParts& parts_;
};

// The DirectoryService: the "AccountDirectory" setting, the start-pending
// reports of a service run, the event log, the activity log, and the sending
// of status broadcasts. A status broadcast goes out by the status fan-out
// (FanOutStatus, server/requests/StatusRequests.h) over the request host: push jobs
// to local watchers and forwards to peer servers, run by the outbound
// service, whose batch completes the user's broadcast when it has run (at
// once when nothing is sent).
class ServerDirectoryHost : public DirectoryHost {
 public:
  ServerDirectoryHost(const ServerParts& parts, RequestHost& requests)
      : parts_(parts), requests_(requests) {}
  ServerDirectoryHost(const ServerDirectoryHost&) = delete;
  ServerDirectoryHost& operator=(const ServerDirectoryHost&) = delete;

  String AccountDirectory() override;
  void ReportStartPending() override;
  void ReportEvent(const String& text, int kind) override;
  void LogDatabaseCompress(bool success) override;
  void SendStatusBroadcast(DirectoryService& directory, StatusBroadcast& broadcast) override;

 private:
  const ServerParts& parts_;
  RequestHost& requests_;
};

// "SESSIONLOGIN": the directory, the outbound service for the override
// notice, the session service of the clients, the management service's
// session service for the "#VDQ" session, the activity log and the machine
// identifier.
class ServerLoginHost : public SessionLoginHost {
 public:
  explicit ServerLoginHost(const ServerParts& parts) : parts_(parts) {}
  ServerLoginHost(const ServerLoginHost&) = delete;
  ServerLoginHost& operator=(const ServerLoginHost&) = delete;

  DirectoryService* Directory() override;
  // A job array of one "OVERRIDENOTIFY" job (1002) for the session, handed
  // to NetOutboundService, which owns and frees it.
  void SubmitOverrideNotify(uint32_t session_key, const TaggedRecord& content) override;
  int AttachSession(Socket* socket) override;
  int AttachAdministrationSession(Socket* socket) override;
  int32_t SessionTotal() override;
  void Log(const LogRecord& record) override;

 private:
  const ServerParts& parts_;
};

// The ManagementService: the settings, the directory, the activity log, the
// debug console, the event log and the machine identifier.
class ServerManagementHost : public ManagementHost {
 public:
  explicit ServerManagementHost(const ServerParts& parts) : parts_(parts) {}
  ServerManagementHost(const ServerManagementHost&) = delete;
  ServerManagementHost& operator=(const ServerManagementHost&) = delete;

  ServerSettings Settings() override;
  DirectoryService* Directory() override;
  void Log(const LogRecord& record) override;
  void Print(const String& text) override;
  void ReportEvent(const String& text, int kind) override;

 private:
  const ServerParts& parts_;
};

// The management requests: the server information, the replacement of the
// settings (saved, and re-read by the activity log) and the outbound
// service.
class ServerManagementRequestHost : public ManagementRequestHost {
 public:
  explicit ServerManagementRequestHost(const ServerParts& parts) : parts_(parts) {}
  ServerManagementRequestHost(const ServerManagementRequestHost&) = delete;
  ServerManagementRequestHost& operator=(const ServerManagementRequestHost&) = delete;

  ServerInfo Information() override;
  int ReplaceSettings(const ServerSettings& settings) override;
  void SubmitPush(int32_t type, uint32_t session_key, const TaggedRecord& content) override;
  NetJobArray* SubmitJobs(NetJobArray* array) override;

 private:
  const ServerParts& parts_;
};

// "VERSIONUPGRADE": the upgrade program path, the configured client
// version, the activity log and the server's speed limit.
class ServerUpgradeHost : public UpgradeHost {
 public:
  explicit ServerUpgradeHost(const ServerParts& parts) : parts_(parts) {}
  ServerUpgradeHost(const ServerUpgradeHost&) = delete;
  ServerUpgradeHost& operator=(const ServerUpgradeHost&) = delete;

  String UpgradeProgramPath() override;
  const ClientVersion& Version() override;
  void Log(const LogRecord& record) override;
  int64_t SpeedLimit() override;

 private:
  const ServerParts& parts_;
};
