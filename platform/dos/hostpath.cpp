// hostpath: turns DOS-style names into host paths and back. Existing
// components are found without regard to letter case when the exact name is
// missing (unless names are set to be exact); new components keep their
// case. Nothing is ever cut to fit.
#include "dos/dos.h"
#include "dos/dircache.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

bool exactNames = false;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Fits(const std::string &text, size_t size) { return text.size() + 1 <= size; }

int CopyOut(const std::string &text, char *out, size_t size) {
  if (!Fits(text, size)) return -1;
  memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

// The components of a name, split at either separator; empty ones dropped.
std::vector<std::string> SplitComponents(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || IsSeparator(text[i])) {
      if (i > start) parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool Exists(const std::string &path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

std::string Join(const std::string &directory, const std::string &name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Appends the components to base, matching each existing one without regard
// to case when its exact name is missing.
std::string Resolve(std::string base, const std::vector<std::string> &parts, DosResolve how) {
  bool searching = true;  // once a component is missing, nothing below it exists
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string &part = parts[i];
    std::string exact = Join(base, part);
    bool last = i + 1 == parts.size();
    if (!searching || part == "." || part == ".." || (last && how == DOS_RESOLVE_PARENT) || Exists(exact)) {
      base = exact;
      continue;
    }
    std::string match = dircache_Find(base, part);
    if (match.empty()) {
      searching = false;
      base = exact;
    } else {
      base = Join(base, match);
    }
  }
  return base;
}

// Splits a name into the host directory it starts from and the rest.
bool StartOfName(const char *name, std::string *start, std::string_view *rest) {
  int drive = dos_DriveOfName(name);
  if (drive < 0) {
    *rest = name;
    *start = IsSeparator(name[0]) ? "/" : "";
    return true;
  }
  char root[DOS_PATH_SIZE];
  if (dos_DriveRoot(drive, root, sizeof root) != 0) return false;
  *rest = std::string_view(name + 2);
  // "X:NAME" is relative to the current directory when X: is the current
  // drive and it lies inside the drive; otherwise relative to the drive's root.
  *start = root;
  if (!rest->empty() && !IsSeparator((*rest)[0]) && drive == dos_CurrentDrive()) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) *start = cwd;
  }
  return true;
}

}  // namespace

namespace {

// A name as the host directory it starts from, its components, and the
// host path they give taken exactly.
struct SplitName {
  std::string start;
  std::vector<std::string> parts;
  std::string literal;
};

bool Split(const char *name, SplitName *split) {
  std::string_view rest;
  if (name == nullptr || name[0] == '\0' || !StartOfName(name, &split->start, &rest)) return false;
  split->parts = SplitComponents(rest);
  split->literal = split->start;
  for (const std::string &part : split->parts) split->literal = Join(split->literal, part);
  if (split->literal.empty()) split->literal = ".";
  return true;
}

// The host path of a name, looked up as dos_HostPath says; exactMissing
// tells that the name taken exactly is already known not to exist.
int ResolveName(const char *name, char *out, size_t size, DosResolve how, bool exactMissing) {
  SplitName split;
  if (out == nullptr || !Split(name, &split) || !Fits(split.literal, size)) return -1;
  const std::vector<std::string> &parts = split.parts;
  // The exact name is tried first; most names exist as given or are new,
  // in a directory that exists as given: then only the last one is looked up.
  if (exactNames || parts.empty() || (!exactMissing && Exists(split.literal))) return CopyOut(split.literal, out, size);
  std::string parent = split.start;
  for (size_t i = 0; i + 1 < parts.size(); ++i) parent = Join(parent, parts[i]);
  if (parts.size() < 2) return CopyOut(Resolve(split.start, parts, how), out, size);
  if (how == DOS_RESOLVE_PARENT)
    return CopyOut(Exists(parent) ? split.literal : Resolve(split.start, parts, how), out, size);
  // The listing of the parent answers for the last name; a parent that
  // cannot be listed as given is looked up component by component.
  bool listed = false;
  std::string match = dircache_Find(parent, parts.back(), &listed);
  if (!listed) return CopyOut(Resolve(split.start, parts, how), out, size);
  return CopyOut(match.empty() ? split.literal : Join(parent, match), out, size);
}

}  // namespace

void dos_SetExactNames(bool exact) { exactNames = exact; }

int dos_HostPath(const char *name, char *out, size_t size, DosResolve how) {
  return ResolveName(name, out, size, how, false);
}

int dos_HostPathOfMissing(const char *name, char *out, size_t size, DosResolve how) {
  return ResolveName(name, out, size, how, true);
}

int dos_LiteralPath(const char *name, char *out, size_t size) {
  SplitName split;
  if (out == nullptr || !Split(name, &split)) return -1;
  return CopyOut(split.literal, out, size);
}

int dos_LocalName(const char *hostpath, char *out, size_t size) {
  if (out == nullptr) return -1;
  size_t rootLength = 0;
  int drive = dos_DriveOfHostPath(hostpath, &rootLength);
  if (drive < 0) return -1;
  std::string local(1, static_cast<char>('A' + drive));
  local += ":\\";
  bool first = true;
  for (const std::string &part : SplitComponents(hostpath + rootLength)) {
    if (!first) local += '\\';
    local += part;
    first = false;
  }
  return CopyOut(local, out, size);
}

int dos_GetCurrentDir(char *out, size_t size) {
  char cwd[PATH_MAX];
  if (out == nullptr || getcwd(cwd, sizeof cwd) == nullptr) return -1;
  return dos_LocalName(cwd, out, size);
}

int dos_CanonicalDir(const char *name, char *out, size_t size) {
  char host[DOS_PATH_SIZE];
  if (dos_HostPath(name, host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return -1;
  char canonical[PATH_MAX];
  if (realpath(host, canonical) == nullptr) return -1;
  struct stat status;
  if (stat(canonical, &status) != 0 || !S_ISDIR(status.st_mode)) return -1;
  return dos_LocalName(canonical, out, size);
}
