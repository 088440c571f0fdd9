// drives: the map from drive letters to host directories, the current drive,
// and the size and free space of drives (the diskette drives A: and B: are
// directories with a capacity set in the environment).
#include "dos/dos.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <string>

namespace {

constexpr int DRIVE_A = 0;
constexpr int DRIVE_C = 2;
constexpr int DRIVE_Z = 25;

std::string HomeDirectory() {
  if (const char *home = getenv("HOME"); home != nullptr && *home != '\0') return home;
  struct passwd entry;
  struct passwd *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return found->pw_dir;
  return {};
}

// The configured root of a drive, as given (not yet canonical); empty when unmapped.
std::string ConfiguredRoot(int drive) {
  char variable[] = "ARQ_DRIVE_X";
  variable[sizeof variable - 2] = static_cast<char>('A' + drive);
  if (const char *value = getenv(variable); value != nullptr && *value != '\0') return value;
  if (drive == DRIVE_C) return geteuid() == 0 ? std::string("/opt") : HomeDirectory();
  if (drive == DRIVE_Z) return "/";
  return {};
}

// Sum of the sizes of the regular files below a directory.
int64_t BytesHeldBelow(const std::string &directory) {
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return 0;
  int64_t total = 0;
  while (struct dirent *item = readdir(dir)) {
    if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
    std::string path = directory + "/" + item->d_name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode))
      total += BytesHeldBelow(path);
    else if (S_ISREG(status.st_mode))
      total += status.st_size;
  }
  closedir(dir);
  return total;
}

int64_t DisketteCapacity(int drive) {
  char variable[] = "ARQ_DRIVE_X_CAPACITY";
  variable[10] = static_cast<char>('A' + drive);
  const char *value = getenv(variable);
  if (value == nullptr || *value == '\0') return DOS_DEFAULT_DISKETTE_CAPACITY;
  char *end = nullptr;
  errno = 0;
  long long capacity = strtoll(value, &end, 10);
  if (errno != 0 || *end != '\0' || capacity < 0) return DOS_DEFAULT_DISKETTE_CAPACITY;
  return capacity;
}

// The canonical form of each drive's root, kept while the configured root
// names the same directory: every name on a drive needs its root, and one
// stat(2) is cheaper than resolving each component of the path again.
struct KnownRoot {
  std::string configured, canonical;
  dev_t device = 0;
  ino_t inode = 0;
};
std::array<KnownRoot, DOS_DRIVE_COUNT> knownRoots;
std::mutex knownRootsGuard;  // the setup's copy worker and main thread both form names

// A root that exists is used in canonical form, so that prefixes compare
// with the canonical current directory; one that does not, as given.
std::string CanonicalRoot(int drive, const std::string &configured) {
  struct stat now;
  if (stat(configured.c_str(), &now) != 0) return configured;
  std::lock_guard<std::mutex> lock(knownRootsGuard);
  KnownRoot &known = knownRoots[drive];
  if (known.configured == configured && known.device == now.st_dev && known.inode == now.st_ino) return known.canonical;
  char canonical[PATH_MAX];
  if (realpath(configured.c_str(), canonical) == nullptr) return configured;
  known = KnownRoot{configured, canonical, now.st_dev, now.st_ino};
  return known.canonical;
}

