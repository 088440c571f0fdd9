// extract: "arq x", the entries that match the patterns written into a
// directory, with the overwrite choice, the password asked when an entry
// needs one, and a line for every entry that could not be extracted.
#include <stdio.h>
#include <sys/stat.h>

#include <string>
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
    asking->Fail(entry->szName, "exists and was kept (-o replaces existing files)");
    return 0;
  }
  if (answer == "A") standing = Overwrite::All;
  if (answer == "N") standing = Overwrite::Never;
  return answer == "y" || answer == "Y" || answer == "A" ? 1 : 0;
}

// The bytes that extracting will add to the destination: the declared sizes
// of the entries it will write, less what the files they replace hold (each
// is freed as its replacement is put in place). A header pass: no data is
// read. False when the archive cannot be walked (the extraction says why).
bool BytesToWrite(Session &session, const std::vector<std::string> &patterns, const Options &options, int32_t mode,
                  int64_t *bytes) {
  *bytes = 0;
  auto notice = session.onNotice;
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *result) {
    if (code != CX_MSG_EXTRACTING) return code < 0;  // failures are the extraction's to report
    struct stat existing;
    bool replaced = dos_Stat(entry->szName, &existing) == 0 && S_ISREG(existing.st_mode);
    if (!(replaced && options.overwrite == Overwrite::Never))
      *bytes += int64_t{entry->lOriginal_Size} - (replaced ? int64_t{existing.st_size} : 0);
    *result = 1;  // counted, not extracted
    return true;
  };
  int16_t opened = CX_OK;
  RunReading(session, patterns, options.directory, mode, &opened);
  session.onNotice = notice;
  return opened == CX_OK;
}

}  // namespace

int Extract(const Options &options) {
  Session session(options);
  if (!session.Prepare(false)) return EXIT_USAGE;
  std::vector<std::string> patterns = options.patterns.empty() ? std::vector<std::string>{"*"} : options.patterns;
  // An entry that fails is reported and passed over: the rest is extracted.
  int32_t mode = CX_MODE_GO_ON | (options.recurse ? CX_MODE_SUBDIRS : 0);
  // Nothing is written when the whole does not fit: a few small entries
  // that expand to gigabytes must not fill the drive on the way.
  std::string destination = options.directory.empty() ? "." : options.directory;
  // (Volumes on diskettes are read once, in order: there the engine's test
  // of each entry serves.)
  int64_t needed = 0;
  int64_t room = dos_FreeSpaceForName(destination.c_str());
  if (!OnDiskette(options.archive) && BytesToWrite(session, patterns, options, mode, &needed) && room >= 0 &&
      needed > room) {
    session.Fail("", "the entries need " + Grouped(static_cast<uint64_t>(needed)) + " bytes, the destination has " +
                         Grouped(static_cast<uint64_t>(room)) + " free: nothing was extracted");
    return EXIT_SOME_FAILED;
  }
  standing = options.overwrite;
  asking = &session;
  cxRegisterFunction(CX_PROC_CONFIRM, Confirm);
  // Which patterns an entry offered for extraction has matched (noted as the
  // run goes, so that nothing grows with the number of entries).
  std::vector<bool> matched(options.patterns.size(), false);
  auto note = [&](const char *name) {
    for (size_t i = 0; i < options.patterns.size(); ++i)
      matched[i] = matched[i] || cxMatch(BaseName(options.patterns[i]).c_str(), BaseName(name).c_str()) == 0;
  };
  size_t extracted = 0;
  bool expanded = false;
  size_t failuresBefore = 0;
  auto settle = [&]() {
    if (expanded && session.failures().size() == failuresBefore) ++extracted;
    expanded = false;
    failuresBefore = session.failures().size();
  };
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *) {
    if (code == CX_MSG_EXTRACTING) {
      settle();
      note(entry->szName);
      session.progress().Start("Extracting", entry->szName, entry->lOriginal_Size);
    } else if (code == CX_ERR_BAD_HEADER || code == CX_ERR_BAD_ARGUMENT) {
      settle();
      note(entry->szName);
    } else if (code == CX_MSG_EXPANDED) {
      expanded = true;
    } else if (code == CX_MSG_RUN_END) {
      settle();
    }
    return false;
  };
  int16_t opened = CX_OK;
  // Every file is made below the destination through its descriptor: a
  // directory in it swapped for a link cannot lead a file elsewhere.
  int hold = dos_HoldDirectory(destination.c_str());
  int16_t run = RunReading(session, patterns, options.directory, mode, &opened);
  dos_ReleaseDirectory(hold);
  cxRegisterFunction(CX_PROC_CONFIRM, nullptr);
  session.progress().Done();
  if (opened != CX_OK) return session.Unreadable(opened);
  std::string damage = WalkEndText(session.walkEnd());
  if (!damage.empty()) session.Fail("", damage);
  bool walked = run == CX_OK || run == CX_ERR_GENERAL;  // a failed entry was reported where it failed
  for (size_t i = 0; i < options.patterns.size(); ++i)
    if (!matched[i] && walked && damage.empty()) session.Fail(options.patterns[i], "no entry matches");
  printf("%s %s extracted\n", Grouped(extracted).c_str(), extracted == 1 ? "file" : "files");
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

}  // namespace arq
