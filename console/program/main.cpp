// vlk: the management console's entry.
#include "console/application/ConsoleApplication.h"
#include "console/resources/ConsoleResources.h"
#include "platform/ui/Display.h"
#include "platform/ui/Resources.h"

namespace {

// Built before the entry runs, destroyed at exit.
ConsoleApplication application;

}  // namespace

int main() {
  // Without a screen there is nothing to show: said on standard error.
  if (!platform::ui::RequireDisplay("vlk")) return 1;
  platform::ui::HINSTANCE instance = platform::ui::GetModuleHandleA(nullptr);
  platform::ui::RegisterResourceModule(instance, ConsoleResources());
  // The entry's result is 1 after a run to the end; the process says so
  // the way this system's programs do, with 0.
  return application.Main(instance) == 1 ? 0 : 1;
}
