/*
 * Passes window requests from the services on to the GUI service or straight to the server tree.
 * Dialog handles cross the interface as plain integers, with 0 for none. Waiting depends on the
 * calling thread, because the GUI thread must go on serving messages while it waits.
 */
#include "console/gui/GuiConsoleWindows.h"

#include "console/common/ConsoleHelpers.h"
#include "foundation/Semaphore.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/User.h"

using namespace platform::ui;

// Without a tree nothing is posted and the result is false; true means queued, not yet handled.
bool GuiConsoleWindows::PostToServerTree(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  HWND tree = gui_.GetServerTreeWindow();
  return tree && PostMessageA(tree, message, wparam, lparam) != 0;
}

intptr_t GuiConsoleWindows::SendToServerTree(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  HWND tree = gui_.GetServerTreeWindow();
  return tree ? SendMessageA(tree, message, wparam, lparam) : 0;
}

uintptr_t GuiConsoleWindows::ShowWaitDialog(int32_t action) {
  return reinterpret_cast<uintptr_t>(gui_.ShowWaitDialog(action));
}

void GuiConsoleWindows::CloseWaitDialog(uintptr_t dialog) {
  if (dialog) gui_.CloseWaitDialog(reinterpret_cast<HWND>(dialog));
}

// The leading :: picks the global helper; without it the method would call itself.
void GuiConsoleWindows::ShowInformationBox(const String& text) { ::ShowInformationBox(text); }

void GuiConsoleWindows::ShowWarningBox(const String& text) {
  MessageBoxA(gui_.GetWindow(), text.CStr(), "Warning", MB_ICONWARNING);
}

void GuiConsoleWindows::WaitFor(const std::function<bool()>& done) {
  if (!gui_.OnGuiThread()) {
    PollUntil(done);
    return;
  }
  Semaphore pause;
  MSG message;
  while (!done()) {
    // Looking at the queue serves the messages other threads sent here.
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    // Nothing releases this semaphore, so the wait is simply a short pause between two looks at
    // the condition.
    pause.Wait(5);
  }
}
