// Event-log reports of the messaging server.
//
// Every report goes to the application event log (platform/EventLog.h) with
// the server's service name as its source. Thread-safe.
#pragma once

#include "foundation/ReservedNames.h"
#include "foundation/String.h"

// The server's service name (kServerServiceName) is the source of its
// event-log entries.

// Kinds of a report.
inline constexpr int kServerEventError = 0;
inline constexpr int kServerEventWarning = 1;
inline constexpr int kServerEventInformation = 2;

// Writes one event-log entry: kind 0 an error, 1 a warning, any other value
// an information.
void ReportServerEvent(const String& text, int kind);
