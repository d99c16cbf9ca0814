// vrn, the messaging and presence server.
#include "server/Server.h"

// The one Server, built before main runs and destroyed at exit.
Server g_Server;

int main(int argc, char** argv) { return ServerEntry(argc, argv); }
