// startup.h: one run of the setup program, and the pieces of its start-up
// that tests reach on their own.
#ifndef SETUP_STARTUP_H
#define SETUP_STARTUP_H

#include <string>

struct QsRunOptions {
  bool unattended = false;  // no person answers: a run that cannot install a file fails
  std::string target;       // --target: the destination, overriding the default and the record
};

// Start-up, confirmation, wizard and shutdown with the backend already set.
// The exit status: QS_FINISHED, QS_DECLINED or QS_ABORTED.
int QsRun(const QsRunOptions &options);

// Finds the temporary directory (TMP, then TEMP, an empty value counting as
// unset, then TMPDIR, then /tmp), trims it and makes the private directory
// (mode 0700) inside it: `tempdir` and `insfile` then name it. False when it
// cannot be made.
bool QsResolveTempdir();
// Trims `tempdir`: one ";", then one "\" (or "/"), then a bare drive becomes ".".
void QsTrimTempdir();
// Removes the private directory with everything in it.
void QsRemoveTempdir();
// Removes a directory the setup made, with everything in it (links are not followed).
void QsRemoveDirectory(const std::string &path);

#endif  // SETUP_STARTUP_H
