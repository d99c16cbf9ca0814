/*
 * Turns the integer kind into the platform's event type and writes one event-log entry; an
 * unlisted kind such as 7 becomes an information.
 */
#include "server/logging/ServerEvents.h"

#include "platform/EventLog.h"

void ReportServerEvent(const String& text, int kind) {
  const platform::EventType type = kind == kServerEventError ? platform::EventType::kError
                                   : kind == kServerEventWarning
                                       ? platform::EventType::kWarning
                                       : platform::EventType::kInformation;
  platform::ReportEvent(type, kServerServiceName, text.Str());
}
