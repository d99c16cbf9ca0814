// NetworkService: accepts the connections of the client protocol and runs
// each request on a worker of a fixed pool.
//
// Two listener threads accept on ports 5000 ("Server Network Daemon") and
// 5020 ("Server Account Daemon") and put every accepted socket into one
// accept queue; the dispatcher thread takes the sockets out in order and
// keeps each among its waiting connections (server/network/WaitingConnections.h)
// until the client's first bytes arrive, then posts it to the service; a
// pooled worker reads the request header (server/network/ClientProtocol.h) and runs
// the handler of the request type. A connection that stays silent for the
// request time-out is closed by the dispatcher, so silent connections never
// hold the workers. A listener that cannot listen retries for as long as the
// service runs, waiting longer after each failure (up to kListenRetryMaxMs).
//
// While the service is suspended the dispatcher closes every connection it
// takes from the accept queue and every waiting one, without a reply; a stop
// ends it after it has closed them all.
//
// Request handlers: the server sets one for each request type it serves
// (SetHandler; the client requests' table is SetRequestHandlers of
// server/requests/RequestHandlers.h); a type without one is not served (the
// connection is closed after the go-ahead without a reply).
//
// Ownership: an accepted Socket is owned by the accept queue until the
// dispatcher pops it, then by the dispatcher's waiting connections until it
// is posted, then by the worker that serves it, which closes and frees it at
// the end of the request, except after a "SESSIONLOGIN" whose handler
// returned non-zero: that handler has handed the socket on.
//
// Thread contract: the MService operations as in foundation/MService.h;
// SetHandler and SetRequestTimeout only before the service is started.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "foundation/LockedQueue.h"
#include "foundation/MService.h"
#include "foundation/MessageHeader.h"
#include "foundation/Semaphore.h"
#include "foundation/Socket.h"
#include "server/network/ClientProtocol.h"
#include "server/network/WaitingConnections.h"

class NetworkService : public MService {
 public:
  // A request handler: runs after the go-ahead with the request's socket
  // and header (client word, type, body length); its result is the
  // worker's. A "SESSIONLOGIN" handler returns non-zero when it kept the
  // socket.
  using RequestHandler = std::function<int(Socket& socket, const MessageHeader& header)>;

  // The message code of a posted connection.
  static constexpr int kMessageConnection = 100;
  // The ports the service listens on (moved by the port offset).
  static constexpr int kNetworkPort = kClientNetworkPort;
  static constexpr int kAccountPort = kClientAccountPort;
  // The pool the server starts the service with.
  static constexpr int kWorkerCount = 100;
  // The first and the longest wait between two attempts to listen.
  static constexpr int64_t kListenRetryFirstMs = 500;
  static constexpr int64_t kListenRetryMaxMs = 30000;
  // How long a stop waits for a listener and for the dispatcher.
  static constexpr int64_t kThreadStopWaitMs = 500;

  NetworkService();
  ~NetworkService() override;
  NetworkService(const NetworkService&) = delete;
  NetworkService& operator=(const NetworkService&) = delete;

  // Posts an accepted socket to the workers: null once a worker has taken
  // it (the worker owns it); the socket back when the service is suspended
  // or the post failed.
  std::unique_ptr<Socket> PostConnection(std::unique_ptr<Socket> socket);

  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* arguments) override;
  // 1 when the dispatcher and both listeners run, else 0 (nothing left
  // running; also when the dispatcher's readiness set could not be made).
  int32_t OnStart() override;
  // Ends the listeners and the dispatcher and closes the queued and the
  // waiting sockets; 1.
  int32_t OnStop() override;
  // The base's suspension, then the dispatcher wakes to close the waiting
  // sockets.
  int32_t OnSuspend() override;

  // Thread procedures; the argument is the service.
  static int NetworkDaemon(void* service);
  static int AccountDaemon(void* service);
  static int SocketDispatcher(void* service);

  // Sets the handler of one request type (empty: the type is not served).
  void SetHandler(uint32_t type, RequestHandler handler);
  // The time-out of the framing's receives and closing wait, and how long a
  // connection may stay silent before its first bytes (60 s unless set;
  // tests shorten it).
  void SetRequestTimeout(int seconds);

 private:
  // One listening port and its thread.
  struct Daemon {
    Daemon(int daemon_port, const char* name, const char* failure_warning)
        : port(daemon_port), thread_name(name), warning(failure_warning) {}
    const int port;
    const char* const thread_name;
    const char* const warning;
    std::atomic<uint32_t> thread{0};
    Socket socket;
    // Released at a stop so that a listener waiting to retry wakes at once.
    Semaphore retry_wake;
  };

  bool Stopping() const;
  void SetStopping(bool stopping);
  int RunDaemon(Daemon& daemon);
  void StopDaemon(Daemon& daemon);
  int StartThread(int (*procedure)(void*), std::atomic<uint32_t>& field);
  void EndDispatcher();
  void RunDispatcher();
  void TakeAccepted();
  void ClearQueue();
  // The handler set for the type; null when none is.
  const RequestHandler* HandlerFor(uint32_t type) const;
  int Serve(std::unique_ptr<Socket> socket);

  Daemon network_daemon_;
  Daemon account_daemon_;
  Semaphore dispatcher_done_;
  AcceptQueue accept_queue_;
  std::atomic<uint32_t> dispatcher_thread_{0};
  // Set by a stop (the suspended flag is set by a suspension too): the
  // dispatcher ends.
  std::atomic<bool> dispatcher_end_{false};
  // The dispatcher's alone but for Wake, which the listeners call after
  // every push on the accept queue and a stop or a suspension calls to make
  // the dispatcher look at once.
  WaitingConnections waiting_;
  // Guards the daemons' listening sockets against a stop that closes them
  // while a listener makes a new one.
  Semaphore daemon_lock_;
  std::map<uint32_t, RequestHandler> handlers_;
  int request_timeout_seconds_;
};
