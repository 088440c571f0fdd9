// archive_bridge.h: the extraction bridge over the archive engine: the one
// place where the setup program takes a file out of the archive its own
// executable carries. Start-up installs it with QsInstallBridge.
#ifndef SETUP_ARCHIVE_BRIDGE_H
#define SETUP_ARCHIVE_BRIDGE_H

// Extracts the entry `name` into the temporary directory and, with a target,
// puts it there (keep 1: an existing target stays as it is): moved when the
// target lies on the same file system, else copied and the temporary copy
// removed. 1 on success, 0 on failure, after the copy message. A name that is
// not a plain relative path (a drive, a root, a "." or ".." part, a wildcard)
// is refused, since the copy would then take a file from outside the
// temporary directory.
int QsArchiveExtractFile(const char *name, const char *target, int keep);

#endif  // SETUP_ARCHIVE_BRIDGE_H
