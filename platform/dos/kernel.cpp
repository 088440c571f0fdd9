// kernel: the kernel services that copy, create, delete and rename files on
// DOS-style names, with the error numbers their callers test.
#include "dos/dos.h"
#include "dos/dircache.h"
#include "dos/held.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <string>

namespace {

// Copies the whole of one descriptor into another; false on a short copy.
bool CopyDescriptor(int from, int to, off_t length) {
  off_t copied = 0;
  while (copied < length) {
    ssize_t moved = copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(length - copied), 0);
    if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
      moved = sendfile(to, from, nullptr, static_cast<size_t>(length - copied));
    if (moved <= 0) return false;
    copied += moved;
  }
  return true;
}

// A new file beside target, created exclusively; empty name on failure.
std::string CreateBeside(const std::string &target, int *fd) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name = target + ".part" + std::to_string(getpid()) + "_" + std::to_string(attempt);
    *fd = held_Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (*fd >= 0) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

// The host paths of an existing source and of a target (DOS_PATH_SIZE
// bytes each); false when either cannot be formed.
bool HostPathsOf(const char *source, const char *target, char *hostSource, char *hostTarget) {
  return dos_HostPath(source, hostSource, DOS_PATH_SIZE, DOS_RESOLVE_EXISTING) == 0 &&
         dos_HostPath(target, hostTarget, DOS_PATH_SIZE, DOS_RESOLVE_EXISTING) == 0;
}

}  // namespace

uint32_t dos_ErrorFromErrno(int error) {
  switch (error) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_PERMISSION;
    case EEXIST:
    case ENOTEMPTY: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_NAME_TOO_LONG;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
  }
}

uint32_t DosCopy(const char *source, const char *target, uint32_t options) {
  char hostSource[DOS_PATH_SIZE];
  char hostTarget[DOS_PATH_SIZE];
  if (!HostPathsOf(source, target, hostSource, hostTarget)) return ERROR_NAME_TOO_LONG;
  bool replace = (options & DCPY_EXISTING) != 0;
  struct stat existing;
  if (!replace && held_Stat(hostTarget, &existing, false) == 0) return ERROR_ACCESS_DENIED;

  int in = held_Open(hostSource, O_RDONLY | O_NONBLOCK, 0);
  if (in < 0) return dos_ErrorFromErrno(errno);
  struct stat status;
  if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(in);
    return ERROR_FILE_NOT_FOUND;
  }
  int out = -1;
  std::string part = CreateBeside(hostTarget, &out);
  if (part.empty()) {
    uint32_t error = dos_ErrorFromErrno(errno);
    close(in);
    return error;
  }
  bool copied = CopyDescriptor(in, out, status.st_size);
  int copyErrno = errno;
  struct timespec times[2] = {status.st_atim, status.st_mtim};
  bool finished = copied && fchmod(out, status.st_mode & 07777) == 0 && futimens(out, times) == 0;
  finished = close(out) == 0 && finished;
  close(in);
  if (!finished) {
    // The copy has failed already; a part file that cannot be removed changes nothing of that.
    (void)held_Unlink(part.c_str());
    return copied ? ERROR_GEN_FAILURE : dos_ErrorFromErrno(copyErrno == 0 ? EIO : copyErrno);
  }
  int placed = held_Rename(part.c_str(), hostTarget, replace);
  if (placed != 0) {
    int error = errno;
    (void)held_Unlink(part.c_str());  // as above: the placing has failed already
    return !replace && error == EEXIST ? ERROR_ACCESS_DENIED : dos_ErrorFromErrno(error);
  }
  dircache_Added(hostTarget);
  return NO_ERROR;
}

uint32_t dos_PlaceFile(const char *source, const char *target, uint32_t options) {
  char hostSource[DOS_PATH_SIZE];
  char hostTarget[DOS_PATH_SIZE];
  if (!HostPathsOf(source, target, hostSource, hostTarget)) return ERROR_NAME_TOO_LONG;
  bool replace = (options & DCPY_EXISTING) != 0;
  struct stat status;
  if (held_Stat(hostSource, &status, false) != 0) return dos_ErrorFromErrno(errno);
  if (!S_ISREG(status.st_mode)) return ERROR_FILE_NOT_FOUND;
  int placed = held_Rename(hostSource, hostTarget, replace);
  if (placed == 0) {
    dircache_Renamed(hostSource, hostTarget);
    return NO_ERROR;
  }
  if (errno != EXDEV) return !replace && errno == EEXIST ? ERROR_ACCESS_DENIED : dos_ErrorFromErrno(errno);
  uint32_t copied = DosCopy(source, target, options);
  // The target is complete; a source that cannot be deleted stays as a copy.
  if (copied == NO_ERROR) (void)DosDelete(source);
  return copied;
}

uint32_t DosCreateDir(const char *name, void * /*extendedAttributes*/) {
  char host[DOS_PATH_SIZE];
  // A directory that exists in another letter case counts as existing.
  if (dos_HostPath(name, host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return ERROR_NAME_TOO_LONG;
  if (held_Mkdir(host, 0755) != 0) return dos_ErrorFromErrno(errno);
  dircache_Added(host);
  return NO_ERROR;
}

uint32_t DosDelete(const char *name) {
  char host[DOS_PATH_SIZE];
  if (dos_HostPath(name, host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return ERROR_NAME_TOO_LONG;
  if (held_Unlink(host) != 0) return dos_ErrorFromErrno(errno);
  dircache_Removed(host);
  return NO_ERROR;
}

uint32_t DosMove(const char *from, const char *to) {
  char hostFrom[DOS_PATH_SIZE];
  char hostTo[DOS_PATH_SIZE];
  if (!HostPathsOf(from, to, hostFrom, hostTo)) return ERROR_NAME_TOO_LONG;
  if (held_Rename(hostFrom, hostTo, false) != 0) return dos_ErrorFromErrno(errno);
  dircache_Renamed(hostFrom, hostTo);
  return NO_ERROR;
}

uint32_t DosError(uint32_t /*flags*/) { return NO_ERROR; }
