// SystemMessageRequest: the console's request record of a system message,
// the data record of "SEND_SYSTEMMESSAGE".
//
// Tagged form: "Option" (integer: 1 every online user, 2 every user, 3 the
// listed users), "SystemMessage" (text); with Option 3 also "Total" (the
// number of names) and one text "User%d" per name, counting from 0.
//
// A value: one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/String.h"
#include "foundation/TaggedRecord.h"

class SystemMessageRequest {
 public:
  static constexpr int32_t kOnlineUsers = 1;
  static constexpr int32_t kAllUsers = 2;
  static constexpr int32_t kListedUsers = 3;

  SystemMessageRequest() = default;
  explicit SystemMessageRequest(int32_t option_value) : option(option_value) {}

  // Writes the tagged form into `record`: 1, or 0 when memory ran out.
  int ToTaggedRecord(TaggedRecord& record) const;

  int32_t option = 0;
  String message;
  std::vector<String> users;
};
