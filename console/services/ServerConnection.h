// ServerConnection: one managed server as the console shows it: its name
// and the administrator password used for it, the session ticket of the
// server login, the two session links, the copies of its information and
// settings and of the administration settings that the property pages
// edit, four state flags, and its two right-hand views.
//
// Thread contract: the member lock guards the texts, the first three flags
// and the live-list socket; the live-list lock serialises the start and end
// of the live user list with its stop, the system-message lock the system
// message's socket. The settings copies and the information have no lock:
// request workers write them while the GUI thread waits for the item, and
// the pages write them on the GUI thread before the save items run.
//
// Lifetime: listed by the application (ConsoleCore) and removed and
// destroyed there on the GUI thread. A work item uses a connection only
// through a Use taken while it is listed; removal waits until the last
// Use is gone, so no item outlives the object it works on. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "console/services/ConsoleWindows.h"
#include "console/services/SessionLink.h"
#include "console/settings/AdministrationSettings.h"
#include "foundation/Semaphore.h"
#include "foundation/ServerInfo.h"
#include "foundation/ServerSettings.h"
#include "foundation/Socket.h"
#include "foundation/String.h"

class ConsoleCore;

class ServerConnection {
 public:
  // A connection of `core` (which outlives it) with its views, which may be
  // none; the name and password are copied, the flags are 0.
  ServerConnection(ConsoleCore& core, const String& server_name, const String& password,
                   std::unique_ptr<ServerViews> views);
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;
  // Destroys the views under the member lock (system information first);
  // the links detach themselves.
  ~ServerConnection();

  // A work item's hold on the connection; see Lifetime above.
  class Use {
   public:
    Use() = default;
    explicit Use(ServerConnection* connection);
    Use(Use&& other) noexcept;
    Use& operator=(Use&& other) noexcept;
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    ~Use();
    ServerConnection* get() const { return connection_; }
    ServerConnection* operator->() const { return connection_; }
    explicit operator bool() const { return connection_ != nullptr; }
    void Reset();

   private:
    ServerConnection* connection_ = nullptr;
  };
  int32_t Users() const { return users_.load(); }

  String GetName();
  String GetPassword();
  int SetPassword(const String& password);
  String GetSessionTicket();
  int SetSessionTicket(const String& ticket);

  int MarkServerSettingsChanged();
  int ClearServerSettingsChanged();
  int IsServerSettingsChanged();
  int MarkAdminSettingsChanged();
  int ClearAdminSettingsChanged();
  int IsAdminSettingsChanged();
  int SetServerStopped();
  int ClearServerStopped();
  int IsServerStopped();
  // Set and cleared by the server tree around a server action; no lock.
  int32_t action_in_progress = 0;

  Socket* GetUserListSocket();
  int SetUserListSocket(Socket* socket);

  // The system message's socket, under the system-message lock.
  Semaphore& LiveListLock() { return live_list_lock_; }
  // Released by the stop of the live list, so that a list still connecting
  // gives up; emptied by each start. Under the live-list lock.
  Semaphore& LiveListCancel() { return live_list_cancel_; }
  Semaphore& SystemMessageLock() { return system_message_lock_; }
  Socket*& SystemMessageSocket() { return system_message_socket_; }

  ServerInfo& Information() { return info_; }
  ServerSettings& Settings() { return server_settings_; }
  AdministrationSettings& AdminSettings() { return admin_settings_; }
  ServerSessionLink& ServerLink() { return server_link_; }
  AdminSessionLink& AdminLink() { return admin_link_; }
  ServerViews* Views() { return views_.get(); }

  // After a connect: the server information, the server settings, the
  // administration settings, the live user list and the system information
  // view, stopping at the first that fails. 1 when all succeeded.
  int LoadAll();
  // Before the removal: the live user list ends, the system information
  // view is emptied, a system message in progress loses its connection
  // (it reports its failure), and both links detach. Returns 1.
  int Unload();

 private:
  friend class ConsoleCore;

  ConsoleCore& core_;
  Socket* live_list_socket_ = nullptr;
  Semaphore live_list_lock_;
  Semaphore live_list_cancel_;
  Semaphore system_message_lock_;
  Socket* system_message_socket_ = nullptr;
  String server_name_;
  String password_;
  String session_ticket_;
  Semaphore member_lock_;
  int32_t server_settings_changed_ = 0;
  int32_t admin_settings_changed_ = 0;
  int32_t server_stopped_ = 0;
  ServerInfo info_;
  ServerSettings server_settings_;
  AdministrationSettings admin_settings_;
  ServerSessionLink server_link_;
  AdminSessionLink admin_link_;
  std::unique_ptr<ServerViews> views_;
  std::atomic<int32_t> users_{0};
};
