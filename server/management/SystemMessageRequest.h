// SystemMessageRequest: what the console asks of "SEND_SYSTEMMESSAGE": the
// message and whom it goes to.
//
// Tagged form, as the console builds it:
//
//   key              kind     content
//   "Option"         integer  1 every online user, 2 every user (offline
//                             users get it stored), 3 the listed users
//   "SystemMessage"  text     the message
//   "Total"          integer  Option 3 only: the number of listed users
//   "User%d"         text     Option 3 only: the users, %d from 0 to
//                             Total - 1; a missing key is an empty name
//
// A value: one thread at a time. Moved, never copied (the user list is a
// StringArray).
#pragma once

#include <cstdint>

#include "foundation/String.h"
#include "foundation/StringArray.h"
#include "foundation/TaggedRecord.h"

class SystemMessageRequest {
 public:
  static constexpr int32_t kOnlineUsers = 1;
  static constexpr int32_t kAllUsers = 2;
  static constexpr int32_t kListedUsers = 3;

  static constexpr char kOptionKey[] = "Option";
  static constexpr char kMessageKey[] = "SystemMessage";
  static constexpr char kTotalKey[] = "Total";
  static constexpr char kUserKeyFormat[] = "User%d";

  // Option 0, an empty message, no names.
  SystemMessageRequest() = default;
  SystemMessageRequest(SystemMessageRequest&&) = default;
  SystemMessageRequest& operator=(SystemMessageRequest&&) = default;

  // Reads the tagged form: 1. For Option 3, 0 when "Total" is missing or 0
  // or the names cannot be held (the option and message are read all the
  // same). The names are at most as many as the record has items: a
  // "Total" beyond them could only add empty names.
  int FromTaggedRecord(const TaggedRecord& record);

  int32_t option = 0;
  String message;
  StringArray users;
};
