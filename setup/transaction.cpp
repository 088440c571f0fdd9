// transaction: the journal of an install, its rollback, its commit into a
// manifest, and the recovery of a journal that a killed run left behind.
// A journal is locked (flock) by the run that writes it, so that a live run
// is never undone by another setup. A journal read back from the disk is
// untrusted: an undo removes a file only when its size and CRC-32 still are
// what the journal says was placed, puts back only backups named as this
// setup names them, and leaves protected directories alone.
#include "setup/transaction.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "cx.h"
#include "dos/beneath.h"
#include "setup/state.h"
#include "setup/utils.h"
#include "shell/files.h"
#include "shell/shell.h"

namespace {

constexpr size_t KEY_LETTERS = 80;  // of the product name in its folder's name
const char *const PROFILE_KEYS[] = {"InstallRoot", "InstallVersion", "InstallType"};

struct Placed {
  std::string path;
  uint64_t size;
  uint32_t crc;
};

// The transaction of this run.
struct Transaction {
  bool open = false;
  int fd = -1;  // the journal, locked
  QsJournal journal;
  std::vector<Placed> placed;
  std::set<std::string> createdDirectories;
  std::vector<std::string> objects;
  uint64_t serial = 0;
  std::string unwritten;  // records held back to be written with the next ones (QsJournalHold)
  bool lost = false;      // a write of the journal failed: it no longer covers the run
  std::mutex lock;  // records come from the copy worker and from the threads that write files
};

Transaction current;

std::string DataHome() {
  const char *data = getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return data;
  const char *home = getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share";
}

// A product name as one file name: letters, digits, "-", "_" and "." kept,
// any other run of characters one "-", and the CRC-32 of the whole name
// behind, so that names that differ only elsewhere get folders of their own.
std::string ProductKey(const char *product) {
  std::string name;
  for (const char *at = product; *at != '\0' && name.size() < KEY_LETTERS; ++at) {
    unsigned char c = static_cast<unsigned char>(*at);
    if (isalnum(c) && c < 128) name += static_cast<char>(c);
    else if ((c == '_' || c == '.') && !name.empty()) name += static_cast<char>(c);
    else if (!name.empty() && name.back() != '-') name += '-';
  }
  while (!name.empty() && (name.back() == '-' || name.back() == '.')) name.pop_back();
  char hash[16];
  snprintf(hash, sizeof hash, "%08x", cxUpdateCRC32(0, product, static_cast<int32_t>(strlen(product))));
  return (name.empty() ? std::string("product") : name) + "-" + hash;
}

std::string DirectoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string &path) { return path.substr(path.rfind('/') + 1); }

[[nodiscard]] bool WriteAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

bool ReadAll(int fd, std::string *text) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buffer, static_cast<size_t>(got));
  }
}

// The directory that holds path, opened from the root of the file system
// without following a link, with *name set to path's last part; -1 when it
// cannot be reached so.
int OpenParent(const std::string &path, std::string *name) {
  size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size()) return -1;
  *name = path.substr(slash + 1);
  return QsOpenPlainDirectory(slash == 0 ? "/" : path.substr(0, slash));
}

// The kind of name in directory, not followed: S_IFREG, S_IFDIR, ..., 0 when there is none.
mode_t KindAt(int directory, const std::string &name) {
  struct stat status;
  return fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? status.st_mode & S_IFMT : 0;
}

// "." + run + "-" + digits + suffix: the names this setup gives its own files.
bool RunFileName(const std::string &name, const std::string &run, const char *suffix) {
  std::string prefix = "." + run + "-";
  size_t suffixLength = strlen(suffix);
  if (name.size() <= prefix.size() + suffixLength || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffixLength, suffixLength, suffix) != 0)
    return false;
  std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffixLength);
  return digits.find_first_not_of("0123456789") == std::string::npos;
}

