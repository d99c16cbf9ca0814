/*
 * Carries out the console's administration exchanges on worker threads. The public methods only
 * pack their arguments into a Post; Worker unpacks them by code, runs the matching function and
 * answers the poster. Names and the login record travel as addresses, so they may be used only
 * until that answer. RunAction therefore copies the name before it answers early, while the other
 * items answer last.
 */
#include "console/services/AdminRequestService.h"

#include "console/services/ConsoleCore.h"
#include "console/services/ConsoleMessages.h"
#include "console/services/LoginRecord.h"
#include "console/services/ManagementProtocol.h"
#include "foundation/ThreadLib.h"

namespace {

// The connection of a server whose administration link is attached, held
// for the item; empty otherwise.
ServerConnection::Use AdministeredServer(ConsoleCore& core, const String& name) {
  ServerConnection::Use use = core.UseServer(name);
  // Letting go at once keeps an unusable link from holding up the removal of the server.
  if (use && use->AdminLink().GetState() != SessionLink::kAttached) use.Reset();
  return use;
}

}  // namespace

AdminRequestService::AdminRequestService(ConsoleCore& core) : core_(core) {}

AdminRequestService::~AdminRequestService() = default;

// The count of 3 covers the code, the address of the name and the action.
int32_t AdminRequestService::PerformAction(const String& server_name, int32_t action) {
  return Post(3, kPerformAction, &server_name, action);
}

int32_t AdminRequestService::RebootServer(const String& server_name) {
  return PerformAction(server_name, admin_protocol::kActionReboot);
}

int32_t AdminRequestService::StartServer(const String& server_name) {
  return PerformAction(server_name, admin_protocol::kActionStart);
}

int32_t AdminRequestService::StopServer(const String& server_name) {
  return PerformAction(server_name, admin_protocol::kActionStop);
}

int32_t AdminRequestService::GetAdministrationSettings(const String& server_name) {
  return Post(2, kGetAdministrationSettings, &server_name);
}

int32_t AdminRequestService::PostSaveSettings(const String& server_name) {
  return Post(2, kSaveSettings, &server_name);
}

// The worker writes its outcome into the record, so the record must stay alive until this returns.
int32_t AdminRequestService::Login(int32_t server_login, LoginRecord* record) {
  return Post(3, kLogin, server_login, record);
}

// The result travels as the message's code. The reply names the front desk thread, not the worker
// that runs this.
bool AdminRequestService::ReplyToPoster(uint32_t poster, int32_t result) {
  ThreadMessage answer;
  answer.code = result;
  return ThreadLib::ReplyFor(poster, GetFrontDeskThread(), &answer);
}

// An item with too few words or an unknown code does no exchange but is still answered, with 0, so
// that its poster does not wait on.
int32_t AdminRequestService::Worker(uint32_t poster, int32_t count, ArgumentWord* words) {
  const int32_t code = count > 0 ? static_cast<int32_t>(words[0]) : -1;
  const String* name = count > 1 ? reinterpret_cast<const String*>(words[1]) : nullptr;
  int32_t result = 0;
  switch (code) {
    case kPerformAction:
      if (name && count > 2) {
        // RunAction has already answered the poster, so this returns past the common reply below;
        // a second answer would belong to no request.
        RunAction(poster, name, static_cast<int32_t>(words[2]));
        return 1;
      }
      break;
    case kGetAdministrationSettings:
      if (name) result = RunGetSettings(*name);
      break;
    case kSaveSettings:
      if (name) result = RunSaveSettings(*name);
      break;
    case kLogin:
      if (count > 2)
        result = RunLogin(static_cast<int32_t>(words[1]), reinterpret_cast<LoginRecord*>(words[2]));
      break;
    default:
      break;
  }
  ReplyToPoster(poster, result);
  return result;
}

