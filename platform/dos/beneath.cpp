// beneath: file work below directories held open by a descriptor (see
// beneath.h), and the held roots through which this layer's operations on
// host paths stay below such a directory. Names come from archives, scripts
// and users; a directory below a root may be swapped for a link at any
// moment, so nothing below a root is reached by a path lookup from the top.
#include "dos/beneath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/held.h"

#ifndef SYS_openat2
#define SYS_openat2 437  // the same number on every architecture
#endif

namespace {

// openat2(2) is tried until the kernel says it does not have it.
std::atomic<bool> walkOnly{false};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The components of a relative name; false for ".." or a leading separator.
bool SplitRelative(const char *relative, std::vector<std::string> *parts) {
  if (relative == nullptr || IsSeparator(relative[0])) return false;
  std::string_view text(relative);
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !IsSeparator(text[i])) continue;
    std::string_view part = text.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    parts->emplace_back(part);
  }
  return true;
}

std::string Joined(const std::vector<std::string> &parts) {
  std::string path;
  for (const std::string &part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

int OpenAt2(int dirfd, const std::string &path, int flags, mode_t permissions) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? permissions : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how));
}

// One component at a time: every directory on the way with O_NOFOLLOW.
int Walk(int dirfd, const std::vector<std::string> &parts, int flags, mode_t permissions) {
  int current = dirfd;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    if (current != dirfd) close(current);
    if (next < 0) {
      errno = error;
      return -1;
    }
    current = next;
  }
  int fd = openat(current, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, permissions);
  int error = errno;
  if (fd >= 0 && (flags & O_PATH) != 0) {
    // O_PATH opens a link itself: it counts as a link on the way.
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISLNK(status.st_mode)) {
      close(fd);
      fd = -1;
      error = ELOOP;
    }
  }
  if (current != dirfd) close(current);
  errno = error;
  return fd;
}

int OpenParts(int dirfd, const std::vector<std::string> &parts, int flags, mode_t permissions) {
  if (parts.empty()) return openat(dirfd, ".", flags | O_CLOEXEC, permissions);
  if (!walkOnly) {
    int fd = OpenAt2(dirfd, Joined(parts), flags, permissions);
    if (fd >= 0 || errno != ENOSYS) return fd;
    walkOnly = true;
  }
  return Walk(dirfd, parts, flags, permissions);
}

}  // namespace

void held_WalkOnly(bool only) { walkOnly = only; }

