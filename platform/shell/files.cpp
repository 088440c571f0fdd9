// files: the one way the shell services write a file: beside its place, then
// renamed there, so a reader sees the old file or the new one, never a part.
#include "shell/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos.h"

bool ShellMakeDirectories(const std::string &path, mode_t mode) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool ShellPlaceFile(const std::string &path, const std::string &text, mode_t mode, bool replace) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = path + ".new" + std::to_string(getpid()) + "_" + std::to_string(attempt);
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    written = fchmod(fd, mode) == 0 && fsync(fd) == 0 && written;
    written = close(fd) == 0 && written;
    bool placed = written && (replace ? dos_Replace(temporary.c_str(), path.c_str()) == 0
                                      : DosMove(temporary.c_str(), path.c_str()) == NO_ERROR);
    if (!placed) unlink(temporary.c_str());
    return placed;
  }
  return false;
}
