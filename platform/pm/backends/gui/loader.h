// loader.h: the window front end, a plugin with FLTK inside that this program
// carries and loads when asked for a window.
#ifndef PLATFORM_PM_GUI_LOADER_H
#define PLATFORM_PM_GUI_LOADER_H

#include <memory>
#include <string>

#include "pm/backend.h"

// The window front end; null with the reason in one line when it cannot
// start here (no display, a missing X11 library, a build without FLTK).
[[nodiscard]] std::unique_ptr<PmBackend> PmMakeGui(std::string *why);

#endif  // PLATFORM_PM_GUI_LOADER_H
