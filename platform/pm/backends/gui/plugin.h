// plugin.h: the one entry point of the window front end's plugin. The plugin
// calls the window core's backend operations (backend.h), which the program
// exports to it; it exports nothing else.
#ifndef PLATFORM_PM_GUI_PLUGIN_H
#define PLATFORM_PM_GUI_PLUGIN_H

#include <stddef.h>

#include "pm/backend.h"

#define PM_GUI_CREATE_SYMBOL "PmGuiCreate"

// Opens the display and makes the backend; null, with the reason (one line,
// at most size - 1 bytes) in why, when it cannot.
typedef PmBackend *(*PmGuiCreateFunction)(char *why, size_t size);

#endif  // PLATFORM_PM_GUI_PLUGIN_H
