#include "server/requests/SessionLogin.h"

#include <optional>
#include <string>

#include "accounts/AccountEntry.h"
#include "accounts/AddressPair.h"
#include "accounts/ContactAddress.h"
#include "accounts/ContactSet.h"
#include "accounts/PairList.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/DateTime.h"
#include "foundation/HandleTable.h"
#include "foundation/Socket.h"
#include "foundation/SystemHelpers.h"
#include "platform/RandomSource.h"
#include "platform/Thread.h"
#include "server/directory/DirectoryService.h"
#include "server/directory/EntryAccess.h"
#include "server/directory/SessionEnd.h"
#include "server/logging/LogRecord.h"
#include "server/network/ClientProtocol.h"
#include "server/requests/StatusRequests.h"

namespace {

constexpr char kRemoteAddressKey[] = "RemoteIPAddress";
constexpr char kCookieKey[] = "Cookie";
constexpr char kUserNameKey[] = "UserName";
constexpr char kPasswordKey[] = "Password";
constexpr char kAllowListKey[] = "AllowList";
constexpr char kBlockListKey[] = "BlockList";
constexpr char kSessionKeyKey[] = "SessionKey";
constexpr char kNotesKey[] = "NumberOfNotes";
constexpr char kSystemMessagesKey[] = "NumberOfSystemMessages";

// The fields a login writes to the account.
constexpr uint32_t kLoginFields[] = {
    AccountEntry::kSessionKey,          AccountEntry::kPrivacyMode,
    AccountEntry::kUserStatus,          AccountEntry::kIsBehindProxy,
    AccountEntry::kLastLoginTimeStamp,  AccountEntry::kLastLocalIpAddress,
    AccountEntry::kLastRemoteIpAddress, AccountEntry::kLastProxyIpAddress,
    AccountEntry::kStatusLabel,         AccountEntry::kStatusDescription,
};

// One login as it goes: what the log record and the undo need.
struct Login {
  SessionLoginHost& host;
  Socket& socket;
  const MessageHeader& header;
  String peer;
  String user_name;    // as the login record gave it
  String lookup_name;  // the account's stored name
  bool administration = false;
  uint32_t session_key = 0;
  // From the attach on, a session service watches the socket while the
  // caller still owns it until the login returns: a thread that unwound in
  // between (a stop terminating the worker) would free a watched socket. So
  // that stretch holds interruption points off; a terminate request takes
  // effect at the worker's next interruption point after the return.
  std::optional<platform::UninterruptibleScope> handing_over;
};

bool SendChallenge(Login& login, uint32_t cookie) {
  TaggedRecord challenge;
  challenge.SetString(kRemoteAddressKey, login.peer);
  challenge.SetUInt(kCookieKey, cookie);
  return SendReply(login.socket, login.header.version_word, MessageHeader::kStatusSuccess,
                   challenge);
}

// The entry of the new session and the fields to write.
void BuildLoginEntry(const TaggedRecord& record, uint32_t session_key, AccountEntry& entry,
                     UpdateMask& mask) {
  entry.FromTaggedRecord(record);
  entry.SetSessionKey(static_cast<int32_t>(session_key));
  entry.SetLastLoginTimeStamp(DateTime().ToLongLocalText());
  if (entry.GetIsBehindProxy() == 1) {
    entry.SetLastProxyIPAddress(entry.GetLastRemoteIPAddress());
    entry.SetLastRemoteIPAddress(AccountEntry::kNoAddress);
  } else {
    entry.SetLastProxyIPAddress(AccountEntry::kNoAddress);
  }
  for (uint32_t field : kLoginFields) mask.Set(field, 1);
}

TaggedRecord OverrideNotice(const AccountEntry& entry) {
  TaggedRecord content;
  content.SetString("NewIPAddress", entry.GetLastRemoteIPAddress());
  content.SetString("NewProxyIPAddress", entry.GetLastProxyIPAddress());
  content.SetString("OverrideTimeStamp", entry.GetLastLoginTimeStamp());
  content.SetString("OverrideReason", String(kOverrideReason));
  return content;
}

// A list the record carries replaces the stored one.
void ReplaceList(const TaggedRecord& record, const char* key, ContactSet* list, uint32_t slot,
                 UpdateMask& mask) {
  if (!record.Contains(key) || list == nullptr) return;
  list->Parse(record.GetString(key));
  mask.Set(slot, 1);
}

// The account's update, under the entry's gate: 1 with the reply record
// filled, else 0 with the error code.
int UpdateAccount(Login& login, const TaggedRecord& record, TaggedRecord& reply, uint32_t& error) {
  DirectoryService& directory = *login.host.Directory();
  const ByteBuffer key = DirectoryService::NameKey(login.lookup_name);
  AccountEntry entry;
  UpdateMask mask;
  BuildLoginEntry(record, login.session_key, entry, mask);

  AccountEntry stored;
  if (directory.MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, key, stored) == 0) {
    error = kErrorUnknownUser;
    return 0;
  }
  const String password = record.GetString(kPasswordKey);
  bool admitted;
  if (login.administration) {
    // The machine identifier is made from the machine secret; an empty one
    // (the secret unreadable) admits nobody.
    const String identifier = login.host.MachineIdentifier();
    admitted = !identifier.IsEmpty() && password.View() == identifier.View() &&
               login.peer == kAdministrationLoginAddress;
  } else {
    admitted = password.View() == stored.GetPassword().View();
  }