int dos_OpenHeldDir(const char *hostpath) {
  if (hostpath == nullptr || hostpath[0] == '\0') {
    errno = EINVAL;
    return -1;
  }
  return open(hostpath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int dos_OpenBeneath(int dirfd, const char *relative, int flags, mode_t permissions) {
  std::vector<std::string> parts;
  if (!SplitRelative(relative, &parts)) {
    errno = EXDEV;
    return -1;
  }
  return OpenParts(dirfd, parts, flags, permissions);
}

int dos_OpenDirBeneath(int dirfd, const char *relative, bool create) {
  std::vector<std::string> parts;
  if (!SplitRelative(relative, &parts)) {
    errno = EXDEV;
    return -1;
  }
  constexpr int DIRECTORY = O_RDONLY | O_DIRECTORY;
  int fd = OpenParts(dirfd, parts, DIRECTORY, 0);
  if (fd >= 0 || !create || errno != ENOENT) return fd;
  // Made one directory at a time, each reached from the one before.
  int current = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  for (size_t i = 0; current >= 0 && i < parts.size(); ++i) {
    if (mkdirat(current, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      int error = errno;
      close(current);
      errno = error;
      return -1;
    }
    int next = OpenParts(current, {parts[i]}, DIRECTORY, 0);
    int error = errno;
    close(current);
    errno = error;
    current = next;
  }
  return current;
}

int dos_CreateTemporaryIn(int dirfd, const char *prefix, const char *suffix, mode_t permissions, std::string *name) {
  static std::atomic<unsigned> counter{0};
  constexpr unsigned NUMBERS = 99999;
  if (prefix == nullptr || suffix == nullptr || name == nullptr || strpbrk(prefix, "/\\") != nullptr ||
      strpbrk(suffix, "/\\") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  for (unsigned tries = 0; tries < NUMBERS; ++tries) {
    char number[16];
    snprintf(number, sizeof number, "%05u", counter.fetch_add(1) % NUMBERS + 1);
    std::string candidate = std::string(prefix) + number + suffix;
    int fd = openat(dirfd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (fd >= 0) {
      *name = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int dos_RenameBeneath(int fromdir, const char *from, int todir, const char *to, bool replace) {
  if (replace) return renameat(fromdir, from, todir, to);
  if (syscall(SYS_renameat2, fromdir, from, todir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name.
  if (linkat(fromdir, from, todir, to, 0) != 0) return -1;
  unlinkat(fromdir, from, 0);
  return 0;
}

int dos_EmptyDirectory(int directory) {
  int inside = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  DIR *listing = inside >= 0 ? fdopendir(inside) : nullptr;
  if (listing == nullptr) {
    if (inside >= 0) close(inside);
    return -1;
  }
  std::vector<std::string> names;
  while (struct dirent *entry = readdir(listing))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  int failure = 0;
  for (const std::string &name : names)
    if (dos_RemoveBeneath(directory, name.c_str()) != 0 && failure == 0) failure = errno;
  closedir(listing);
  errno = failure;
  return failure == 0 ? 0 : -1;
}

int dos_RemoveBeneath(int directory, const char *name) {
  struct stat status;
  if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISDIR(status.st_mode)) return unlinkat(directory, name, 0);
  int inside = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Swapped for a link since it was looked at: the link goes, not what it names.
  if (inside < 0) return errno == ELOOP || errno == ENOTDIR ? unlinkat(directory, name, 0) : -1;
  int failure = dos_EmptyDirectory(inside) == 0 ? 0 : errno;
  close(inside);
  if (unlinkat(directory, name, AT_REMOVEDIR) != 0 && failure == 0) failure = errno;
  errno = failure;
  return failure == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Held roots
// ---------------------------------------------------------------------------

namespace {

// An open directory, closed when the last user lets it go: a root released
// while another thread works below it stays open for that work.
struct Descriptor {
  int fd;
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() { close(fd); }
};

struct Root {
  std::string path;                      // absolute, without "." components or a trailing "/"
  std::shared_ptr<Descriptor> directory;  // none until the directory is first reached
  bool used = false;
};

constexpr size_t ROOTS = 16;
std::array<Root, ROOTS> roots;
std::atomic<int> rootsHeld{0};
std::mutex rootsGuard;  // the setup's copy worker and its main thread both work on files

// The absolute form of a host path, with empty and "." components dropped.
bool Absolute(const char *host, std::string *out) {
  std::string text;
  if (host[0] != '/') {
    char cwd[DOS_PATH_SIZE];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    text = cwd;
  }
  text += "/";
  text += host;
  out->clear();
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/') continue;
    std::string_view part(text.data() + start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    *out += "/";
    *out += part;
  }
  if (out->empty()) *out = "/";
  return true;
}

// The part of path below root ("" when equal); false when path is not below it.
bool Below(const std::string &path, const std::string &root, std::string *rest) {
  if (root == "/") {
    *rest = path.substr(1);
    return true;
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    rest->clear();
    return true;
  }
  if (path[root.size()] != '/') return false;
  *rest = path.substr(root.size() + 1);
  return true;
}

// Where a host path lies: the descriptor of its directory and its last
// name, or AT_FDCWD and the path itself when it is no root's.
struct Place {
  int dir = AT_FDCWD;
  std::string name;
  bool beneath = false;                // below a held root
  std::shared_ptr<Descriptor> holder;  // keeps dir open
};

// The held root (index) with the longest path that host lies strictly below,
// and the part below it; -1 for none. Called with rootsGuard held.
int RootOf(const std::string &absolute, std::string *rest) {
  int best = -1;
  for (size_t i = 0; i < roots.size(); ++i) {
    std::string below;
    if (!roots[i].used || !Below(absolute, roots[i].path, &below) || below.empty()) continue;
    if (best < 0 || roots[i].path.size() > roots[static_cast<size_t>(best)].path.size()) {
      best = static_cast<int>(i);
      *rest = below;
    }
  }
  return best;
}

// Opens a root's directory if it is not open yet; its descriptor or -1.
int OpenRoot(Root &root) {
  if (root.directory == nullptr) {
    int fd = dos_OpenHeldDir(root.path.c_str());
    if (fd < 0) return -1;
    root.directory = std::make_shared<Descriptor>(fd);
  }
  return root.directory->fd;
}

bool Locate(const char *host, Place *place) {
  place->name = host;
  if (rootsHeld.load() == 0) return true;
  std::string absolute, rest;
  if (!Absolute(host, &absolute)) return true;
  std::shared_ptr<Descriptor> root;
  {
    std::lock_guard<std::mutex> hold(rootsGuard);
    int index = RootOf(absolute, &rest);
    if (index < 0) return true;
    if (OpenRoot(roots[static_cast<size_t>(index)]) < 0) return false;
    root = roots[static_cast<size_t>(index)].directory;
  }
  size_t split = rest.find_last_of('/');
  std::string parent = split == std::string::npos ? "" : rest.substr(0, split);
  place->name = split == std::string::npos ? rest : rest.substr(split + 1);
  place->beneath = true;
  if (place->name == "..") {
    errno = EXDEV;
    return false;
  }
  // Right below the root its own descriptor serves; deeper, the directory
  // is reached from it.
  if (parent.empty()) {
    place->holder = root;
  } else {
    int fd = dos_OpenDirBeneath(root->fd, parent.c_str(), false);
    if (fd < 0) return false;
    place->holder = std::make_shared<Descriptor>(fd);
  }
  place->dir = place->holder->fd;
  return true;
}

}  // namespace

namespace {

// Enters a root for name with the descriptor fd (-1: opened when first
// needed, or now if it exists); its handle or -1.
int Hold(const char *name, int fd) {
  char host[DOS_PATH_SIZE];
  std::string absolute;
  if (name == nullptr || dos_HostPath(name, host, sizeof host, DOS_RESOLVE_EXISTING) != 0 ||
      !Absolute(host, &absolute))
    return -1;
  std::lock_guard<std::mutex> hold(rootsGuard);
  for (size_t i = 0; i < roots.size(); ++i) {
    if (roots[i].used) continue;
    roots[i] = Root{absolute, fd >= 0 ? std::make_shared<Descriptor>(fd) : nullptr, true};
    OpenRoot(roots[i]);
    ++rootsHeld;
    return static_cast<int>(i) + 1;
  }
  return -1;
}

}  // namespace

int dos_HoldDirectory(const char *name) { return Hold(name, -1); }

int dos_HoldOpenDirectory(const char *name, int fd) {
  int copy = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (copy < 0) return -1;
  int handle = Hold(name, copy);
  if (handle < 0) close(copy);
  return handle;
}

int dos_HeldDescriptor(int handle) {
  std::lock_guard<std::mutex> hold(rootsGuard);
  if (handle < 1 || handle > static_cast<int>(ROOTS) || !roots[static_cast<size_t>(handle - 1)].used) return -1;
  return OpenRoot(roots[static_cast<size_t>(handle - 1)]);
}

void dos_ReleaseDirectory(int handle) {
  std::lock_guard<std::mutex> hold(rootsGuard);
  if (handle < 1 || handle > static_cast<int>(ROOTS)) return;
  Root &root = roots[static_cast<size_t>(handle - 1)];
  if (!root.used) return;
  root = Root{};
  --rootsHeld;
}

// ---------------------------------------------------------------------------
// The system calls on host paths
// ---------------------------------------------------------------------------

int held_Open(const char *host, int flags, mode_t permissions) {
  Place place;
  if (!Locate(host, &place)) return -1;
  int nofollow = place.beneath ? O_NOFOLLOW : 0;
  return openat(place.dir, place.name.c_str(), flags | nofollow | O_CLOEXEC, permissions);
}

int held_Stat(const char *host, struct stat *status, bool follow) {
  Place place;
  if (!Locate(host, &place)) return -1;
  return fstatat(place.dir, place.name.c_str(), status, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

int held_Access(const char *host, int mode) {
  Place place;
  if (!Locate(host, &place)) return -1;
  return faccessat(place.dir, place.name.c_str(), mode, 0);
}

int held_Chmod(const char *host, mode_t mode) {
  Place place;
  if (!Locate(host, &place)) return -1;
  if (!place.beneath) return chmod(host, mode);
  // The file itself, held by a descriptor that names no link: chmod of a
  // link would change what it points to.
  int fd = openat(place.dir, place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  int result = -1;
  if (fstat(fd, &status) != 0) {
    // errno is set
  } else if (S_ISLNK(status.st_mode)) {
    errno = ELOOP;
  } else {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    result = chmod(self, mode);
  }
  int error = errno;
  close(fd);
  errno = error;
  return result;
}

int held_SetTimes(const char *host, const struct timespec times[2]) {
  Place place;
  if (!Locate(host, &place)) return -1;
  return utimensat(place.dir, place.name.c_str(), times, place.beneath ? AT_SYMLINK_NOFOLLOW : 0);
}

int held_Rename(const char *from, const char *to, bool replace) {
  Place source, target;
  if (!Locate(from, &source) || !Locate(to, &target)) return -1;
  return dos_RenameBeneath(source.dir, source.name.c_str(), target.dir, target.name.c_str(), replace);
}

int held_Unlink(const char *host) {
  Place place;
  if (!Locate(host, &place)) return -1;
  return unlinkat(place.dir, place.name.c_str(), 0);
}

int held_Mkdir(const char *host, mode_t mode) {
  Place place;
  if (!Locate(host, &place)) return -1;
  return mkdirat(place.dir, place.name.c_str(), mode);
}
