/*
 * Serves the account, password and contact-search requests of the client protocol. Each public
 * function hands ServeClientRequest a log type and a Run routine, which receives the body, checks
 * the asker, works on the directory and answers through the ClientRequest. User names go into the
 * log texts before they are looked up, so a refused request is still logged with them. Contact
 * search differs from the rest: it has a second round of header and body and streams its results.
 */
#include "server/requests/AccountRequests.h"

#include <cstring>

#include "accounts/AccountEntry.h"
#include "accounts/EntryArray.h"
#include "accounts/RequestAddress.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/Socket.h"
#include "server/directory/DirectoryService.h"
#include "server/network/ClientProtocol.h"
#include "server/requests/ClientRequest.h"
#include "server/requests/RequestHost.h"

namespace {

constexpr char kServerNameKey[] = "ServerName";
constexpr char kOldPasswordKey[] = "OldPassword";
constexpr char kNewPasswordKey[] = "NewPassword";
constexpr char kSearchTypeKey[] = "SearchType";
constexpr char kKeyWordKey[] = "KeyWord";
constexpr char kLoopbackAddress[] = "127.0.0.1";

constexpr int32_t kSearchSimple = 1;
constexpr int32_t kSearchAdvanced = 2;
constexpr int32_t kSearchAll = 3;

// Server names of this length or more are not resolved.
constexpr uint32_t kResolveLimit = 256;

int RunAccountCreate(ClientRequest& request) {
  // Decided before the body is read, so a server closed to new accounts does not receive the
  // entry.
  if (request.Host().AllowUserCreateAccount() == 0) return request.Fail(kErrorNotPermitted);
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  AccountEntry entry;
  entry.FromTaggedRecord(body);
  // Lower-cased before both the lookup and the insert, so "Bob" and "bob" are one account and the
  // second attempt is refused as existing.
  const String user = entry.GetUserName().ToLower();
  entry.SetUserName(user);
  request.Log().text[2] = user;

  AccountEntry existing;
  if (request.FindAccount(user, existing)) return request.Fail(kErrorAccountExists);
  DirectoryService* directory = request.Host().Directory();
  if (directory == nullptr || !directory->MESSAGE_INSERT(entry)) {
    return request.Fail(kErrorGeneral);
  }
  TaggedRecord reply;
  reply.SetString(kServerNameKey, String());
  return request.Succeed(reply);
}

int RunAccountLookup(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  RequestAddress address;
  address.FromTaggedRecord(body);
  request.LogAddress(address);
  AccountEntry entry;
  if (!request.FindAccount(address.GetRequesteeUserName(), entry)) {
    return request.Fail(kErrorUnknownUser);
  }
  TaggedRecord reply;
  // The reply carries the entry's summary, the same form that RunContactSearch sends for each
  // match.
  entry.SummaryToTaggedRecord(reply);
  return request.Succeed(reply);
}

int RunAccountUpdate(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  AccountEntry values;
  values.FromTaggedRecord(body);
  const String user = body.GetString(kUserNameKey);
  request.Log().text[2] = user;
  AccountEntry entry;
  if (!request.FindAccount(user, entry)) return request.Fail(kErrorUnknownUser);
  // The account is looked up first because the session named in the body is compared with the
  // stored entry. Nothing is changed unless they match.
  if (!SessionMatches(entry, body)) return request.Fail(kErrorSession);
  UpdateMask mask;
  // `values` is read from the whole body, but the mask marks just kFirstName to kComments, both
  // included. Slots in that range are marked whether or not the body carried them.
  for (uint32_t slot = AccountEntry::kFirstName; slot <= AccountEntry::kComments; ++slot) {
    mask.Set(slot, 1);
  }
  DirectoryService* directory = request.Host().Directory();
  if (!directory->MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, DirectoryService::NameKey(user),
                                         values, mask)) {
    return request.Fail(kErrorGeneral);
  }
  return request.Succeed();
}

int RunPasswordChange(ClientRequest& request) {
  ByteBuffer cipher_text;
  // This body is cipher text and not a record yet, so it is received as plain bytes, with the
  // header's length held to kMaxRequestBodyLength.
  if (!request.ReceiveBytes(request.Header().body_length, cipher_text, kMaxRequestBodyLength)) {
    return 0;
  }
  TaggedRecord body;
  // A body that cannot be deciphered goes on as an empty record. No half-read item is used, and
  // the checks below settle the answer.
  if (!DecipherRecord(CipherKeyTable::kPasswordChange, cipher_text, body)) body.Clear();
  const String user = body.GetString(kUserNameKey);
  request.Log().text[2] = user;
  AccountEntry entry;
  if (!request.FindAccount(user, entry)) return request.Fail(kErrorUnknownUser);
  if (!SessionMatches(entry, body)) return request.Fail(kErrorSession);
  // The old password is compared last, after account and session, so a wrong one is reported only
  // to an asker whose session matches.
  if (body.GetString(kOldPasswordKey).View() != entry.GetPassword().View()) {
    return request.Fail(kErrorPassword);
  }
  DirectoryService* directory = request.Host().Directory();
  // Writes the password slot alone, which takes its value in the encoded form that EncodeText
  // produces.
  if (!directory->MESSAGE_MODIFY(AccountEntry::kUserName, DirectoryService::NameKey(user),
                                 AccountEntry::kPassword,
                                 SlotRecord::EncodeText(body.GetString(kNewPasswordKey)))) {
    return request.Fail(kErrorGeneral);
  }
  return request.Succeed();
}

