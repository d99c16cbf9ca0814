/*
 * Takes the console from its start checks through its running time to an orderly end. Main blocks
 * on quit_ while the GUI works; the end of the main window calls Quit, which releases it.
 * Suspending and shutting down follow on every path, even when a check refused the start.
 */
#include "console/application/ConsoleApplication.h"

#include <cstring>

#include "console/common/ConsoleHelpers.h"
#include "foundation/Socket.h"
#include "foundation/SystemHelpers.h"
#include "foundation/ThreadLib.h"
#include "platform/Thread.h"

// The %02d pads the minor number, giving "Version 2.01 Build 20010214".
ConsoleApplication::ConsoleApplication()
    : version_text_(String::Format("Version %d.%02d Build %d", 2, 1, 20010214)) {
  SetWindows(&windows_);
  gui_.SetOnMainWindowDestroyed([this] { Quit(); });
}

ConsoleApplication::~ConsoleApplication() = default;

int ConsoleApplication::Main(platform::ui::HINSTANCE instance) {
  int result = 0;
  if (!CheckWindowsVersion()) {
    ShowErrorBox(kWrongSystem);
  } else if (!CreateInstanceMutex()) {
    ShowErrorBox(kAlreadyRunning);
  } else if (Start(instance)) {
    WaitForQuit();
    result = 1;
  }
  SuspendServices();
  Shutdown();
  return result;
}

int ConsoleApplication::CheckWindowsVersion() {
  int kind = 0;
  const int result = ::CheckWindowsVersion(kind);
  os_kind_ = kind;
  return result;
}

int ConsoleApplication::CreateInstanceMutex() {
  return mutex_.Create(kApplicationName) == platform::NamedMutex::Result::kCreated ? 1 : 0;
}

int ConsoleApplication::Start(platform::ui::HINSTANCE instance) {
  ThreadLib::Init(kThreadBuckets);
  InitSockets();
  char address[256];
  std::memset(address, 0, sizeof address);
  ::GetLocalAddress(address, sizeof address);
  local_address_ = address;
  gui_.Start(instance);
  gui_.ShowSplash();
  if (settings_.Load() != 1 || StartServices() != 1) {
    platform::Sleep(splash_ms);
    gui_.CloseSplash();
    return 0;
  }
  gui_.CreateMainWindow();
  platform::Sleep(splash_ms);
  gui_.CloseSplash();
  return 1;
}

int ConsoleApplication::WaitForQuit() { return quit_.Wait(); }

void ConsoleApplication::Quit() { quit_.Release(); }

int ConsoleApplication::SuspendServices() {
  ConsoleCore::SuspendServices();
  // After a refused start the GUI was never started, hence the test.
  if (gui_.IsRunning()) gui_.Suspend();
  return 1;
}

int ConsoleApplication::Shutdown() {
  // Services stop before the servers are destroyed. The mutex goes last, so no second console can
  // start until the settings are saved.
  StopServices();
  gui_.Stop();
  DestroyServers();
  settings_.Save();
  CleanupSockets();
  ThreadLib::Shutdown();
  mutex_.Close();
  return 1;
}
