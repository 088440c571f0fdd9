// destination: the destination directory between the drive form the setup
// state keeps and the host paths people type and read, and the checks made
// before anything is written there. The typed text and the profile are
// outside input: they are mapped and compared, never run.
#include "setup/destination.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup/state.h"
#include "setup/transaction.h"
#include "setup/utils.h"

namespace {

std::string HomeDirectory() {
  if (const char *home = getenv("HOME"); home != nullptr && home[0] == '/') return home;
  struct passwd entry;
  struct passwd *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_dir;
  return {};
}

// The host path of a name in drive form (the part that exists found without
// regard to case, the rest as given); empty when its drive is not mapped.
std::string HostPathOf(const char *local) {
  char host[QS_PATH_SIZE];
  return dos_HostPath(local, host, sizeof host, DOS_RESOLVE_PARENT) == 0 ? host : "";
}

// A path to compare: letter case ignored, as the system's names are, and
// without a trailing "/".
std::string Folded(std::string text) {
  for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// Where a name in drive form lies, to compare: its host path.
std::string Comparable(const char *local) { return Folded(QsShownPath(local)); }

// The host path of a name in drive form with links resolved as far as it exists.
std::string CanonicalHostPath(const char *local) {
  std::string path = HostPathOf(local), rest;
  while (!path.empty()) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) != nullptr) return std::string(real) + rest;
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    rest = path.substr(slash) + rest;
    path.resize(slash);
  }
  return HostPathOf(local);
}

// True when inner is outer or lies below it.
bool SameOrBelow(const std::string &inner, const std::string &outer) {
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

}  // namespace

bool QsLocalDestination(const char *typed, char *out, size_t size) {
  if (typed == nullptr) return false;
  // The drive form, as the panel's rules take it: anything with ":" second.
  if (typed[0] != '\0' && typed[1] == ':') return QsCopyWhole(out, size, typed);
  std::string host;
  if (typed[0] == '/') {
    host = typed;
  } else if (typed[0] == '~' && (typed[1] == '/' || typed[1] == '\0')) {
    std::string home = HomeDirectory();
    if (home.empty()) return false;
    host = home + (typed + 1);
  } else {
    return false;
  }
  char local[QS_PATH_SIZE];
  return dos_LocalName(host.c_str(), local, sizeof local) == 0 && QsCopyWhole(out, size, local);
}

std::string QsShownPath(const char *local) {
  char host[QS_PATH_SIZE];
  if (dos_DriveOfName(local) < 0 || dos_LiteralPath(local, host, sizeof host) != 0) return local;
  return host;
}

std::string QsDestinationProblem(const char *local) {
  std::string path = HostPathOf(local);
  if (path.empty()) return {};
  // The nearest part of the path that exists is where creating or writing starts.
  std::string existing = path;
  struct stat status;
  while (stat(existing.c_str(), &status) != 0) {
    size_t slash = existing.find_last_of('/');
    if (slash == std::string::npos || existing == "/") return {};
    existing = slash == 0 ? "/" : existing.substr(0, slash);
  }
  if (!S_ISDIR(status.st_mode))
    return QsFillText("Setup cannot install into %s: %s is a file, not a directory.", {path.c_str(), existing.c_str()});
  if (access(existing.c_str(), W_OK | X_OK) == 0) return {};
  std::string reason = strerror(errno);
  if (existing == path)
    return QsFillText("Setup cannot write to the directory %s: %s.", {path.c_str(), reason.c_str()});
  return QsFillText("Setup cannot create the directory %s: %s may not be written to (%s).",
                    {path.c_str(), existing.c_str(), reason.c_str()});
}

std::string QsOtherProductIn(const char *local) {
  std::string destination = Comparable(local);
  for (const std::string &product : ShellProfileApplications()) {
    if (product == prodname) continue;
    char root[QS_PATH_SIZE];
    PrfQueryProfileString(HINI_USERPROFILE, product.c_str(), "InstallRoot", "", root, sizeof root);
    if (root[0] != '\0' && SameOrBelow(Comparable(root), destination)) return product;
  }
  // The manifests of finished installs name their roots as canonical host paths.
  std::string canonical = Folded(CanonicalHostPath(local));
  DIR *products = opendir(QsDataDirectory().c_str());
  std::string found;
  while (products != nullptr && found.empty()) {
    dirent *entry = readdir(products);
    if (entry == nullptr) break;
    QsManifest manifest;
    if (entry->d_name[0] == '.' || !QsReadManifestFile(QsDataDirectory() + "/" + entry->d_name + "/manifest", &manifest))
      continue;
    if (manifest.product != prodname && SameOrBelow(Folded(manifest.root), canonical)) found = manifest.product;
  }
  if (products != nullptr) closedir(products);
  return found;
}
