// The console's resources: the dialog templates, texts and images that its
// windows load by id (registered for the program's module instance before
// the first window).
//
// A constant table; safe from any thread.
#pragma once

#include "platform/ui/Resources.h"

const platform::ui::ResourceModule& ConsoleResources();
