// dircache: folded names of a few recently searched directories.
#include "dos/dircache.h"

#include <dirent.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>

#include <array>
#include <map>
#include <mutex>
#include <set>

namespace {

struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified = {};
  struct timespec changed = {};
  bool operator==(const Stamp &other) const {
    return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

struct Listing {
  std::string directory;
  Stamp stamp;
  // A listing read while the directory had just changed may miss a change made
  // within the same tick of the file-system clock; it is read again on the next
  // lookup. Changes this process makes are folded in and keep it trusted.
  bool trusted = false;
  // Folded name -> every real name that folds to it (a set keeps byte order).
  std::map<std::string, std::set<std::string>> names;
  unsigned long lastUse = 0;
};

constexpr size_t LISTINGS = 8;
std::array<Listing, LISTINGS> listings;
unsigned long useClock = 0;
std::mutex guard;  // the setup's copy worker and its main thread both look names up

std::string Fold(const std::string &name) {
  std::string folded = name;
  for (char &c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

bool StampOf(const std::string &directory, Stamp *stamp) {
  struct stat status;
  if (stat(directory.empty() ? "." : directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  stamp->device = status.st_dev;
  stamp->inode = status.st_ino;
  stamp->modified = status.st_mtim;
  stamp->changed = status.st_ctim;
  return true;
}

bool Read(const std::string &directory, Listing *listing) {
  DIR *dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return false;
  listing->names.clear();
  while (struct dirent *item = readdir(dir)) listing->names[Fold(item->d_name)].insert(item->d_name);
  closedir(dir);
  listing->directory = directory;
  return true;
}

// Changes younger than this may share their time stamp with a later change.
constexpr long long RACY_NANOSECONDS = 50LL * 1000 * 1000;

bool IsRecent(const struct timespec &when) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long long age = (now.tv_sec - when.tv_sec) * 1000000000LL + (now.tv_nsec - when.tv_nsec);
  return age < RACY_NANOSECONDS;
}

Listing *Cached(const std::string &directory) {
  for (Listing &listing : listings)
    if (listing.lastUse != 0 && listing.directory == directory) return &listing;
  return nullptr;
}

Listing *LeastRecentlyUsed() {
  Listing *oldest = &listings[0];
  for (Listing &listing : listings)
    if (listing.lastUse < oldest->lastUse) oldest = &listing;
  return oldest;
}

void SplitPath(const std::string &hostpath, std::string *directory, std::string *name) {
  size_t slash = hostpath.find_last_of('/');
  if (slash == std::string::npos) {
    directory->clear();
    *name = hostpath;
  } else {
    *directory = slash == 0 ? "/" : hostpath.substr(0, slash);
    *name = hostpath.substr(slash + 1);
  }
}

// Brings the cached listing of directory in line with a name this process
// just made (added) or removed there; the caller holds the guard. The
// directory's new stamp is read once for any number of changes.
void Change(Listing *listing, const std::string &name, bool added) {
  listing->trusted = true;
  std::string folded = Fold(name);
  if (added) {
    listing->names[folded].insert(name);
    return;
  }
  // A folded name none of whose real names is left goes too: a directory
  // that sees many short-lived names (temporary files) keeps a listing only
  // as large as what it holds.
  auto found = listing->names.find(folded);
  if (found == listing->names.end()) return;
  found->second.erase(name);
  if (found->second.empty()) listing->names.erase(found);
}

// The cached listing of directory with its stamp read anew, or NULL when it
// is not cached (or is no longer a directory, which drops it).
Listing *Restamped(const std::string &directory) {
  Listing *listing = Cached(directory);
  if (listing == nullptr) return nullptr;
  if (!StampOf(directory, &listing->stamp)) {
    listing->lastUse = 0;
    return nullptr;
  }
  return listing;
}

void Update(const std::string &hostpath, bool added) {
  std::string directory, name;
  SplitPath(hostpath, &directory, &name);
  std::lock_guard<std::mutex> lock(guard);
  if (Listing *listing = Restamped(directory)) Change(listing, name, added);
}

}  // namespace

std::string dircache_Find(const std::string &directory, const std::string &component, bool *readable) {
  std::lock_guard<std::mutex> lock(guard);
  if (readable != nullptr) *readable = false;
  Stamp now;
  if (!StampOf(directory, &now)) return {};
  Listing *listing = Cached(directory);
  if (listing == nullptr || !listing->trusted || !(listing->stamp == now)) {
    if (listing == nullptr) listing = LeastRecentlyUsed();
    listing->lastUse = 0;
    if (!Read(directory, listing)) return {};
    listing->stamp = now;
    listing->trusted = !IsRecent(now.modified) && !IsRecent(now.changed);
  }
  listing->lastUse = ++useClock;
  if (readable != nullptr) *readable = true;
  auto found = listing->names.find(Fold(component));
  return found == listing->names.end() ? std::string() : *found->second.begin();
}

void dircache_Added(const std::string &hostpath) { Update(hostpath, true); }

void dircache_Removed(const std::string &hostpath) { Update(hostpath, false); }

void dircache_Renamed(const std::string &from, const std::string &to) {
  std::string fromDirectory, fromName, toDirectory, toName;
  SplitPath(from, &fromDirectory, &fromName);
  SplitPath(to, &toDirectory, &toName);
  std::lock_guard<std::mutex> lock(guard);
  Listing *source = Restamped(fromDirectory);
  if (source != nullptr) Change(source, fromName, false);
  Listing *target = toDirectory == fromDirectory ? source : Restamped(toDirectory);
  if (target != nullptr) Change(target, toName, true);
}

size_t dircache_HeldNames() {
  std::lock_guard<std::mutex> lock(guard);
  size_t held = 0;
  for (const Listing &listing : listings)
    if (listing.lastUse != 0) held += listing.names.size();
  return held;
}
