// span (internal): archives spanned over removable volumes (diskettes on A:
// and B:).
#ifndef CX_SPAN_H
#define CX_SPAN_H

#include "cx.h"

// Volume change on reading: asks for the volume after cx_nDisk_Number (the
// first one when it is -1) and opens it as entry->hIn, under the same handle
// number, just behind its first header. 0 when the volume is open;
// CX_ABORTED; -1 when hIn is not an open file or not on a removable drive.
int16_t cx_SpanDiskRead(CX_ENTRY *entry);

#endif  // CX_SPAN_H
