// destination.h: the destination directory as people type and read it, and
// the checks the Destination panel makes before the setup writes there. The
// setup state keeps `dest` in drive form ("C:\Veltrane\Alpha"), as the
// profile stores it and every rule of the panels reads it; people type and
// see host paths ("/home/me/Veltrane/Alpha", "~/apps/alpha").
#ifndef SETUP_DESTINATION_H
#define SETUP_DESTINATION_H

#include <stddef.h>

#include <string>

// The drive form of a typed destination into out (size bytes): a drive form
// (":" as second character) as typed; an absolute host path, or one that begins with "~/" (the home
// directory), on the drive whose root is its longest prefix (C: for the home,
// Z: for "/"). False, out untouched, for anything else (a relative path) or a
// result that does not fit.
[[nodiscard]] bool QsLocalDestination(const char *typed, char *out, size_t size);
// What a name in drive form shows as: its host path, or the name itself when
// its drive is not mapped.
[[nodiscard]] std::string QsShownPath(const char *local);
// Why the setup could not write the destination (given in drive form),
// naming the directory it stops at and the system's reason: a file where a
// directory must be, or a directory that the user may not write; empty when
// nothing is in the way.
[[nodiscard]] std::string QsDestinationProblem(const char *local);
// Another product installed in the destination or below it (so the
// destination holds its files), as the profile or a manifest of a finished
// install records it; its name, or empty when there is none.
[[nodiscard]] std::string QsOtherProductIn(const char *local);

#endif  // SETUP_DESTINATION_H
