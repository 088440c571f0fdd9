// beneath.h: file work below a directory held open by a descriptor.
//
// A directory that the program works in (the setup's private temporary
// directory, the destination of an extraction, the target directory of an
// install) may be writable by others, who can swap a directory below it for a
// symbolic link while we work. Names below a held directory are therefore
// never looked up again from the top by path: they are reached from the
// directory's descriptor one component at a time, no component may be a
// symbolic link or "..", and the last name is created, opened, renamed or
// removed relative to the descriptor of its own directory. A link met on the
// way fails the operation (ELOOP or EXDEV); it is never followed.
//
// Two ways to use it:
// - Descriptor calls (dos_OpenHeldDir, dos_OpenBeneath, dos_OpenDirBeneath,
//   dos_CreateTemporaryIn, dos_RenameBeneath, dos_RemoveBeneath,
//   dos_EmptyDirectory) for code that
//   keeps its own descriptors.
// - Held roots (dos_HoldDirectory): while a directory is held, every
//   operation of this layer (dos.h: streams, status, permission, time, copy,
//   place, create, delete, move) on a host path below it goes through its
//   descriptor as above. Code that works on names (the archive engine) is so
//   kept below the directory without knowing about descriptors.
//
// The kernel's openat2(2) with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS does the
// walk where it exists; elsewhere the walk opens each component with
// O_DIRECTORY | O_NOFOLLOW. Every descriptor is close-on-exec.
#ifndef PLATFORM_DOS_BENEATH_H
#define PLATFORM_DOS_BENEATH_H

#include <sys/types.h>

#include <string>

// Opens an existing directory to hold. Links in the directory's own path are
// followed: that path is the one the user named. A descriptor, or -1 with errno.
[[nodiscard]] int dos_OpenHeldDir(const char *hostpath);

// Opens relative below the directory dirfd ("a/b/c"; "/" and "\" separate,
// empty components and "." are passed over). No component may be "..", and
// none, the last included, may be a symbolic link. flags and permissions are
// those of openat(2). A descriptor, or -1 with errno (ELOOP or EXDEV for a
// link or a way out).
[[nodiscard]] int dos_OpenBeneath(int dirfd, const char *relative, int flags, mode_t permissions);

// Opens the directory relative below dirfd as dos_OpenBeneath does (an empty
// relative gives a new descriptor of dirfd itself). With create, missing
// directories on the way are made (mode 0755, less the umask) one at a time.
// A descriptor, or -1 with errno.
[[nodiscard]] int dos_OpenDirBeneath(int dirfd, const char *relative, bool create);

// Creates a new regular file in the directory dirfd, exclusively: the name is
// prefix + a five-digit number + suffix, and a name that exists (made by
// anyone, also between two tries) is passed over for the next number. The
// file is opened for reading and writing with permissions (less the umask).
// A descriptor with *name set to the name made, or -1 with errno.
[[nodiscard]] int dos_CreateTemporaryIn(int dirfd, const char *prefix, const char *suffix, mode_t permissions,
                                        std::string *name);

// Gives the file from (in directory fromdir) the name to (in directory
// todir) in one step. With replace an existing to is replaced; without it
// the call fails with EEXIST when to exists. Neither name is followed. 0 or -1.
[[nodiscard]] int dos_RenameBeneath(int fromdir, const char *from, int todir, const char *to, bool replace);

// Removes the name in the directory dirfd: a file or a link itself, or a
// directory with everything in it. Links are removed, never followed.
// 0, or -1 with errno of the first failure (the rest is still removed).
[[nodiscard]] int dos_RemoveBeneath(int dirfd, const char *name);
// Removes everything in the directory dirfd as dos_RemoveBeneath does; the
// directory itself stays. 0, or -1 with errno of the first failure.
[[nodiscard]] int dos_EmptyDirectory(int dirfd);

// Holds the directory at name (a DOS-style name or host path) as a root:
// until it is released, operations of this layer on host paths below it go
// through its descriptor. A directory that does not exist yet is opened when
// a path below it is first used (the program makes it first). A handle
// above 0, or -1 when the name cannot be resolved or the table is full.
[[nodiscard]] int dos_HoldDirectory(const char *name);
// Holds the directory at name as dos_HoldDirectory does, taking for it the
// directory the caller has open as fd (a copy of the descriptor is kept), so
// that a name swapped since the caller opened it changes nothing.
[[nodiscard]] int dos_HoldOpenDirectory(const char *name, int fd);
// The descriptor of a held root (opened now if it was not yet), or -1.
[[nodiscard]] int dos_HeldDescriptor(int handle);
// Ends a hold and closes its descriptor.
void dos_ReleaseDirectory(int handle);

#endif  // PLATFORM_DOS_BENEATH_H
