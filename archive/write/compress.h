// compress (internal): the entry compression's settings. cxCompressFile is in cx.h.
#ifndef CX_COMPRESS_H
#define CX_COMPRESS_H

#include <stdint.h>

// Extensions (a dot and three letters each) of files that are stored without
// trying to compress them; compared without regard to letter case.
extern const char *cx_szExclude_Extensions;

// Set when the entry being written is to be stored: its extension or the job
// says so, or its compressed form would not be smaller than its data.
extern int16_t cx_bUncompressable;

#endif  // CX_COMPRESS_H
