// environment: what the setup program takes from its surroundings at
// start-up: the temporary directory (from TMP or TEMP, outside input) with the
// private directory made inside it, and the default destination.
#include "setup/environment.h"

#include <ctype.h>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup/state.h"

namespace {

std::string privateDirectory;

// The value of TMP, else TEMP; an empty value counts as unset.
const char *TemporaryVariable() {
  for (const char *name : {"TMP", "TEMP"}) {
    const char *value = getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

}  // namespace

void QsRemoveDirectory(const std::string &path) {
  DIR *directory = opendir(path.c_str());
  if (directory == nullptr) return;
  while (dirent *entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string full = path + "/" + name;
    struct stat status;
    if (lstat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) QsRemoveDirectory(full);
    else unlink(full.c_str());
  }
  closedir(directory);
  rmdir(path.c_str());
}

void QsTrimTempdir() {
  size_t length = strlen(tempdir);
  if (length > 0 && tempdir[length - 1] == ';') tempdir[--length] = '\0';
  if (length > 0 && tempdir[length - 1] == '\\') tempdir[--length] = '\0';
  if (length > 0 && tempdir[length - 1] == ':') QsCopyCut(tempdir, sizeof tempdir, ".");
}

bool QsResolveTempdir() {
  holdtemp = TemporaryVariable();
  const char *fallback = getenv("TMPDIR");
  const char *found = holdtemp != nullptr ? holdtemp : (fallback != nullptr && *fallback ? fallback : "/tmp");
  if (!QsCopyWhole(tempdir, sizeof tempdir, found)) return false;
  QsTrimTempdir();
  char base[QS_PATH_SIZE];
  if (dos_HostPath(tempdir, base, sizeof base, DOS_RESOLVE_EXISTING) != 0) return false;
  std::string pattern = std::string(base) + "/veltrane-setup.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  privateDirectory = pattern;
  return QsCopyWhole(tempdir, sizeof tempdir, pattern.c_str()) &&
         QsCopyWhole(insfile, sizeof insfile, (pattern + "/setup.ins").c_str());
}

void QsRemoveTempdir() {
  if (!privateDirectory.empty()) QsRemoveDirectory(privateDirectory);
  privateDirectory.clear();
}

void QsApplyDefaultDestination() {
  if (strcasecmp(dest, "C:\\Veltrane\\") != 0) return;
  size_t letters = 0;
  while (prodname[letters] != '\0' && static_cast<unsigned char>(prodname[letters]) < 128 &&
         isalpha(static_cast<unsigned char>(prodname[letters])))
    ++letters;
  std::string value = std::string(dest) + std::string(prodname, letters);
  QsCopyWhole(dest, sizeof dest, value.c_str());
}

