// bridge.h: how the setup logic takes a file out of the archive its own
// executable carries. The logic calls QsExtractFile; the bridge that does the
// work is installed at start-up (the archive's, setup/archive_bridge.h, or a
// test double), so the logic does not depend on the archive engine.
#ifndef SETUP_BRIDGE_H
#define SETUP_BRIDGE_H

// Without a target, extracts the entry `name` into the temporary directory.
// With one, puts the entry's bytes in place of the target (see placement.h);
// keep 1: an existing target stays as it is. 1 on success, 0 on failure,
// after the copy message. Without an installed bridge, 0.
[[nodiscard]] int QsExtractFile(const char *name, const char *target, int keep);

// A bridge: QsExtractFile's contract.
typedef int (*QsExtractProc)(const char *name, const char *target, int keep);
// Installs the bridge that QsExtractFile calls from now on (null: none).
void QsInstallBridge(QsExtractProc bridge);

// What else an installed bridge does for an install: holding the archive
// open across the calls of a copy (open true at its start, false at its
// end), so that entries asked for in the order they are stored are read in
// one pass, forward; and putting the uninstall program (this program
// without the archive it carries) at a target, true when it was placed whole.
// Either may be null: nothing is held; no uninstall program is placed.
typedef void (*QsPayloadProc)(bool open);
typedef bool (*QsUninstallerProc)(const char *target);
void QsInstallPayloadProcs(QsPayloadProc payload, QsUninstallerProc uninstaller);
void QsOpenPayload();
void QsClosePayload();
[[nodiscard]] bool QsPlaceUninstaller(const char *target);

// The copy message for an entry that could not be put in place.
void QsShowCopyMessage(const char *name);

#endif  // SETUP_BRIDGE_H
