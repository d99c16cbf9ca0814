// RequestHost: what the client request handlers of accounts, notes,
// presence, privacy and status need from the server around them.
//
// The handlers reach the directory, the outbound batches, the session
// connections, the activity log and the settings only through this
// interface, passed to each handler; the server gives its services
// (server/ServerHosts.h), tests give their own.
//
// Thread contract: every operation may be called from any worker thread at
// once; the host must outlive every request that uses it.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "foundation/String.h"

class DirectoryService;
class LogRecord;
class NetJobArray;

class RequestHost {
 public:
  virtual ~RequestHost() = default;
  // The directory of the accounts; null when the server has none.
  virtual DirectoryService* Directory() = 0;
  // Hands a batch to NetOutboundService::MESSAGE_SUBMIT, which owns it from
  // then on, also when it refuses it: 1 when it runs, 0 when refused.
  virtual int SubmitJobs(NetJobArray* array) = 0;
  // Sends a framed message on the session of the key
  // (MultiConnectionService::MESSAGE_SEND): 1 when it was sent.
  virtual int SendToSession(uint32_t session_key, const ByteBuffer& body) = 0;
  // Hands a record to the activity log (LoggingService::Submit).
  virtual void Log(const LogRecord& record) = 0;
  // The settings "AllowUserCreateAccount" and "AllowExternalAccountSearch"
  // as they stand.
  virtual int32_t AllowUserCreateAccount() = 0;
  virtual int32_t AllowExternalAccountSearch() = 0;
  // The server's transfer rate in bytes per second, told to uploading
  // clients as "SpeedLimit".
  virtual int32_t SpeedLimit() = 0;
  // The time-out of each receive and of the closing wait, in seconds.
  virtual int TimeoutSeconds();
};
