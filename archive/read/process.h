// process (internal): the small file tests of the processing run.
// cxProcessArchive and cxFileExists are in cx.h.
#ifndef CX_PROCESS_H
#define CX_PROCESS_H

#include "cx.h"

// 1 when the file exists and may be read and written, else 0.
int16_t cx_IsFileWritable(const char *name);
// Creates every missing directory on the path of a file ("\" and "/"
// separate); the file's own name is never created. Failures are ignored.
void cx_CreateTree(const char *path);

#endif  // CX_PROCESS_H
