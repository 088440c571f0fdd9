// sources: the files that "arq a" adds, from the names of its command line:
// each name made relative, folders walked in name order, and a line for
// every link, folder or special file that is not stored as it stands.
#include "sources.h"

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>

#include "console.h"
#include "cx.h"

namespace arq {

namespace {

std::string Join(const std::string &directory, const std::string &name) {
  // An empty name gives the directory itself, so a Place with an empty path (from "." or "/")
  // still has a usable Host(). An empty directory adds no "/", which keeps stored paths relative.
  if (name.empty()) return directory;
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The current directory less its last steps components ("/" at the top).
std::string CurrentDirectoryUp(int steps) {
  char buffer[4096];
  std::string directory = getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
  for (int i = 0; i < steps && directory != "/"; ++i) {
    size_t split = directory.find_last_of('/');
    // From /home/ann, one step gives /home. A second finds its only "/" at 0 and gives "/", where
    // the loop stops, so surplus ".." steps stay at the top.
    directory = split == 0 || split == std::string::npos ? "/" : directory.substr(0, split);
  }
  return directory;
}

// The names in a directory, in byte order; false with errno when it cannot be read.
bool ListDirectory(const std::string &path, std::vector<std::string> *names) {
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  // readdir returns null both at the end and on an error. Only an errno cleared beforehand tells
  // the two apart.
  errno = 0;
  while (struct dirent *item = readdir(dir)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  // Saved because closedir and the sort may change errno, which the caller turns into the message.
  int error = errno;
  closedir(dir);
  std::sort(names->begin(), names->end());
  errno = error;
  return error == 0;
}

bool MatchesEverything(const std::string &pattern) { return pattern == "*" || pattern == "*.*"; }

}  // namespace

std::string Sources::Place::Host() const { return Join(directory, path); }

// The directory stays fixed while path and shown grow side by side, so the stored name and the
// name in messages may differ: "../x" is stored as "x" but shown as "../x".
Sources::Place Sources::Place::Below(const std::string &name) const {
  return {directory, Join(path, name), Join(shown, name)};
}

Sources::Sources(bool recurse, bool junkPaths, const std::string &archive, Report report)
    : recurse_(recurse), junkPaths_(junkPaths), report_(std::move(report)) {
  archiveExists_ = stat(archive.c_str(), &archive_) == 0;
}

void Sources::Tell(const Place &place, const std::string &text, bool leftOut) {
  // Notes count as well as failures. Add compares this count before and after a walk to see
  // whether a pattern led to anything.
  ++told_;
  report_(place.shown, text, leftOut);
}

std::string Sources::StoredName(const Source &source) const {
  size_t split = source.path.find_last_of('/');
  return junkPaths_ && split != std::string::npos ? source.path.substr(split + 1) : source.path;
}

void Sources::Add(const std::string &name) {
  // The path as named, with "." steps dropped and ".." steps taken
  // lexically; those that lead above the start move the start up instead.
  bool absolute = !name.empty() && name[0] == '/';
  std::vector<std::string> parts;
  int up = 0;
  size_t start = 0;
  // The loop runs one past the end so that the last part is handled like those before a "/". For
  // "../../a/./b/../c", up ends at 2 and parts at a, c.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/') continue;
    std::string part = name.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..")
      parts.push_back(part);
    else if (!parts.empty())
      parts.pop_back();
    else if (!absolute)
      ++up;
  }
  Place place{absolute ? "/" : CurrentDirectoryUp(up), "", name};
  std::string last = parts.empty() ? "" : parts.back();
  struct stat status;
  std::string literal = place.directory;
  for (const std::string &part : parts) literal = Join(literal, part);
  // A name with wildcard characters is a pattern only when nothing of that exact name exists, so
  // an existing "a[1].txt" is added as itself. lstat lets even a dangling link count as existing.
  bool pattern = last.find_first_of("*?[") != std::string::npos && lstat(literal.c_str(), &status) != 0;
  if (pattern) parts.pop_back();
  for (const std::string &part : parts) place.path = Join(place.path, part);
  size_t before = told_ + files_.size();
  if (!pattern) {
    Visit(place, Scope::Named, !name.empty() && name.back() == '/');  // "link/" names the folder it leads to
    return;
  }
  size_t split = name.find_last_of('/');
  place.shown = split == std::string::npos ? "" : name.substr(0, split + 1);
  if (MatchesEverything(last))
    Walk(place, recurse_ ? Scope::Whole : Scope::Pattern, last);
  else
    Walk(place, Scope::Pattern, last);
  if (told_ + files_.size() == before) report_(name, "no file matches", true);
}

void Sources::Visit(const Place &place, Scope scope, bool follow) {
  std::string host = place.Host();
  struct stat status;
  // With follow, stat reports on the target, so the link branch below is reached only for links
  // that are not followed.
  if ((follow ? stat(host.c_str(), &status) : lstat(host.c_str(), &status)) != 0) {
    Tell(place, SystemErrorText(errno), true);
    return;
  }
  if (S_ISLNK(status.st_mode)) {
    struct stat target;
    if (stat(host.c_str(), &target) != 0) {
      Tell(place, "a dangling link: left out", true);
      return;
    }
    if (S_ISDIR(target.st_mode))
      Tell(place, scope == Scope::Named ? "a link to a folder: not followed (name it with a \"/\" at the end to add "
                                          "the folder it leads to)"
                                        : "a link to a folder: not followed",
           true);
    else if (!S_ISREG(target.st_mode))
      Tell(place, "a link to something that is not a file: left out", true);
    if (!S_ISREG(target.st_mode)) return;
    Tell(place, "a link: the content of the file it leads to is stored", false);
    // The target's status is passed, not the link's, so the time and the identity that Keep
    // compares belong to the file whose content is stored.
    Keep(place, target);
    return;
  }
  if (S_ISREG(status.st_mode)) {
    Keep(place, status);
  } else if (!S_ISDIR(status.st_mode)) {
    Tell(place, "not a regular file (a device, FIFO or socket): left out", true);
  } else if (scope == Scope::Whole || recurse_) {
    // The pattern is left empty because a Whole walk never matches names. Links to folders met
    // below are not followed, so a link back to a parent cannot make the walk endless.
    Walk(place, Scope::Whole, "");
  } else {
    Tell(place, "a folder: left out (-r adds it with everything below it)", true);
  }
}

void Sources::Walk(const Place &place, Scope scope, const std::string &pattern) {
  std::vector<std::string> names;
  std::string host = place.Host();
  if (!ListDirectory(host, &names)) {
    // The current folder has an empty shown when a bare pattern is walked, so "." stands in to
    // give the message a name.
    Tell(place.shown.empty() ? Place{place.directory, place.path, "."} : place, SystemErrorText(errno), true);
    return;
  }
  if (names.empty() && scope == Scope::Whole)
    Tell(place, "an empty folder: not stored (an archive holds files only)", true);
  for (const std::string &name : names) {
    Place below = place.Below(name);
    if (scope == Scope::Whole) {
      Visit(below, Scope::Whole, false);
      continue;
    }
    // A pattern applies to the names in this folder and, with -r, in every folder below it.
    struct stat status;
    // lstat keeps a link to a folder from counting as a folder here. If its name matches, it goes
    // to Visit, which reports it as not followed.
    bool folder = lstat(below.Host().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    bool matches = cxMatch(pattern.c_str(), name.c_str()) == 0;
    // With -r a folder is searched whether or not its own name matches, and a match does not bring
    // in its other contents: for "*.c", a folder "old.c" yields only the matching files below it.
    // Without -r, a matching folder goes to Visit and is reported as left out.
    if (folder && recurse_)
      Walk(below, Scope::Pattern, pattern);
    else if (matches)
      Visit(below, Scope::Pattern, false);
  }
}

void Sources::Keep(const Place &place, const struct stat &file) {
  // Device and inode identify the archive under whatever path or link it is reached. It is skipped
  // without a line.
  if (archiveExists_ && file.st_dev == archive_.st_dev && file.st_ino == archive_.st_ino) return;  // the archive itself
  if (place.path.find('\\') != std::string::npos) {
    Tell(place, "a name holding \"\\\" cannot be stored: left out", true);
    return;
  }
  Source source{place.directory, place.path, place.shown, file.st_mtime};
  std::string stored = StoredName(source);
  auto taken = taken_.find(stored);
  // The stored name is the key, so the first file to claim it stays. Names can clash with -j (a/x
  // and b/x both become "x") and also without it, as "x" and "../x" are both stored as "x".
  if (taken != taken_.end()) {
    if (taken->second != std::make_pair(file.st_dev, file.st_ino))
      Tell(place, "left out: another file is stored under the same name " + stored, true);
    return;  // a file named twice is added once
  }
  taken_.emplace(stored, std::make_pair(file.st_dev, file.st_ino));
  files_.push_back(source);
}

}  // namespace arq
