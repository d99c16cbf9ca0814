// ConsoleWindows: what the request services and the session links need of
// the console's windows, and ServerViews: the two right-hand views of one
// server. The GUI service provides the real ones; tests give recording
// fakes, so the network side is tested without windows.
//
// Thread contract: every operation may be called from any thread (request
// workers, the socket service's threads); the implementation carries the
// window work to the GUI thread. ServerViews operations are called on the
// GUI thread, except that the live user list's worker calls SortUserList.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/ServerInfo.h"
#include "foundation/String.h"

class ConsoleWindows {
 public:
  virtual ~ConsoleWindows() = default;

  // PostMessageA to the server tree's window: true when it was queued. A
  // caller that hands a heap object in a word frees it itself on false.
  virtual bool PostToServerTree(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
  // SendMessageA to the server tree's window: its result, 0 when there is
  // no tree. Blocks until the GUI thread has handled it.
  virtual intptr_t SendToServerTree(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;

  // Creates and shows the modeless "Please wait..." dialog for a server
  // action (1 reboot, 2 start, 3 stop, other: any request) on the GUI
  // thread: its handle, 0 when none could be made.
  virtual uintptr_t ShowWaitDialog(int32_t action) = 0;
  // Destroys that dialog on the GUI thread; 0 does nothing.
  virtual void CloseWaitDialog(uintptr_t dialog) = 0;

  // The message boxes of the requests: caption "Information" with the
  // information icon, and caption "Warning" with the warning icon, owned
  // by the GUI service's hidden window.
  virtual void ShowInformationBox(const String& text) = 0;
  virtual void ShowWarningBox(const String& text) = 0;

  // Waits until `done` returns true. The GUI side keeps handling the
  // messages sent to its windows meanwhile, so a worker that sends to them
  // while the GUI thread waits for it can finish. The default polls.
  virtual void WaitFor(const std::function<bool()>& done);
  // Asks `done` every few milliseconds until it returns true.
  static void PollUntil(const std::function<bool()>& done);
};

class ServerViews {
 public:
  virtual ~ServerViews() = default;
  // The directory services view's load: the live user list (work item 107).
  virtual int StartWatching() = 0;
  // Its unload: the end of the live user list (work item 108).
  virtual int StopWatching() = 0;
  // Called by the live list's worker once the first answer is delivered.
  virtual void SortUserList() = 0;
  // The system information view's load and unload.
  virtual int Fill(const ServerInfo& info) = 0;
  virtual int Clear() = 0;
  // Destroys the system information view, then the directory services view.
  virtual void Destroy() = 0;
};
