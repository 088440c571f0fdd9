// compress (internal): the entry compression's settings. cxCompressFile is in cx.h.
#ifndef CX_COMPRESS_H
#define CX_COMPRESS_H

// Extensions (a dot and three letters each) of files that are stored without
// trying to compress them; compared without regard to letter case.
extern const char *cx_szExclude_Extensions;

#endif  // CX_COMPRESS_H
