// rewrite (internal): the writing half of the processing run, which the job
// layer calls through the writing side's table (archive.h) for a job that
// is not read-only.
#ifndef CX_REWRITE_H
#define CX_REWRITE_H

#include "cx.h"

struct CX_RUN;

// Carries out the add requests before the walk, in the order made, and
// turns rewriting on for them and for every delete request. A failed append
// stops all further adding (the old entries stay). On a spanned archive no
// request is carried out: each is notified as CX_ERR_NOT_SUPPORTED.
void cx_CarryOutRequests(CX_RUN *run, bool spanned);
// Copies the entry at the position of the archive unchanged into the new
// archive; a failure means the new archive lacks it. An entry continued on
// another volume cannot be carried over: the run stops there (and the old
// archive stays).
void cx_CopyEntry(CX_ENTRY *record);
// Drops the entry that a delete request matched (CX_MSG_DELETING), or
// keeps it (copied) when its password does not fit or the notification
// procedure refuses the notice (a non-zero result).
void cx_DeleteEntry(CX_ENTRY *record);
// Notes that the new archive lacks old entries when the walk failed or did
// not read every old entry (it met neither the end record nor an empty file).
void cx_NoteWalkEnd(int16_t ended, bool failed);
// Writes the end record to the new archive (the record's name emptied);
// a short write means the new archive is not complete.
void cx_WriteEndRecord(CX_ENTRY *record);

#endif  // CX_REWRITE_H
