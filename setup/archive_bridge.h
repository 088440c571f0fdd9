// archive_bridge.h: the extraction bridge over the archive engine: the one
// place where the setup program takes a file out of the archive its own
// executable carries. Start-up installs it with QsInstallBridge and
// QsInstallPayloadProcs.
#ifndef SETUP_ARCHIVE_BRIDGE_H
#define SETUP_ARCHIVE_BRIDGE_H

// QsExtractFile's work: without a target the entry `name` is extracted into
// the temporary directory (below its folders); with one its bytes are
// decoded straight into the target's place (placement.h). 1 on success, 0
// on failure, after the copy message. A name that is not a plain relative
// path (a drive, a root, a "." or ".." part, a wildcard) is refused, since
// it would then name a file outside the temporary directory.
[[nodiscard]] int QsArchiveExtractFile(const char *name, const char *target, int keep);
// Holds the archive open across a copy (open true) and lets it go (false).
void QsArchivePayload(bool open);
// The uninstall program at target: this program without the archive it carries.
[[nodiscard]] bool QsArchivePlaceUninstaller(const char *target);

#endif  // SETUP_ARCHIVE_BRIDGE_H
