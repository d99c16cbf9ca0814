#include "platform/ui/Layer.h"

#include <mutex>

#include "platform/ui/MenuPrivate.h"
#include "platform/ui/WindowCore.h"
#include "platform/ui/controls/CommonControls.h"
#include "platform/ui/controls/StandardControls.h"

namespace platform::ui::detail {

namespace {

// Each part of the layer that hooks into the core adds its start here.
void StartParts() {
  StartWindowCore();  // first: the others register with the core
  InstallMenuBar();
  RegisterStandardControlClasses();
  RegisterCommonControlClasses();
}

}  // namespace

void EnsureLayerReady() {
  static std::once_flag once;
  std::call_once(once, StartParts);
}

}  // namespace platform::ui::detail
