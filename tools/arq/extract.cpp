// extract: "arq x", the entries that the names select written into a
// directory with their folders (-j: into the directory itself), with the
// overwrite choice, the password asked when an entry needs one, and a line
// for every entry that could not be extracted; and "arq p" of an archive on
// a diskette drive (its entries may go on over volumes), each entry
// extracted into a scratch directory and copied to standard output. Host
// names are taken exactly, and a file that this run has written is never
// replaced by a later entry (two names that one file system takes for the
// same file).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "arq.h"
#include "common/printable.h"
#include "console.h"
#include "cx.h"
#include "dos/beneath.h"
#include "dos/dos.h"
#include "job.h"
#include "session.h"

namespace arq {

namespace {

// The answer for the rest of the run once "all" or "none" was chosen.
Overwrite standing = Overwrite::Ask;
Session *asking = nullptr;

int16_t Confirm(CX_ENTRY *entry, int32_t, int32_t) {
  if (standing == Overwrite::All) return 1;
  if (standing == Overwrite::Never) return 0;
  std::string answer;
  std::string name = PrintableName(entry->szName);
  asking->progress().Done();
  if (!Ask("Replace " + name + "? [y]es, [n]o, [A]ll, [N]one: ", &answer)) {
    asking->Fail(asking->Subject(entry->szName), "exists and was kept (-o replaces existing files)");
    return 0;
  }
  if (answer == "A") standing = Overwrite::All;
  if (answer == "N") standing = Overwrite::Never;
  return answer == "y" || answer == "Y" || answer == "A" ? 1 : 0;
}

bool IsDriveName(const std::string &name) { return name.size() >= 2 && name[1] == ':'; }

// The destination of x as a host path: a drive form ("X:\OUT") is mapped
// here, so that the checks of the destination and of the files written
// apply to every form. Empty, or why the drive has no host path.
std::string HostDestination(const std::string &directory, std::string *host) {
  *host = directory;
  if (!IsDriveName(directory)) return {};
  char letter = static_cast<char>(directory[0] & ~0x20);
  char root[DOS_PATH_SIZE];
  char path[DOS_PATH_SIZE];
  if (dos_DriveRoot(dos_DriveOfName(directory.c_str()), root, sizeof root) != 0)
    return std::string("drive ") + letter + ": stands for no directory (ARQ_DRIVE_" + letter + " names one)";
  if (dos_LiteralPath(directory.c_str(), path, sizeof path) != 0) return SystemErrorText(ENAMETOOLONG);
  *host = path;
  return {};
}

// Files this run has written, by device, inode and change time: another
// process that replaces one of them frees its inode for reuse, and only the
// change time tells a reused inode from the file written.
class WrittenFiles {
 public:
  bool Holds(const std::string &target) const {
    struct stat status;
    return stat(ShownPath(target).c_str(), &status) == 0 && files_.count(Key(status)) != 0;
  }
  void Add(const std::string &target) {
    struct stat status;
    if (stat(ShownPath(target).c_str(), &status) == 0) files_.insert(Key(status));
  }

