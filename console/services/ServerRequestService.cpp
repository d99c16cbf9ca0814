/*
 * Turns calls of the console into work items and runs each against one server. An entry packs a
 * code and the addresses of its arguments into words; Worker unpacks them, calls the matching Run
 * method and answers the poster, whose arguments must stay alive until then. Apart from the login
 * and the stop, the Run methods start from an attached connection, take the session key from its
 * link and hand the exchange to the core's client. The two long-running items answer early and go
 * on with their own copies, the connection and the listener.
 */
#include "console/services/ServerRequestService.h"

#include <new>

#include "accounts/AccountEntry.h"
#include "console/services/ConsoleCore.h"
#include "console/services/LoginRecord.h"
#include "console/services/ManagementProtocol.h"
#include "console/services/SystemMessageRequest.h"
#include "foundation/Listener.h"
#include "foundation/ThreadLib.h"

namespace {

// The connection of a server whose server link is attached, held for the
// item; empty otherwise.
ServerConnection::Use ConnectedServer(ConsoleCore& core, const String& name) {
  // The Use comes before the state test, so the connection cannot go away during it. The link may
  // still drop right afterwards: the Use keeps the object alive, not the login.
  ServerConnection::Use use = core.UseServer(name);
  if (use && use->ServerLink().GetState() != SessionLink::kAttached) use.Reset();
  return use;
}

}  // namespace

ServerRequestService::ServerRequestService(ConsoleCore& core) : core_(core) {}

ServerRequestService::~ServerRequestService() = default;

int32_t ServerRequestService::GetServerInformation(const String& server_name) {
  return Post(2, kGetServerInformation, &server_name);
}

int32_t ServerRequestService::PostSaveSettings(const String& server_name) {
  return Post(2, kSaveSettings, &server_name);
}

int32_t ServerRequestService::GetServerSettings(const String& server_name) {
  return Post(2, kGetServerSettings, &server_name);
}

int32_t ServerRequestService::SendSystemMessage(const SystemMessageRequest& request,
                                                Listener* progress, const String& server_name) {
  // The count includes the code: the 4 words are code, request, listener and name, so Worker finds
  // the name at index 3.
  return Post(4, kSendSystemMessage, &request, progress, &server_name);
}

int32_t ServerRequestService::WatchUsers(Listener* updates, const String& server_name) {
  return Post(3, kWatchUsers, updates, &server_name);
}

int32_t ServerRequestService::StopWatchingUsers(const String& server_name) {
  return Post(2, kStopWatchingUsers, &server_name);
}

int32_t ServerRequestService::CreateUser(const AccountEntry& entry, const String& server_name) {
  return Post(3, kCreateUser, &entry, &server_name);
}

int32_t ServerRequestService::DeleteUsers(const StringArray& user_names,
                                          const String& server_name) {
  return Post(3, kDeleteUsers, &user_names, &server_name);
}

int32_t ServerRequestService::ModifyUser(const AccountEntry& entry, const String& server_name) {
  return Post(3, kModifyUser, &entry, &server_name);
}

int32_t ServerRequestService::Login(LoginRecord* record) { return Post(2, kLogin, record); }

bool ServerRequestService::ReplyToPoster(const MService& service, uint32_t poster, int32_t result) {
  ThreadMessage answer;
  answer.code = result;
  return ThreadLib::ReplyFor(poster, service.GetFrontDeskThread(), &answer);
}

