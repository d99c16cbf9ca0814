// ConsoleCore: the part of the console application that the request
// services, the session links and the server connections share: the list
// of connected servers, the connect attempt's server name and password, the
// management protocols' version word, the waits of the protocols, the
// console's ActiveSocketService and the two request services. The
// application (console/program/) adds the windows, the settings and the
// start-up around it; tests use it as it is, with a fake ConsoleWindows.
//
// Thread contract: the connection list is read and changed under the list
// lock; a connection found with FindServer is used after the lock is gone,
// so connections are removed and destroyed only on the GUI thread (work
// items take a ServerConnection::Use instead, which removal waits for).
// The connect texts have a lock of their own. StartServices, SuspendServices
// and StopServices run on the thread that starts and stops the console.
// Not copyable.
#pragma once

#include <cstdint>
#include <mutex>

#include "console/services/AdminRequestService.h"
#include "console/services/ConsoleWindows.h"
#include "console/services/ManagementClient.h"
#include "console/services/ServerConnection.h"
#include "console/services/ServerRequestService.h"
#include "foundation/ActiveSocketService.h"
#include "foundation/LinkedList.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/Semaphore.h"
#include "foundation/String.h"

class ConsoleCore {
 public:
  // The empty list, the version word (product 2, version 2.0), services not
  // started; `windows` (which outlives the core) may be set later.
  explicit ConsoleCore(ConsoleWindows* windows = nullptr);
  ConsoleCore(const ConsoleCore&) = delete;
  ConsoleCore& operator=(const ConsoleCore&) = delete;
  // Destroys the connections still listed; stop the services first.
  virtual ~ConsoleCore();

  // The connection list.
  // Appends the connection: the append's result; 0 for none.
  int AddServer(ServerConnection* connection);
  // The first connection whose name equals `name` byte for byte, or none.
  ServerConnection* FindServer(const String& name);
  // The same as a work item's hold, taken under the list lock.
  ServerConnection::Use UseServer(const String& name);
  // Unloads the connection of that name, takes it out of the list, waits
  // for the work items that still use it and destroys it: 1. 0 when there
  // is none, or another remover took it out first.
  int RemoveServer(const String& name);
  // Destroys every listed connection without unloading (the shut-down,
  // after the services stopped).
  void DestroyServers();
  uint32_t ServerCount();

  // The connect attempt's texts (the Connect dialog writes them on the GUI
  // thread, the login items read them).
  void SetConnectAttempt(const String& server_name, const String& password);
  String GetConnectServerName();
  String GetConnectPassword();
  // Empties the password; the name stays for the connect result.
  void ClearConnectPassword();
  void ClearConnectAttempt();

  // StartServices: the ActiveSocketService, the server request service and
  // the administration request service in this order, stopping at the
  // first that fails: 1 when all three run. SuspendServices suspends the
  // started ones in the reverse order; StopServices stops them so.
  int StartServices();
  int SuspendServices();
  int StopServices();

  uint32_t VersionWord() const { return version_.GetWord(); }
  ConsoleWindows* Windows() const { return windows_; }
  void SetWindows(ConsoleWindows* windows) { windows_ = windows; }
  ActiveSocketService& Sockets() { return sockets_; }
  ServerRequestService& ServerRequests() { return server_requests_; }
  AdminRequestService& AdminRequests() { return admin_requests_; }
  // A client with the core's version word, waits and windows.
  ManagementClient Client() const { return ManagementClient(VersionWord(), timeouts, windows_); }

  // The waits of the protocols; tests shorten them before the services run.
  ProtocolTimeouts timeouts;

 private:
  Semaphore list_lock_;
  LinkedList<ServerConnection> servers_;
  ProtocolVersion version_;
  std::mutex connect_lock_;
  String connect_server_name_;
  String connect_password_;
  ConsoleWindows* windows_;
  ActiveSocketService sockets_;
  ServerRequestService server_requests_;
  AdminRequestService admin_requests_;
};
