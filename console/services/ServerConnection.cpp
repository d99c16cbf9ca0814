/*
 * Keeps the state of one managed server that the GUI thread and the request workers share, and
 * brings it up and down. Getters hand out copies made under the member lock. LoadAll fills the
 * information and settings through request items that look this connection up again by name;
 * Unload closes sockets on which such items may be blocked, without waiting for the items to end.
 * Where both are taken, the live-list lock comes before the member lock.
 */
#include "console/services/ServerConnection.h"

#include <utility>

#include "console/services/ConsoleCore.h"

ServerConnection::ServerConnection(ConsoleCore& core, const String& server_name,
                                   const String& password, std::unique_ptr<ServerViews> views)
    : core_(core),
      server_name_(server_name),
      password_(password),
      server_link_(&core.Sockets(), core.Windows()),
      admin_link_(&core.Sockets(), core.Windows()),
      views_(std::move(views)) {
  // A Semaphore starts empty, so each lock needs one Release before it can be held. The live-list
  // cancel stays empty: a count there means that a stop was asked for.
  live_list_lock_.Release();
  system_message_lock_.Release();
  member_lock_.Release();
}

ServerConnection::~ServerConnection() {
  SemaphoreHold hold(member_lock_);
  // The member lock does not nest: a view that called GetName or a flag method from its Destroy
  // would wait for a lock its own thread holds.
  if (views_) views_->Destroy();
  views_.reset();
  // Only the shut-down leaves these: it stops the services, whose stop ends
  // the items that held them, and destroys the list without unloading.
  delete live_list_socket_;
  live_list_socket_ = nullptr;
  delete system_message_socket_;
  system_message_socket_ = nullptr;
}

ServerConnection::Use::Use(ServerConnection* connection) : connection_(connection) {
  if (connection_) ++connection_->users_;
}

// The hold moves with the pointer, so the count stays as it was and the emptied source has nothing
// to give back.
ServerConnection::Use::Use(Use&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

ServerConnection::Use& ServerConnection::Use::operator=(Use&& other) noexcept {
  if (this != &other) {
    // The old hold is given up before the other's is taken. Without the self test, assigning an
    // object to itself would drop its only hold here.
    Reset();
    connection_ = std::exchange(other.connection_, nullptr);
  }
  return *this;
}

ServerConnection::Use::~Use() { Reset(); }

void ServerConnection::Use::Reset() {
  if (connection_) --connection_->users_;
  connection_ = nullptr;
}

String ServerConnection::GetName() {
  SemaphoreHold hold(member_lock_);
  return server_name_;
}

String ServerConnection::GetPassword() {
  SemaphoreHold hold(member_lock_);
  return password_;
}

int ServerConnection::SetPassword(const String& password) {
  SemaphoreHold hold(member_lock_);
  password_ = password;
  return 1;
}

String ServerConnection::GetSessionTicket() {
  SemaphoreHold hold(member_lock_);
  return session_ticket_;
}

int ServerConnection::SetSessionTicket(const String& ticket) {
  SemaphoreHold hold(member_lock_);
  session_ticket_ = ticket;
  return 1;
}

namespace {

int SetFlag(Semaphore& lock, int32_t& flag, int32_t value) {
  SemaphoreHold hold(lock);
  flag = value;
  return 1;
}

int ReadFlag(Semaphore& lock, const int32_t& flag) {
  SemaphoreHold hold(lock);
  return flag;
}

}  // namespace

int ServerConnection::MarkServerSettingsChanged() {
  return SetFlag(member_lock_, server_settings_changed_, 1);
}
int ServerConnection::ClearServerSettingsChanged() {
  return SetFlag(member_lock_, server_settings_changed_, 0);
}
int ServerConnection::IsServerSettingsChanged() {
  return ReadFlag(member_lock_, server_settings_changed_);
}
int ServerConnection::MarkAdminSettingsChanged() {
  return SetFlag(member_lock_, admin_settings_changed_, 1);
}
int ServerConnection::ClearAdminSettingsChanged() {
  return SetFlag(member_lock_, admin_settings_changed_, 0);
}
int ServerConnection::IsAdminSettingsChanged() {
  return ReadFlag(member_lock_, admin_settings_changed_);
}
int ServerConnection::SetServerStopped() { return SetFlag(member_lock_, server_stopped_, 1); }
int ServerConnection::ClearServerStopped() { return SetFlag(member_lock_, server_stopped_, 0); }
int ServerConnection::IsServerStopped() { return ReadFlag(member_lock_, server_stopped_); }

Socket* ServerConnection::GetUserListSocket() {
  SemaphoreHold hold(member_lock_);
  return live_list_socket_;
}

int ServerConnection::SetUserListSocket(Socket* socket) {
  SemaphoreHold hold(member_lock_);
  live_list_socket_ = socket;
  return 1;
}

// Each request waits for its item's answer, so no lock is held across these calls. A failure
// returns 0 and leaves in place what the earlier steps loaded; without views the work ends after
// the settings.
int ServerConnection::LoadAll() {
  const String name = GetName();
  if (core_.ServerRequests().GetServerInformation(name) == 0) return 0;
  if (core_.ServerRequests().GetServerSettings(name) == 0) return 0;
  if (core_.AdminRequests().GetAdministrationSettings(name) == 0) return 0;
  if (!views_) return 1;
  if (views_->StartWatching() == 0) return 0;
  return views_->Fill(info_) != 0 ? 1 : 0;
}

int ServerConnection::Unload() {
  if (views_) {
    views_->StopWatching();
    views_->Clear();
  }
  {
    // As work item 108 does, also when the views did not start the list.
    SemaphoreHold hold(live_list_lock_);
    // The live-list lock keeps the list's item from freeing the socket between this test and the
    // Close.
    if (Socket* live = GetUserListSocket()) {
      live_list_cancel_.Release();
      live->Close();
    }
  }
  {
    // Its item goes on after its acceptance; closing the socket makes its
    // next receive fail, and it reports the failure and ends.
    SemaphoreHold hold(system_message_lock_);
    if (system_message_socket_) system_message_socket_->Close();
  }
  server_link_.Detach();
  admin_link_.Detach();
  return 1;
}