int32_t ServerRequestService::Worker(uint32_t poster, int32_t count, ArgumentWord* words) {
  const int32_t code = count > 0 ? static_cast<int32_t>(words[0]) : -1;
  auto text = [&](int index) -> const String* {
    return count > index ? reinterpret_cast<const String*>(words[index]) : nullptr;
  };
  int32_t result = 0;
  switch (code) {
    case kGetServerInformation:
      if (text(1)) result = RunGetInformation(*text(1), management_protocol::kInformationServer);
      break;
    case kGetServerSettings:
      if (text(1)) result = RunGetInformation(*text(1), management_protocol::kInformationSettings);
      break;
    case kSaveSettings:
      if (text(1)) result = RunSaveSettings(*text(1));
      break;
    case kSendSystemMessage:
      // Answers its poster itself.
      RunSystemMessage(
          poster, count > 1 ? reinterpret_cast<const SystemMessageRequest*>(words[1]) : nullptr,
          count > 2 ? reinterpret_cast<Listener*>(words[2]) : nullptr, text(3));
      return 1;
    case kWatchUsers:
      RunWatchUsers(poster, count > 1 ? reinterpret_cast<Listener*>(words[1]) : nullptr, text(2));
      return 1;
    case kStopWatchingUsers:
      if (text(1)) result = RunStopWatching(*text(1));
      break;
    case kCreateUser:
    case kModifyUser:
      if (count > 2 && words[1] && text(2)) {
        result = RunAccount(*reinterpret_cast<const AccountEntry*>(words[1]), *text(2),
                            code == kCreateUser);
      }
      break;
    case kDeleteUsers:
      if (count > 2 && words[1] && text(2)) {
        result = RunDeleteUsers(*reinterpret_cast<const StringArray*>(words[1]), *text(2));
      }
      break;
    case kLogin:
      if (count > 1) result = RunLogin(reinterpret_cast<LoginRecord*>(words[1]));
      break;
    default:
      break;
  }
  // An unknown code or a missing argument arrives here with result 0, so the poster still gets its
  // answer.
  ReplyToPoster(*this, poster, result);
  return result;
}

int32_t ServerRequestService::RunGetInformation(const String& name, int32_t type) {
  ServerConnection::Use server = ConnectedServer(core_, name);
  if (!server) return 0;
  TaggedRecord answer;
  // A failed exchange returns before either copy is touched, so the connection keeps the values it
  // had. On success the copy is filled before Worker answers, and the poster can read it once its
  // call returns.
  if (!core_.Client().GetInformation(name, server->ServerLink().GetSessionKey(), type, &answer))
    return 0;
  if (type == management_protocol::kInformationServer) {
    server->Information().FromTaggedRecord(answer);
  } else {
    server->Settings().FromTaggedRecord(answer);
  }
  return 1;
}

int32_t ServerRequestService::RunSaveSettings(const String& name) {
  ServerConnection::Use server = ConnectedServer(core_, name);
  if (!server) return 0;
  TaggedRecord data;
  server->Settings().ToTaggedRecord(data);
  return core_.Client().SetInformation(name, server->ServerLink().GetSessionKey(),
                                       management_protocol::kInformationSettings, data);
}

void ServerRequestService::RunSystemMessage(uint32_t poster, const SystemMessageRequest* request,
                                            Listener* progress, const String* name_word) {
  if (!request || !name_word) {
    ReplyRefused(poster);
    return;
  }
  // The poster's words go with the answer: copy first.
  const String name = *name_word;
  ServerConnection::Use server = ConnectedServer(core_, name);
  if (!server) {
    ReplyRefused(poster);
    return;
  }
  TaggedRecord data;
  Socket* socket = nullptr;
  {
    SemaphoreHold hold(server->SystemMessageLock());
    // A stored socket means that a system message is under way, and this item is then refused.
    // Testing and storing under one hold keeps two items from both finding the place free.
    if (!server->SystemMessageSocket()) socket = new (std::nothrow) Socket();
    if (socket) server->SystemMessageSocket() = socket;
  }
  if (!socket || request->ToTaggedRecord(data) != 1) {
    if (socket) {
      SemaphoreHold hold(server->SystemMessageLock());
      server->SystemMessageSocket() = nullptr;
      delete socket;
    }
    ReplyRefused(poster);
    return;
  }
  const int32_t key = server->ServerLink().GetSessionKey();
  // From here the poster may free the request, which is already packed into data. The progress
  // listener is still used after this and must outlive the exchange.
  ReplyAccepted(poster);
  core_.Client().SendSystemMessage(name, key, data, socket, progress);
  // Unload closes the socket under this lock, so clearing and deleting under it keeps Unload off a
  // freed object. The hold is declared after the Use and ends first, while the connection that
  // owns the lock is still held.
  SemaphoreHold hold(server->SystemMessageLock());
  server->SystemMessageSocket() = nullptr;
  delete socket;
}

