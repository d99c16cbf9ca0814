// AdministrationApplication: the administration service `vdq`, which runs
// beside a messaging server on the same machine as the service
// "Vantrel Administration Service". It watches the server (the server
// monitor) and serves the console's administration protocol on port 5015
// (start, stop and reboot, the administration settings).
//
// One object per process, built before the entry runs (admin/program/) and
// destroyed at exit. Main carries out the command line:
//
//   (none)     run as the service (service dispatcher)
//   debug      run in the console until Ctrl+C or Ctrl+Break
//   version    print "Vantrel Administration Service - Version 2.01"
//   install    add the service to the service database
//   start      start the service (prints nothing)
//   stop       stop the service (prints nothing)
//   remove     stop and remove the service
//   otherwise  the usage text
// The argument may begin with one "-" or "/", and is compared ignoring case.
//
// The four services start in the order ActiveSocketService, LogService,
// AdminManagementService, ServerMonitoringService, are suspended in the
// order ActiveSocketService, ServerMonitoringService,
// AdminManagementService, LogService, and stopped in that same order.
//
// Platform notes: the service database and the control channel of
// platform/Service.h stand in for the service control manager; the reboot
// runs VANTREL_REBOOT_COMMAND (platform/Reboot.h) and is refused without it.
// There are no process privileges to enable here: a reboot needs no
// privilege of its own, so that step of the reboot is empty (see
// ServerMonitoringService::Reboot).
//
// Thread contract: Main, RunInConsole and ServiceMain run on the thread that
// starts and stops the services; Print, ReportEvent, SignalStop, the
// settings accessors and the named-service calls may be called from any
// thread. The settings are guarded by locks of their own, so the service
// threads read and replace them safely. Not copyable.
#pragma once

#include <cstdint>
#include <mutex>

#include "admin/AdminManagementService.h"
#include "admin/LogService.h"
#include "admin/ServerMonitoringService.h"
#include "console/settings/AdministrationSettings.h"
#include "foundation/ActiveSocketService.h"
#include "foundation/ReservedNames.h"
#include "foundation/Semaphore.h"
#include "foundation/ServerSettings.h"
#include "foundation/String.h"
#include "foundation/TaggedRecord.h"
#include "platform/NamedMutex.h"
#include "platform/Service.h"
#include "platform/ServiceDispatcher.h"

class AdministrationApplication {
 public:
  static constexpr auto& kServiceName = kAdministrationServiceName;
  static constexpr auto& kServerServiceName = ::kServerServiceName;
  static constexpr char kVersion[] = "2.01";
  static constexpr char kBuild[] = "Build 20010214";
  // The installation record below the product key, and its value that must
  // be present for a start.
  static constexpr char kInstallationKey[] = "Installation";
  static constexpr char kInstallationDirectoryValue[] = "InstallationDirectory";
  static constexpr char kRootFolderValue[] = "RootFolder";
  // Registry texts are read into buffers of this many bytes.
  static constexpr uint32_t kRegistryBufferBytes = 1024;
  static constexpr uint32_t kThreadBuckets = 1999;
  static constexpr int64_t kPrintLockTimeoutMs = 5000;
  // The wait hint of the pending states.
  static constexpr uint32_t kPendingWaitHintMs = 3000;
  // How often a stop looks whether the service has stopped.
  static constexpr int64_t kStopPollMs = 100;

  // Messages of the start checks.
  static constexpr char kIncompatibleSystemText[] =
      "This Operating System is incompatible with this application (expected: WindowsNT 4.0 or "
      "higher).";
  static constexpr char kNotInstalledText[] =
      "This application is not installed properly (corrupted registry).";
  static constexpr char kAlreadyRunningText[] =
      "Another instance of this application is already running.";

  enum class Command { kService, kDebug, kVersion, kInstall, kStart, kStop, kRemove, kUsage };

  // The texts, the default settings and the four services, not started.
  AdministrationApplication();
  ~AdministrationApplication();
  AdministrationApplication(const AdministrationApplication&) = delete;
  AdministrationApplication& operator=(const AdministrationApplication&) = delete;

  // The command of the first argument (argc 1: the service run).
  static Command ParseCommand(int argc, const char* const* argv);

  // The program's entry: Init, the command, Uninit. The process exit code:
  // 0 when the command succeeded, 1 otherwise (the usage text gives 1).
  int Main(int argc, char** argv);

