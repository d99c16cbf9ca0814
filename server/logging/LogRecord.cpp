/*
 * Turns a log record into one line of text: the local time, the type's name, the outcome and then
 * the record's texts, separated by commas. Type codes are looked up in a fixed table, and the
 * texts are escaped on the way in, so a line break inside one cannot split the line.
 */
#include "server/logging/LogRecord.h"

#include <string>

#include "foundation/DateTime.h"

namespace {

constexpr const char* kSeparator = ", ";
constexpr const char* kLineEnd = "\r\n";
// Sizes the name table and bounds the lookup in TypeName(), so it must be the code of the table's
// last entry.
constexpr int32_t kHighestType = LogRecord::ACCOUNT_DATABASE_COMPRESS;

// Indexed by type code; null where a code has no name.
constexpr const char* kTypeNames[kHighestType + 1] = {
    "SERVER_DEBUG",
    "SERVER_STARTUP",
    "SERVER_SHUTDOWN",
    "VERSIONUPGRADE",
    "SYSTEMMESSAGEBROADCAST",
    "STATUSUPDATENOTIFY",
    "OVERRIDENOTIFY",
    "PROXYCALLFORWARD",
    "PRIVACYREQUESTFORWARD",
    "STATUSUPDATENOTIFYFORWARD",
    "STATUSUPDATENOTIFYFORWARD_INBOUND",
    "SESSIONLOGIN",
    "PROXYCALL",
    "PROXYANSWER",
    "NOTEUPLOAD",
    "NOTEDOWNLOAD",
    "SYSTEMMESSAGEDOWNLOAD",
    "ACCOUNTCREATE",
    "ACCOUNTLOOKUP",
    "ACCOUNTUPDATE",
    "PASSWORDCHANGE",
    "CONTACTINVITE",
    "CONTACTSEARCH",
    "PRESENCESUBSCRIBE",
    "PRESENCEUNSUBSCRIBE",
    "PRIVACYREPLY",
    "PRIVACYREQUEST",
    "PRIVACYUPDATE",
    "STATUSLOOKUP",
    "STATUSUPDATE",
    "WATCHERLISTRETRIEVE",
    nullptr,
    nullptr,
    "LOGIN_MANAGEMENTCONSOLE",
    "GET_INFORMATION",
    "SET_INFORMATION",
    "CREATE_ACCOUNT",
    "REMOVE_ACCOUNT",
    "SEND_SYSTEMMESSAGE",
    "OBSERVE_DIRECTORYUPDATE",
    "TOTAL_ONLINE",
    "ACCOUNT_DATABASE_COMPRESS",
};

// Every byte the text holds, with backslashes and control bytes escaped.
void AppendEscaped(std::string& line, const String& text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char ch : text.View()) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes
    // without this cast.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      // Doubled so that a backslash in the text cannot be read as the start of an escape.
      line += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      line += "\\x";
      // High digit first: a line feed, 0x0A, gives 0 and then A.
      line += kHex[c >> 4];
      line += kHex[c & 15];
    } else {
      line += ch;
    }
  }
}

}  // namespace

// The code -1 lies outside the table, so an unset record is formatted as UNKNOWN and FAILURE.
LogRecord::LogRecord() : LogRecord(-1, 0) {}

LogRecord::LogRecord(int32_t type_code, int32_t success_flag)
    : type(type_code), success(success_flag) {}

const char* LogRecord::TypeName(int32_t type) {
  // The range is tested first, since the table may be indexed only with 0 to kHighestType.
  if (type < 0 || type > kHighestType || !kTypeNames[type]) return "UNKNOWN";
  return kTypeNames[type];
}

int LogRecord::Format(String& out) const {
  std::string line(DateTime().ToLongLocalText().View());
  line += kSeparator;
  line += TypeName(type);
  line += kSeparator;
  line += success ? "SUCCESS" : "FAILURE";
  for (const String& t : text) {
    line += kSeparator;
    AppendEscaped(line, t);
  }
  line += kLineEnd;
  out = String(line);
  return 1;
}
