// compress (internal): the entry compression's settings. cxCompressFile is in cx.h.
#ifndef CX_COMPRESS_H
#define CX_COMPRESS_H

#include <stdint.h>
#include <sys/stat.h>

#include "cx.h"

// Extensions (a dot and three letters each) of files that are stored without
// trying to compress them; compared without regard to letter case.
extern const char *cx_szExclude_Extensions;

// Set when the entry being written is to be stored: its extension or the job
// says so, or its compressed form would not be smaller than its data.
extern int16_t cx_bUncompressable;

// Takes the new entry's size, time, mode, owner and method from the status of
// its open source file (entry->hIn), which status receives: what is read is
// what the status describes, and no path is walked. CX_OK, CX_ERR_BAD_HANDLE
// when there is no status, CX_ERR_NOT_SUPPORTED when the size does not fit
// the format's 32 bits.
[[nodiscard]] int16_t cx_TakeSourceStatus(CX_ENTRY *entry, struct stat *status);

#endif  // CX_COMPRESS_H
