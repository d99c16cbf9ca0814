// LogRecord: one event of the server's activity log: a log type code, a
// success flag and six texts whose meaning each submitter chooses for its
// event (user names, addresses, ...). Request handlers and services fill one
// in and hand it to LoggingService::Submit.
//
// The log line, one per record, plain 8-bit text:
//
//   <long local text of the current time>, <type name>, SUCCESS|FAILURE,
//   <text 0>, <text 1>, <text 2>, <text 3>, <text 4>, <text 5>CR LF
//
// every part separated by ", " (empty texts included), so that a record of
// type 1 with success 1 and six empty texts reads
// "Wednesday 14:07:33 PM PST 2001/02/14, SERVER_STARTUP, SUCCESS, , , , , , "
// followed by "\r\n". A type without a name is written "UNKNOWN". Within the
// texts a backslash is written "\\" and every control byte (0x00-0x1F,
// 0x7F) "\xHH", so that what a client sends can neither end a line nor forge
// one.
//
// A value: copying copies all of it. One thread at a time.
#pragma once

#include <cstdint>

#include "foundation/String.h"

class LogRecord {
 public:
  // The log type codes. 31 and 32 have no name.
  enum Type : int32_t {
    SERVER_DEBUG = 0,
    SERVER_STARTUP = 1,
    SERVER_SHUTDOWN = 2,
    VERSIONUPGRADE = 3,
    SYSTEMMESSAGEBROADCAST = 4,
    STATUSUPDATENOTIFY = 5,
    OVERRIDENOTIFY = 6,
    PROXYCALLFORWARD = 7,
    PRIVACYREQUESTFORWARD = 8,
    STATUSUPDATENOTIFYFORWARD = 9,
    STATUSUPDATENOTIFYFORWARD_INBOUND = 10,
    SESSIONLOGIN = 11,
    PROXYCALL = 12,
    PROXYANSWER = 13,
    NOTEUPLOAD = 14,
    NOTEDOWNLOAD = 15,
    SYSTEMMESSAGEDOWNLOAD = 16,
    ACCOUNTCREATE = 17,
    ACCOUNTLOOKUP = 18,
    ACCOUNTUPDATE = 19,
    PASSWORDCHANGE = 20,
    CONTACTINVITE = 21,
    CONTACTSEARCH = 22,
    PRESENCESUBSCRIBE = 23,
    PRESENCEUNSUBSCRIBE = 24,
    PRIVACYREPLY = 25,
    PRIVACYREQUEST = 26,
    PRIVACYUPDATE = 27,
    STATUSLOOKUP = 28,
    STATUSUPDATE = 29,
    WATCHERLISTRETRIEVE = 30,
    LOGIN_MANAGEMENTCONSOLE = 33,
    GET_INFORMATION = 34,
    SET_INFORMATION = 35,
    CREATE_ACCOUNT = 36,
    REMOVE_ACCOUNT = 37,
    SEND_SYSTEMMESSAGE = 38,
    OBSERVE_DIRECTORYUPDATE = 39,
    TOTAL_ONLINE = 40,
    ACCOUNT_DATABASE_COMPRESS = 41,
  };

  static constexpr int kTextCount = 6;

  // Type -1, success 0, six empty texts.
  LogRecord();
  LogRecord(int32_t type, int32_t success);

  // The name of a type code in the line; "UNKNOWN" for codes without one.
  static const char* TypeName(int32_t type);

  // The log line of this record at the current local time. Returns 1.
  int Format(String& out) const;

  int32_t type;
  int32_t success;  // non-zero: success
  String text[kTextCount];
};
