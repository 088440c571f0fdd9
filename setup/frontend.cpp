// frontend: chooses the backend of a run. A person gets a window when a
// display is there, else the terminal; a run without a person (unattended or
// from a response file) is headless. A front end that cannot run here says so
// in one line and the next one is tried.
#include "setup/frontend.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "common/printable.h"
#include "pm/backends/gui/loader.h"
#include "pm/backends/headless/headless.h"
#include "pm/backends/tui/tui.h"
#include "shell/shell.h"

namespace {

std::unique_ptr<PmBackend> MakeHeadless(const QsFrontEndRequest &request, std::string *why) {
  if (!request.unattended && !request.scripted) {
    *why = "headless needs --unattended or --response FILE";
    return nullptr;
  }
  HeadlessOptions options;
  options.responses = request.responses;
  // With --progress json the JSON lines have stdout to themselves.
  if (request.quiet) options.out = stderr;
  return PmMakeHeadless(options);
}

std::unique_ptr<PmBackend> MakeGui(const QsFrontEndRequest &, std::string *why) {
  std::unique_ptr<PmBackend> backend = PmMakeGui(why);
  if (backend == nullptr) *why = "the window front end cannot start: " + *why;
  return backend;
}

std::unique_ptr<PmBackend> MakeTui(const QsFrontEndRequest &, std::string *why) {
  std::unique_ptr<PmBackend> backend = PmMakeTui(why);
  if (backend == nullptr) *why = "the terminal front end cannot start: " + *why;
  // The terminal belongs to the wizard: started programs write elsewhere.
  else ShellQuietPrograms(true);
  return backend;
}

bool Known(const std::string &name) {
  const std::vector<QsFrontEnd> &known = QsFrontEnds();
  return std::any_of(known.begin(), known.end(), [&](const QsFrontEnd &end) { return name == end.name; });
}

}  // namespace

const std::vector<QsFrontEnd> &QsFrontEnds() {
  static const std::vector<QsFrontEnd> frontEnds{{"gui", MakeGui}, {"tui", MakeTui}, {"headless", MakeHeadless}};
  return frontEnds;
}

std::vector<std::string> QsFrontEndOrder(const QsFrontEndRequest &request, bool display, bool terminal) {
  if (request.unattended || request.scripted) return {"headless"};
  if (!request.ui.empty()) return {request.ui};
  std::vector<std::string> order;
  if (display) order.push_back("gui");
  if (terminal) order.push_back("tui");
  order.push_back("headless");
  return order;
}

std::unique_ptr<PmBackend> QsMakeFrontEnd(const QsFrontEndRequest &request) {
  bool display = (getenv("DISPLAY") != nullptr && *getenv("DISPLAY")) ||
                 (getenv("WAYLAND_DISPLAY") != nullptr && *getenv("WAYLAND_DISPLAY"));
  bool terminal = isatty(0) && isatty(1);
  for (const std::string &name : QsFrontEndOrder(request, display, terminal)) {
    if (!Known(name)) {
      fprintf(stderr, "setup: the %s front end is not in this build\n", PrintableText(name).c_str());
      continue;
    }
    for (const QsFrontEnd &end : QsFrontEnds()) {
      if (name != end.name) continue;
      std::string why;
      if (std::unique_ptr<PmBackend> backend = end.make(request, &why)) return backend;
      fprintf(stderr, "setup: %s\n", why.c_str());
    }
  }
  return nullptr;
}