void ServerRequestService::RunWatchUsers(uint32_t poster, Listener* updates,
                                         const String* name_word) {
  if (!name_word) {
    ReplyRefused(poster);
    return;
  }
  const String name = *name_word;
  ServerConnection::Use server = ConnectedServer(core_, name);
  if (!server) {
    ReplyRefused(poster);
    return;
  }
  Socket* socket = nullptr;
  {
    SemaphoreHold hold(server->LiveListLock());
    // One live list per connection.
    if (!server->GetUserListSocket()) socket = new (std::nothrow) Socket();
    if (socket) {
      // A leftover count would make the new list give up at once; Wait(0) takes it without
      // blocking. A stop releases the cancel only when a socket is stored, so doing this before
      // the store cannot swallow a stop meant for this list.
      server->LiveListCancel().Wait(0);  // a stop of an earlier list
      server->SetUserListSocket(socket);
    }
  }
  if (!socket) {
    ReplyRefused(poster);
    return;
  }
  const int32_t key = server->ServerLink().GetSessionKey();
  ReplyAccepted(poster);
  // A Use cannot be copied into the callback, so it gets the plain pointer; the Use in this method
  // holds the connection until WatchUsers returns.
  ServerConnection* connection = server.get();
  core_.Client().WatchUsers(name, key, socket, &connection->LiveListCancel(), updates,
                            [connection] {
                              if (ServerViews* views = connection->Views()) views->SortUserList();
                            });
  SemaphoreHold hold(server->LiveListLock());
  if (server->GetUserListSocket() == socket) server->SetUserListSocket(nullptr);
  delete socket;
}

int32_t ServerRequestService::RunStopWatching(const String& name) {
  // An attached link is not asked for, so a list can still be stopped after its link has dropped.
  ServerConnection::Use server = core_.UseServer(name);
  if (!server) return 0;
  SemaphoreHold hold(server->LiveListLock());
  Socket* socket = server->GetUserListSocket();
  if (!socket) return 0;
  // The cancel reaches a list that is still connecting, the Close one that is already receiving.
  // The answer does not wait for the list's end: a new watch is refused until the old item has
  // cleared its socket.
  server->LiveListCancel().Release();
  socket->Close();  // the list's blocked receive fails; its item ends and frees it
  return 1;
}

int32_t ServerRequestService::RunAccount(const AccountEntry& entry, const String& name,
                                         bool create) {
  ServerConnection::Use server = ConnectedServer(core_, name);
  if (!server) return 0;
  TaggedRecord account;
  entry.ToTaggedRecord(account);
  const int32_t key = server->ServerLink().GetSessionKey();
  ManagementClient client = core_.Client();
  return create
             ? client.CreateUser(name, key, account)
             : client.SetInformation(name, key, management_protocol::kInformationAccount, account);
}

int32_t ServerRequestService::RunDeleteUsers(const StringArray& user_names, const String& name) {
  ServerConnection::Use server = ConnectedServer(core_, name);
  if (!server) return 0;
  String list;
  // The separator follows the last name too: u1 and u2 give "u1|u2|". An empty array gives an
  // empty list, and the request is still sent.
  for (const String& user : user_names) list = list + user + "|";
  return core_.Client().DeleteUsers(name, server->ServerLink().GetSessionKey(), list);
}

int32_t ServerRequestService::RunLogin(LoginRecord* record) {
  if (!record || !record->server_socket) return 0;
  const String name = core_.GetConnectServerName();
  const String password = core_.GetConnectPassword();
  int16_t code = LoginRecord::kCodeUnavailable;
  int32_t key = 0;
  String ticket;
  int32_t result = core_.Client().LoginServer(name, password, record->server_socket,
                                              &record->server_cancel, &code, &key, &ticket);
  if (result) {
    ServerConnection::Use server = core_.UseServer(name);
    // A login alone is not enough: the result becomes 1 again only if the server is still listed
    // and its link takes the socket.
    result = 0;
    if (server) {
      server->SetSessionTicket(ticket);
      result = server->ServerLink().Attach(name, record->server_socket, key);
    }
  }
  if (result) {
    record->server_socket = nullptr;  // the link's now
    record->server_code = LoginRecord::kCodeNone;
    return 1;
  }
  // The login failed, the server is no longer listed or the link refused the socket, so it still
  // belongs to this item. The record's pointer ends as null here as on success, which keeps the
  // record's holder from freeing the socket again.
  record->server_socket->Close();
  delete record->server_socket;
  record->server_socket = nullptr;
  record->server_code = code;
  return 0;
}