  // Reads the registry texts and the settings, starts ThreadLib (when
  // `threads` is set and it runs not yet) and the socket layer. Every step
  // may fail; the program goes on all the same. ThreadLib is started once
  // in the process, by the thread that posts to the services: so a service
  // run leaves it to the service main.
  void Init(bool threads);
  // ThreadLib shut-down and socket clean-up; harmless when repeated.
  void Uninit();

  // The start checks, in order: the operating system, the installation
  // record, the single-instance mutex. 1 when all pass; else 0 with the
  // message.
  int CheckStart(String& message);
  // Lets the single-instance mutex go.
  void CloseMutex();

  // Starts the services in order, stopping at the first failure (0). With
  // `print`, each success prints "<name>: Up".
  int StartServices(bool print);
  void SuspendServices();
  // With `print`, each stop that succeeds prints "<name>: Down.".
  void StopServices(bool print);

  // The console run ("debug"); returns once the run has ended. 1 when it
  // ran, 0 when a start check or a service start failed.
  int RunInConsole();

  // The service's own record in the service database.
  int InstallService();
  int RemoveService();

  // Starts the service `name` and waits while it reports progress: 1 only
  // when it ends up running. Prints nothing.
  int StartNamedService(const String& name);
  // Stops the service `name`: 1 also when the service was not running or
  // refused the stop, 1 when it does not exist, 0 when the service
  // database cannot be reached or the service cannot be read.
  int StopNamedService(const String& name);
  // The stop as the console's "SERVER_ACTION" needs it: 1 only when the
  // service is stopped at the end (also when it was not running).
  int StopNamedServiceAndWait(const String& name);

  // The text and a line feed on standard output under the print lock; a
  // text that cannot get the lock within kPrintLockTimeoutMs is dropped.
  void Print(const String& text);
  // One event-log entry from the service name: kind 0 error, 1 warning,
  // anything else information.
  void ReportEvent(const String& text, int kind);

  // Ends the run: the waiting thread goes on to stop the services.
  void SignalStop();
  void WaitForStop();
  // As WaitForStop for at most `timeout_ms`: true when the stop came.
  bool WaitForStop(int64_t timeout_ms);

  // Copies of the settings, and their replacement, under their locks.
  AdministrationSettings GetAdministrationSettings() const;
  void SetAdministrationSettings(const AdministrationSettings& settings);
  // Saves the in-memory administration settings to the registry: 1.
  int SaveAdministrationSettings();
  ServerSettings GetServerSettings() const;
  // Loads the server settings from the registry into a fresh record and
  // swaps it in: 1, or 0 (the old settings stay) when the key cannot be
  // read.
  int ReloadServerSettings();

  ActiveSocketService& Sessions() { return sessions_; }
  LogService& Log() { return log_; }
  ServerMonitoringService& Monitor() { return monitor_; }
  AdminManagementService& Management() { return management_; }

  const String& GetServiceName() const { return service_name_; }
  const String& GetServerServiceName() const { return server_service_name_; }
  // The server's service name; tests point it at a service of their own.
  void SetServerServiceName(const String& name) { server_service_name_ = name; }

  // The service entry points; they reach the one application through this.
  static AdministrationApplication* Instance() { return instance_; }

 private:
  void PrintUsage();
  void PrintVersion();
  int RunService();

  static void ServiceMain(int argc, char** argv);
  static void ServiceControlHandler(uint32_t control);
  static bool ConsoleCtrlHandler(uint32_t event);
  void RunServiceMain();
  void SetStatus(platform::ServiceState state, uint32_t exit_code, uint32_t wait_hint);

  static AdministrationApplication* instance_;

  String product_key_;
  String root_folder_;
  String service_name_;
  String server_service_name_;
  String version_;
  String build_;
  String user_name_;

  ActiveSocketService sessions_;
  LogService log_;
  ServerMonitoringService monitor_;
  AdminManagementService management_;

  mutable std::mutex settings_lock_;
  AdministrationSettings administration_settings_;
  ServerSettings server_settings_;

  Semaphore stop_;
  Semaphore print_lock_;
  platform::NamedMutex mutex_;

  std::mutex status_lock_;
  platform::ServiceStatus status_;
  platform::ServiceStatusHandle status_handle_ = nullptr;
  uint32_t checkpoint_ = 0;

  bool threads_started_ = false;
  bool sockets_started_ = false;
};
