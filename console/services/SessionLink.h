// SessionLink: one persistent session connection of a managed server (to
// the server, or to its administration service), watched by the console's
// ActiveSocketService. ServerSessionLink and AdminSessionLink differ only
// in what they tell the server tree when the connection drops: message
// 5018 with a heap copy of the server name and lParam 0 or 1.
//
// States: 0 new, 1 detached (or dropped), 2 attached; a detached link can
// be attached again with a fresh socket. While attached the link owns its
// socket.
//
// Thread contract: Attach runs on request workers, OnUpdate on the socket
// service's threads, Detach on the GUI thread; every change runs under the
// link's lock, and nothing that waits for the socket service or posts a
// message runs under it. Detach takes the socket out under the lock and
// gives it back to the service after releasing it, so a drop that is being
// reported at that moment (and waits for the lock) never deadlocks with
// it, and Detach returns only once such a report has finished, so the link
// may be destroyed then. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Listener.h"
#include "foundation/Semaphore.h"
#include "foundation/String.h"

class ActiveSocketService;
class ConsoleWindows;
class ListenerList;
class Socket;

class SessionLink : public Listener {
 public:
  static constexpr int32_t kNew = 0;
  static constexpr int32_t kDetached = 1;
  static constexpr int32_t kAttached = 2;

  // How long a Detach that raced with a drop waits for the socket service
  // to finish with the socket before it frees it.
  static constexpr int64_t kDropWaitMs = 10000;

  // State 0, key 0, no socket, empty name; `sockets` watches the
  // connections and `windows` receives the drop message; both outlive the
  // link.
  SessionLink(ActiveSocketService* sockets, ConsoleWindows* windows);
  SessionLink(const SessionLink&) = delete;
  SessionLink& operator=(const SessionLink&) = delete;
  // Detaches first.
  virtual ~SessionLink();

  // Stores the name; when not attached yet, takes the socket and key and
  // attaches the socket to the service: 1 when watched. 0 (the socket
  // stays the caller's, the state as it was) when the service refuses, and
  // 0 when the link is attached already: a second socket is never taken.
  int Attach(const String& server_name, Socket* socket, int32_t session_key);
  // When not detached: state 1, and the socket is taken from the service,
  // closed and freed. The drop message is not sent. Returns 1.
  int Detach();
  // The connection dropped (from the service): state 1, the socket freed,
  // then Notify. Returns 1.
  int OnUpdate(ListenerList* list, void* argument) override;
  // Tells the server tree that the connection dropped.
  virtual int Notify() = 0;
  // Waits until no drop report runs on the link any more.
  void WaitForUpdates();

  int32_t GetState();
  int32_t GetSessionKey();
  String GetServerName();

 protected:
  // Posts 5018 with a heap copy of the name and `lparam`; the copy is freed
  // here when the post fails. 1 when posted.
  int PostDropped(intptr_t lparam);

 private:
  ActiveSocketService* const sockets_;
  ConsoleWindows* const windows_;
  int32_t state_ = kNew;
  int32_t session_key_ = 0;
  Socket* socket_ = nullptr;
  // A socket that Detach took out while the service was already dropping
  // its connection: the service still tells us of it, and only then is it
  // free to go.
  Socket* leaving_ = nullptr;
  bool leaving_told_ = false;
  Semaphore lock_;
  Semaphore told_;  // released by OnUpdate for the leaving socket
  // Drop reports under way; counted up under the lock as a report starts
  // and down as its very last step.
  std::atomic<int32_t> updating_{0};
  String server_name_;
};

class ServerSessionLink : public SessionLink {
 public:
  using SessionLink::SessionLink;
  // Detached here, while Notify is still this class's.
  ~ServerSessionLink() override { Detach(); }
  int Notify() override { return PostDropped(0); }
};

class AdminSessionLink : public SessionLink {
 public:
  using SessionLink::SessionLink;
  ~AdminSessionLink() override { Detach(); }
  int Notify() override { return PostDropped(1); }
};
