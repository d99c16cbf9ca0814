// The end of a user's session on the account, as a dropped session
// connection writes it (and a login that could not hand its connection
// over): "SessionKey" 0, "UserStatus" 0 (offline), "LastLogoutTimeStamp"
// the long local text of now, "StatusLabel" and "StatusDescription" empty.
#pragma once

#include "foundation/String.h"

class DirectoryService;

// Writes the session end on the account of `user` (its stored name) with
// one DirectoryService::MESSAGE_MODIFYMULTIPLE, whose result it returns.
// The caller holds the entry's gate.
int WriteSessionEnd(DirectoryService& directory, const String& user);