 private:
  using FileKey = std::tuple<dev_t, ino_t, time_t, long>;
  static FileKey Key(const struct stat &status) {
    return {status.st_dev, status.st_ino, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
  }
  std::set<FileKey> files_;
};

// The destination of x: made, with its parents, when missing. Empty, or
// the reason it cannot take files.
std::string MakeDestination(const std::string &directory) {
  if (directory.empty()) return {};
  std::string path;
  for (size_t i = 0; i <= directory.size(); ++i) {
    if (i < directory.size() && directory[i] != '/') continue;
    path = directory.substr(0, i);
    if (!path.empty() && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return SystemErrorText(errno);
  }
  struct stat status;
  if (stat(directory.c_str(), &status) != 0) return SystemErrorText(errno);
  if (!S_ISDIR(status.st_mode)) return "not a directory";
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return SystemErrorText(errno);
  return {};
}

// Copies an extracted file to standard output. False when the output
// refused it (the reason in *error).
bool CopyToOutput(const std::string &file, int *error) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  char buffer[1 << 16];
  bool ok = true;
  ssize_t got;
  while (ok && (got = read(fd, buffer, sizeof buffer)) > 0) ok = WriteOutput(buffer, static_cast<size_t>(got), error);
  close(fd);
  return ok;
}

// Where an entry's data begins (volume and position): it tells the entry
// when its target no longer shows its stored name (-j).
using Place = std::pair<int, int64_t>;

Place PlaceOf(const CX_ENTRY *entry) { return {entry->bVolume, cxTell(entry->hIn)}; }

// Walks the archive once to find where the selected entries lie. CX_OK or
// the code that made the archive unreadable.
int16_t FindSelected(Session &session, Selection &selection, std::set<Place> *places) {
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *result) {
    if (code != CX_MSG_EXTRACTING && code != CX_ERR_BAD_HEADER && code != CX_ERR_BAD_ARGUMENT) return false;
    if (selection.Selects(entry->szName)) places->insert(PlaceOf(entry));
    *result = 1;  // only looked at
    return true;
  };
  int16_t opened = CX_OK;
  // What the walk found came by notification; opened tells of a walk not made.
  (void)RunReading(session, "", CX_MODE_SUBDIRS, &opened);
  session.onNotice = nullptr;
  return opened;
}

// The text before the stored name in the targets the engine builds.
std::string TargetPrefix(const std::string &destination) {
  if (destination.empty()) return {};
  char last = destination.back();
  return last == ':' || last == '\\' || last == '/' ? destination : destination + "\\";
}

// The bytes that extracting will add below the destination: the declared
// sizes of the selected entries, less what the files they replace hold
// (each is freed as its replacement is put in place). A header walk: no
// data is read. False when the archive cannot be walked (the extraction
// then says why).
using Selected = std::function<bool(const CX_ENTRY *, const std::string &)>;
bool BytesToWrite(Session &session, const Selected &selected, const std::string &destination, int32_t mode,
                  int64_t *bytes) {
  std::string prefix = TargetPrefix(destination);
  *bytes = 0;
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *result) {
    if (code != CX_MSG_EXTRACTING) return code < 0;  // failures are the extraction's to report
    std::string target = entry->szName;
    std::string stored = target.compare(0, prefix.size(), prefix) == 0 ? target.substr(prefix.size()) : target;
    struct stat existing;
    bool replaced = dos_Stat(entry->szName, &existing) == 0 && S_ISREG(existing.st_mode);
    if (selected(entry, stored) && !(replaced && standing == Overwrite::Never))
      *bytes += int64_t{entry->lOriginal_Size} - (replaced ? int64_t{existing.st_size} : 0);
    *result = 1;  // counted, not extracted
    return true;
  };
  int16_t opened = CX_OK;
  // What the walk found came by notification; opened tells of a walk not made.
  (void)RunReading(session, destination, mode, &opened);
  session.onNotice = nullptr;
  return opened == CX_OK;
}

}  // namespace

