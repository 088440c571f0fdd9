// bridge.h: the one place where the setup program takes a file out of the
// archive its own executable carries.
#ifndef SETUP_BRIDGE_H
#define SETUP_BRIDGE_H

// Extracts the entry `name` into the temporary directory and, with a target,
// puts it there (keep 1: an existing target stays as it is): moved when the
// target lies on the same file system, else copied and the temporary copy removed. 1 on success, 0 on failure, after the copy message. A name
// with a drive, a directory part, ".." or a wildcard is refused, since the copy
// would then take a file from outside the temporary directory.
int QsExtractFile(const char *name, const char *target, int keep);

#endif  // SETUP_BRIDGE_H
