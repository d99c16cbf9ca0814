// GuiConsoleWindows: the console's windows as the request services and the
// session links reach them: messages to the server tree's window, the
// "Please wait..." dialog made and destroyed on the GUI thread through
// GUIService calls (a window made on a worker, which pumps no messages,
// would never be painted), and the request's message boxes.
//
// Thread contract: any thread; the window work runs on the GUI thread.
#pragma once

#include "console/gui/GUIService.h"
#include "console/services/ConsoleWindows.h"

class GuiConsoleWindows : public ConsoleWindows {
 public:
  // `gui` outlives this object.
  explicit GuiConsoleWindows(GUIService& gui) : gui_(gui) {}

  bool PostToServerTree(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  intptr_t SendToServerTree(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  uintptr_t ShowWaitDialog(int32_t action) override;
  void CloseWaitDialog(uintptr_t dialog) override;
  void ShowInformationBox(const String& text) override;
  void ShowWarningBox(const String& text) override;
  // On the GUI thread the wait keeps serving the messages sent to its
  // windows; elsewhere it polls.
  void WaitFor(const std::function<bool()>& done) override;

 private:
  GUIService& gui_;
};
