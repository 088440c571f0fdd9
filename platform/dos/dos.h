// dos.h: the kernel file-system services of the engine and the setup, put on
// Linux, and the mapping of drive-letter names to host paths.
//
// The logic above this layer speaks in DOS-style names ("C:\DIR\FILE", drive
// numbers 0 = A:). Here a drive letter is mapped to a host directory:
//   C:  the user's home ($HOME; /opt when running as root), so installs land in
//       ~/Veltrane/... or /opt/Veltrane/...
//   Z:  the file-system root "/"
//   X:  any drive can be set (or moved) by the variable ARQ_DRIVE_X=/host/dir
//   A:, B:  removable: a directory that plays a diskette, with a capacity in
//       ARQ_DRIVE_A_CAPACITY / ARQ_DRIVE_B_CAPACITY (bytes, default 1,457,664)
// A name without a drive letter is a host path, absolute or relative to the
// current directory. "\" and "/" both separate directories.
//
// Letter case: an existing name is looked up exactly first and, only when that
// is missing, component by component without regard to case (an exact match
// wins; among several others the first in byte order). New names keep the case
// they are given.
//
// Every engine and setup file operation goes through this layer. Results that
// do not fit the caller's buffer are refused (-1 or an error number), never cut.
#ifndef PLATFORM_DOS_H
#define PLATFORM_DOS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

// Room for a host path or a local name, terminating NUL included.
constexpr size_t DOS_PATH_SIZE = 4096;
constexpr int DOS_DRIVE_COUNT = 26;
constexpr int64_t DOS_DEFAULT_DISKETTE_CAPACITY = 1457664;

// ---------------------------------------------------------------------------
// Drive map
// ---------------------------------------------------------------------------
// The host directory of a drive (0 = A:). 0, or -1 when the drive is not mapped
// or its root does not fit.
[[nodiscard]] int dos_DriveRoot(int drive, char *root, size_t size);
// 1 for A: and B:, the drives that play diskettes; 0 otherwise.
[[nodiscard]] int dos_IsRemovableDrive(int drive);
// The drive whose root is the longest prefix of the current directory (0-based);
// C: when none is.
[[nodiscard]] int dos_CurrentDrive(void);
// The drive whose root is the longest prefix of an absolute host path (at a
// component boundary), with that root's length; -1 when none is mapped there.
[[nodiscard]] int dos_DriveOfHostPath(const char *hostpath, size_t *rootLength);
// Drive number of a name that begins with a letter and ":", else -1.
[[nodiscard]] int dos_DriveOfName(const char *name);

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------
enum DosResolve {
  DOS_RESOLVE_EXISTING,  // every component may be matched without regard to case
  DOS_RESOLVE_PARENT     // the last component is kept exactly as given (a new name)
};
// With exact set, names are host names taken exactly as given: no existing
// component is found under a name in another letter case (a program that
// works on host folders, as the archiver does). Off at start.
void dos_SetExactNames(bool exact);
// The host path of a DOS-style name or host path. 0, or -1 for a NULL or empty
// name, an unmapped drive or a result that does not fit.
[[nodiscard]] int dos_HostPath(const char *name, char *out, size_t size, DosResolve how);
// The host path of a name taken exactly as given, without looking anything
// up: the path that dos_HostPath gives whenever it exists. 0 or -1 as above.
[[nodiscard]] int dos_LiteralPath(const char *name, char *out, size_t size);
// As dos_HostPath, for a name whose exact path is known not to exist.
[[nodiscard]] int dos_HostPathOfMissing(const char *name, char *out, size_t size, DosResolve how);
// The local form "X:\DIR\FILE" of an absolute host path, on the drive whose
// root is its longest prefix. 0, or -1 when the result does not fit.
[[nodiscard]] int dos_LocalName(const char *hostpath, char *out, size_t size);
// The current directory in local form ("C:\WORK", "C:\" at a root). 0 or -1.
[[nodiscard]] int dos_GetCurrentDir(char *out, size_t size);
// The canonical local form of an existing directory (symbolic links and "."
// and ".." resolved), without a trailing "\" except at a drive's root. 0 or -1.
[[nodiscard]] int dos_CanonicalDir(const char *name, char *out, size_t size);

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
enum DosOpenHow {
  DOS_OPEN_NORMAL,     // as the mode says
  DOS_OPEN_EXCLUSIVE   // create a new file only: never an existing name or a symlink, mode 0600
};
// Opens a buffered binary stream with a mode of "r", "r+", "w", "w+", "a" or "a+"
// ("b" may follow). Only regular files are opened; a FIFO or device is refused
// without blocking. Descriptors are close-on-exec. NULL on failure (errno set).
[[nodiscard]] FILE *dos_OpenStream(const char *name, const char *mode, DosOpenHow how);
// Creates a new file for writing as DOS_OPEN_EXCLUSIVE does, with the given
// permission less the process's umask (applied by the kernel as it is made).
[[nodiscard]] FILE *dos_CreateStream(const char *name, mode_t permissions);
// stat(2) of a name (symbolic links followed). 0 or -1.
[[nodiscard]] int dos_Stat(const char *name, struct stat *status);
// fstat(2) of an open stream: the file itself, whatever its name names now. 0 or -1.
[[nodiscard]] int dos_StatStream(FILE *stream, struct stat *status);
// 1 when the name exists as anything, a dangling symbolic link included.
[[nodiscard]] int dos_NameExists(const char *name);
// 1 when the name is a symbolic link (the link itself, not what it points to).
[[nodiscard]] int dos_IsSymbolicLink(const char *name);
// 1 when the file exists and may be read and written: its owner write bit is
// set and the process has read and write access.
[[nodiscard]] int dos_IsWritable(const char *name);
// chmod(2). 0 or -1.
[[nodiscard]] int dos_Chmod(const char *name, mode_t mode);
// Sets the access and modification times. 0 or -1.
[[nodiscard]] int dos_SetFileTime(const char *name, time_t when);
// The file-creation mask of the process.
[[nodiscard]] mode_t dos_ProcessUmask(void);
// Renames over an existing target in one step (rename(2)). 0 or -1.
[[nodiscard]] int dos_Replace(const char *from, const char *to);
// Free bytes of the file system that holds the name: for A: and B: the
// diskette's capacity less what its directory holds, otherwise the space
// available to the user where the nearest existing directory of the name
// lies. -1 when it cannot be told.
[[nodiscard]] int64_t dos_FreeSpaceForName(const char *name);
// Total bytes of a drive's medium, or -1.
[[nodiscard]] int64_t dos_DriveCapacity(int drive);

