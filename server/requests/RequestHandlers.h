// The handler table of the client protocol: which request handler serves
// which request type of NetworkService, each over the host it is given.
//
// SetRequestHandlers sets every handler that works through a RequestHost
// (accounts, notes and system messages, presence, privacy, status and the
// call relay). "SESSIONLOGIN" and "VERSIONUPGRADE" have hosts of their own
// (server/requests/SessionLogin.h, server/requests/UpgradeRequest.h) and are set by whoever
// owns those hosts (the Server, or a test).
//
// Thread contract: as NetworkService::SetHandler, before the service is
// started; the host must outlive the service.
#pragma once

class NetworkService;
class RequestHost;

// Sets the handlers of the request types served over `host` on `network`.
void SetRequestHandlers(NetworkService& network, RequestHost& host);
