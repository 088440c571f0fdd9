// bridge.h: the one place where the setup program takes a file out of the
// archive its own executable carries.
#ifndef SETUP_BRIDGE_H
#define SETUP_BRIDGE_H

// Without a target, extracts the entry `name` into the temporary directory.
// With one, decodes the entry straight into a new file beside the target and
// puts it in place (see placement.h); keep 1: an existing target stays as it
// is, and the entry is not even read. 1 on success, 0 on failure, after the
// copy message. A name with a drive, a directory part, ".." or a wildcard is
// refused, since it would name a file outside the temporary directory.
int QsExtractFile(const char *name, const char *target, int keep);

// Keeps the archive open for the calls of QsExtractFile until QsClosePayload
// (the copy worker's run): entries asked for in the order they are stored
// are read in one pass, forward. Without it every call opens it anew.
void QsOpenPayload();
void QsClosePayload();

// The copy message for an entry (a file whose writing failed later).
void QsShowCopyMessage(const char *name);

// Puts the uninstall program at target: this program without the archive it
// carries. 1 on success, 0 on failure.
int QsPlaceUninstaller(const char *target);

#endif  // SETUP_BRIDGE_H
