// MultiConnectionService: the session connections of every logged-in user.
//
// The sessions are spread over kInstanceCount ActiveSocketService instances
// (foundation/ActiveSocketService.h), each with its own threads; a new
// session goes to the instance that holds the fewest (ties to the lowest
// index). The assignment table (2 columns, 1999 buckets; column 0 the
// instance index, column 1 the session's Socket pointer, a
// ConnectionAssignment row) records where each session is. Pushes go out
// through MESSAGE_SEND by session key (HandleTable::Sessions()).
//
// Ownership: the service owns the session sockets from a successful
// MESSAGE_ATTACH on; the instances only watch them. When an instance drops
// a session (failed beat, poll or send, or silence), its update worker
// (message 106) takes the session out of the table, logs the user out
// (session key 0, status offline, logout time, empty status texts) and
// starts a status broadcast, unless the account already carries a newer
// session's key, and then deletes the socket and releases its key. A stop
// ends every session without logging its user out (the next start's
// account load resets the status fields) and frees their sockets.
//
// The built-in "#VDQ" session is kept by ManagementService, not here.
//
// Thread contract: the MService operations as in foundation/MService.h;
// the entry points from any thread. Drop notices arrive on an instance's
// thread after it let go of the instance's lock and only post. Not
// copyable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "foundation/ByteBuffer.h"
#include "foundation/IndexedTable.h"
#include "foundation/Listener.h"
#include "foundation/MService.h"

class ActiveSocketService;
class SessionHost;
class Socket;

class MultiConnectionService : public MService, public Listener {
 public:
  static constexpr int32_t kInstanceCount = 20;
  static constexpr int32_t kMessageUpdate = 106;
  static constexpr uint32_t kTableBuckets = 1999;

  // A service that reaches the server through `host`, which outlives it.
  explicit MultiConnectionService(SessionHost& host);
  ~MultiConnectionService() override;
  MultiConnectionService(const MultiConnectionService&) = delete;
  MultiConnectionService& operator=(const MultiConnectionService&) = delete;

  // Attaches the logged-in socket to the least-loaded instance and takes it
  // over: 1 when it is watched and recorded; 0 while stopping or on failure
  // (the socket is then still the caller's).
  int MESSAGE_ATTACH(Socket* socket);
  // Sends the framed message on the session with this key: 1 when it was
  // sent; 0 while stopping, when no attached session has the key, or when
  // the send failed.
  int MESSAGE_SEND(uint32_t session_key, const ByteBuffer& body);
  // The number of attached sessions; 0 while stopping.
  int MESSAGE_GETTOTAL();

  // The instances in use (kInstanceCount while started, else 0) and one of
  // them, for tests and the management view.
  int32_t InstanceCount() const { return instance_count_.load(); }
  ActiveSocketService* Instance(int32_t index) const;
  // Makes the instances with a shorter tick (before Start; tests).
  void SetTickForTesting(int64_t tick_ms) { tick_ms_ = tick_ms; }

  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words) override;
  int32_t OnStart() override;
  int32_t OnStop() override;
  int OnUpdate(ListenerList* list, void* socket) override;

 private:
  // The socket of a session key, held against its deletion while a send
  // uses it.
  class SendHold {
   public:
    SendHold(MultiConnectionService& service, uint32_t session_key);
    ~SendHold();
    SendHold(const SendHold&) = delete;
    SendHold& operator=(const SendHold&) = delete;
    Socket* socket() const { return socket_; }

   private:
    MultiConnectionService& service_;
    Socket* socket_ = nullptr;
  };

  int32_t DropSession(Socket* socket);
  // Deletes a socket that no instance watches any more, with its key.
  void DeleteSocket(Socket* socket);
  // The index of the instance holding the fewest sessions.
  int32_t LeastLoaded() const;

  SessionHost& host_;
  std::atomic<int32_t> instance_count_{0};
  ActiveSocketService* instances_ = nullptr;
  std::atomic<IndexedTable*> table_{nullptr};
  IndexedTable* retired_table_ = nullptr;  // the table of the last stop
  int64_t tick_ms_ = 0;
  // The sends under way by socket: a dropped session's socket is deleted
  // only once no send uses it, and only its own sends are waited for.
  std::mutex sends_lock_;
  std::condition_variable sends_done_;
  std::unordered_map<const Socket*, int> sends_;
};
