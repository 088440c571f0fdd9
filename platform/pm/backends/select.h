// select: the front end of a run, chosen at start-up. The window front end
// when a display is named (DISPLAY or WAYLAND_DISPLAY), else the terminal,
// else headless; --ui NAME puts NAME first. One that cannot start says why in
// one line on stderr and the next one is tried.
#ifndef PLATFORM_PM_SELECT_H
#define PLATFORM_PM_SELECT_H

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "pm/backend.h"
#include "pm/backends/headless/headless.h"

// The front ends to try, in order. asked: the --ui value or empty; an unknown
// name gives an empty list.
std::vector<std::string> PmFrontEndOrder(const std::string &asked, bool hasDisplay);

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool PmDisplayNamed();

struct PmFrontEndChoice {
  std::string asked;           // --ui NAME, or empty
  bool scripted = false;       // --unattended or --response: nobody answers on a screen
  HeadlessOptions headless;    // the answers, for the headless front end
};

// Opens the first front end of the order that starts. A scripted run always
// takes headless; headless without a script is taken only when asked for, so
// a run without a screen never installs by itself. Null when none starts;
// every refusal is one line on messages.
std::unique_ptr<PmBackend> PmOpenFrontEnd(const PmFrontEndChoice &choice, FILE *messages);

// The window front end (a plugin carried inside the program); null with the
// reason in one line when it cannot start (no display, a missing library).
std::unique_ptr<PmBackend> PmMakeGui(std::string *why);

#endif  // PLATFORM_PM_SELECT_H
