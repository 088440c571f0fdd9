// archive (internal): the one archive job and its work list. The public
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
  char *pDestination;  // extraction: directory ending in "\", "/" or ":" (or empty); else NULL (owned)
  int32_t nAction;     // CX_ACTION_...
  CX_WORK_NODE *pNext;
};

// A zero-filled node appended at the tail of the work list, or NULL when memory runs out.
CX_WORK_NODE *cx_AddNode(void);

// Set by the processing run when a rewriting run lost old entries (it
// stopped early, its walk ended before the end record, or an entry could not
// be copied): cxCloseArchive then keeps the old archive and drops the new one.
extern int16_t cx_bRun_Lost_Entries;

#endif  // CX_ARCHIVE_H
