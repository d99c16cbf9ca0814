// Helpers of the administration service's tests: the registry records the
// service reads, a run of the vdq program, a fake messaging server that
// answers the "SESSIONLOGIN" exchange, and a console client of the
// administration protocol.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/MessageHeader.h"
#include "foundation/Socket.h"
#include "foundation/TaggedRecord.h"

namespace admin_testing {

// The installation record that the start check looks for.
void WriteInstallationRecord();

// The server settings key with the given administrator password and remote
// administration values.
void WriteServerSettings(const std::string& root_password, int remote_enabled = 0,
                         const std::vector<std::string>& manageable = {});

// Runs vdq with the arguments to its end: its exit code and its console
// output.
struct ProgramResult {
  int status = -1;
  std::string out;
};
ProgramResult RunVdq(const std::vector<std::string>& args);

// The lines of a text.
std::vector<std::string> Lines(const std::string& text);

// platform::WaitUntil with a shorter patience.
bool WaitFor(const std::function<bool()>& done, int64_t ms = 5000);

// What the fake server does with a login.
enum class ServerBehaviour {
  kAccept,         // challenge with a cookie, reply status 1 with a session key
  kRefuse,         // reply status 0 with "ErrorCode" 7
  kWrongWord,      // the go-ahead carries the management word
  kNoCookie,       // the challenge lacks "Cookie"
  kSilent,         // reads the request and never answers
  kCloseAtOnce,    // closes the connection when it arrives
  kRefuseGoAhead,  // the go-ahead has status 0
  kAcceptAndDrop,  // as kAccept, then closes the session within a few ms
};

// A fake messaging server on the client port (5000 moved by the port
// offset) of 127.0.0.1. Each connection is served on its own thread; the
// deciphered login records are kept. Accepted sessions stay open until
// DropSessions or the destructor.
class FakeServer {
 public:
  explicit FakeServer(ServerBehaviour behaviour);
  ~FakeServer();

  void SetBehaviour(ServerBehaviour behaviour) { behaviour_.store(behaviour); }
  // The login records received, deciphered with key 0.
  std::vector<TaggedRecord> Logins();
  size_t LoginCount();
  // Connections seen.
  int Connections() const { return connections_.load(); }
  // Closes every open session connection.
  void DropSessions();
  // Sessions still open whose peer has not closed them.
  int OpenSessions();

 private:
  void Run();
  void Serve(Socket* socket);

  std::atomic<ServerBehaviour> behaviour_;
  Socket listening_;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex lock_;
  std::vector<TaggedRecord> logins_;
  std::vector<std::shared_ptr<Socket>> sessions_;
  std::vector<std::thread> workers_;
};

// A console of the administration protocol on 127.0.0.1, port 5015 moved
// by the port offset.
class AdminClient {
 public:
  // Connects and sends the request header; the go-ahead's status, or -1
  // when there was none.
  int Begin(uint32_t type, uint32_t length, uint32_t word = 0);
  // MC_CONNECT: the login record (the cookie is added unless `cookie_delta`
  // says otherwise: the cookie plus that value, or none for -1). The
  // answer's status and record; -1 when the connection closed without one.
  int Login(TaggedRecord login, TaggedRecord& answer, int64_t cookie_delta = 0);
  // A short request: header, body, the final status (-1 when none came).
  int Request(uint32_t type, const TaggedRecord& body, TaggedRecord* answer = nullptr);
  // SET_INFORMATION: statuses of the first and second answers.
  std::pair<int, int> SetInformation(uint32_t key, const TaggedRecord& data, bool send_size = true);
  // Reads one answer header and its record: the status, -1 when none.
  int ReadAnswer(TaggedRecord* record);
  bool PeerClosed();
  Socket& socket() { return socket_; }
  void Close() { socket_.Close(); }

 private:
  Socket socket_;
};

// "#wag" with a password or a ticket.
TaggedRecord ConsoleLogin(const std::string& user, const std::string& password);
TaggedRecord TicketLogin(const std::string& ticket);

}  // namespace admin_testing
