// bridge.h: how the setup logic takes a file out of the archive its own
// executable carries. The logic calls QsExtractFile; the bridge that does the
// work is installed at start-up (the archive's, setup/archive_bridge.h, or a
// test double), so the logic does not depend on the archive engine.
#ifndef SETUP_BRIDGE_H
#define SETUP_BRIDGE_H

// Extracts the entry `name` into the temporary directory and, with a target,
// puts it there (keep 1: an existing target stays as it is). 1 on success, 0
// on failure, after the copy message. Without an installed bridge, 0.
int QsExtractFile(const char *name, const char *target, int keep);

// A bridge: QsExtractFile's contract.
typedef int (*QsExtractProc)(const char *name, const char *target, int keep);
// Installs the bridge that QsExtractFile calls from now on (null: none).
void QsInstallBridge(QsExtractProc bridge);

#endif  // SETUP_BRIDGE_H
