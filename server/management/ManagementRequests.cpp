#include "server/management/ManagementRequests.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "accounts/AccountEntry.h"
#include "accounts/DirectoryUpdate.h"
#include "accounts/EntryArray.h"
#include "foundation/ByteBuffer.h"
#include "foundation/DateTime.h"
#include "foundation/IFFIO.h"
#include "foundation/LittleEndian.h"
#include "foundation/Socket.h"
#include "foundation/Tokenizer.h"
#include "platform/Thread.h"
#include "server/directory/DirectoryService.h"
#include "server/logging/LogRecord.h"
#include "server/management/ManagementService.h"
#include "server/management/SystemMessageRequest.h"
#include "server/network/ClientProtocol.h"
#include "server/outbound/BroadcastJobArray.h"
#include "server/outbound/NetJob.h"

namespace {

// The keys and texts of the requests.
constexpr char kSessionKeyKey[] = "SessionKey";
constexpr char kInformationTypeKey[] = "InformationType";
constexpr char kDataSizeKey[] = "TDSize";
constexpr char kUserNameListKey[] = "UserNameList";
constexpr char kTotalKey[] = "Total";
constexpr char kRootPasswordKey[] = "RootPassword";
constexpr char kOverrideTimeStampKey[] = "OverrideTimeStamp";
constexpr char kOverrideReasonKey[] = "OverrideReason";
// Spelled as the clients show it.
constexpr char kAccountRemovedReason[] = "Your accout has been removed.";
constexpr char kMessageTypeKey[] = "MessageType";
constexpr char kBroadcastMessageKey[] = "BroadcastMessage";
constexpr int32_t kBroadcastMessageType = 1;
constexpr char kObservationBegin[] = "BEGIN";
constexpr char kObservationEnd[] = "END";

// How often an observation looks whether the console has closed while no
// change arrives.
constexpr auto kObservationPollInterval = std::chrono::milliseconds(500);

// One request on its connection: the steps every handler shares.
class Request {
 public:
  Request(ManagementService& service, Socket& socket, const MessageHeader& header)
      : service_(service), socket_(socket), header_(header), peer_(PeerAddress(socket)) {}

  ManagementService& Service() { return service_; }
  ManagementHost& Host() { return service_.Host(); }
  Socket& Connection() { return socket_; }
  uint32_t Word() const { return header_.version_word; }
  int Timeout() const { return service_.RequestTimeout(); }

  // The first record with its session check: true when it arrived and
  // carries the console's session key; otherwise the refusal (if one is
  // due) has been sent.
  bool Open(TaggedRecord& first) {
    if (!ReadRecord(header_.body_length, first)) return false;
    if (!service_.CheckSessionKey(first.GetUInt(kSessionKeyKey))) {
      Refuse(ManagementService::kErrorSession);
      return false;
    }
    return true;
  }

  // The second go-ahead and the data record of "TDSize" bytes: true when it
  // arrived; otherwise the refusal (if one is due) has been sent.
  bool ReadData(const TaggedRecord& first, TaggedRecord& data) {
    if (!SendGoAhead(&socket_, Word())) return false;
    return ReadRecord(first.GetUInt(kDataSizeKey), data);
  }

  // The failure reply and the closing wait.
  void Refuse(uint32_t code) { service_.Refuse(socket_, Word(), code); }

  // The success reply with `reply` (empty: no body) and the closing wait:
  // true when it went.
  bool Succeed(const TaggedRecord& reply = TaggedRecord()) {
    const bool sent = SendReply(socket_, Word(), MessageHeader::kStatusSuccess, reply);
    WaitForRequestClose(socket_, Timeout());
    return sent;
  }

  // Submits the log record of the request: text 0 as given, text 1 the
  // console's address.
  void Log(int32_t type, int result, const String& text0, const String& text2 = String()) {
    LogRecord record(type, result);
    record.text[0] = text0;
    record.text[1] = peer_;
    record.text[2] = text2;
    Host().Log(record);
  }

 private:
  bool ReadRecord(uint32_t length, TaggedRecord& record) {
    ByteBuffer body;
    switch (ReceiveRequestBody(socket_, length, body, kMaxRequestBodyLength, Timeout())) {
      case BodyReceipt::kReceived:
        break;
      case BodyReceipt::kEmpty:
        Refuse(ManagementService::kErrorGeneral);
        return false;
      case BodyReceipt::kTooLarge:
        Refuse(ManagementService::kErrorNoMemory);
        return false;
      case BodyReceipt::kNotReceived:
        return false;
    }
    if (!record.Parse(body)) {
      Refuse(ManagementService::kErrorGeneral);
      return false;
    }
    return true;
  }

