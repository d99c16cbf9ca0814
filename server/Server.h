// Server: the messaging server's process host, the one object of `vrn`
// that owns everything else.
//
// It owns the service status, the paths of the installation, the settings,
// the server information, the server's services and the host adapters
// through which each service and request handler reaches the others
// (server/ServerHosts.h, handed to each at construction), and it runs the
// program: the command line (ServerEntry), the
// debug run in the console, the service run under service control, the
// start-up in its fixed order with its checks, the attempts to start the
// administration service, the wait for a stop, and the suspend and stop of
// every service in order, after which the settings are saved.
//
// Start-up order: operating-system check, single-instance mutex (a lock file
// named after the service), ThreadLib (4999 buckets) and sockets, settings
// and server information, then the services. Stop order: every service
// suspended, then stopped, then the settings saved, sockets and ThreadLib
// shut down and the mutex let go.
//
// Thread contract: the program's main thread (debug run) or the service main
// thread (service run) runs Init, Run and Shutdown. SignalStop, Print,
// ReportEvent, ReportServiceStatus and the accessors may be called from any
// thread: the service control handler runs on the main thread and the
// console control handler on a thread of its own. Exactly one Server exists
// at a time; TheServer() finds it for the service and console routines,
// which the system calls without a context. Not copyable.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/DateTime.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/ReservedNames.h"
#include "foundation/Semaphore.h"
#include "foundation/ServerInfo.h"
#include "foundation/String.h"
#include "platform/NamedMutex.h"
#include "platform/ServiceDispatcher.h"
#include "server/ServerHosts.h"
#include "server/directory/DirectoryService.h"
#include "server/logging/ClockAlarmService.h"
#include "server/logging/LoggingService.h"
#include "server/logging/SharedServerSettings.h"
#include "server/management/ManagementService.h"
#include "server/network/NetworkService.h"
#include "server/outbound/NetOutboundService.h"
#include "server/requests/ClientVersion.h"
#include "server/sessions/MultiConnectionService.h"

class Server : public ServerProcess {
 public:
  static constexpr auto& kServiceName = kServerServiceName;
  static constexpr auto& kAdministrationServiceName = ::kAdministrationServiceName;

  static constexpr uint32_t kThreadBuckets = 4999;
  static constexpr uint32_t kStartWaitHintMs = 10000;
  static constexpr uint32_t kStopWaitHintMs = 15000;
  static constexpr int kAdministrationStartAttempts = 4;
  static constexpr int64_t kAdministrationRetryMs = 5000;

  // Builds the object as the program starts: the program's folder (with a
  // trailing backslash) becomes the current folder, the settings' account
  // and log folders default to "accounts\" and "logs\" in it, the upgrade
  // paths, the banner and the protocol words are made. Becomes TheServer().
  Server();
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The debug run: prints the banner, takes Ctrl+C and Ctrl+Break, starts,
  // waits for a stop and shuts down. Returns 0.
  int RunDebug();

  // Every start-up step in order, each only after the earlier ones
  // succeeded: 1 when all did, else 0 (the failure went to the event log).
  int Init();
  // Outside a debug run, tries to start the administration service; then
  // waits for the stop semaphore and suspends the services. 1 after a normal
  // stop, 0 when the stop came while the administration service was being
  // started.
  int Run();
  // Releases the stop semaphore.
  void SignalStop();
  // Suspends every service, in the stop order, printing each. Returns 1.
  int SuspendServices();
  // Stops every service in order (a service that never started stops at
  // once), saves the settings when they were loaded, shuts down sockets and
  // ThreadLib and lets the mutex go. Returns 1.
  int Shutdown();
  // Fills the server information. Returns 1.
  int GatherServerInfo();

  // True when the service exists and runs.
  bool IsServiceRunning(const String& name);
  // Starts the service (one that already runs counts) and follows its start
  // while its checkpoint grows: true when it runs.
  bool StartServiceAndWait(const String& name);
  // Reports the state to service control (accepting stop and shutdown while
  // running; the checkpoint counts up through both pending states). False,
  // with the event "SetServiceStatus failed.", when the report fails.
  bool ReportServiceStatus(platform::ServiceState state, uint32_t exit_code, uint32_t wait_hint_ms);
  // Takes the single-instance mutex: true when this is the only instance.
  bool CreateInstanceMutex();
  // Writes the text and a line break to the console, in a debug run only.
  void Print(const String& text) override;
  // One event of the event log, source the service name: kind 0 error, 1
  // warning, any other information. Returns 1.
  int ReportEvent(const String& text, int kind) override;
  // The machine identifier (GetMachineIdentifier): the "#VDQ" password and
  // the management session ticket.
  static String MachineIdentifier();

