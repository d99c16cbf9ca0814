/*
 * Holds the list of server connections, the name and password of the current connect attempt, and
 * the services that work with them. The list lock is held only for a lookup or a change; after
 * that a connection is kept alive by its Use, and RemoveServer deletes it only when no user is
 * left. The connect attempt has a lock of its own.
 */
#include "console/services/ConsoleCore.h"

ConsoleCore::ConsoleCore(ConsoleWindows* windows)
    : windows_(windows), server_requests_(*this), admin_requests_(*this) {
  version_.Build(2, 2, 0);
  // The semaphore begins taken; without this first release the first hold on the list would never
  // return.
  list_lock_.Release();
}

ConsoleCore::~ConsoleCore() { DestroyServers(); }

// Once listed, the connection belongs to the core, which deletes it.
int ConsoleCore::AddServer(ServerConnection* connection) {
  if (!connection) return 0;
  SemaphoreHold hold(list_lock_);
  return servers_.PushBack(connection);
}

ServerConnection* ConsoleCore::FindServer(const String& name) {
  SemaphoreHold hold(list_lock_);
  for (ServerConnection* connection : servers_) {
    // Byte for byte: names that differ only in case are different servers.
    if (connection->server_name_.View() == name.View()) return connection;
  }
  return nullptr;
}

ServerConnection::Use ConsoleCore::UseServer(const String& name) {
  SemaphoreHold hold(list_lock_);
  for (ServerConnection* connection : servers_) {
    // The Use is taken while the lock is still held, so a removal cannot take the connection off
    // the list and find it unused in between.
    if (connection->server_name_.View() == name.View()) return ServerConnection::Use(connection);
  }
  return ServerConnection::Use();
}

int ConsoleCore::RemoveServer(const String& name) {
  ServerConnection* connection = FindServer(name);
  if (!connection) return 0;
  connection->Unload();
  bool listed = false;
  {
    SemaphoreHold hold(list_lock_);
    // Only the caller that really took the connection off the list goes on to delete it. From here
    // on UseServer no longer finds it.
    listed = servers_.Remove(connection) == 1;
  }
  if (!listed) return 0;
  // The live list and a system message run on after their acceptance: they
  // must be done with the connection and its views before they go.
  auto unused = [connection] { return connection->Users() == 0; };
  if (windows_) {
    windows_->WaitFor(unused);
  } else {
    ConsoleWindows::PollUntil(unused);
  }
  delete connection;
  return 1;
}

// Deletes outside the lock and, unlike RemoveServer, does not wait for users, so the workers must
// be done by then.
void ConsoleCore::DestroyServers() {
  for (;;) {
    ServerConnection* connection = nullptr;
    {
      SemaphoreHold hold(list_lock_);
      connection = servers_.PopFront();
    }
    if (!connection) return;
    delete connection;
  }
}

uint32_t ConsoleCore::ServerCount() {
  SemaphoreHold hold(list_lock_);
  return servers_.Count();
}

void ConsoleCore::SetConnectAttempt(const String& server_name, const String& password) {
  std::lock_guard<std::mutex> hold(connect_lock_);
  connect_server_name_ = server_name;
  connect_password_ = password;
}

String ConsoleCore::GetConnectServerName() {
  std::lock_guard<std::mutex> hold(connect_lock_);
  return connect_server_name_;
}

String ConsoleCore::GetConnectPassword() {
  std::lock_guard<std::mutex> hold(connect_lock_);
  return connect_password_;
}

// The server name stays, as later steps of the attempt may still ask for it.
void ConsoleCore::ClearConnectPassword() {
  std::lock_guard<std::mutex> hold(connect_lock_);
  connect_password_ = String();
}

void ConsoleCore::ClearConnectAttempt() {
  std::lock_guard<std::mutex> hold(connect_lock_);
  connect_server_name_ = String();
  connect_password_ = String();
}

// Can be called again after a failure: services that already run are skipped. Those started before
// the failing one keep running until StopServices.
int ConsoleCore::StartServices() {
  if (!sockets_.IsStarted() && sockets_.Start() == 0) return 0;
  if (!server_requests_.IsStarted() && server_requests_.Start() == 0) return 0;
  if (!admin_requests_.IsStarted() && admin_requests_.Start() == 0) return 0;
  return 1;
}

int ConsoleCore::SuspendServices() {
  if (admin_requests_.IsStarted()) admin_requests_.Suspend();
  if (server_requests_.IsStarted()) server_requests_.Suspend();
  if (sockets_.IsStarted()) sockets_.Suspend();
  return 1;
}

// The reverse of the starting order, so the sockets outlast the requests that use them.
int ConsoleCore::StopServices() {
  admin_requests_.Stop();
  server_requests_.Stop();
  sockets_.Stop();
  return 1;
}
