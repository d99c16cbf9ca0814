// ConsoleApplication: the management console `vlk`. One object per
// process, built before the entry runs (console/program/) and destroyed at
// exit. Besides what ConsoleCore shares with the request services (the
// list of servers, the connect attempt, the two request services and the
// ActiveSocketService) it owns the GUIService with all windows, the
// ConsoleSettings, the single-instance mutex and the texts the windows
// show.
//
// Main is the program's entry: the operating-system check, the
// single-instance mutex, Start, the wait for Quit (the main window's end),
// then SuspendServices and Shutdown in every case.
//
// Thread contract: Main, Start, SuspendServices and Shutdown run on the
// main thread; Quit from any thread (the GUI thread calls it); the rest as
// ConsoleCore. Not copyable.
#pragma once

#include <cstdint>

#include "console/gui/GUIService.h"
#include "console/gui/GuiConsoleWindows.h"
#include "console/services/ConsoleCore.h"
#include "console/settings/ConsoleSettings.h"
#include "foundation/Semaphore.h"
#include "foundation/String.h"
#include "platform/NamedMutex.h"
#include "platform/ui/Types.h"

class ConsoleApplication : public ConsoleCore {
 public:
  static constexpr char kApplicationName[] = "Vantrel Management Console";
  static constexpr char kWrongSystem[] =
      "This application will only run under Windows NT4 or later.";
  static constexpr char kAlreadyRunning[] =
      "Another copy of Management Console is already running on this computer.";
  static constexpr uint32_t kThreadBuckets = 1999;

  ConsoleApplication();
  ~ConsoleApplication() override;

  // The entry: 1 when the console ran until Quit, else 0.
  int Main(platform::ui::HINSTANCE instance);

  // 1 on Windows NT 4.0 and later; stores the operating-system kind.
  int CheckWindowsVersion();
  // 1 when this process took the named mutex.
  int CreateInstanceMutex();
  // Threads, sockets, the local address, the GUI thread with the splash,
  // the settings and the services, then the main window: 1, or 0 when the
  // settings or a service failed.
  int Start(platform::ui::HINSTANCE instance);
  int WaitForQuit();
  void Quit();
  int SuspendServices();
  int Shutdown();

  GUIService& Gui() { return gui_; }
  ConsoleSettings& Settings() { return settings_; }
  const String& GetLocalAddress() const { return local_address_; }
  int32_t GetOsKind() const { return os_kind_; }
  const String& GetVersionText() const { return version_text_; }
  String help_file;

  // How long the splash stays after the start; tests shorten it.
  int64_t splash_ms = 500;

 private:
  Semaphore quit_;
  ConsoleSettings settings_;
  String local_address_;
  int32_t os_kind_ = 0;
  GUIService gui_;
  GuiConsoleWindows windows_{gui_};
  platform::NamedMutex mutex_;
  String version_text_;
};