  ManagementService& service_;
  Socket& socket_;
  const MessageHeader& header_;
  const String peer_;
};

bool IsBuiltInAccount(const String& name) {
  return name.EqualsIgnoreCase(DirectoryService::kBuiltInUserName);
}

// The account of a console's data record, its user name lower-cased.
AccountEntry AccountFromRecord(const TaggedRecord& record) {
  AccountEntry entry;
  entry.FromTaggedRecord(record);
  entry.SetUserName(entry.GetUserName().ToLower());
  return entry;
}

// SET_INFORMATION of an account: the profile fields, and the password when
// the record gives one. The "ErrorCode" of a failure, or -1.
int ChangeAccount(DirectoryService& directory, const TaggedRecord& data) {
  const AccountEntry values = AccountFromRecord(data);
  const ByteBuffer key = DirectoryService::NameKey(values.GetUserName());
  AccountEntry stored;
  if (!directory.MESSAGE_SEARCH(AccountEntry::kUserName, key, stored)) {
    return ManagementService::kErrorUnknownUser;
  }
  UpdateMask mask;
  for (uint32_t slot = AccountEntry::kFirstName; slot <= AccountEntry::kComments; ++slot) {
    mask.Set(slot, 1);
  }
  if (!values.GetPassword().IsEmpty()) mask.Set(AccountEntry::kPassword, 1);
  if (!directory.MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, key, values, mask)) {
    return ManagementService::kErrorGeneral;
  }
  return -1;
}

// Stores the content record as a system-message file of the user: true
// when it was written.
bool StoreSystemMessage(DirectoryService& directory, const String& user,
                        const TaggedRecord& content) {
  IFFIO file;
  if (!directory.MESSAGE_CREATEFILE(DirectoryService::kSystemMessageFile, user, file)) return false;
  if (!file.WriteChunk(content.Data(), content.Length())) {
    directory.MESSAGE_DESTORYFILE(DirectoryService::kSystemMessageFile, file);
    return false;
  }
  return directory.MESSAGE_COMMITFILE(DirectoryService::kSystemMessageFile, file) != 0;
}

// The session keys of the online targets of a system message; offline
// targets get the message stored.
std::vector<uint32_t> CollectTargets(DirectoryService& directory,
                                     const SystemMessageRequest& message,
                                     const TaggedRecord& content) {
  std::vector<uint32_t> targets;
  // An account is online while it has a session.
  auto visit = [&](const AccountEntry& entry, bool store_offline) {
    if (IsBuiltInAccount(entry.GetUserName())) return;
    const uint32_t key = static_cast<uint32_t>(entry.GetSessionKey());
    if (entry.GetUserStatus() != 0 && key != 0) {
      targets.push_back(key);
    } else if (store_offline) {
      StoreSystemMessage(directory, entry.GetUserName(), content);
    }
  };
  if (message.option == SystemMessageRequest::kOnlineUsers ||
      message.option == SystemMessageRequest::kAllUsers) {
    EntryArray entries;
    directory.MESSAGE_GETALL(entries);
    for (const AccountEntry& entry : entries) {
      visit(entry, message.option == SystemMessageRequest::kAllUsers);
    }
  } else if (message.option == SystemMessageRequest::kListedUsers) {
    for (const String& listed : message.users) {
      const String name = listed.ToLower();
      AccountEntry entry;
      if (name.IsEmpty() || !directory.MESSAGE_SEARCH(AccountEntry::kUserName,
                                                      DirectoryService::NameKey(name), entry)) {
        continue;
      }
      visit(entry, true);
    }
  }
  return targets;
}

// Watches the console's connection while an observation waits for
// changes: when the console closes, the queue is closed, so that the
// observation ends without waiting for the next change. Stopped and joined
// when it goes out of scope.
class CloseWatch {
 public:
  CloseWatch(Socket& socket, UpdateQueue& queue)
      : thread_([this, &socket, &queue] { Run(socket, queue); }) {}
  ~CloseWatch() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;

  // Whether the console closed the connection.
  bool Closed() const { return closed_.load(); }

