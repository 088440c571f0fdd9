// copy (internal): raw copying of bytes between engine file handles and of
// whole files by name, with progress notices and cancellation, and the copy
// buffer that every block-wise copy of the engine uses.
#ifndef CX_COPY_H
#define CX_COPY_H

#include <stdint.h>

#include <memory>

#include "cx.h"

// A copy buffer: 4,096 bytes, or when memory is short 2,048, 1,024, 512 or
// 256 bytes; size 0 (and no data) when not even that can be had.
struct CX_COPY_BUFFER {
  std::unique_ptr<uint8_t[]> data;
  int32_t size;
};
[[nodiscard]] CX_COPY_BUFFER cx_AllocateCopyBuffer(void);

// Copies count bytes from the handle from to the handle to, notifying
// CX_MSG_COPYING with a scratch record (hIn, hOut, lCompressed_Size = count)
// before copying (0) and after every read (bytes copied so far); the
// procedure cancels by setting the record's nStatus to CX_STATUS_ABORT.
// CX_OK; CX_ABORTED; CX_ERR_GENERAL when fewer than count bytes were copied
// (the source ended, or a write fell short; what was copied stays written);
// CX_ERR_BAD_HANDLE for a handle outside 0..19; CX_ERR_NO_MEMORY.
[[nodiscard]] int16_t cx_CopyBytes(int32_t from, int32_t to, uint32_t count);

// Copies the file source to target and gives the copy the source's time and
// a permission from its mode word (cx_RecordedPermission). The copy is written
// to a new file beside target and renamed over it only when complete, so
// target is either replaced whole or left as it was.
// CX_OK; CX_ERR_BAD_ARGUMENT (a missing or empty name); CX_ERR_GENERAL (no
// file status, or the copy could not be completed or put in place);
// CX_ERR_NO_SPACE (less free space where target goes than the source's size,
// or the free space cannot be told); CX_ERR_BAD_HANDLE (a file cannot be
// opened or created); the result of cx_CopyBytes.
[[nodiscard]] int16_t cx_Copy(const char *source, const char *target);

#endif  // CX_COPY_H