bool IsObjectName(const std::string &name) {
  auto endsWith = [&](const char *end) {
    size_t length = strlen(end);
    return name.size() > length && name.compare(name.size() - length, length, end) == 0;
  };
  return name.rfind("veltrane-", 0) == 0 && (endsWith(".desktop") || endsWith(".directory"));
}

bool IsProfileKey(const std::string &key) {
  for (const char *known : PROFILE_KEYS)
    if (key == known) return true;
  return false;
}

void RestoreProfileKey(const std::string &product, const QsJournalRecord &record) {
  if (!IsProfileKey(record.path)) return;
  // A rollback goes on with the next record whatever this one gave: nothing better is left to do.
  (void)PrfWriteProfileString(HINI_USERPROFILE, product.c_str(), record.path.c_str(),
                        record.hasValue ? record.second.c_str() : nullptr);
}

// Removes the temporary files of a run in one directory (links not followed).
void RemoveTemporaries(const std::string &directory, const std::string &run) {
  int fd = QsOpenPlainDirectory(directory);
  if (fd < 0) return;
  DIR *listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::string> found;
  while (dirent *entry = readdir(listing))
    if (RunFileName(entry->d_name, run, ".new")) found.push_back(entry->d_name);
  for (const std::string &name : found) unlinkat(dirfd(listing), name.c_str(), 0);
  closedir(listing);
}

// One record undone; every name is reached through its directory, opened
// without following a link.
void UndoRecord(const QsJournal &journal, const QsJournalRecord &record) {
  if (record.kind == QsJournalKind::Used) return RemoveTemporaries(record.path, journal.run);
  if (record.kind == QsJournalKind::Profile) return RestoreProfileKey(journal.product, record);
  std::string name;
  int parent = OpenParent(record.path, &name);
  if (parent < 0) return;
  switch (record.kind) {
    case QsJournalKind::New:
      if (QsFileIs(parent, name.c_str(), record.size, record.crc)) unlinkat(parent, name.c_str(), 0);
      break;
    case QsJournalKind::Replace: {
      mode_t backup = RunFileName(record.second, journal.run, ".old") ? KindAt(parent, record.second) : 0;
      if (backup != 0 && backup != S_IFDIR) renameat(parent, record.second.c_str(), parent, name.c_str());
      break;
    }
    case QsJournalKind::Directory:
      if (!QsProtectedPath(record.path)) unlinkat(parent, name.c_str(), AT_REMOVEDIR);
      break;
    case QsJournalKind::Object:
      if (IsObjectName(name) && KindAt(parent, name) == S_IFREG) unlinkat(parent, name.c_str(), 0);
      break;
    default: break;
  }
  close(parent);
}


// Writes the records held back, in one write. After a write that failed none
// follows: a reader of the journal stops at the broken record, so the records
// before it stay whole, and the run fails (QsJournalWritten).
void WriteHeld() {
  if (current.unwritten.empty()) return;
  if (!current.lost) current.lost = !WriteAll(current.fd, current.unwritten);
  current.unwritten.clear();
}

void Append(const QsJournalRecord &record, bool hold = false) {
  if (!current.open) return;
  current.journal.records.push_back(record);
  current.unwritten += QsJournalLine(record);
  if (!hold) WriteHeld();
}

std::string RandomRunName() {
  uint32_t bits = 0;
  if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
    bits = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr));
  char name[32];
  snprintf(name, sizeof name, "veltrane-%08x", bits);
  return name;
}

// Opens the journal file with its lock taken; -1 when it is missing or
// another process holds the lock (*busy set).
int OpenLocked(const std::string &path, bool *busy) {
  *busy = false;
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *busy = true;
    close(fd);
    return -1;
  }
  return fd;
}

// Journal files that a run killed before it put its journal in place left
// behind (journal.RUN); those no live run holds are removed.
void RemoveAbandonedJournals(const std::string &directory) {
  DIR *listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (dirent *entry = readdir(listing))
    if (strncmp(entry->d_name, "journal.", 8) == 0) names.push_back(entry->d_name);
  closedir(listing);
  for (const std::string &name : names) {
    bool busy = false;
    int fd = OpenLocked(directory + "/" + name, &busy);
    if (fd < 0) continue;
    unlink((directory + "/" + name).c_str());
    close(fd);
  }
}

