// The service program's side of service control.
//
// A program started by StartService (platform/Service.h) hands its main
// thread to RunServiceDispatcher. The dispatcher runs the service main on a
// new thread and runs the control handler on the main thread, one control at
// a time, as controls arrive on the service's control channel. The service
// main registers its handler with RegisterServiceControlHandler and reports
// its states with SetServiceStatus, which writes them to the service's record.
// The dispatcher returns once the service has reported kStopped (or its main
// has returned) and the service main thread has ended.
//
// Thread contract: RunServiceDispatcher is called once, from the program's
// main thread, before the program starts other threads (it takes the start
// information out of the environment). The other two functions may be called
// from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Service.h"

namespace platform {

using ServiceMainFunction = void (*)(int argc, char** argv);
using ServiceControlHandler = void (*)(uint32_t control);

// Opaque; null means no handle.
struct ServiceStatusHandleData;
using ServiceStatusHandle = ServiceStatusHandleData*;

// True when this process was started as service `name`. Reads the
// environment; false again once the dispatcher has started.
bool StartedAsService(const std::string& name);

// Runs the dispatcher for service `name` as described above and returns true
// when the service has ended. Returns false at once when the process was not
// started as that service, or when its control channel cannot be opened.
// `service_main` gets argc 1 and argv {name, null}.
bool RunServiceDispatcher(const std::string& name, ServiceMainFunction service_main);

// Registers the control handler of the running service `name` and returns the
// handle for its status reports; null when no dispatcher runs that service.
ServiceStatusHandle RegisterServiceControlHandler(const std::string& name,
                                                  ServiceControlHandler handler);

// Writes the status to the service's record (the process id is filled in).
// Reporting kStopped ends the dispatcher's wait for controls. False when the
// handle is null or the record cannot be written.
bool SetServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

}  // namespace platform
