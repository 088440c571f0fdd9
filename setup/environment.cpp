// environment: what the setup program takes from its surroundings at
// start-up: the temporary directory (from TMP or TEMP, outside input) with the
// private directory made inside it, and the default destination.
#include "setup/environment.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/beneath.h"
#include "setup/state.h"

namespace {

// The private directory: its parent and itself held open for the whole
// run, so that swapping either name for a link changes nothing we do.
struct PrivateDirectory {
  int parent = -1;
  int self = -1;
  int hold = 0;       // the held root (dos_HoldDirectory) of its path
  std::string name;   // its name in the parent
  std::string path;
};
PrivateDirectory privateDirectory;

// The value of TMP, else TEMP; an empty value counts as unset.
const char *TemporaryVariable() {
  for (const char *name : {"TMP", "TEMP"}) {
    const char *value = getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

// Why a directory may not hold the private directory, or NULL when it may:
// another user (root aside) could rename what we make in it.
const char *UnsafeParent(const struct stat &status) {
  if (status.st_uid != geteuid() && status.st_uid != 0) return "it belongs to another user";
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
    return "others can write to it and it has no sticky bit";
  return nullptr;
}

// Makes a new directory of mode 0700 with a random name in parent; its name or empty.
std::string MakeIn(int parent) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
    std::string name = "veltrane-setup.";
    for (unsigned char byte : random) name += letters[byte % (sizeof letters - 1)];
    if (mkdirat(parent, name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

enum class Made { Yes, Refused, Failed };

// Makes the private directory in the host directory base and holds it.
// Refused, after one line on stderr, when base is not safe to hold it.
Made MakePrivateDirectory(const std::string &base, PrivateDirectory *made) {
  int parent = dos_OpenHeldDir(base.c_str());
  struct stat status;
  if (parent < 0 || fstat(parent, &status) != 0) {
    if (parent >= 0) close(parent);
    return Made::Failed;
  }
  if (const char *why = UnsafeParent(status)) {
    fprintf(stderr, "setup: the temporary directory %s is not used: %s\n", base.c_str(), why);
    close(parent);
    return Made::Refused;
  }
  std::string name = MakeIn(parent);
  int self = name.empty() ? -1 : dos_OpenBeneath(parent, name.c_str(), O_RDONLY | O_DIRECTORY, 0);
  // What was opened must be what was made: ours, for us alone.
  struct stat own;
  if (self >= 0 && (fstat(self, &own) != 0 || own.st_uid != geteuid() || (own.st_mode & 077) != 0)) {
    close(self);
    self = -1;
  }
  if (self < 0) {
    if (!name.empty()) unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    close(parent);
    return Made::Failed;
  }
  *made = PrivateDirectory{parent, self, 0, name, base + (base.back() == '/' ? "" : "/") + name};
  made->hold = dos_HoldOpenDirectory(made->path.c_str(), self);
  return made->hold > 0 ? Made::Yes : Made::Failed;
}

// The host directory of one candidate value, trimmed as `tempdir` is.
bool CandidateBase(const char *value, std::string *base) {
  if (!QsCopyWhole(tempdir, sizeof tempdir, value)) return false;
  QsTrimTempdir();
  char host[QS_PATH_SIZE];
  if (dos_HostPath(tempdir, host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return false;
  *base = host;
  return true;
}

}  // namespace

void QsTrimTempdir() {
  size_t length = strlen(tempdir);
  if (length > 0 && tempdir[length - 1] == ';') tempdir[--length] = '\0';
  if (length > 0 && tempdir[length - 1] == '\\') tempdir[--length] = '\0';
  if (length > 0 && tempdir[length - 1] == ':') QsCopyCut(tempdir, sizeof tempdir, ".");
}

bool QsResolveTempdir() {
  holdtemp = TemporaryVariable();
  // TMP, TEMP, TMPDIR, then /tmp (unset and empty values left out). A
  // directory that others could rename our files in is passed over for the
  // next; one that cannot be used otherwise (it does not exist) ends the
  // search.
  std::vector<const char *> candidates;
  for (const char *name : {"TMP", "TEMP", "TMPDIR"}) {
    const char *value = getenv(name);
    if (value != nullptr && value[0] != '\0') candidates.push_back(value);
  }
  candidates.push_back("/tmp");
  for (const char *candidate : candidates) {
    std::string base;
    PrivateDirectory made;
    Made result = CandidateBase(candidate, &base) ? MakePrivateDirectory(base, &made) : Made::Failed;
    if (result == Made::Refused) continue;
    if (result == Made::Failed) return false;
    privateDirectory = made;
    return QsCopyWhole(tempdir, sizeof tempdir, made.path.c_str()) &&
           QsCopyWhole(insfile, sizeof insfile, (made.path + "/setup.ins").c_str());
  }
  return false;
}

void QsRemoveTempdir() {
  PrivateDirectory &made = privateDirectory;
  if (made.self < 0) return;
  dos_ReleaseDirectory(made.hold);
  // Everything in it through its own descriptor; then the directory itself,
  // only while its name still names it (a link put in its place stays). What
  // cannot be removed stays behind, and with it the directory: nothing more can
  // be done at shutdown, so that failure is not looked at.
  (void)dos_EmptyDirectory(made.self);
  struct stat held, named;
  if (fstat(made.self, &held) == 0 && fstatat(made.parent, made.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    unlinkat(made.parent, made.name.c_str(), AT_REMOVEDIR);
  close(made.self);
  close(made.parent);
  privateDirectory = PrivateDirectory{};
}

void QsApplyDefaultDestination() {
  if (strcasecmp(dest, "C:\\Veltrane\\") != 0) return;
  size_t letters = 0;
  while (prodname[letters] != '\0' && static_cast<unsigned char>(prodname[letters]) < 128 &&
         isalpha(static_cast<unsigned char>(prodname[letters])))
    ++letters;
  std::string value = std::string(dest) + std::string(prodname, letters);
  static_assert(sizeof "C:\\Veltrane\\" + QS_NAME_SIZE <= sizeof dest, "the default and a name always fit");
  (void)QsCopyWhole(dest, sizeof dest, value.c_str());  // fits, as asserted
}