// The manifest of this run merged with an earlier one of the same root: what
// the earlier install made and this run did not touch stays listed.
QsManifest MergedManifest(const std::string &root, const std::string &uninstaller) {
  QsManifest manifest;
  manifest.product = prodname;
  manifest.version = prodversion;
  manifest.root = root;
  manifest.uninstaller = uninstaller;
  QsManifest earlier;
  bool sameRoot = QsReadManifest(prodname, &earlier) && earlier.root == root;
  std::string prefix = root == "/" ? "/" : root + "/";
  auto below = [&](const std::string &path, std::string *relative) {
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    *relative = path.substr(prefix.size());
    return QsPlainRelativePath(*relative);
  };
  std::set<std::string> seen;
  for (auto it = current.placed.rbegin(); it != current.placed.rend(); ++it) {
    std::string relative;
    if (below(it->path, &relative) && seen.insert(relative).second)
      manifest.files.push_back(QsManifestFile{relative, it->size, it->crc});
  }
  std::reverse(manifest.files.begin(), manifest.files.end());
  if (sameRoot) {
    for (const QsManifestFile &file : earlier.files)
      if (seen.insert(file.path).second) manifest.files.push_back(file);
    manifest.directories = earlier.directories;
    if (manifest.uninstaller.empty()) manifest.uninstaller = earlier.uninstaller;
  }
  for (const std::string &directory : current.createdDirectories) {
    std::string relative;
    if (directory == root) relative = ".";
    else if (!below(directory, &relative)) continue;
    if (std::find(manifest.directories.begin(), manifest.directories.end(), relative) == manifest.directories.end())
      manifest.directories.push_back(relative);
  }
  // Parents before what they hold, whatever order the runs made them in.
  std::sort(manifest.directories.begin(), manifest.directories.end(), [](const std::string &a, const std::string &b) {
    if (a == ".") return b != ".";
    if (b == ".") return false;
    return a < b;
  });
  manifest.objects = current.objects;
  if (sameRoot)
    for (const std::string &object : earlier.objects)
      if (std::find(manifest.objects.begin(), manifest.objects.end(), object) == manifest.objects.end())
        manifest.objects.push_back(object);
  for (const char *key : PROFILE_KEYS) manifest.profileKeys.push_back(key);
  return manifest;
}

void RemoveBackups(const QsJournal &journal) {
  for (const QsJournalRecord &record : journal.records) {
    std::string name;
    int parent = record.kind == QsJournalKind::Replace && RunFileName(record.second, journal.run, ".old")
                     ? OpenParent(record.path, &name)
                     : -1;
    if (parent < 0) continue;
    if (KindAt(parent, record.second) != S_IFDIR) unlinkat(parent, record.second.c_str(), 0);
    close(parent);
  }
}

// Files written whole and renamed into place (the profile, the manifest,
// desktop entries) are first written beside their place under a name with
// the writer's process number; those of a killed run are removed.
void RemoveWriteTemporaries(const QsJournal &journal) {
  std::set<std::string> written{ShellProfilePath(), QsManifestPath(journal.product.c_str())};
  for (const QsJournalRecord &record : journal.records)
    if (record.kind == QsJournalKind::Object) written.insert(record.path);
  for (const std::string &path : written) {
    std::string prefix = BaseOf(path) + ".new" + std::to_string(journal.pid) + "_";
    DIR *listing = opendir(DirectoryOf(path).c_str());
    if (listing == nullptr) continue;
    std::vector<std::string> found;
    while (dirent *entry = readdir(listing)) {
      std::string name = entry->d_name;
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
          name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
        found.push_back(name);
    }
    closedir(listing);
    for (const std::string &name : found) unlink((DirectoryOf(path) + "/" + name).c_str());
  }
}

