/*
 * Keeps one socket attached to the session service and settles when it is closed and deleted. A
 * socket sits either in current_ or in awaiting_notice_: End moves it to the list when the detach
 * does not find it, and Dropped takes it out of either place.
 */
#include "admin/AttachedSession.h"

#include <algorithm>

#include "foundation/ActiveSocketService.h"
#include "foundation/Socket.h"

AttachedSession::AttachedSession(ActiveSocketService& sessions, Listener* listener)
    : sessions_(sessions), listener_(listener) {}

AttachedSession::~AttachedSession() {
  std::lock_guard<std::mutex> hold(lock_);
  FreeAll();
}

void AttachedSession::Free(Socket* socket) {
  socket->Close();
  delete socket;
}

bool AttachedSession::Attach(Socket* socket, uint32_t key) {
  // The old session ends before the new socket is looked at, so even a null socket or a failed
  // attach leaves no session.
  End();
  if (!socket || !sessions_.MESSAGE_ATTACH(socket, listener_)) return false;
  current_ = socket;
  key_ = key;
  return true;
}

void AttachedSession::End() {
  Socket* socket = current_;
  if (!socket) return;
  current_ = nullptr;
  key_ = 0;
  if (sessions_.MESSAGE_DETACH(socket, listener_)) {
    Free(socket);
  } else {
    // The session service let it go on its own (or is stopping): its
    // notice, or the final clean-up, frees it.
    socket->Close();
    awaiting_notice_.push_back(socket);
  }
}

bool AttachedSession::Dropped(Socket* socket) {
  if (!socket) return false;
  if (socket == current_) {
    current_ = nullptr;
    key_ = 0;
    Free(socket);
    return true;
  }
  // An unknown socket is only compared by address, never dereferenced.
  auto it = std::find(awaiting_notice_.begin(), awaiting_notice_.end(), socket);
  if (it != awaiting_notice_.end()) {
    awaiting_notice_.erase(it);
    Free(socket);
  }
  return false;
}

void AttachedSession::FreeAll() {
  if (sessions_.IsStarted()) {
    End();
    return;
  }
  if (current_) Free(current_);
  current_ = nullptr;
  key_ = 0;
  for (Socket* socket : awaiting_notice_) Free(socket);
  awaiting_notice_.clear();
}
