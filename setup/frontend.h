// frontend.h: the choice of the window core's backend for a run.
#ifndef SETUP_FRONTEND_H
#define SETUP_FRONTEND_H

#include <memory>
#include <string>
#include <vector>

#include "pm/backend.h"

struct QsFrontEndRequest {
  std::string ui;                      // --ui NAME, or empty for the automatic choice
  bool unattended = false;             // --unattended
  std::vector<std::string> responses;  // --response FILE, read
  bool scripted = false;               // a response file was given
  bool quiet = false;                  // stdout belongs to --progress json: headless lines go to stderr
};

// One backend this build can make; make() gives null with a one-line reason
// when it cannot run here (no display, a terminal too small).
struct QsFrontEnd {
  const char *name;
  std::unique_ptr<PmBackend> (*make)(const QsFrontEndRequest &request, std::string *why);
};

// The front ends of this build, in the order the automatic choice tries them.
[[nodiscard]] const std::vector<QsFrontEnd> &QsFrontEnds();
// The names to try for a request: headless for a run without a person, else
// the one asked for, else a window with a display, then the terminal.
[[nodiscard]] std::vector<std::string> QsFrontEndOrder(const QsFrontEndRequest &request, bool display, bool terminal);
// Makes the first front end that can run; null with the reasons printed to
// stderr, one line each, when none can.
[[nodiscard]] std::unique_ptr<PmBackend> QsMakeFrontEnd(const QsFrontEndRequest &request);

#endif  // SETUP_FRONTEND_H
