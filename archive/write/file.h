// file (internal): entries as units of the archive being written: a new
// entry appended from a file, an old entry copied unchanged, and the test
// whether the archive holds a name.
#ifndef CX_FILE_H
#define CX_FILE_H

#include "cx.h"

// Bytes an entry must leave free behind it on a diskette for the header of
// the entry that may follow.
constexpr int32_t CX_HEADER_RESERVE = 356;

// Appends the file open as entry->hIn to the archive entry->hOut, at its end:
// header, data, final header (the entry's name, version, host and type
// fields set by the caller). On a diskette drive the entry is staged in a
// temporary file and split over volumes as it needs. The result of
// compression or spanning (which notify their failures); CX_ERR_BAD_HANDLE
// (a negative handle), CX_ERR_GENERAL (hOut not open), and notified with the
// entry: CX_ERR_NO_MEMORY, CX_ERR_TEMP_FILE, CX_ERR_READ, CX_ERR_NOT_SUPPORTED
// (a file of 4 GiB or more), CX_ERR_WRITE_INCOMPLETE (the data did not all
// land). On failure the archive is cut back to where the entry began.
[[nodiscard]] int16_t cxAppendFile(CX_ENTRY *entry);
// Copies the entry whose header was just read from in, header and data
// unchanged (made-by 0x31, no extra field), to out. CX_OK;
// CX_ERR_BAD_HANDLE, CX_ERR_NO_MEMORY, CX_ERR_READ, CX_ERR_WRITE.
[[nodiscard]] int16_t cxCopyFile(int32_t in, int32_t out, CX_ENTRY *entry);
// CX_OK when the archive open as entry->hIn has an entry of exactly that
// name ("\" and "/" alike; a leading drive, root and "./" steps of the name
// do not count; letter case counts, as an added file replaces only the entry
// of its own name), -1 when not; CX_ERR_NO_MEMORY. The record and the
// archive's position are left as they were. The names are read once and
// kept for further calls while the archive file stays the same file in the
// same state (device, inode, size and times) at the same handle and start.
[[nodiscard]] int16_t cx_ScanArchive(CX_ENTRY *entry, const char *name);

#endif  // CX_FILE_H
