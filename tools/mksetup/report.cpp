// report: mksetup's problems and warnings, each one line on stderr naming
// where it was found (a file, or the script with its line); a file's name is
// printed with control characters escaped.
#include <stdio.h>

#include "common/printable.h"
#include "mksetup.h"

namespace {
int problems = 0;
}  // namespace

void Problem(const std::string &where, const std::string &text) {
  fprintf(stderr, "%s: error: %s\n", PrintableName(where).c_str(), text.c_str());
  ++problems;
}

void Warning(const std::string &where, const std::string &text) {
  fprintf(stderr, "%s: warning: %s\n", PrintableName(where).c_str(), text.c_str());
}

int ProblemCount() { return problems; }
