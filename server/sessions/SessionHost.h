// SessionHost: what MultiConnectionService needs from the server around it:
// the directory whose accounts a dropped session logs out, and the activity
// log. The server's host (server/ServerHosts.h) reaches the Server's services;
// tests give their own. Called from the service's workers.
#pragma once

class DirectoryService;
class LogRecord;

class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // The running directory; null when there is none.
  virtual DirectoryService* Directory() = 0;
  // Hands the record to the activity log.
  virtual void Log(const LogRecord& record) = 0;
};
