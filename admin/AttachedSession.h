// AttachedSession: the one session connection that a service of the
// administration service keeps attached to the program's
// ActiveSocketService (the monitor's "#VDQ" login, the console's session),
// with the rule of who frees its socket.
//
// Once attached, the socket is freed exactly once: by End when the
// detach found it (on return the session service no longer uses it), or
// else by Dropped when the session service's drop notice for it arrives.
// A socket whose session ended while its notice was on its way is kept
// until that notice comes, so no new socket can take its address while a
// notice for it is pending, and a late notice never ends a newer session.
//
// The owning service's listener is told of a drop on the session service's
// thread; it must only post the notice to its own service, whose worker
// then calls Dropped under the lock. Taking the lock inside the listener
// could deadlock against a holder of the lock that waits in the detach.
//
// Thread contract: every call but Lock is made with Lock() held. Not
// copyable.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class ActiveSocketService;
class Listener;
class Socket;

class AttachedSession {
 public:
  AttachedSession(ActiveSocketService& sessions, Listener* listener);
  // Frees what is still held (see FreeAll).
  ~AttachedSession();
  AttachedSession(const AttachedSession&) = delete;
  AttachedSession& operator=(const AttachedSession&) = delete;

  std::mutex& Lock() { return lock_; }

  // The session's socket, or null.
  Socket* Current() const { return current_; }
  // The key the session was attached with (0 without a session).
  uint32_t Key() const { return current_ ? key_ : 0; }

  // Ends any current session, then attaches `socket` with the owner's
  // listener. True when it is now the session; false when the attach
  // failed, the socket then staying the caller's.
  bool Attach(Socket* socket, uint32_t key);

  // Ends the current session, if any (see above).
  void End();

  // The drop notice for `socket`: frees it when it is the current session
  // (true) or one whose notice was pending (false); false for any other.
  bool Dropped(Socket* socket);

  // Frees the current socket and those waiting for their notice. Only when
  // the session service is not running any more (then nobody uses them);
  // otherwise the waiting ones are left to their notices.
  void FreeAll();

 private:
  void Free(Socket* socket);

  ActiveSocketService& sessions_;
  Listener* listener_;
  std::mutex lock_;
  Socket* current_ = nullptr;
  uint32_t key_ = 0;
  std::vector<Socket*> awaiting_notice_;
};
