// Support of the fuzz targets (see fuzz_support.h).
#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common.h"
#include "stream.h"

namespace fuzz {

namespace {

// Allocated once and never deleted, so the string still exists when the exit handler reads it.
// Null means that no directory has been made yet.
std::string *scratch = nullptr;

void RemoveScratch() {
  if (scratch != nullptr) RemoveTree(*scratch);
}

std::string ScratchBase() {
  const char *tmpdir = getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the scratch path would start at the file system
  // root.
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  struct stat status;
  if (stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "/tmp";
}

}  // namespace

const std::string &Scratch() {
  if (scratch == nullptr) {
    std::string pattern = ScratchBase() + "/arq-fuzz.XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so the copy below must come after this call.
    Require(mkdtemp(pattern.data()) != nullptr, "no scratch directory");
    scratch = new std::string(pattern);
    atexit(RemoveScratch);
  }
  return *scratch;
}

void WriteBytes(const std::string &path, const uint8_t *data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  Require(fd >= 0, "cannot write the input file");
  size_t written = 0;
  // write may take fewer bytes than asked, so each round continues after those already written.
  // With size 0 the loop is skipped and the file stays empty.
  while (written < size) {
    ssize_t now = write(fd, data + written, size - written);
    Require(now > 0, "cannot write the input file");
    written += static_cast<size_t>(now);
  }
  close(fd);
}

std::vector<std::string> List(const std::string &directory) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(directory.c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::string &path) {
  // FTW_DEPTH visits a directory after its contents, because remove fails on one that is not
  // empty. The result is ignored, so a missing path is no error; MakeEmptyDirectory notices
  // leftovers when its mkdir fails.
  nftw(
      path.c_str(), [](const char *name, const struct stat *, int, struct FTW *) { return remove(name); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

void MakeEmptyDirectory(const std::string &path) {
  RemoveTree(path);
  Require(mkdir(path.c_str(), 0755) == 0, "cannot make a scratch directory");
}

void ResetEngine() {
  cx_CloseAllFiles();
  cx_ResetState();
  cxInit();
}

void Require(bool condition, const char *what) {
  if (condition) return;
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

}  // namespace fuzz
