// extras.h: what the setup executable does besides installing: list, check
// and unpack the archive it carries.
#ifndef SETUP_EXTRAS_H
#define SETUP_EXTRAS_H

#include <stdio.h>

// Each prints to out (errors to stderr) and returns the exit status: 0, or 2
// when the archive is damaged or cannot be read. Unpacking keeps a file that
// exists already unless overwrite is set; each kept file is named on stderr
// and makes the status 1 when nothing failed.
[[nodiscard]] int QsListArchive(const char *archive, FILE *out);
[[nodiscard]] int QsCheckArchive(const char *archive, FILE *out);
[[nodiscard]] int QsExtractArchive(const char *archive, const char *directory, bool overwrite, FILE *out);

// Tells (on out) when an install of the carried product did not finish and
// waits to be undone by the next run of a setup for it; changes nothing.
void QsTellPendingRecovery(const char *archive, FILE *out);

#endif  // SETUP_EXTRAS_H
