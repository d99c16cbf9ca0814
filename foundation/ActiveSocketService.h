// ActiveSocketService: the service that keeps session connections alive.
//
// Callers attach an already logged-in socket; from then on three threads of
// the service watch every attached connection (foundation/ActiveConnection.h
// gives the wire format and the timing):
//   Peeker    sweeps all connections once a tick, reading one waiting byte
//             from each: a beat is stored for the next check; a message
//             marker hands the connection to a worker that reads the body
//             and gives it to the connection's receive callback.
//   Sender    sends each connection's own beat when it is due; a beat that
//             the socket cannot take at once (a peer that does not read, or
//             a framed message going out) is tried again a tick later, so
//             one stuck peer never holds the beats of the others.
//   Receiver  checks each connection when its next check is due and adapts
//             the timing; five checks without a beat kill it.
// A connection that fails (a failed poll, beat, framed send or receive) or
// falls silent is deleted, and the listeners given at attach are told once,
// with the socket pointer, from the thread that deleted it after it let go
// of the service's lock (or from the last thread that was still using the
// connection). Nobody in the service uses the socket after that, so a
// listener may delete it, and may take its own locks around
// MESSAGE_DETACH.
//
// Threads: the FrontDesk, one worker per posted message (MESSAGE_RECV,
// MESSAGE_DELETE), the Peeker, the Sender, the Receiver, and the callers of
// the entry points, which may be any ThreadLib threads. The timer lists and
// the connection table change only under the service's readers/writer lock;
// sends and receives run under the reader side or in a thread that holds the
// connection (ActiveConnection::Hold), never under the writer side, and
// nothing under the reader side waits for a peer (polls and beats take what
// is there at once), so attaching and deleting never wait for a slow peer.
//
// Entry points refuse (0) before the start, while suspended or stopping,
// and after the stop. When MService::Stop returns, every connection has
// been closed and its listeners told.
//
// The server runs one instance per group of sessions; the console and the
// administration service run one each and use MESSAGE_DETACH. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/ActiveConnection.h"
#include "foundation/ByteBuffer.h"
#include "foundation/DeltaList.h"
#include "foundation/MService.h"
#include "foundation/Semaphore.h"

class Listener;
class Socket;

class ActiveSocketService : public MService {
 public:
  // Messages of the service's own threads, handled by Worker.
  static constexpr int32_t kMessageRecv = 106;    // the connection whose marker was read
  static constexpr int32_t kMessageDelete = 107;  // the connection to delete

  // The length of one tick of the timer lists and of the Peeker's sweeps.
  static constexpr int64_t kTickMs = 1000;
  // How long the stop waits for each of the three threads to answer.
  static constexpr int64_t kStopAnswerMs = 500;
  // How long the stop's close of the connections waits for the lock.
  static constexpr int64_t kKillWorkersLockWaitMs = 1000;
  // The delay of a beat that could not go out, in ticks.
  static constexpr uint32_t kBeatRetryTicks = 1;

  ActiveSocketService();
  ~ActiveSocketService() override;

  // Watches the socket (the caller keeps owning it): `listener`, when given,
  // is told when the connection ends; `callback`, when given, receives the
  // body of every framed message. 1 when the connection is watched; 0 while
  // stopping, for a null socket, for a socket already attached, or when
  // memory runs out.
  int MESSAGE_ATTACH(Socket* socket, Listener* listener,
                     ActiveConnection::ReceiveCallback callback = nullptr);

  // Sends the framed message on the socket's connection, after any framed
  // message already going out on it. 1 when it was sent; 0 while stopping,
  // for a socket that is not attached, for a body longer than
  // ActiveConnection::kMaxMessageLength, or when the send failed (the
  // connection is then deleted).
  int MESSAGE_SEND(Socket* socket, const ByteBuffer& body);

  // Removes the socket's connection without telling `listener` (the other
  // listeners are told) and closes the socket; on return no thread of the
  // service uses it any longer. 1 when it was found and removed; 0 while
  // stopping, for a null socket, or when it is not attached.
  int MESSAGE_DETACH(Socket* socket, Listener* listener);

  // The attached connections, for spreading sessions over instances.
  int32_t GetConnectionCount() const { return connection_count_.load(); }
  // The target own interval of the connections (ComputeKeepAliveTarget).
  uint8_t GetTarget() const { return target_.load(); }

  // Shortens the tick for tests (before Start); kTickMs otherwise.
  void SetTickForTesting(int64_t tick_ms) { tick_ms_ = tick_ms; }

 protected:
  int32_t Worker(uint32_t poster, int32_t count, ArgumentWord* words) override;
  int32_t OnStart() override;
  int32_t OnStop() override;
  int32_t KillWorkers() override;

 private:
  class Reader;
  class Writer;
  using Timers = DeltaList<ActiveConnection>;

  // The readers/writer lock: readers share it, a writer has it alone, and
  // readers have precedence. The count is a plain mutex because leaving
  // must never be an interruption point; waiting for the write lock is one.
  void ReadLock();
  // ReadLock that gives up after `timeout_ms`: true when the lock is held.
  bool ReadLockWithin(int64_t timeout_ms);
  void ReadUnlock();
  void WriteLock();
  void WriteUnlock();

  // Under the writer side: whether the connection was attached, and if so
  // it is closed and taken out of both timer lists and the table.
  bool RemoveLocked(ActiveConnection* connection);
  // Removes the connection as MESSAGE_DELETE does; the table's hold goes
  // after the writer side is released.
  void DeleteConnection(ActiveConnection* connection);
  void WakeAll();

  // The three threads, each with the service as argument.
  static int32_t PeekerThread(void* service);
  static int32_t SenderThread(void* service);
  static int32_t ReceiverThread(void* service);
  void Sweep(uint32_t self);
  void Beat(ActiveConnection* connection);
  void CheckConnection(ActiveConnection* connection);
  // The tick loop of the Sender and the Receiver over their timer list.
  int32_t RunTimers(Timers* timers, Semaphore* wake,
                    void (ActiveSocketService::*step)(ActiveConnection*));
  // Answers the stop message (waiting for it when it has not come) and
  // returns the thread's exit code.
  static int32_t AnswerStop();
  // True before the start, after the stop and while suspended or stopping:
  // entry points refuse and the three threads end.
  bool Stopping() const { return !running_.load() || suspended_.load() != 0; }

  void RecvMessage(uint32_t poster, ActiveConnection* connection);
  void DeleteMessage(uint32_t poster, ActiveConnection* connection);

  std::atomic<bool> running_{false};  // from OnStart to OnStop
  std::atomic<int32_t> connection_count_{0};
  std::atomic<uint32_t> sender_thread_{0};
  std::atomic<uint32_t> receiver_thread_{0};
  std::atomic<uint32_t> peeker_thread_{0};
  std::atomic<uint8_t> target_{40};
  int64_t tick_ms_ = kTickMs;

  // Guarded by the readers/writer lock: the timer lists change under the
  // writer side, or under the reader side by their own thread alone.
  Timers sender_timers_;
  Timers receiver_timers_;
  ConnectionTable connections_;  // every attached connection, held once by the table

  std::mutex reader_count_lock_;
  int32_t readers_ = 0;
  Semaphore write_lock_;  // a mutex: held by a writer, or by the readers as a group

  Semaphore peeker_wake_;
  Semaphore sender_wake_;
  Semaphore receiver_wake_;
};
