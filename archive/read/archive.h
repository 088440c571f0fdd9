// archive (internal): the one archive job and its work list, and the table
// through which the job layer reaches the writing side. The public
// operations (cxOpenArchive, cxExtract, cxAdd, cxDelete, cxCloseArchive)
// are in cx.h; the job's variables are in common.h.
#ifndef CX_ARCHIVE_H
#define CX_ARCHIVE_H

#include "cx.h"

// Actions of a work node.
enum {
  CX_ACTION_DONE = 0,    // an extraction of a single name that has been carried out
  CX_ACTION_ADD = 1,
  CX_ACTION_DELETE = 2,
  CX_ACTION_EXTRACT = 3
};

// One request of the job, in the order made.
struct CX_WORK_NODE {
  char *pPattern;      // name or pattern, as given (owned)
  char *pDestination;  // extraction: directory ending in "\", "/" or ":" (or empty); adding (cxAddFrom):
                       // the directory the pattern is relative to; else NULL (owned)
  int32_t nAction;     // CX_ACTION_...
  CX_WORK_NODE *pNext;
};

// A zero-filled node appended at the tail of the work list, or NULL when memory runs out.
[[nodiscard]] CX_WORK_NODE *cx_AddNode(void);
// Queues a request of an open job that has not run; the strings are copied,
// a destination gets a "\" unless it is empty or ends in ":", "\" or "/".
// CX_OK; CX_ERR_NOT_ARCHIVE, CX_ERR_BAD_ARGUMENT (a refused pattern),
// CX_ERR_NO_MEMORY.
[[nodiscard]] int16_t cx_QueueRequest(const char *pattern, const char *destination, int32_t action);

struct CX_RUN;

// What the writing side (cx_write) does for updating jobs and rewriting
// runs. The job layer calls it only for a job that is not read-only, and
// cxOpenArchive refuses such a job in a program without it.
struct CX_WRITER {
  // Opening, before the archive is read: takes the exclusive update lock on
  // the archive file (cx_nUpdate_Lock), waiting while another process holds
  // it. CX_OK, CX_ABORTED, CX_ERR_BAD_HANDLE (the file cannot be opened).
  int16_t (*lockArchive)(CX_ENTRY *scratch);
  // Opening: creates the temporary archive and copies the preamble (the
  // bytes before start) into it. CX_OK, CX_ERR_TEMP_FILE or the copy's failure.
  int16_t (*startTemporaryArchive)(int32_t start);
  // Closing, after both files are closed: puts the new archive in place when
  // the run wrote one (written: everything reached the drive), removes the
  // temporary archive and an empty archive that the job made. The result of
  // the close.
  int16_t (*endTemporaryArchive)(CX_ENTRY *scratch, bool written);
  // The run, before the walk: carries out the add requests and notes the
  // delete requests (on a spanned archive each is refused as not supported).
  void (*carryOutRequests)(CX_RUN *run, bool spanned);
  // The walk: copies the entry at the archive's position unchanged into the
  // new archive; drops an entry that a delete request matches.
  void (*copyEntry)(CX_ENTRY *record);
  void (*deleteEntry)(CX_ENTRY *record);
  // After the walk of a rewriting run: a walk that failed or ended before
  // the end record leaves the new archive without entries.
  void (*noteWalkEnd)(int16_t ended, bool failed);
  // The end record of the new archive.
  void (*writeEndRecord)(CX_ENTRY *record);
  // Cleaning up (cxCleanup): ends the compression threads and frees what they hold.
  void (*stopCompression)(void);
};

// Defined by the writing side; a program that links cx_write always has it
// (see archive/CMakeLists.txt), one that only reads does not.
extern const CX_WRITER cx_Writer __attribute__((weak));

// The writing side, or NULL in a program that only reads.
inline const CX_WRITER *cx_WritingSide(void) { return &cx_Writer; }


#endif  // CX_ARCHIVE_H
