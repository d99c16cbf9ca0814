// OutboundHost: what the outbound jobs need from the server around them.
//
// NetOutboundService and the push and forward routines reach the session
// connections, the directory, the activity log and the debug console only
// through this interface. The server's host (server/ServerHosts.h) reaches
// the Server's services; tests give their own. Every operation may
// be called from any sender thread at once.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "foundation/String.h"

class ContactAddress;
class LogRecord;

class OutboundHost {
 public:
  virtual ~OutboundHost() = default;
  // Sends a framed message on the session that has the key
  // (MultiConnectionService::MESSAGE_SEND): 1 when it was sent.
  virtual int SendToSession(uint32_t session_key, const ByteBuffer& body) = 0;
  // Removes the watcher from the user's watcher list, later, under the
  // user's gate (DirectoryService::PostDeleteWatcher).
  virtual void DeleteWatcher(const String& user, const ContactAddress& watcher) = 0;
  // Ends the status broadcast of the user that a batch has sent, so that
  // its next one can start.
  virtual void CompleteStatusBroadcast(const String& user) = 0;
  // Hands the record to the activity log.
  virtual void Log(const LogRecord& record) = 0;
  // A line on the debug console (nothing outside a debug run).
  virtual void Print(const String& text) = 0;
};