 private:
  void Run(Socket& socket, UpdateQueue& queue) {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!wake_.wait_for(hold, kObservationPollInterval, [this] { return stop_; })) {
      unsigned char byte = 0;
      int count = 0;
      // The console sends nothing on an observation; what it sends anyway
      // is dropped.
      if (!socket.PollByte(&byte, &count)) {
        closed_ = true;
        queue.Close();
        return;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<bool> closed_{false};
  std::thread thread_;
};

// Keeps a listener in a list for as long as it lives, also when the thread
// unwinds, so the list never calls a listener that is gone.
class ListeningHold {
 public:
  ListeningHold(ListenerList& list, Listener& listener)
      : list_(list), listener_(listener), added_(list.Add(&listener) != 0) {}
  ~ListeningHold() {
    if (added_) list_.Remove(&listener_);
  }
  ListeningHold(const ListeningHold&) = delete;
  ListeningHold& operator=(const ListeningHold&) = delete;
  bool Added() const { return added_; }

 private:
  ListenerList& list_;
  Listener& listener_;
  const bool added_;
};

// Sends the snapshot: {"Total": n}, then each account's length and public
// form. True when all went.
bool SendSnapshot(Request& request, const EntryArray& entries) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < entries.Count(); ++i) {
    if (!IsBuiltInAccount(entries.At(i).GetUserName())) ++total;
  }
  TaggedRecord reply;
  reply.SetUInt(kTotalKey, total);
  if (!SendReply(request.Connection(), request.Word(), MessageHeader::kStatusSuccess, reply)) {
    return false;
  }
  for (uint32_t i = 0; i < entries.Count(); ++i) {
    const AccountEntry& entry = entries.At(i);
    if (IsBuiltInAccount(entry.GetUserName())) continue;
    TaggedRecord item;
    entry.PublicToTaggedRecord(item);
    uint8_t length[4];
    StoreLittleEndian32(length, item.Length());
    if (!request.Connection().SendAll(length, sizeof length, request.Timeout()) ||
        !request.Connection().SendAll(item.Data(), item.Length(), request.Timeout())) {
      return false;
    }
  }
  return true;
}

// Whether a change goes to the console: every insert and delete, and
// modifies of public fields; never a change of the built-in account.
bool IsObserved(const DirectoryUpdate& update) {
  if (IsBuiltInAccount(update.Entry().GetString("UserName"))) return false;
  return update.Operation() != DirectoryUpdate::kModify ||
         update.UpdateLevel() == DirectoryUpdate::kPublic;
}

// Streams the changes until the console goes (a send fails, or the watch
// saw it close: 1) or the queue ends because the directory stops (0).
int StreamChanges(Request& request, UpdateQueue& queue) {
  CloseWatch watch(request.Connection(), queue);
  DirectoryUpdate update;
  while (queue.Dequeue(update)) {
    if (!IsObserved(update)) continue;
    TaggedRecord record;
    update.ToTaggedRecord(record);
    if (!SendReply(request.Connection(), request.Word(), MessageHeader::kStatusSuccess, record)) {
      return 1;
    }
  }
  return watch.Closed() ? 1 : 0;
}

}  // namespace

const char* InformationTypeText(uint32_t type) {
  switch (type) {
    case kInformationSettings:
      return "SERVERSETTING";
    case kInformationServer:
      return "SERVERINFO";
    default:
      return "UNKNOWN";
  }
}

TaggedRecord SettingsForConsole(const ServerSettings& settings) {
  TaggedRecord record;
  settings.ToTaggedRecord(record);
  record.SetString(kRootPasswordKey, String());
  return record;
}

ServerSettings SettingsFromConsole(const ServerSettings& current, const TaggedRecord& record) {
  ServerSettings changed = current;
  changed.FromTaggedRecord(record);
  if (changed.root_password.IsEmpty()) changed.root_password = current.root_password;
  return changed;
}

int GET_INFORMATION(ManagementRequestHost& host, ManagementService& service, Socket& socket,
                    const MessageHeader& header) {
  Request request(service, socket, header);
  int result = 0;
  uint32_t type = 0;
  TaggedRecord first;
  if (request.Open(first)) {
    type = first.GetUInt(kInformationTypeKey);
    if (type == kInformationSettings) {
      result = request.Succeed(SettingsForConsole(request.Host().Settings())) ? 1 : 0;
    } else if (type == kInformationServer) {
      TaggedRecord information;
      host.Information().ToTaggedRecord(information);
      result = request.Succeed(information) ? 1 : 0;
    } else {
      request.Refuse(type == kInformationServer ? ManagementService::kErrorGeneral
                                                : ManagementService::kErrorNotPermitted);
    }
  }
  request.Log(LogRecord::GET_INFORMATION, result, InformationTypeText(type));
  return result;
}