// Puts the manifest in place as any other file of the install: the earlier
// one moved aside first (the journal can put it back), the new one written whole.
void WriteManifest(const QsManifest &manifest) {
  std::string path = QsManifestPath(prodname), text = QsManifestText(manifest);
  QsJournalRecord record(QsJournalKind::New, path);
  struct stat status;
  if (lstat(path.c_str(), &status) == 0) {
    record = QsJournalRecord(QsJournalKind::Replace, path, "." + current.journal.run + "-0.old");
    QsJournalAdd(record);
    if (rename(path.c_str(), (DirectoryOf(path) + "/" + record.second).c_str()) != 0) return;
  } else {
    record.size = text.size();
    record.crc = cxUpdateCRC32(0, text.data(), static_cast<int32_t>(text.size()));
    QsJournalAdd(record);
  }
  // A new manifest that cannot be written leaves the old one in place (the commit
  // would remove it as a backup): an uninstall then still knows the older files.
  if (!ShellPlaceFile(path, text, 0600, true) && record.kind == QsJournalKind::Replace)
    (void)rename((DirectoryOf(path) + "/" + record.second).c_str(), path.c_str());
}

// Forces a directory's names (a rename or removal in it) to the disk.
void SyncDirectory(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void CloseJournal(bool remove) {
  if (remove) unlink(QsJournalPath(prodname).c_str());
  if (current.fd >= 0) close(current.fd);
  current.fd = -1;
  current.open = false;
  current.journal = QsJournal{};
  current.placed.clear();
  current.createdDirectories.clear();
  current.objects.clear();
}

}  // namespace

bool QsFileIs(int directory, const char *name, uint64_t size, uint32_t crc) {
  int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  bool same = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) == size;
  uint32_t sum = 0;
  char buffer[65536];
  for (ssize_t got; same && (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) same = errno == EINTR;
    else sum = cxUpdateCRC32(sum, buffer, static_cast<int32_t>(got));
  }
  close(fd);
  return same && sum == crc;
}

int QsOpenPlainDirectory(const std::string &path) {
  if (path.empty() || path[0] != '/') return -1;
  int top = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return -1;
  int fd = dos_OpenDirBeneath(top, path.c_str() + 1, false);
  close(top);
  return fd;
}

std::string QsCanonicalPath(const std::string &path) {
  char canonical[QS_PATH_SIZE];
  for (size_t end = path.size(); end != std::string::npos && end > 0; end = path.rfind('/', end - 1)) {
    std::string existing = path.substr(0, end);
    if (realpath(existing.c_str(), canonical) != nullptr) {
      std::string result = canonical;
      return end == path.size() ? result : (result == "/" ? "" : result) + path.substr(end);
    }
  }
  return path;
}

std::string QsDataDirectory() { return DataHome() + "/veltrane"; }
std::string QsProductDataDirectory(const char *product) { return QsDataDirectory() + "/" + ProductKey(product); }
std::string QsJournalPath(const char *product) { return QsProductDataDirectory(product) + "/journal"; }
std::string QsManifestPath(const char *product) { return QsProductDataDirectory(product) + "/manifest"; }
std::string QsCommittedPath(const char *product) { return QsProductDataDirectory(product) + "/committed"; }

bool QsBeginTransaction() {
  if (current.open) return true;
  std::string directory = QsProductDataDirectory(prodname);
  if (!ShellMakeDirectories(directory, 0700)) return false;
  QsJournal journal;
  journal.run = RandomRunName();
  journal.pid = getpid();
  journal.product = prodname;
  std::string temporary = directory + "/journal." + journal.run;
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ready = flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, QsJournalHead(journal)) && fdatasync(fd) == 0;
  // In place only when no other run has a journal there (link refuses an existing name).
  ready = ready && link(temporary.c_str(), QsJournalPath(prodname).c_str()) == 0;
  unlink(temporary.c_str());
  if (!ready) {
    close(fd);
    return false;
  }
  SyncDirectory(directory);  // the journal's name is on the disk before the first change
  current.fd = fd;
  current.journal = journal;
  current.serial = 0;
  current.lost = false;
  current.open = true;
  return true;
}