  bool IsDebug() const { return debug_ != 0; }
  int OsKind() const { return os_kind_; }
  SharedServerSettings& Settings() { return settings_; }
  const ServerInfo& Info() const { return info_; }
  const String& ProgramDirectory() const { return program_directory_; }
  const String& UpgradeDirectory() const { return upgrade_directory_; }
  const String& UpgradeProgramPath() const { return upgrade_program_path_; }
  const String& UpgradeConfigurationPath() const { return upgrade_configuration_path_; }
  // The client offered for upgrade, read from the upgrade configuration at
  // construction, its upgrade reason unescaped.
  const ClientVersion& GetClientVersion() const { return client_version_; }
  const String& Banner() const { return banner_; }
  const DateTime& StartTime() const { return start_time_; }
  const ProtocolVersion& ClientProtocol() const { return client_protocol_; }
  const ProtocolVersion& ManagementProtocol() const { return management_protocol_; }

  // The services.
  LoggingService& Logging() { return logging_; }
  ClockAlarmService& ClockAlarm() { return clock_alarm_; }
  DirectoryService& Directory() { return directory_; }
  ManagementService& Management() { return management_; }
  MultiConnectionService& MultiConnection() { return multi_connection_; }
  NetOutboundService& NetOutbound() { return net_outbound_; }
  NetworkService& Network() { return network_; }

  // For the service routines: the handle of the status reports and the
  // state last reported.
  void SetStatusHandle(platform::ServiceStatusHandle handle);
  platform::ServiceState CurrentState() const;

  // Outside a debug run, the start-pending report between start-up steps
  // (and of a service's own long start).
  void ReportStartPending() override;

 private:
  // Outside a debug run, the stop-pending report between shut-down steps.
  void ReportStopPending();

  // The service status: guarded by status_lock_, since the control handler
  // reports from the main thread while the service main reports from its own.
  mutable std::mutex status_lock_;
  platform::ServiceStatus status_;
  platform::ServiceStatusHandle status_handle_ = nullptr;
  uint32_t checkpoint_ = 1;

  int debug_ = 0;
  platform::NamedMutex instance_mutex_;
  Semaphore stop_{0, 1};
  String program_directory_;
  String upgrade_directory_;
  String upgrade_program_path_;
  String upgrade_configuration_path_;
  ClientVersion client_version_;
  SharedServerSettings settings_;
  bool settings_loaded_ = false;
  ServerInfo info_;
  String banner_;
  int os_kind_ = 0;
  DateTime start_time_;
  ProtocolVersion client_protocol_;
  ProtocolVersion management_protocol_;
  Semaphore print_lock_;

  // The services, in construction order, and the host adapters they reach
  // the server by (server/ServerHosts.h); the parts bind to the services
  // before those are made and are reached only once they run. The start and
  // stop tables of Server.cpp hold the services' order.
  ClockAlarmService clock_alarm_;
  LoggingService logging_{settings_, clock_alarm_};
  ServerParts parts_{*this,    settings_,  info_,       upgrade_program_path_, client_version_,
                     logging_, directory_, management_, multi_connection_,     net_outbound_};
  ServerHost host_{parts_};
  ServerRequestHost request_host_{parts_};
  ServerDirectoryHost directory_host_{parts_, request_host_};
  ServerLoginHost login_host_{parts_};
  ServerManagementHost management_host_{parts_};
  ServerManagementRequestHost management_request_host_{parts_};
  ServerUpgradeHost upgrade_host_{parts_};
  ManagementService management_{management_host_};
  MultiConnectionService multi_connection_{host_};
  DirectoryService directory_{directory_host_};
  NetOutboundService net_outbound_{host_};
  NetworkService network_;
};

// The one Server of the program.
Server& TheServer();

// The program's entry: the command line. No argument, or a first argument
// that begins with neither '-' nor '/', runs the service (its dispatcher);
// "debug" after '-' or '/' (any case) runs in the console; any other option
// ("version" too) ends at once, silently. Returns the exit code.
int ServerEntry(int argc, char** argv);

// The service routine given to the dispatcher, the control handler it calls
// on the main thread, and the console control handler of the debug run.
void ServiceMain(int argc, char** argv);
void ServiceControlHandler(uint32_t control);
bool ConsoleCtrlHandler(uint32_t event);
