// files: opening streams and the small file calls (status, permission, time,
// replacement) on DOS-style names. Streams are opened only on regular files,
// without blocking on FIFOs, and never leak into started programs.
#include "dos/dos.h"
#include "dos/dircache.h"
#include "dos/held.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

// Runs an operation that fails on a missing file (0 for success, else -1
// with errno) on an existing name: on the name taken exactly first, since
// most names exist as given, and only when nothing is there on the name as
// the lookup without regard to case gives it. -1 when no path can be formed.
template <typename Operation>
int OnExistingName(const char *name, DosResolve how, Operation operation) {
  char host[DOS_PATH_SIZE];
  if (dos_LiteralPath(name, host, sizeof host) != 0) return -1;
  if (operation(host) == 0) return 0;
  int error = errno;
  if (error != ENOENT && error != ENOTDIR) return -1;
  char resolved[DOS_PATH_SIZE];
  if (dos_HostPathOfMissing(name, resolved, sizeof resolved, how) != 0 || strcmp(resolved, host) == 0) {
    errno = error;
    return -1;
  }
  return operation(resolved);
}

int OpenDescriptor(const char *name, int flags, mode_t permissions, DosResolve resolve, std::string *opened) {
  int fd = -1;
  auto open_ = [&](const char *host) {
    // An exclusive create only ever makes a new regular file; anything else
    // is opened without blocking, so that a FIFO cannot hold the caller.
    fd = held_Open(host, flags | ((flags & O_EXCL) != 0 ? 0 : O_NONBLOCK), permissions);
    if (fd >= 0) *opened = host;
    return fd >= 0 ? 0 : -1;
  };
  // A name that is created when missing must be looked up first: a file of
  // that name in another letter case is the one it means.
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) == 0) {
    char host[DOS_PATH_SIZE];
    if (dos_HostPath(name, host, sizeof host, resolve) != 0) {
      errno = ENAMETOOLONG;
      return -1;
    }
    open_(host);
    return fd;
  }
  OnExistingName(name, resolve, open_);
  return fd;
}

FILE *OpenStreamWith(const char *name, const char *mode, DosOpenHow how, mode_t permissions) {
  int flags = 0;
  if (name == nullptr || mode == nullptr || !FlagsOfMode(mode, &flags)) {
    errno = EINVAL;
    return nullptr;
  }
  DosResolve resolve = how == DOS_OPEN_EXCLUSIVE ? DOS_RESOLVE_PARENT : DOS_RESOLVE_EXISTING;
  if (how == DOS_OPEN_EXCLUSIVE) flags = (flags & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW;
  std::string host;
  int fd = OpenDescriptor(name, flags, permissions, resolve, &host);
  if (fd < 0) return nullptr;
  if ((flags & O_EXCL) == 0) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(fd);
      errno = EISDIR;
      return nullptr;
    }
    fcntl(fd, F_SETFL, flags & O_APPEND);  // blocking again
  }
  if (flags & O_CREAT) dircache_Added(host);
  FILE *stream = fdopen(fd, mode);
  if (stream == nullptr) close(fd);
  return stream;
}

}  // namespace

FILE *dos_OpenStream(const char *name, const char *mode, DosOpenHow how) {
  return OpenStreamWith(name, mode, how, how == DOS_OPEN_EXCLUSIVE ? 0600 : 0666);
}

FILE *dos_CreateStream(const char *name, mode_t permissions) {
  return OpenStreamWith(name, "wb", DOS_OPEN_EXCLUSIVE, permissions & 07777);
}

int dos_Stat(const char *name, struct stat *status) {
  if (status == nullptr) return -1;
  return OnExistingName(name, DOS_RESOLVE_EXISTING, [&](const char *host) { return held_Stat(host, status, true); });
}

int dos_StatStream(FILE *stream, struct stat *status) {
  if (stream == nullptr || status == nullptr) return -1;
  return fstat(fileno(stream), status) == 0 ? 0 : -1;
}

namespace {

bool LinkStatus(const char *name, struct stat *status) {
  return OnExistingName(name, DOS_RESOLVE_EXISTING, [&](const char *host) { return held_Stat(host, status, false); }) == 0;
}

}  // namespace

int dos_NameExists(const char *name) {
  struct stat status;
  return LinkStatus(name, &status) ? 1 : 0;
}

int dos_IsSymbolicLink(const char *name) {
  struct stat status;
  return LinkStatus(name, &status) && S_ISLNK(status.st_mode) ? 1 : 0;
}

int dos_IsWritable(const char *name) {
  // The owner write bit plays the read-only attribute; access(2) adds what
  // the process may really do (root may write a file without the bit).
  int writable = OnExistingName(name, DOS_RESOLVE_EXISTING, [](const char *host) {
    struct stat status;
    if (held_Stat(host, &status, true) != 0) return -1;
    if ((status.st_mode & S_IWUSR) != 0 && held_Access(host, R_OK | W_OK) == 0) return 0;
    errno = EACCES;  // there, but not writable: no other name is tried
    return -1;
  });
  return writable == 0 ? 1 : 0;
}

int dos_Chmod(const char *name, mode_t mode) {
  return OnExistingName(name, DOS_RESOLVE_EXISTING, [&](const char *host) { return held_Chmod(host, mode); }) == 0 ? 0 : -1;
}

int dos_SetFileTime(const char *name, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  return OnExistingName(name, DOS_RESOLVE_EXISTING,
                        [&](const char *host) { return held_SetTimes(host, times); }) == 0
             ? 0
             : -1;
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
  if (held_Rename(hostFrom, hostTo, true) != 0) return -1;
  dircache_Renamed(hostFrom, hostTo);
  return 0;
}