bool QsInTransaction() { return current.open; }

const std::string &QsTransactionRun() { return current.journal.run; }

uint64_t QsNextSerial() {
  std::lock_guard<std::mutex> hold(current.lock);
  return ++current.serial;
}

void QsJournalAdd(const QsJournalRecord &record) {
  std::lock_guard<std::mutex> hold(current.lock);
  Append(record);
}

void QsJournalHold(const QsJournalRecord &record) {
  std::lock_guard<std::mutex> hold(current.lock);
  Append(record, true);
}

void QsJournalWriteHeld() {
  std::lock_guard<std::mutex> hold(current.lock);
  if (current.open) WriteHeld();
}

bool QsJournalWritten() {
  std::lock_guard<std::mutex> hold(current.lock);
  return !current.lost;
}

void QsJournalCheckpoint() {
  std::lock_guard<std::mutex> hold(current.lock);
  if (!current.open) return;
  WriteHeld();
  fdatasync(current.fd);
}

void QsNotePlacedFile(const std::string &path, uint64_t size, uint32_t crc) {
  std::lock_guard<std::mutex> hold(current.lock);
  if (current.open) current.placed.push_back(Placed{path, size, crc});
}

uint32_t QsCreateDirectory(const char *name) {
  char host[QS_PATH_SIZE];
  struct stat status;
  // Journaled before it is made, and only when it is missing: an undo removes
  // only a directory this run made (or one it never got to make, harmlessly).
  bool journaled = current.open && dos_HostPath(name, host, sizeof host, DOS_RESOLVE_PARENT) == 0 &&
                   lstat(host, &status) != 0 && errno == ENOENT;
  std::string made = journaled ? QsCanonicalPath(host) : std::string();
  if (journaled) QsJournalAdd(QsJournalRecord(QsJournalKind::Directory, made));
  uint32_t result = DosCreateDir(name, nullptr);
  if (journaled && result == NO_ERROR) {
    std::lock_guard<std::mutex> hold(current.lock);
    current.createdDirectories.insert(made);
  }
  return result;
}

bool QsCreatedDirectory(const std::string &hostpath) {
  std::lock_guard<std::mutex> hold(current.lock);
  return current.createdDirectories.count(hostpath) != 0;
}

bool QsWriteProfileString(const char *key, const char *text) {
  if (current.open) {
    char old[QS_PATH_SIZE];
    const char missing[] = "\x01";  // no key holds it: tells a missing key from an empty one
    PrfQueryProfileString(HINI_USERPROFILE, prodname, key, missing, old, sizeof old);
    QsJournalRecord record{QsJournalKind::Profile, key};
    record.hasValue = strcmp(old, missing) != 0;
    if (record.hasValue) record.second = old;
    QsJournalAdd(record);
    QsJournalCheckpoint();
  }
  return PrfWriteProfileString(HINI_USERPROFILE, prodname, key, text);
}

uintptr_t QsCreateObject(const char *classname, const char *title, const char *setup, const char *location) {
  if (!current.open) return ShellCreateObjectExpanding(classname, title, setup, location, CO_FAILIFEXISTS, QsExpandDestination);
  QsManifest earlier;
  bool haveEarlier = QsReadManifest(prodname, &earlier);
  for (const std::string &file : ShellObjectFiles(classname, title, setup, location)) {
    std::string path = QsCanonicalPath(file);
    struct stat status;
    bool exists = lstat(path.c_str(), &status) == 0;
    bool earliers = exists && haveEarlier &&
                    std::find(earlier.objects.begin(), earlier.objects.end(), path) != earlier.objects.end();
    if (exists && !earliers) continue;  // someone else's: kept, as an existing object is
    if (earliers) {
      std::string backup = "." + current.journal.run + "-" + std::to_string(QsNextSerial()) + ".old";
      QsJournalAdd(QsJournalRecord{QsJournalKind::Replace, path, backup});
      if (rename(path.c_str(), (DirectoryOf(path) + "/" + backup).c_str()) != 0) continue;
    }
    QsJournalAdd(QsJournalRecord{QsJournalKind::Object, path});
    std::lock_guard<std::mutex> hold(current.lock);
    current.objects.push_back(path);
  }
  QsJournalCheckpoint();
  return ShellCreateObjectExpanding(classname, title, setup, location, CO_FAILIFEXISTS, QsExpandDestination);
}