int SET_INFORMATION(ManagementRequestHost& host, ManagementService& service, Socket& socket,
                    const MessageHeader& header) {
  Request request(service, socket, header);
  int result = 0;
  uint32_t type = 0;
  TaggedRecord first;
  TaggedRecord data;
  if (request.Open(first)) {
    type = first.GetUInt(kInformationTypeKey);
    if (request.ReadData(first, data)) {
      DirectoryService* directory = request.Host().Directory();
      int refusal = ManagementService::kErrorNotPermitted;
      if (type == kInformationSettings) {
        refusal = ManagementService::kErrorGeneral;
        if (host.ReplaceSettings(SettingsFromConsole(request.Host().Settings(), data))) {
          refusal = -1;
        }
      } else if (type == kInformationAccount) {
        refusal = directory != nullptr ? ChangeAccount(*directory, data)
                                       : static_cast<int>(ManagementService::kErrorGeneral);
      }
      if (refusal < 0) {
        result = request.Succeed() ? 1 : 0;
      } else {
        request.Refuse(static_cast<uint32_t>(refusal));
      }
    }
  }
  request.Log(LogRecord::SET_INFORMATION, result, InformationTypeText(type));
  return result;
}

int CREATE_ACCOUNT(ManagementRequestHost& /*host*/, ManagementService& service, Socket& socket,
                   const MessageHeader& header) {
  Request request(service, socket, header);
  int result = 0;
  String user;
  TaggedRecord first;
  TaggedRecord data;
  if (request.Open(first) && request.ReadData(first, data)) {
    AccountEntry entry = AccountFromRecord(data);
    user = entry.GetUserName();
    DirectoryService* directory = request.Host().Directory();
    AccountEntry existing;
    if (directory != nullptr &&
        directory->MESSAGE_SEARCH(AccountEntry::kUserName, DirectoryService::NameKey(user),
                                  existing)) {
      request.Refuse(ManagementService::kErrorAccountExists);
    } else if (directory != nullptr && directory->MESSAGE_INSERT(entry)) {
      result = request.Succeed() ? 1 : 0;
    } else {
      request.Refuse(ManagementService::kErrorGeneral);
    }
  }
  request.Log(LogRecord::CREATE_ACCOUNT, result, String(), user);
  return result;
}

int REMOVE_ACCOUNT(ManagementRequestHost& host, ManagementService& service, Socket& socket,
                   const MessageHeader& header) {
  Request request(service, socket, header);
  int result = 0;
  String list;
  TaggedRecord first;
  if (request.Open(first)) {
    list = first.GetString(kUserNameListKey).Trim('|');
    DirectoryService* directory = request.Host().Directory();
    if (list.IsEmpty() || directory == nullptr) {
      request.Refuse(ManagementService::kErrorGeneral);
    } else {
      Tokenizer names(list, '|');
      for (uint32_t n = names.CountTokens(); n > 0; --n) {
        const String name = names.NextToken().ToLower();
        if (name.IsEmpty() || IsBuiltInAccount(name)) continue;
        AccountEntry removed;
        if (!directory->MESSAGE_DELETE(AccountEntry::kUserName, DirectoryService::NameKey(name),
                                       removed)) {
          continue;
        }
        // An account without a session has nobody to tell.
        const uint32_t session_key = static_cast<uint32_t>(removed.GetSessionKey());
        if (session_key == 0) continue;
        TaggedRecord notice;
        notice.SetString(kOverrideTimeStampKey, DateTime().ToLongLocalText());
        notice.SetString(kOverrideReasonKey, kAccountRemovedReason);
        host.SubmitPush(kJobOverrideNotify, session_key, notice);
      }
      result = request.Succeed() ? 1 : 0;
    }
  }
  request.Log(LogRecord::REMOVE_ACCOUNT, result, list);
  return result;
}

