// held (internal to platform/dos): the system calls of this layer on host
// paths. A path below a held root (beneath.h) is reached from the root's
// descriptor without following a link on the way, and its last name is used
// relative to the descriptor of its directory and not followed either
// (held_Stat and held_Access with follow excepted); any other path is used
// as it is. Results and errno are those of the system calls named.
#ifndef PLATFORM_DOS_HELD_H
#define PLATFORM_DOS_HELD_H

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// open(2); O_CLOEXEC is always added.
[[nodiscard]] int held_Open(const char *host, int flags, mode_t permissions);
// stat(2) with follow, else lstat(2). Below a root only the last name is followed.
[[nodiscard]] int held_Stat(const char *host, struct stat *status, bool follow);
// access(2).
[[nodiscard]] int held_Access(const char *host, int mode);
// chmod(2).
[[nodiscard]] int held_Chmod(const char *host, mode_t mode);
// utimensat(2).
[[nodiscard]] int held_SetTimes(const char *host, const struct timespec times[2]);
// rename(2) with replace; without it a rename that fails with EEXIST when to exists.
[[nodiscard]] int held_Rename(const char *from, const char *to, bool replace);
// unlink(2).
[[nodiscard]] int held_Unlink(const char *host);
// mkdir(2).
[[nodiscard]] int held_Mkdir(const char *host, mode_t mode);

// Tests only: walk component by component even where openat2(2) exists.
void held_WalkOnly(bool walkOnly);

#endif  // PLATFORM_DOS_HELD_H