void QsUndoJournal(const QsJournal &journal) {
  for (auto it = journal.records.rbegin(); it != journal.records.rend(); ++it) UndoRecord(journal, *it);
}

void QsRollBack() {
  if (!current.open) return;
  QsJournal journal;
  {
    std::lock_guard<std::mutex> hold(current.lock);
    journal = current.journal;
  }
  QsUndoJournal(journal);
  CloseJournal(true);
}

void QsCommit(const std::string &uninstaller) {
  if (!current.open) return;
  char host[QS_PATH_SIZE], canonical[QS_PATH_SIZE];
  std::string root;
  if (dos_HostPath(dest, host, sizeof host, DOS_RESOLVE_EXISTING) == 0)
    root = realpath(host, canonical) != nullptr ? canonical : host;
  if (!root.empty() && !QsProtectedPath(root)) WriteManifest(MergedManifest(root, uninstaller));
  // The commit point: the journal becomes the list of backups to remove.
  // When it cannot be renamed it is removed instead, so a crash leaves
  // backups behind, never a journal that would undo a finished install; the
  // point is on the disk before the first backup goes.
  fdatasync(current.fd);
  std::string journal = QsJournalPath(prodname), committed = QsCommittedPath(prodname);
  if (rename(journal.c_str(), committed.c_str()) != 0) unlink(journal.c_str());
  SyncDirectory(QsProductDataDirectory(prodname));
  RemoveBackups(current.journal);
  unlink(committed.c_str());
  CloseJournal(false);
}

int QsRecover(const char *product) {
  bool busy = false;
  int finishing = OpenLocked(QsCommittedPath(product), &busy);
  if (busy) return -1;
  if (finishing >= 0) {
    // A run killed after its commit: what is left to do is removing its backups.
    QsJournal journal;
    std::string text;
    if (ReadAll(finishing, &text) && QsParseJournal(text, &journal) && journal.product == product) {
      RemoveBackups(journal);
      RemoveWriteTemporaries(journal);
    }
    unlink(QsCommittedPath(product).c_str());
    close(finishing);
  }
  RemoveAbandonedJournals(QsProductDataDirectory(product));
  int fd = OpenLocked(QsJournalPath(product), &busy);
  if (fd < 0) return busy ? -1 : 0;
  std::string text;
  QsJournal journal;
  bool read = ReadAll(fd, &text) && QsParseJournal(text, &journal);
  // A journal of another product whose name gives the same folder is not ours to touch.
  if (read && journal.product != product) {
    close(fd);
    return 0;
  }
  if (read) {
    QsUndoJournal(journal);
    RemoveWriteTemporaries(journal);
  }
  unlink(QsJournalPath(product).c_str());
  close(fd);
  return read ? 1 : 0;
}

bool QsRecoveryPending(const char *product) {
  struct stat status;
  return lstat(QsJournalPath(product).c_str(), &status) == 0 || lstat(QsCommittedPath(product).c_str(), &status) == 0;
}

bool QsReadManifestFile(const std::string &path, QsManifest *manifest) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text, error;
  bool read = ReadAll(fd, &text);
  close(fd);
  return read && QsParseManifest(text, manifest, &error);
}

bool QsReadManifest(const char *product, QsManifest *manifest) {
  return QsReadManifestFile(QsManifestPath(product), manifest) && manifest->product == product;
}