int SEND_SYSTEMMESSAGE(ManagementRequestHost& host, ManagementService& service, Socket& socket,
                       const MessageHeader& header) {
  Request request(service, socket, header);
  int result = 0;
  // From the submit to the return the broadcast uses the socket that the
  // caller frees if this thread unwinds: interruption points are held off
  // over that stretch, so a terminate request takes effect only after the
  // caller has let go of it.
  std::optional<platform::UninterruptibleScope> handing_over;
  TaggedRecord first;
  TaggedRecord data;
  if (request.Open(first) && request.ReadData(first, data)) {
    SystemMessageRequest message;
    message.FromTaggedRecord(data);
    TaggedRecord content;
    content.SetInt(kMessageTypeKey, kBroadcastMessageType);
    content.SetString(kBroadcastMessageKey, message.message);
    if (SendGoAhead(&socket, request.Word())) {
      DirectoryService* directory = request.Host().Directory();
      const std::vector<uint32_t> targets = directory != nullptr
                                                ? CollectTargets(*directory, message, content)
                                                : std::vector<uint32_t>();
      if (!targets.empty()) {
        auto* array = new (std::nothrow)
            BroadcastJobArray(&socket, request.Word(), static_cast<uint32_t>(targets.size()));
        if (array != nullptr && array->Count() == targets.size()) {
          for (uint32_t i = 0; i < array->Count(); ++i) {
            NetJob& job = array->At(i);
            job.SetType(kJobSystemMessageBroadcast);
            job.SetTarget(targets[i]);
            job.Content() = content;
          }
          // From a successful submit on, the connection is the array's.
          handing_over.emplace();
          result = host.SubmitJobs(array) != nullptr ? 1 : 0;
          if (result == 0) handing_over.reset();
        } else {
          delete array;
        }
      }
      if (result == 0) {
        TaggedRecord done;
        done.SetUInt(BroadcastJobArray::kPercentKey, 100);
        SendReply(socket, request.Word(), MessageHeader::kStatusSuccess, done);
        WaitForRequestClose(socket, request.Timeout());
      }
    }
  }
  request.Log(LogRecord::SEND_SYSTEMMESSAGE, result, String());
  return result;
}

int OBSERVE_DIRECTORYUPDATE(ManagementRequestHost& /*host*/, ManagementService& service,
                            Socket& socket, const MessageHeader& header) {
  Request request(service, socket, header);
  TaggedRecord first;
  if (!request.Open(first)) {
    request.Log(LogRecord::OBSERVE_DIRECTORYUPDATE, 0, kObservationBegin);
    return 0;
  }
  DirectoryService* directory = request.Host().Directory();
  EntryArray entries;
  if (directory == nullptr || directory->MESSAGE_GETALL(entries) == 0) {
    request.Refuse(ManagementService::kErrorGeneral);
    request.Log(LogRecord::OBSERVE_DIRECTORYUPDATE, 0, kObservationBegin);
    return 0;
  }
  int result = 0;
  {
    UpdateQueue queue;
    ListeningHold listening(directory->Listeners(), queue);
    if (!listening.Added()) {
      request.Refuse(ManagementService::kErrorGeneral);
      request.Log(LogRecord::OBSERVE_DIRECTORYUPDATE, 0, kObservationBegin);
      return 0;
    }
    if (SendSnapshot(request, entries)) {
      request.Log(LogRecord::OBSERVE_DIRECTORYUPDATE, 1, kObservationBegin);
      result = StreamChanges(request, queue);
    }
  }
  request.Log(LogRecord::OBSERVE_DIRECTORYUPDATE, result, kObservationEnd);
  return result;
}

void SetManagementRequestHandlers(ManagementService& service, ManagementRequestHost& host) {
  using HostedHandler =
      int (*)(ManagementRequestHost&, ManagementService&, Socket&, const MessageHeader&);
  const struct {
    uint32_t type;
    HostedHandler handler;
  } handlers[] = {
      {ManagementService::kGetInformation, &GET_INFORMATION},
      {ManagementService::kSetInformation, &SET_INFORMATION},
      {ManagementService::kCreateAccount, &CREATE_ACCOUNT},
      {ManagementService::kRemoveAccount, &REMOVE_ACCOUNT},
      {ManagementService::kSendSystemMessage, &SEND_SYSTEMMESSAGE},
      {ManagementService::kObserveDirectoryUpdate, &OBSERVE_DIRECTORYUPDATE},
  };
  for (const auto& entry : handlers) {
    const HostedHandler handler = entry.handler;
    service.SetHandler(entry.type, [&host, handler](ManagementService& on, Socket& socket,
                                                    const MessageHeader& header) {
      return handler(host, on, socket, header);
    });
  }
}
