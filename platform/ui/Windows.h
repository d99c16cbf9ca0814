// The window layer's umbrella header: every public header of the layer, for
// the programs written against the Windows user interface.
#pragma once

#include "platform/ui/Artwork.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Display.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Help.h"
#include "platform/ui/Kernel.h"
#include "platform/ui/Menu.h"
#include "platform/ui/NetApi.h"
#include "platform/ui/PropSheet.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Security.h"
#include "platform/ui/Shell.h"
#include "platform/ui/Types.h"
#include "platform/ui/User.h"
