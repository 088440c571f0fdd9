// segment (internal): compression of an entry's data in segments of a fixed
// size on a pool of worker threads. Each segment of CX_SEGMENT_SIZE input
// bytes is compressed on its own (encode), with the CX_PRESET_SIZE bytes
// before it as the window's earlier contents, and the blocks of the segments
// are joined in order into one stream, the entry's stored bytes. Neither the
// cut nor the bytes depend on the number of threads: one thread and sixty-four
// give the same archive. Files named ahead (cxCompressAhead) are read and
// compressed by the workers while earlier entries are written; at most a
// fixed number of segments are in memory at a time.
#ifndef CX_SEGMENT_H
#define CX_SEGMENT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "cx.h"

constexpr size_t CX_SEGMENT_SIZE = size_t{1} << 20;  // input bytes per segment
constexpr size_t CX_PRESET_SIZE = 4096;              // the window: what a match can reach back into

// Compresses the data of the entry from cx_hIn (whose file status is source)
// to cx_hOut, with cx_bEncrypt
// and the keys as the caller decided them. Sets lCompressed_Size and lCRC,
// and lOriginal_Size to the bytes read. When the stored bytes would not be
// smaller than the data, writes fewer than lOriginal_Size bytes and sets
// cx_bUncompressable (the caller then stores the entry). Notifies
// CX_MSG_ADDING with the bytes read so far after each segment and stops at a
// cancel. CX_OK; CX_ERR_NO_MEMORY; CX_ABORTED.
int16_t cx_CompressSegments(CX_ENTRY *entry, const struct stat &source);

// The text test of cxIsBinary (0 binary, -1 text) of a file named ahead,
// taken on the bytes the worker read, those its entry is compressed from
// (the file is read and compressed here when no worker has yet). False when
// the name is not among the next files named ahead or the file is larger
// than one segment: the caller then reads the file itself.
[[nodiscard]] bool cx_AheadTextVerdict(const char *name, int16_t *verdict);

// Stops the worker threads, forgets the files named ahead and the thread
// count set (cxCleanup, through cx_Writer).
void cx_StopCompression(void);

#endif  // CX_SEGMENT_H
