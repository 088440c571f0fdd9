// stream (internal): the engine's table of 20 file handles over buffered
// binary streams, with reservation and swapping of handle numbers for the
// volume change of spanning, and the small drive and status queries.
// Not part of the public interface (cxOpenFile and its family are in cx.h).
#ifndef CX_STREAM_H
#define CX_STREAM_H

#include <stdio.h>
#include <sys/stat.h>

#include "cx.h"

constexpr int32_t CX_HANDLE_COUNT = 20;

enum { CX_SLOT_FREE = 0, CX_SLOT_OPEN = 1, CX_SLOT_RESERVED = 2 };

struct CX_FILE_SLOT {
  FILE *pStream;  // NULL when the slot is free
  char *pName;    // the name the file was opened with (owned)
  int32_t nState; // CX_SLOT_...
  int32_t nLastOp; // last transfer on the stream: a switch between reading and writing needs a seek
  char *pBuffer;   // the stream's buffer (owned; it moves with the stream when slots are swapped)
  int32_t nDrive = -1;  // the drive of the file, once asked (cx_HandleDrive); -1 before
};

// The slot of an open or reserved handle, NULL for a number outside 0..19 or a free slot.
[[nodiscard]] CX_FILE_SLOT *cx_GetOpenFileInfo(int32_t handle);
// Reserves a free handle number: CX_OK, or CX_ERR_BAD_HANDLE.
[[nodiscard]] int16_t cx_LockFileHandle(int32_t handle);
// Ends a reservation: CX_OK, or CX_ERR_BAD_HANDLE when the slot is not reserved.
[[nodiscard]] int16_t cx_ReleaseFileHandle(int32_t handle);
// Exchanges two slots and the two variables: CX_OK; -1 when both hold the
// same number; CX_ERR_BAD_HANDLE when either is outside 0..19.
[[nodiscard]] int16_t cx_SwapFileHandles(int32_t *first, int32_t *second);
// Writes out the buffers of every open stream. CX_OK.
int16_t cx_FlushFiles(void);
// Creates a new file for writing as CX_OPEN_CREATE | CX_OPEN_WRITE |
// CX_OPEN_EXCLUSIVE does, with the given permission less the umask: a handle,
// or a negative code as cxOpenFile gives.
[[nodiscard]] int32_t cx_CreateFile(const char *name, mode_t permissions);
// A handle whose writes go nowhere: the bytes are counted (cxTell tells how
// many were written) and dropped, so that an entry can be expanded to test
// it without a file. A handle, CX_ERR_NO_HANDLES or CX_ERR_NO_MEMORY.
[[nodiscard]] int32_t cx_OpenSink(void);
// True when the handle is one of cx_OpenSink.
[[nodiscard]] bool cx_IsSink(int32_t handle);
// Writes out the buffer of one stream, so that a full disk shows before the
// file is closed: CX_OK; CX_ERR_WRITE when not everything written so far
// reached the file; CX_ERR_BAD_HANDLE.
[[nodiscard]] int16_t cx_FlushFile(int32_t handle);
// Cuts the handle's file to length bytes and positions it there: CX_OK,
// CX_ERR_WRITE, CX_ERR_BAD_HANDLE.
[[nodiscard]] int16_t cx_TruncateFile(int32_t handle, int64_t length);
// File status of a name: 0, or -1.
[[nodiscard]] int32_t cx_stat(const char *name, struct stat *status);
// File status of the name a handle was opened with: 0, -1, or CX_ERR_BAD_HANDLE.
[[nodiscard]] int32_t cx_fstat(int32_t handle, struct stat *status);
// File status of the open file behind a handle, whatever its name names now:
// 0, -1, or CX_ERR_BAD_HANDLE.
[[nodiscard]] int32_t cx_HandleStatus(int32_t handle, struct stat *status);
// True when two file statuses are of the same file in the same state: device,
// inode, size, and modification and change times alike.
[[nodiscard]] bool cx_SameFileState(const struct stat &a, const struct stat &b);
// Drive number (0 = A:) of a name with a drive letter, else the current drive.
[[nodiscard]] int32_t cx_GetDriveFromFilename(const char *name);
// Drive number of the file behind an open handle, as cx_GetDriveFromFilename
// gives for its name the first time it is asked: an open file stays on its
// drive, and the current drive costs system calls to find. -1 for a bad handle.
[[nodiscard]] int32_t cx_HandleDrive(int32_t handle);
// Writes length bytes at an earlier position of a handle being written and
// leaves its position where it is: what was written so far goes out, then the
// bytes go straight to their place without moving the stream. CX_OK, or
// CX_ERR_WRITE when not all of them reached the file; CX_ERR_BAD_HANDLE.
[[nodiscard]] int16_t cx_WriteAt(int32_t handle, int64_t position, const void *bytes, int32_t length);
// 1 for drives 0 and 1 (A: and B:), else 0.
[[nodiscard]] int16_t cx_IsDriveRemovable(int32_t drive);
// Moves a handle that reads back to a position in its file that it has held
// or that a search found there. Such a seek does not fail on an open file,
// and whatever is read there next is checked where it is read, so nothing
// is reported.
void cx_ReturnTo(int32_t handle, int64_t position);
// Closes every handle and ends every reservation (for tests and shutdown).
void cx_CloseAllFiles(void);

#endif  // CX_STREAM_H