void AdminRequestService::RunAction(uint32_t poster, const String* name_word, int32_t action) {
  String name = *name_word;  // the poster's words go with the answer
  ReplyAccepted(poster);
  // 0 stands for no attached administration link. For such a server SendAction is skipped, `ok`
  // stays 0 and the tree is told that the action failed.
  int32_t key = 0;
  {
    // Held only to read the key: the reports below are sent to the GUI
    // thread, which may be removing this very server meanwhile.
    ServerConnection::Use server = AdministeredServer(core_, name);
    if (server) key = server->AdminLink().GetSessionKey();
  }
  ConsoleWindows* windows = core_.Windows();
  // Without windows the action is still sent, but nobody is told how it ended.
  const uintptr_t dialog = windows ? windows->ShowWaitDialog(action) : 0;
  const int ok = key != 0 ? core_.Client().SendAction(name, key, action) : 0;
  if (windows) {
    // The address of the local copy is good because these are sends, which return after the tree
    // has handled them. The receiver must not free this name, unlike one that is posted. A reboot
    // that succeeds sends nothing.
    const auto address = reinterpret_cast<uintptr_t>(&name);
    if (!ok) {
      windows->SendToServerTree(console_messages::kActionFailed, address, 0);
    } else if (action == admin_protocol::kActionStart) {
      windows->SendToServerTree(console_messages::kServerStarted, address, 0);
    } else if (action == admin_protocol::kActionStop) {
      windows->SendToServerTree(console_messages::kServerStopped, address, 0);
    }
    windows->CloseWaitDialog(dialog);
  }
}

int32_t AdminRequestService::RunGetSettings(const String& name) {
  // Held through the whole exchange, so that RemoveServer cannot delete the connection before the
  // answer is stored in it.
  ServerConnection::Use server = AdministeredServer(core_, name);
  if (!server) return 0;
  TaggedRecord answer;
  if (!core_.Client().GetAdminInformation(name, server->AdminLink().GetSessionKey(),
                                          admin_protocol::kInformationSettings, &answer)) {
    return 0;
  }
  server->AdminSettings().FromTaggedRecord(answer);
  return 1;
}

// Sends the settings as the connection holds them when the item runs, so the caller must have
// changed them there before posting.
int32_t AdminRequestService::RunSaveSettings(const String& name) {
  ServerConnection::Use server = AdministeredServer(core_, name);
  if (!server) return 0;
  TaggedRecord data;
  server->AdminSettings().ToTaggedRecord(data);
  return core_.Client().SetAdminInformation(name, server->AdminLink().GetSessionKey(),
                                            admin_protocol::kInformationSettings, data);
}

int32_t AdminRequestService::RunLogin(int32_t server_login, LoginRecord* record) {
  // Without a socket there is nothing to log in on; the record's code is left as it was.
  if (!record || !record->admin_socket) return 0;
  const String name = core_.GetConnectServerName();
  // The code reported when the login fails before a more exact one is set.
  int16_t code = LoginRecord::kCodeUnavailable;
  int32_t result = 0;
  {
    ServerConnection::Use server = core_.UseServer(name);
    TaggedRecord login;
    login.SetString("UserName", ManagementClient::kAdminUser);
    login.SetInt("IsVRNConnected", server_login);
    // The session ticket needs both a successful server login and a listed connection; in every
    // other case the password is sent.
    if (server_login && server) {
      login.SetString("SessionTicket", server->GetSessionTicket());
    } else {
      login.SetString("Password", core_.GetConnectPassword());
    }
    // This is the attempt's last use of the password.
    core_.ClearConnectPassword();
    int32_t key = 0;
    result = core_.Client().LoginAdminService(name, std::move(login), record->admin_socket,
                                              &record->admin_cancel, &code, &key);
    // A login that the service accepted still fails here when the server is not in the list, since
    // no link can take the socket.
    if (result) result = server ? server->AdminLink().Attach(name, record->admin_socket, key) : 0;
  }
  if (result) {
    record->admin_socket = nullptr;  // the link's now
    record->admin_code = LoginRecord::kCodeNone;
    return 1;
  }
  // On failure the socket is closed and deleted here. Either way the record comes back with a null
  // socket, which the caller must not expect to use again.
  record->admin_socket->Close();
  delete record->admin_socket;
  record->admin_socket = nullptr;
  record->admin_code = code;
  return 0;
}