  uint32_t notes = 0;
  uint32_t system_messages = 0;
  int result = 0;
  if (!admitted) {
    error = kErrorPassword;
  } else {
    if (!login.administration) {
      // An older session of the user is told that it has been replaced.
      const uint32_t older = static_cast<uint32_t>(stored.GetSessionKey());
      if (older != 0 && older != login.session_key) {
        login.host.SubmitOverrideNotify(older, OverrideNotice(entry));
      }
      directory.MESSAGE_GETFILECOUNTS(login.lookup_name, notes, system_messages);
      ReplaceList(record, kAllowListKey, stored.GetAllowList(), AccountEntry::kAllowList, mask);
      ReplaceList(record, kBlockListKey, stored.GetBlockList(), AccountEntry::kBlockList, mask);
    }
    if (directory.MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, key, entry, mask) == 0) {
      error = kErrorGeneral;
    } else {
      directory.MESSAGE_NEWSTATUSUPDATE(login.lookup_name);
      reply.SetUInt(kSessionKeyKey, login.session_key);
      reply.SetUInt(kNotesKey, notes);
      reply.SetUInt(kSystemMessagesKey, system_messages);
      result = 1;
    }
  }
  directory.MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, key);
  return result;
}

// Takes a session that never reached its session service off the account
// again, as a dropped session would be: nobody would ever report its end.
void UndoLogin(Login& login) {
  DirectoryService& directory = *login.host.Directory();
  const ByteBuffer key = DirectoryService::NameKey(login.lookup_name);
  AccountEntry stored;
  if (directory.MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, key, stored) == 0) return;
  // A newer login of the same user owns the account's session now.
  if (static_cast<uint32_t>(stored.GetSessionKey()) == login.session_key &&
      WriteSessionEnd(directory, login.lookup_name) != 0 && !login.administration) {
    directory.MESSAGE_NEWSTATUSUPDATE(login.lookup_name);
  }
  directory.MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, key);
}

// After the hand-over: the watchers that the privacy lists no longer admit
// are removed.
void PruneWatchers(Login& login) {
  DirectoryService& directory = *login.host.Directory();
  AddressPairArray pruned;
  {
    EntryAccess access(&directory, login.lookup_name);
    if (!access.Held()) return;
    pruned = WatchersNotAdmitted(access.Entry());
  }
  for (uint32_t i = 0; i < pruned.Count(); ++i) {
    directory.PostDeleteWatcher(login.lookup_name, pruned.At(i).second);
  }
}

// The whole login, from the challenge to the hand-over; the caller writes
// the log record.
int Run(Login& login) {
  const int timeout = login.host.TimeoutSeconds();
  // A cookie of 0 would admit a record without one: no random, no login.
  const uint32_t cookie = platform::RandomNonZeroWord();
  if (cookie == 0 || !SendChallenge(login, cookie)) return 0;

  MessageHeader second;
  if (!ReceiveHeader(&login.socket, &second, timeout)) return 0;
  ByteBuffer body;
  uint32_t error = kErrorGeneral;
  switch (
      ReceiveRequestBody(login.socket, second.body_length, body, kMaxRequestBodyLength, timeout)) {
    case BodyReceipt::kReceived:
      break;
    case BodyReceipt::kEmpty:
      SendFailure(login.socket, login.header.version_word, kErrorGeneral);
      WaitForRequestClose(login.socket, timeout);
      return 0;
    case BodyReceipt::kTooLarge:
      SendFailure(login.socket, login.header.version_word, kErrorNoMemory);
      WaitForRequestClose(login.socket, timeout);
      return 0;
    case BodyReceipt::kNotReceived:
      return 0;
  }

  TaggedRecord record;
  if (!DecipherRecord(CipherKeyTable::kClientLogin, body, record)) return 0;
  if (record.GetUInt(kCookieKey) != cookie) return 0;
  login.user_name = record.GetString(kUserNameKey);
  login.administration = login.user_name.EqualsIgnoreCase(kAdministrationUserName);
  login.lookup_name = DirectoryService::StoredName(login.user_name);

  TaggedRecord reply;
  int updated = 0;
  if (login.host.Directory() != nullptr) {
    login.session_key = HandleTable::Sessions().Add(&login.socket);
    if (login.session_key != 0) updated = UpdateAccount(login, record, reply, error);
  }
  if (updated == 0) {
    HandleTable::Sessions().Remove(&login.socket);
    SendFailure(login.socket, login.header.version_word, error);
    WaitForRequestClose(login.socket, timeout);
    return 0;
  }

  bool handed_over =
      SendReply(login.socket, login.header.version_word, MessageHeader::kStatusSuccess, reply);
  if (handed_over) {
    login.handing_over.emplace();
    handed_over = (login.administration ? login.host.AttachAdministrationSession(&login.socket)
                                        : login.host.AttachSession(&login.socket)) != 0;
  }
  if (!handed_over) {
    login.handing_over.reset();
    UndoLogin(login);
    HandleTable::Sessions().Remove(&login.socket);
    return 0;
  }
  PruneWatchers(login);
  return 1;
}

}  // namespace

String SessionLoginHost::MachineIdentifier() {
  String identifier;
  GetMachineIdentifier(identifier);
  return identifier;
}

int SessionLoginHost::TimeoutSeconds() { return kRequestTimeoutSeconds; }

namespace {}  // namespace

int SESSIONLOGIN(SessionLoginHost& host, Socket& socket, const MessageHeader& header) {
  Login login{host,     socket, header, PeerAddress(socket), String(),
              String(), false,  0,      std::nullopt};
  const int result = Run(login);
  LogRecord log(LogRecord::SESSIONLOGIN, result);
  log.text[0] = String::Format("%d", host.SessionTotal());
  log.text[1] = login.peer;
  log.text[2] = login.user_name;
  host.Log(log);
  return result;
}
