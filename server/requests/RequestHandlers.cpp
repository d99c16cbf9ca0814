/*
 * Binds each request type in a fixed table to the function that serves it. SetRequestHandlers
 * walks the table once and registers a small closure per row on the network service, so a request
 * arriving later goes from the service through the closure to the handler, together with the
 * shared host.
 */
#include "server/requests/RequestHandlers.h"

#include <cstdint>

#include "server/network/ClientProtocol.h"
#include "server/network/NetworkService.h"
#include "server/requests/AccountRequests.h"
#include "server/requests/CallRelay.h"
#include "server/requests/NoteRequests.h"
#include "server/requests/PresenceRequests.h"
#include "server/requests/StatusRequests.h"

namespace {

using HostedHandler = int (*)(RequestHost& host, Socket& socket, const MessageHeader& header);

struct HandlerEntry {
  uint32_t type;
  HostedHandler handler;
};

// A request type served over a RequestHost becomes reachable by a row here; the function must have
// the HostedHandler signature.
constexpr HandlerEntry kHandlers[] = {
    {kRequestStatusUpdateNotifyForward, &STATUSUPDATENOTIFYFORWARD_INBOUND},
    {kRequestProxyCall, &PROXYCALL},
    {kRequestProxyAnswer, &PROXYANSWER},
    {kRequestNoteUpload, &NOTEUPLOAD},
    {kRequestNoteDownload, &NOTEDOWNLOAD},
    {kRequestSystemMessageDownload, &SYSTEMMESSAGEDOWNLOAD},
    {kRequestAccountCreate, &ACCOUNTCREATE},
    {kRequestAccountLookup, &ACCOUNTLOOKUP},
    {kRequestAccountUpdate, &ACCOUNTUPDATE},
    {kRequestPasswordChange, &PASSWORDCHANGE},
    {kRequestContactInvite, &CONTACTINVITE},
    {kRequestContactSearch, &CONTACTSEARCH},
    {kRequestPresenceSubscribe, &PRESENCESUBSCRIBE},
    {kRequestPresenceUnsubscribe, &PRESENCEUNSUBSCRIBE},
    {kRequestPrivacyReply, &PRIVACYREPLY},
    {kRequestPrivacyRequest, &PRIVACYREQUEST},
    {kRequestPrivacyUpdate, &PRIVACYUPDATE},
    {kRequestStatusLookup, &STATUSLOOKUP},
    {kRequestStatusUpdate, &STATUSUPDATE},
    {kRequestWatcherListRetrieve, &WATCHERLISTRETRIEVE},
};

}  // namespace

void SetRequestHandlers(NetworkService& network, RequestHost& host) {
  for (const HandlerEntry& entry : kHandlers) {
    const HostedHandler handler = entry.handler;
    // The function pointer is captured by value because the local ends with each pass of the loop;
    // the host is captured by reference.
    network.SetHandler(entry.type, [&host, handler](Socket& socket, const MessageHeader& header) {
      return handler(host, socket, header);
    });
  }
}
