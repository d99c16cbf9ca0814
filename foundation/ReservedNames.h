// The fixed names that the server, the administration service and the
// console share: the service names under service control (also the sources
// of their event-log entries) and the login names the server reserves.
//
// Constants only; safe from any thread.
#pragma once

// The service name of the messaging server (`vrn`).
inline constexpr char kServerServiceName[] = "Vantrel Messaging and Presence Service";
// The service name of the administration service (`vdq`).
inline constexpr char kAdministrationServiceName[] = "Vantrel Administration Service";

// The administration service's monitor: a built-in account of the directory
// that logs in to the client protocol only from 127.0.0.1, with the machine
// identifier as its password.
inline constexpr char kAdministrationUserName[] = "#VDQ";
// The management console's login name towards the management service.
inline constexpr char kConsoleUserName[] = "#WAG";
