// environment.h: what the setup program takes from its surroundings at
// start-up: the temporary directory and the default destination.
#ifndef SETUP_ENVIRONMENT_H
#define SETUP_ENVIRONMENT_H

#include <string>

// Finds the temporary directory (TMP, then TEMP, an empty value counting as
// unset, then TMPDIR, then /tmp), trims it and makes the private directory
// (mode 0700) inside it: `tempdir` and `insfile` then name it. The private
// directory is held by a descriptor for the whole run: files below it are
// reached through it (dos/beneath.h), never through a link put in its place.
// A directory that another user owns, or that others can write without the
// sticky bit, is passed over with one line on stderr for the next one. False
// when the directory found cannot be used.
[[nodiscard]] bool QsResolveTempdir();
// Trims `tempdir`: one ";", then one "\", then a value ending in ":" becomes ".".
void QsTrimTempdir();
// Removes the private directory with everything in it, through its
// descriptor; links in it are removed, never followed.
void QsRemoveTempdir();

// Appends the leading ASCII letters of `prodname` to `dest` when `dest` is
// still the default "C:\Veltrane\" (letter case ignored).
void QsApplyDefaultDestination();

#endif  // SETUP_ENVIRONMENT_H