int Extract(const Options &options) {
  bool toOutput = options.verb == "p";
  Session session(options);
  if (!session.Prepare(false)) return EXIT_USAGE;
  std::string destination = options.directory;
  if (toOutput) {
    destination = MakeScratchDirectory();
    if (destination.empty()) {
      Error(options.archive, "", "cannot make a scratch directory: " + SystemErrorText(errno));
      return EXIT_USAGE;
    }
    session.HideDirectory(destination);
  } else {
    std::string problem = HostDestination(options.directory, &destination);
    if (problem.empty()) problem = MakeDestination(destination);
    if (!problem.empty()) {
      Error(options.archive, options.directory, problem);
      return EXIT_USAGE;
    }
  }
  standing = toOutput ? Overwrite::All : options.overwrite;
  asking = &session;
  cxRegisterFunction(CX_PROC_CONFIRM, Confirm);

  Selection selection(options.names);
  // With -j a target shows only the last part of an entry's path: names
  // with folders are then matched in a first walk.
  bool byPlace = false;
  for (const std::string &name : options.names)
    byPlace = byPlace || (options.junkPaths && ShownPath(name).find('/') != std::string::npos);
  std::set<Place> places;
  int16_t opened = byPlace ? FindSelected(session, selection, &places) : static_cast<int16_t>(CX_OK);

  std::string prefix = TargetPrefix(destination);
  WrittenFiles written;
  size_t extracted = 0;
  bool expanded = false;
  bool outputBroken = false;
  size_t failuresBefore = 0;
  std::string current;  // the target of the entry being extracted
  auto settle = [&]() {
    bool done = expanded && session.failures().size() == failuresBefore;
    if (done) {
      ++extracted;
      written.Add(current);
      if (!toOutput) SayVerbose("extracted " + PrintableName(current));
    }
    int error = 0;
    if (done && toOutput && !outputBroken && !CopyToOutput(ShownPath(current), &error)) {
      outputBroken = true;
      session.Fail("standard output", SystemErrorText(error));
    }
    if (toOutput && !current.empty()) unlink(ShownPath(current).c_str());
    expanded = false;
    current.clear();
    failuresBefore = session.failures().size();
  };
  auto selected = [&](const CX_ENTRY *entry, const std::string &stored) {
    return byPlace ? places.count(PlaceOf(entry)) != 0 : selection.Selects(stored);
  };
  auto extracting = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *result) {
    if (code == CX_MSG_EXTRACTING) {
      settle();
      std::string target = entry->szName;
      std::string stored = target.compare(0, prefix.size(), prefix) == 0 ? target.substr(prefix.size()) : target;
      if (outputBroken || !selected(entry, stored)) {
        *result = 1;
        return true;
      }
      if (written.Holds(target)) {
        session.Fail(session.Subject(entry->szName),
                     "not extracted: an earlier entry of this run was written to that file (the names are the "
                     "same, or differ only in letter case on a file system that ignores it)");
        *result = 1;
        return true;
      }
      current = target;
      session.progress().Start("Extracting", session.Subject(entry->szName), entry->lOriginal_Size);
    } else if (code == CX_ERR_BAD_HEADER || code == CX_ERR_BAD_ARGUMENT) {
      settle();
      return !selected(entry, entry->szName);  // refused names are reported only when selected
    } else if (code == CX_MSG_READ_ONLY && standing == Overwrite::Never) {
      return true;  // kept, as every existing file is (-n, or "None")
    } else if (code == CX_MSG_EXPANDED) {
      expanded = true;
    } else if (code == CX_MSG_RUN_END) {
      settle();
    }
    return false;
  };
  // An entry that fails is reported and passed over: the rest is extracted.
  int32_t mode = CX_MODE_GO_ON | (options.junkPaths ? 0 : CX_MODE_SUBDIRS);
  // Nothing is written when the whole does not fit: a few small entries
  // that expand to gigabytes must not fill the drive on the way. (Volumes
  // on diskettes are read once, in order: there the engine's test of each
  // entry serves.)
  int64_t needed = 0;
  // Measured on the name as given: a drive that plays a diskette has its own capacity.
  std::string measured = IsDriveName(options.directory) ? options.directory : destination;
  int64_t room = toOutput ? -1 : dos_FreeSpaceForName(measured.empty() ? "." : measured.c_str());
  if (opened == CX_OK && room >= 0 && !OnDiskette(options.archive) &&
      BytesToWrite(session, selected, destination, mode, &needed) && needed > room) {
    cxRegisterFunction(CX_PROC_CONFIRM, nullptr);
    session.Fail("", "the entries need " + Grouped(static_cast<uint64_t>(needed)) + " bytes, the destination has " +
                         Grouped(static_cast<uint64_t>(room)) + " free: nothing was extracted");
    return EXIT_SOME_FAILED;
  }
  session.onNotice = extracting;
  int16_t run = CX_OK;
  // Every file is made below the destination through its descriptor: a
  // directory in it swapped for a link cannot lead a file elsewhere.
  int hold = dos_HoldDirectory(destination.empty() ? "." : destination.c_str());
  if (opened == CX_OK) run = RunReading(session, destination, mode, &opened);
  dos_ReleaseDirectory(hold);
  cxRegisterFunction(CX_PROC_CONFIRM, nullptr);
  session.progress().Done();
  if (toOutput) RemoveTree(destination);
  if (opened != CX_OK) return session.Unreadable(opened);
  std::string damage = WalkEndText(session, session.walkEnd());
  if (!damage.empty()) session.Fail("", damage);
  // A failed entry was reported where it failed, and the walk went on.
  if ((run == CX_OK || run == CX_ERR_GENERAL) && damage.empty()) selection.ReportUnmatched(session);
  if (!toOutput) Say(Grouped(extracted) + (extracted == 1 ? " file" : " files") + " extracted");
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

}  // namespace arq