// Invitations are not served: logged as a failure with six empty texts.
int RunContactInvite(ClientRequest& request) {
  // Returns without reading the body or sending an answer from here.
  request.Log().text[1] = String();
  return 0;
}

// Whether an asker's server is this one: its first address is the loopback
// or an address of this host. A name that does not resolve is compared as
// it is.
bool IsLocalServer(const String& server) {
  String text = server;
  // The strict limit keeps a terminating zero: at most 255 characters are copied into 256 zeroed
  // bytes. ResolveAddress then replaces the name in the same buffer, and a longer name is compared
  // unresolved.
  if (server.Length() < kResolveLimit) {
    char buffer[kResolveLimit] = {};
    std::memcpy(buffer, server.CStr(), server.Length());
    if (ResolveAddress(buffer, sizeof buffer)) text = String(buffer);
  }
  return text.EqualsIgnoreCase(String(kLoopbackAddress)) || IsLocalAddress(text.CStr());
}

// Runs the search of the criteria; the result's accounts in `found`.
bool Search(DirectoryService& directory, const TaggedRecord& criteria, EntryArray& found) {
  // The result tells whether the search type is known, not whether anything was found: a search
  // without matches still returns true.
  switch (criteria.GetInt(kSearchTypeKey)) {
    case kSearchSimple:
      directory.MESSAGE_SEARCHSIMPLE(criteria.GetString(kKeyWordKey), found);
      return true;
    case kSearchAdvanced: {
      // The criteria record is itself read as an account entry, whose fields then serve as the
      // pattern.
      AccountEntry entry;
      entry.FromTaggedRecord(criteria);
      directory.MESSAGE_SEARCHADVANCED(entry, found);
      return true;
    }
    case kSearchAll:
      directory.MESSAGE_GETALL(found);
      return true;
    default:
      return false;
  }
}

bool IsBuiltIn(const AccountEntry& entry) {
  return entry.GetUserName().EqualsIgnoreCase(String(DirectoryService::kBuiltInUserName));
}

int RunContactSearch(ClientRequest& request) {
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  RequestAddress address;
  address.FromTaggedRecord(body);
  request.Log().text[2] = address.GetRequesterUserName();
  request.Log().text[3] = address.GetRequesterServerName();
  DirectoryService* directory = request.Host().Directory();
  if (directory == nullptr) return request.Fail(kErrorGeneral);
  // An asker from this server needs an account here. One from elsewhere cannot be looked up, so
  // the host's setting for external searches decides.
  if (IsLocalServer(address.GetRequesterServerName())) {
    AccountEntry asker;
    if (!request.FindAccount(address.GetRequesterUserName(), asker)) {
      return request.Fail(kErrorNotPermitted);
    }
  } else if (request.Host().AllowExternalAccountSearch() == 0) {
    return request.Fail(kErrorNotPermitted);
  }
  // The first body only says who asks. This go-ahead invites the second header and body with the
  // criteria, so a refused asker never gets to send them.
  if (!request.SendStatusHeader(MessageHeader::kStatusSuccess)) return 0;

  MessageHeader second;
  if (!request.ReceiveHeader(second)) return 0;
  if (second.type_or_status != MessageHeader::kStatusSuccess || second.body_length == 0) {
    return request.Fail(kErrorGeneral);
  }
  TaggedRecord criteria;
  ByteBuffer bytes;
  if (!request.ReceiveBytes(second.body_length, bytes, kMaxRequestBodyLength)) return 0;
  // Criteria that do not parse are treated as an empty record, and Search decides by the type it
  // finds there.
  if (criteria.Parse(bytes) == 0) criteria.Clear();
  EntryArray found;
  if (!Search(*directory, criteria, found)) return request.Fail(kErrorGeneral);

  // The count goes out before the records, so it must leave out the same entries as the sending
  // loop below. With five found and one of them built in, 4 is announced and four records follow.
  // A change to one loop needs the same change in the other.
  uint32_t count = 0;
  for (uint32_t i = 0; i < found.Count(); ++i) {
    if (!IsBuiltIn(found.At(i))) ++count;
  }
  // From this header on a failure just returns 0. Fail would put another status into a stream in
  // which the client expects the count and the records.
  if (!request.SendStatusHeader(MessageHeader::kStatusSuccess) || !request.SendWord(count)) {
    return 0;
  }
  for (uint32_t i = 0; i < found.Count(); ++i) {
    if (IsBuiltIn(found.At(i))) continue;
    TaggedRecord profile;
    found.At(i).SummaryToTaggedRecord(profile);
    if (!request.SendCountedRecord(profile)) return 0;
  }
  // Set after the last record, so a search broken off midway is not marked as a success. Succeed
  // is not used because the status header has already gone out.
  request.SetSuccess();
  if (count > 0) request.Linger();
  return 1;
}

}  // namespace

// The wrappers differ just in log type and routine. A new request kind needs both, and its routine
// should work through the ClientRequest it is given, as those above do.
int ACCOUNTCREATE(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::ACCOUNTCREATE, RunAccountCreate);
}

int ACCOUNTLOOKUP(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::ACCOUNTLOOKUP, RunAccountLookup);
}

int ACCOUNTUPDATE(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::ACCOUNTUPDATE, RunAccountUpdate);
}

int PASSWORDCHANGE(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::PASSWORDCHANGE, RunPasswordChange);
}

int CONTACTINVITE(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::CONTACTINVITE, RunContactInvite);
}

int CONTACTSEARCH(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::CONTACTSEARCH, RunContactSearch);
}
