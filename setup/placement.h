// placement.h: putting installed files in place. Each target directory is
// looked up once, held open as a descriptor, and its names read once; a file
// is written into a new file in its target's directory (without a name where
// the file system allows it, else under a temporary name created
// exclusively; with the file's permission, then given its time) and put in
// place once: linked to its name (never over one), or renamed there. An
// existing target is first moved aside to a backup name in the same
// directory, so that the transaction can put it back; every step is
// journaled before it is made (see transaction.h).
//
// Small files are written by a few threads of their own, in batches, while
// the caller goes on decoding the next entries; the journal is written by the
// caller, in order (a batch's records before the batch is handed on), so it
// reads as for a run that places one file after the other.
// A failure of such a write is reported by a later call (QsPlacementFailed).
#ifndef SETUP_PLACEMENT_H
#define SETUP_PLACEMENT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>

enum QsPlaceStart {
  QS_PLACE_WRITE,   // the file's bytes are wanted (QsPlaceWrite, then QsPlaceEnd)
  QS_PLACE_KEPT,    // the target exists and keep was asked: nothing to write, success
  QS_PLACE_FAILED   // the target cannot be written (no such directory, a directory in the way)
};

struct QsPlacing;

// Starts placing the file target (a local name, "\" or "/" between parts)
// that will hold size bytes, made with permission (before the umask) and
// given the modification time when; name is what messages call the file.
// *placing is set for QS_PLACE_WRITE.
[[nodiscard]] QsPlaceStart QsPlaceBegin(const char *target, const char *name, bool keep, uint64_t size,
                                        mode_t permission, time_t when, QsPlacing **placing);
// The next bytes of the file; false when they cannot be written (a full disk).
[[nodiscard]] bool QsPlaceWrite(QsPlacing *placing, const uint8_t *bytes, size_t count);
// Ends placing: complete true puts the file in place, false drops it (the
// target stays as it was). False when putting it in place failed. The
// placing is released.
[[nodiscard]] bool QsPlaceEnd(QsPlacing *placing, bool complete);

// Waits until every file handed to the writing threads is in place.
void QsPlacementWait();
// The name of a file whose write failed on a writing thread since the last
// call (and forgets it); false when none did.
[[nodiscard]] bool QsPlacementFailed(std::string *name);
// Waits as QsPlacementWait does, then closes the held directories and
// forgets their names (the end of a copy).
void QsPlacementClose();

#endif  // SETUP_PLACEMENT_H
