// The window layer's umbrella header: every public header of the layer, for
// the programs written against the Windows user interface.
#pragma once

#include "platform/ui/Types.h"
#include "platform/ui/User.h"