// The diskette directory of a removable drive, when one is in the drive.
bool DisketteDirectory(int drive, std::string *directory) {
  char root[DOS_PATH_SIZE];
  if (dos_DriveRoot(drive, root, sizeof root) != 0) return false;
  struct stat status;
  if (stat(root, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  *directory = root;
  return true;
}

}  // namespace

int dos_DriveRoot(int drive, char *root, size_t size) {
  if (drive < 0 || drive >= DOS_DRIVE_COUNT || root == nullptr) return -1;
  std::string configured = ConfiguredRoot(drive);
  if (configured.empty()) return -1;
  std::string chosen = CanonicalRoot(drive, configured);
  if (chosen.size() + 1 > size) return -1;
  memcpy(root, chosen.c_str(), chosen.size() + 1);
  return 0;
}

int dos_IsRemovableDrive(int drive) { return drive == DRIVE_A || drive == DRIVE_A + 1; }

int dos_DriveOfName(const char *name) {
  if (name == nullptr || name[0] == '\0' || name[1] != ':') return -1;
  char letter = name[0];
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

int dos_DriveOfHostPath(const char *hostpath, size_t *rootLength) {
  if (hostpath == nullptr || hostpath[0] != '/') return -1;
  int best = -1;
  size_t bestLength = 0;
  for (int drive = 0; drive < DOS_DRIVE_COUNT; ++drive) {
    char root[DOS_PATH_SIZE];
    if (dos_DriveRoot(drive, root, sizeof root) != 0 || root[0] != '/') continue;
    size_t length = strlen(root);
    while (length > 0 && root[length - 1] == '/') --length;  // "/" becomes the empty prefix
    bool prefix = strncmp(hostpath, root, length) == 0 && (hostpath[length] == '\0' || hostpath[length] == '/');
    if (prefix && (best < 0 || length > bestLength)) {
      best = drive;
      bestLength = length;
    }
  }
  if (best >= 0 && rootLength != nullptr) *rootLength = bestLength;
  return best;
}

int dos_CurrentDrive(void) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return DRIVE_C;
  int drive = dos_DriveOfHostPath(cwd, nullptr);
  return drive >= 0 ? drive : DRIVE_C;
}

int64_t dos_DriveCapacity(int drive) {
  if (dos_IsRemovableDrive(drive)) {
    std::string directory;
    return DisketteDirectory(drive, &directory) ? DisketteCapacity(drive) : -1;
  }
  char root[DOS_PATH_SIZE];
  struct statvfs figures;
  if (dos_DriveRoot(drive, root, sizeof root) != 0 || statvfs(root, &figures) != 0) return -1;
  return static_cast<int64_t>(figures.f_blocks) * static_cast<int64_t>(figures.f_frsize);
}

uint32_t DosQueryFSInfo(uint32_t disk, uint32_t level, DosFsAllocation *info) {
  if (level != FSIL_ALLOC || info == nullptr) return ERROR_INVALID_PARAMETER;
  int drive = static_cast<int>(disk) - 1;
  if (drive < 0 || drive >= DOS_DRIVE_COUNT) return ERROR_INVALID_DRIVE;
  *info = DosFsAllocation{};
  if (dos_IsRemovableDrive(drive)) {
    std::string directory;
    if (!DisketteDirectory(drive, &directory)) return ERROR_NOT_READY;
    int64_t capacity = DisketteCapacity(drive);
    int64_t held = BytesHeldBelow(directory);
    // Byte-sized units, so that a diskette's room is exact to the byte.
    info->sectorsPerUnit = 1;
    info->bytesPerSector = 1;
    info->totalUnits = static_cast<uint64_t>(capacity);
    info->availableUnits = static_cast<uint64_t>(held < capacity ? capacity - held : 0);
    return NO_ERROR;
  }
  char root[DOS_PATH_SIZE];
  if (dos_DriveRoot(drive, root, sizeof root) != 0) return ERROR_INVALID_DRIVE;
  struct statvfs figures;
  if (statvfs(root, &figures) != 0) return ERROR_NOT_READY;
  info->fileSystemId = static_cast<uint32_t>(figures.f_fsid);
  info->sectorsPerUnit = 1;
  info->bytesPerSector = static_cast<uint32_t>(figures.f_frsize);
  info->totalUnits = figures.f_blocks;
  info->availableUnits = figures.f_bavail;
  return NO_ERROR;
}

int64_t dos_FreeSpaceForName(const char *name) {
  int drive = dos_DriveOfName(name);
  if (drive >= 0 && dos_IsRemovableDrive(drive)) {
    DosFsAllocation info;
    if (DosQueryFSInfo(static_cast<uint32_t>(drive + 1), FSIL_ALLOC, &info) != NO_ERROR) return -1;
    return static_cast<int64_t>(info.availableUnits);
  }
  char host[DOS_PATH_SIZE];
  if (dos_HostPath(name, host, sizeof host, DOS_RESOLVE_PARENT) != 0) return -1;
  // Climb to the nearest directory that exists: the file system it lies on is
  // the one the name will be written to.
  std::string directory = host;
  struct statvfs figures;
  while (true) {
    struct stat status;
    if (stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) break;
    size_t slash = directory.find_last_of('/');
    if (slash == std::string::npos) {
      directory = ".";
      break;
    }
    directory = slash == 0 ? "/" : directory.substr(0, slash);
  }
  if (statvfs(directory.c_str(), &figures) != 0) return -1;
  return static_cast<int64_t>(figures.f_bavail) * static_cast<int64_t>(figures.f_frsize);
}
