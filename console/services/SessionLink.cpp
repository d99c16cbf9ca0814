#include "console/services/SessionLink.h"

#include <new>

#include "console/services/ConsoleMessages.h"
#include "console/services/ConsoleWindows.h"
#include "foundation/ActiveSocketService.h"
#include "foundation/Socket.h"

SessionLink::SessionLink(ActiveSocketService* sockets, ConsoleWindows* windows)
    : sockets_(sockets), windows_(windows) {
  lock_.Release();
}

SessionLink::~SessionLink() { Detach(); }

int SessionLink::Attach(const String& server_name, Socket* socket, int32_t session_key) {
  SemaphoreHold hold(lock_);
  server_name_ = server_name;
  if (state_ == kAttached || !socket || !sockets_) return 0;
  const int32_t before = state_;
  state_ = kAttached;
  session_key_ = session_key;
  socket_ = socket;
  // The service tells listeners of a drop from its own threads after it let
  // go of its locks, and never from inside the attach: holding our lock
  // here cannot deadlock.
  if (sockets_->MESSAGE_ATTACH(socket, this) == 1) return 1;
  state_ = before;
  socket_ = nullptr;
  return 0;
}

int SessionLink::Detach() {
  Socket* socket = nullptr;
  {
    SemaphoreHold hold(lock_);
    if (state_ != kDetached) {
      state_ = kDetached;
      socket = socket_;
      socket_ = nullptr;
      if (socket) {
        leaving_ = socket;
        leaving_told_ = false;
      }
    }
  }
  if (socket) {
    bool free_it = sockets_->MESSAGE_DETACH(socket, this) == 1;
    if (!free_it && sockets_->IsStarted() && !sockets_->IsSuspended()) {
      // The service is dropping the connection itself: it will tell us, and
      // uses the socket until then.
      for (;;) {
        {
          SemaphoreHold hold(lock_);
          if (leaving_told_) break;
        }
        if (told_.Wait(kDropWaitMs) != 1) break;
      }
    }
    {
      SemaphoreHold hold(lock_);
      free_it = free_it || leaving_told_;
      if (leaving_ == socket) leaving_ = nullptr;
    }
    if (free_it) {
      socket->Close();
      delete socket;
    }
    // Otherwise the service never let go of it in time: leaking the socket
    // is the lesser harm than freeing what another thread still uses.
  }
  WaitForUpdates();
  return 1;
}

void SessionLink::WaitForUpdates() {
  // A drop that is being reported finishes its last step (the post) outside
  // the lock; the owner may destroy the link as soon as this returns.
  Semaphore pause;
  while (updating_.load(std::memory_order_acquire) != 0) pause.Wait(1);
}

int SessionLink::OnUpdate(ListenerList* /*list*/, void* argument) {
  Socket* dropped = nullptr;
  bool told = false;
  {
    SemaphoreHold hold(lock_);
    updating_.fetch_add(1, std::memory_order_relaxed);
    if (argument != nullptr && argument == leaving_) {
      // Detach has it and is waiting for this word; it frees the socket.
      leaving_told_ = true;
      told = true;
    } else if (state_ != kDetached) {
      state_ = kDetached;
      dropped = socket_;
      socket_ = nullptr;
    }
  }
  if (told) {
    told_.Release();
  } else {
    if (dropped) {
      dropped->Close();
      delete dropped;
    }
    Notify();
  }
  // The last touch of the link.
  updating_.fetch_sub(1, std::memory_order_release);
  return 1;
}

int32_t SessionLink::GetState() {
  SemaphoreHold hold(lock_);
  return state_;
}

int32_t SessionLink::GetSessionKey() {
  SemaphoreHold hold(lock_);
  return session_key_;
}

String SessionLink::GetServerName() {
  SemaphoreHold hold(lock_);
  return server_name_;
}

int SessionLink::PostDropped(intptr_t lparam) {
  if (!windows_) return 0;
  String* name = new (std::nothrow) String(GetServerName());
  if (!name) return 0;
  if (windows_->PostToServerTree(console_messages::kRemoveServer, reinterpret_cast<uintptr_t>(name),
                                 lparam)) {
    return 1;
  }
  delete name;
  return 0;
}
