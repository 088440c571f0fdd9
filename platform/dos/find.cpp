// find: directory enumeration with "*" and "?" patterns, one entry per call,
// as the engine's directory lists expect it.
#include "dos/dos.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>

#include <new>
#include <string>

// A search's directory prefix, pattern and attribute mask stay fixed in its context, while the
// open directory stream keeps the position, so each call resumes after the entry last returned.
// DosFindFirst builds the context and takes the first match through NextEntry, and DosFindNext
// draws later ones from the same stream. The caller ends a successful search with DosFindClose; a
// first call that fails leaves nothing to close.
struct DosFindContext {
  DIR *dir = nullptr;
  std::string directory;  // host path, ends in "/" unless empty
  std::string pattern;
  uint32_t attributes = 0;
};

namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// "*" any run of characters, "?" one character, letter case ignored; "*.*"
// matches every name, also names without a dot.
bool Matches(const char *pattern, const char *name) {
  if (strcmp(pattern, "*.*") == 0) return true;
  while (*pattern != '\0') {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (*pattern == '\0') return true;
      // The rest of the pattern is tried at each remaining position: for "A*C" on "abac", "C"
      // fails at "bac" and "ac" and matches at "c".
      for (; *name != '\0'; ++name)
        if (Matches(pattern, name)) return true;
      return false;
    }
    if (*name == '\0') return false;
    if (*pattern != '?' && Fold(*pattern) != Fold(*name)) return false;
    ++pattern;
    ++name;
  }
  // Pattern and name must end together: "AB" does not match "abc".
  return *name == '\0';
}

// Fills found with the next acceptable entry; false when there are no more.
bool NextEntry(DosFindContext *context, DosFindBuf *found) {
  while (struct dirent *item = readdir(context->dir)) {
    if (!Matches(context->pattern.c_str(), item->d_name)) continue;
    if (strlen(item->d_name) + 1 > sizeof found->name) continue;  // never cut a name
    std::string path = context->directory + item->d_name;
    struct stat link;
    struct stat target;
    if (lstat(path.c_str(), &link) != 0) continue;
    bool symlink = S_ISLNK(link.st_mode);
    if (stat(path.c_str(), &target) != 0) continue;  // a dangling link
    // A link to a directory does not count as one: it passes without FILE_DIRECTORY and is
    // reported with attributes 0.
    bool directory = S_ISDIR(target.st_mode) && !symlink;
    if (directory && (context->attributes & FILE_DIRECTORY) == 0) continue;
    found->attributes = directory ? FILE_DIRECTORY : 0;
    memcpy(found->name, item->d_name, strlen(item->d_name) + 1);
    return true;
  }
  return false;
}

}  // namespace

uint32_t DosFindFirst(const char *pattern, DosFindContext **context, uint32_t attributes,
                      DosFindBuf *found) {
  if (pattern == nullptr || context == nullptr || found == nullptr) return ERROR_INVALID_PARAMETER;
  *context = nullptr;
  std::string spec = pattern;
  // The separator stays with the directory: "C:\DATA\*.CFG" splits into "C:\DATA\" and "*.CFG",
  // and "C:*.CFG" keeps its drive as "C:".
  size_t split = spec.find_last_of("\\/:");
  std::string directoryPart = split == std::string::npos ? "" : spec.substr(0, split + 1);
  std::string namePattern = split == std::string::npos ? spec : spec.substr(split + 1);
  char host[DOS_PATH_SIZE];
  // dos_HostPath refuses an empty name, so a bare pattern searches "." instead.
  if (directoryPart.empty()) {
    strcpy(host, ".");
  } else if (dos_HostPath(directoryPart.c_str(), host, sizeof host, DOS_RESOLVE_EXISTING) != 0) {
    return ERROR_PATH_NOT_FOUND;
  }
  DIR *dir = opendir(host);
  if (dir == nullptr) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : dos_ErrorFromErrno(errno);
  auto *search = new (std::nothrow) DosFindContext;
  if (search == nullptr) {
    closedir(dir);
    return ERROR_GEN_FAILURE;
  }
  search->dir = dir;
  search->directory = host;
  // NextEntry appends entry names directly to this prefix.
  if (search->directory.back() != '/') search->directory += '/';
  search->pattern = namePattern.empty() ? "*" : namePattern;
  search->attributes = attributes;
  if (!NextEntry(search, found)) {
    DosFindClose(search);
    return ERROR_NO_MORE_FILES;
  }
  *context = search;
  return NO_ERROR;
}

// found is written only when an entry is returned.
uint32_t DosFindNext(DosFindContext *context, DosFindBuf *found) {
  if (context == nullptr || found == nullptr) return ERROR_INVALID_PARAMETER;
  return NextEntry(context, found) ? NO_ERROR : ERROR_NO_MORE_FILES;
}

// The context is deleted here and must not be used again.
uint32_t DosFindClose(DosFindContext *context) {
  if (context == nullptr) return ERROR_INVALID_PARAMETER;
  closedir(context->dir);
  delete context;
  return NO_ERROR;
}
