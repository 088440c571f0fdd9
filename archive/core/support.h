// support (internal): the engine's file-system operations that do not go
// through a file handle: free space, file size, full paths, the current
// directory, permission and time, deletion, renaming and temporary names.
// Implemented by the modules get, support and tempnam.
#ifndef CX_SUPPORT_H
#define CX_SUPPORT_H

#include <stddef.h>
#include <sys/types.h>
#include <time.h>

#include "cx.h"

// Free bytes of a drive (0 = A:), at most 2,147,483,647; -1 for a negative
// drive number or when the platform cannot tell.
[[nodiscard]] int32_t cx_DiskFreeSpace(int32_t drive);
// Free bytes where the named file would be written, without the 2 GB cap:
// the diskette's room for names on A: or B:, else the file system holding
// the nearest existing directory of the name. -1 when it cannot be told.
[[nodiscard]] int64_t cx_PathFreeSpace(const char *name);
// Length of a file in bytes; CX_ERR_BAD_HANDLE when it cannot be opened.
[[nodiscard]] int64_t cx_GetFileSize(const char *name);
// The absolute form of a name ("C:\WORK\FILE.TXT"), newly allocated (free()
// it); its directory part is the canonical form of the name's directory, or
// empty when that directory does not exist. NULL for NULL, when memory runs
// out or when the result would not fit a path.
[[nodiscard]] char *cx_GetFullPath(const char *name);
// The current directory in local form, in buffer (or, with NULL, in a new
// buffer of size + 1 bytes that the caller frees). NULL when it does not fit
// in size characters or memory runs out.
[[nodiscard]] char *cx_getcwd(char *buffer, size_t size);
// Makes a file read-only (0x0100) or writable (0x0080 or 0x0180): 0, or -1 for
// any other mode word or a failure.
[[nodiscard]] int16_t cx_chmod(const char *name, uint16_t mode);
// The permission that an extracted or copied file gets from its recorded mode
// word: 0644, 0755 when 0x0040 (execute) is set, less the write bits when
// 0x0080 is clear. Files are made with it (cx_CreateFile), so that the umask
// limits it.
[[nodiscard]] mode_t cx_RecordedPermission(uint16_t mode);
// The permission a new archive file (or a full volume of one) gets: the old
// archive's, or for an archive that the job made the usual 0644 less the umask.
[[nodiscard]] mode_t cx_NewArchivePermission(void);
// Sets the access and modification time of a file: 0 or -1.
[[nodiscard]] int32_t cx_utime(const char *name, time_t when);
// Deletes one file: 0 or -1.
[[nodiscard]] int16_t cx_DeleteFile(const char *name);
// Deletes a file the engine made and no longer needs (a temporary file, a
// volume or archive abandoned). One that cannot be deleted stays behind:
// nothing reads it again and no outcome depends on it, so nothing is
// reported.
void cx_DiscardFile(const char *name);
// Renames a file; fails (-1) when the new name exists. 0 or -1.
[[nodiscard]] int16_t cx_RenameFile(const char *from, const char *to);
// Replaces to by from in one step (an existing to is overwritten): 0 or -1.
[[nodiscard]] int16_t cx_ReplaceFile(const char *from, const char *to);
// Numbers of temporary names run from 1 to 65,534, then start again at 1: a
// long-lived process keeps finding names as long as one is free.
constexpr uint32_t CX_TEMP_NUMBER_MAX = 65534;
// A newly allocated name (free() it) of a file that does not exist yet:
// directory, "\" unless it is empty or ends in a separator, the prefix (empty
// gives "CX", longer than three characters uses the first three) and a number
// "%05u.$$$". Create it with CX_OPEN_EXCLUSIVE. NULL on failure.
[[nodiscard]] char *cx_tempnam(const char *directory, const char *prefix);
// Creates a new file named as cx_tempnam names one, exclusively and with the
// permission less the umask (cx_CreateFile): the creation is the test, and
// a name that exists, also one another process took since, is passed over
// for the next number. A handle open for writing, with *name (free() it)
// set; CX_ERR_TEMP_FILE when no file can be made there; CX_ERR_NO_HANDLES;
// CX_ERR_NO_MEMORY; CX_ERR_BAD_ARGUMENT for NULL.
[[nodiscard]] int32_t cx_CreateTemporary(const char *directory, const char *prefix, mode_t permissions, char **name);

#endif  // CX_SUPPORT_H
