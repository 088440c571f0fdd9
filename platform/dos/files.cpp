// files: opening streams and the small file calls (status, permission, time,
// replacement) on DOS-style names. Streams are opened only on regular files,
// without blocking on FIFOs, and never leak into started programs.
#include "dos/dos.h"
#include "dos/dircache.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// open(2) flags for a stream mode; false for an unknown mode.
bool FlagsOfMode(const char *mode, int *flags) {
  bool update = strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': *flags = update ? O_RDWR : O_RDONLY; return true;
    case 'w': *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; return true;
    case 'a': *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; return true;
    default: return false;
  }
}

}  // namespace

FILE *dos_OpenStream(const char *name, const char *mode, DosOpenHow how) {
  int flags = 0;
  if (name == nullptr || mode == nullptr || !FlagsOfMode(mode, &flags)) {
    errno = EINVAL;
    return nullptr;
  }
  char host[DOS_PATH_SIZE];
  DosResolve resolve = how == DOS_OPEN_EXCLUSIVE ? DOS_RESOLVE_PARENT : DOS_RESOLVE_EXISTING;
  if (dos_HostPath(name, host, sizeof host, resolve) != 0) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  mode_t permissions = 0666;
  if (how == DOS_OPEN_EXCLUSIVE) {
    flags = (flags & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW;
    permissions = 0600;
  }
  int fd = open(host, flags | O_CLOEXEC | O_NONBLOCK, permissions);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    errno = EISDIR;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (flags & O_CREAT) dircache_Added(host);
  FILE *stream = fdopen(fd, mode);
  if (stream == nullptr) close(fd);
  return stream;
}

int dos_Stat(const char *name, struct stat *status) {
  char host[DOS_PATH_SIZE];
  if (status == nullptr || dos_HostPath(name, host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return -1;
  return stat(host, status) == 0 ? 0 : -1;
}

int dos_StatStream(FILE *stream, struct stat *status) {
  if (stream == nullptr || status == nullptr) return -1;
  return fstat(fileno(stream), status) == 0 ? 0 : -1;
}

int dos_NameExists(const char *name) {
  char host[DOS_PATH_SIZE];
  struct stat status;
  if (dos_HostPath(name, host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return 0;
  return lstat(host, &status) == 0 ? 1 : 0;
}

int dos_IsSymbolicLink(const char *name) {
  char host[DOS_PATH_SIZE];
  struct stat status;
  if (dos_HostPath(name, host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return 0;
  return lstat(host, &status) == 0 && S_ISLNK(status.st_mode) ? 1 : 0;
}

int dos_IsWritable(const char *name) {
  char host[DOS_PATH_SIZE];
  struct stat status;
  if (dos_HostPath(name, host, sizeof host, DOS_RESOLVE_EXISTING) != 0 || stat(host, &status) != 0) return 0;
  // The owner write bit plays the read-only attribute; access(2) adds what
  // the process may really do (root may write a file without the bit).
  return (status.st_mode & S_IWUSR) != 0 && access(host, R_OK | W_OK) == 0 ? 1 : 0;
}

int dos_Chmod(const char *name, mode_t mode) {
  char host[DOS_PATH_SIZE];
  if (dos_HostPath(name, host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return -1;
  return chmod(host, mode) == 0 ? 0 : -1;
}

int dos_SetFileTime(const char *name, time_t when) {
  char host[DOS_PATH_SIZE];
  if (dos_HostPath(name, host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return -1;
  struct timespec times[2] = {{when, 0}, {when, 0}};
  return utimensat(AT_FDCWD, host, times, 0) == 0 ? 0 : -1;
}

mode_t dos_ProcessUmask(void) {
  // The kernel reports the mask in the process status; reading it that way
  // leaves it untouched for other threads. umask(2) can only read by setting.
  if (FILE *status = fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, status) != nullptr) found = sscanf(line, "Umask: %o", &mask) == 1;
    fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

int dos_Replace(const char *from, const char *to) {
  char hostFrom[DOS_PATH_SIZE];
  char hostTo[DOS_PATH_SIZE];
  if (dos_HostPath(from, hostFrom, sizeof hostFrom, DOS_RESOLVE_EXISTING) != 0 ||
      dos_HostPath(to, hostTo, sizeof hostTo, DOS_RESOLVE_EXISTING) != 0)
    return -1;
  if (rename(hostFrom, hostTo) != 0) return -1;
  dircache_Removed(hostFrom);
  dircache_Added(hostTo);
  return 0;
}