// ---------------------------------------------------------------------------
// Kernel services. Results are 0 for success or an error number below.
// ---------------------------------------------------------------------------
enum : uint32_t {
  NO_ERROR = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,          // DosCopy: the target exists and was kept
  ERROR_INVALID_DRIVE = 15,
  ERROR_NO_MORE_FILES = 18,
  ERROR_NOT_READY = 21,
  ERROR_PERMISSION = 32,            // the system refused: no permission, read-only file system
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_DISK_FULL = 112,
  ERROR_NAME_TOO_LONG = 206,
  ERROR_GEN_FAILURE = 31
};

constexpr uint32_t FSIL_ALLOC = 1;
// The allocation record of a drive.
struct DosFsAllocation {
  uint32_t fileSystemId;
  uint32_t sectorsPerUnit;
  uint64_t totalUnits;
  uint64_t availableUnits;
  uint32_t bytesPerSector;
};
// Allocation figures of drive number disk (1 = A:, 2 = B:, ...).
[[nodiscard]] uint32_t DosQueryFSInfo(uint32_t disk, uint32_t level, DosFsAllocation *info);

constexpr uint32_t DCPY_EXISTING = 1;
// Copies one file into a new file beside the target, then renames it into
// place; the copy gets the source's permission bits and modification time.
// With DCPY_EXISTING an existing target is replaced; without it an existing
// target is kept and the result is ERROR_ACCESS_DENIED.
[[nodiscard]] uint32_t DosCopy(const char *source, const char *target, uint32_t options);
// Puts source in place of target as DosCopy would, with the same options and
// results, and removes source once it is in place: by one rename when both
// lie on the same file system (the file keeps its permission bits and
// time), else by DosCopy and deleting source. On failure source stays.
[[nodiscard]] uint32_t dos_PlaceFile(const char *source, const char *target, uint32_t options);
// Creates one directory (mode 0755); fails when it exists or its parent is missing.
[[nodiscard]] uint32_t DosCreateDir(const char *name, void *extendedAttributes);
// Deletes one file.
[[nodiscard]] uint32_t DosDelete(const char *name);
// Renames a file; fails when the new name exists.
[[nodiscard]] uint32_t DosMove(const char *from, const char *to);

constexpr uint32_t FILE_DIRECTORY = 0x10;
struct DosFindBuf {
  uint32_t attributes;  // FILE_DIRECTORY for a directory, else 0
  char name[256];
};
struct DosFindContext;
// Enumerates the entries of a directory whose names match the last part of
// pattern ("DIR\*.*"; "*" and "?", without regard to case). Entries
// that are directories are returned when attributes holds FILE_DIRECTORY.
// Symbolic links to files are followed, links to directories are returned
// without the directory attribute, dangling links are skipped. On success
// *context holds the search; close it with DosFindClose.
[[nodiscard]] uint32_t DosFindFirst(const char *pattern, DosFindContext **context, uint32_t attributes,
                      DosFindBuf *found);
[[nodiscard]] uint32_t DosFindNext(DosFindContext *context, DosFindBuf *found);
uint32_t DosFindClose(DosFindContext *context);

constexpr uint32_t FERR_DISABLEHARDERR = 0;
constexpr uint32_t FERR_ENABLEHARDERR = 1;
// Hard-error pop-ups do not exist here: nothing to do.
uint32_t DosError(uint32_t flags);

// The error number of the last failed system call, as above.
[[nodiscard]] uint32_t dos_ErrorFromErrno(int error);

#endif  // PLATFORM_DOS_H
