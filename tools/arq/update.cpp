// update: the writing verbs. "arq a" adds or replaces files (spanning
// diskettes on A: and B:), each under the path it was named by; "arq d"
// deletes the entries that the names select. The engine writes the new
// archive beside the old one and puts it in place only when the run is
// complete; a failed run leaves the old archive as it was.
#include <errno.h>
#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "arq.h"
#include "common/printable.h"
#include "console.h"
#include "cx.h"
#include "job.h"
#include "session.h"
#include "sources.h"

namespace arq {

namespace {

// Runs the job and puts the new archive in place; reports what kept the old
// one. True when the run and the close succeeded.
bool RunAndClose(Session &session) {
  int16_t run = cxProcessArchive();
  int16_t closed = cxCloseArchive();
  session.progress().Done();
  session.ShowAs("");
  if (!session.volumeProblem().empty()) return false;  // the reason is told already
  if (run != CX_OK) session.Fail("", std::string("the run failed: ") + cxResultText(run));
  if (closed == CX_ERR_GENERAL)
    session.Fail("", "the archive was not changed: not every old entry could be carried over");
  else if (closed != CX_OK)
    session.Fail("", std::string("the archive was not changed: ") + cxResultText(closed));
  return run == CX_OK && closed == CX_OK;
}

// The time of every entry of an existing archive, by stored name ("/"
// between folders). False after reporting an archive that cannot be read.
bool ReadEntryTimes(Session &session, std::unordered_map<std::string, uint32_t> *times) {
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *result) {
    if (code != CX_MSG_EXTRACTING && code != CX_ERR_BAD_HEADER && code != CX_ERR_BAD_ARGUMENT) return false;
    (*times)[ShownPath(entry->szName)] = entry->lTime;
    *result = 1;
    return true;
  };
  int16_t opened = CX_OK;
  // What the walk found came by notification; opened tells of a walk not made.
  (void)RunReading(session, "", CX_MODE_SUBDIRS, &opened);
  session.onNotice = nullptr;
  if (opened == CX_OK) return true;
  (void)session.Unreadable(opened);  // reported here; the caller ends with that same status
  return false;
}

std::string Parent(const std::string &path) {
  size_t split = path.find_last_of('/');
  return split == std::string::npos ? std::string() : path.substr(0, split);
}

std::string Join(const std::string &directory, const std::string &name) {
  if (name.empty()) return directory;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Queues a request for every file: its stored name relative to the
// directory it is taken from. Files the engine cannot take are reported.
std::vector<Source> Queue(Session &session, const Sources &sources, const std::vector<Source> &files) {
  std::vector<Source> queued;
  for (const Source &file : files) {
    std::string stored = sources.StoredName(file);
    std::string from = stored == file.path ? file.directory : Join(file.directory, Parent(file.path));
    if (cxAddFrom(stored.c_str(), from.c_str()) == CX_OK)
      queued.push_back(file);
    else
      session.Fail(file.shown, "a name with an unclosed \"[\" cannot be stored: left out");
  }
  return queued;
}

}  // namespace

int Add(const Options &options) {
  Session session(options);
  if (!session.Prepare(true)) return EXIT_USAGE;
  if (session.havePassword())
    Error(options.archive, "", "note: the password enciphers with the traditional cipher, which stops casual reading, "
                               "not a determined attacker");
  Sources sources(options.recurse, options.junkPaths, options.archive,
                  [&](const std::string &shown, const std::string &text, bool leftOut) {
                    if (leftOut)
                      session.Fail(shown, text);
                    else
                      Note(options.archive, shown, text);
                  });
  for (const std::string &name : options.names) sources.Add(name);

  std::vector<Source> files;
  size_t unchanged = 0;
  std::unordered_map<std::string, uint32_t> times;
  struct stat archive;
  if (options.newerOnly && (OnDiskette(options.archive) || stat(options.archive.c_str(), &archive) == 0) &&
      !ReadEntryTimes(session, &times))
    return EXIT_USAGE;
  for (const Source &file : sources.files()) {
    auto entry = times.find(sources.StoredName(file));
    bool upToDate = entry != times.end() && file.modified <= static_cast<time_t>(entry->second);
    if (upToDate) SayVerbose("up to date " + PrintableName(file.shown));
    unchanged += upToDate ? 1 : 0;
    if (!upToDate) files.push_back(file);
  }

  uint64_t added = 0, bytesIn = 0, bytesOut = 0;
  (void)cxSetThreads(options.threads);  // a count from the command line, checked there: cannot be refused
  if (!files.empty()) {
    std::string scratch;
    if (OnDiskette(options.archive)) {
      // Entries are staged off the diskette.
      scratch = MakeScratchDirectory();
      // Without it, entries are staged beside their files (the engine's rule).
      if (!scratch.empty()) (void)cxTempPath(scratch.c_str());
    }
    int32_t mode = CX_MODE_EXACT_NAMES | (options.junkPaths ? 0 : CX_MODE_SUBDIRS) | (options.store ? CX_MODE_STORE : 0);
    int16_t opened = cxOpenArchive(options.archive.c_str(), mode);
    if (opened != CX_OK) {
      RemoveTree(scratch);
      return session.Unreadable(opened);
    }
    std::vector<Source> queued = Queue(session, sources, files);
    // The engine reports each request's count once its file is done; the
    // file at hand is the next one.
    size_t done = 0;
    uint64_t pendingIn = 0, pendingOut = 0;
    bool replacing = false;
    if (!queued.empty()) session.ShowAs(queued[0].shown);
    session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t value, int16_t *) {
      if (((code == CX_MSG_ADDING && value == 0) || code == CX_MSG_REPLACING) && done < queued.size()) {
        replacing = code == CX_MSG_REPLACING;
        session.progress().Start(replacing ? "Replacing" : "Adding", queued[done].shown, entry->lOriginal_Size);
      }
      if (code == CX_MSG_ADDED) {
        pendingIn = entry->lOriginal_Size;
        pendingOut = entry->lCompressed_Size;
      }
      if (code != CX_MSG_PATTERN_ADDED) return false;
      if (value > 0 && done < queued.size()) {
        ++added;
        bytesIn += pendingIn;
        bytesOut += pendingOut;
        SayVerbose((replacing ? "replaced " : "added ") + PrintableName(queued[done].shown));
      }
      pendingIn = pendingOut = 0;
      replacing = false;
      ++done;
      session.ShowAs(done < queued.size() ? queued[done].shown : "");
      return true;
    };
    bool changed = RunAndClose(session);
    RemoveTree(scratch);
    if (done < queued.size())
      session.Fail("", Grouped(queued.size() - done) + " more " + (queued.size() - done == 1 ? "file was" : "files were") +
                           " not added: adding stopped at the failure above");
    if (!changed) added = bytesIn = bytesOut = 0;
  }
  unsigned ratio = bytesIn == 0 ? 100 : static_cast<unsigned>(bytesOut * 100 / bytesIn);
  std::string summary = Grouped(added) + (added == 1 ? " file" : " files") + " added, ";
  if (options.newerOnly) summary += Grouped(unchanged) + " up to date, ";
  Say(summary + Grouped(bytesIn) + " bytes in, " + Grouped(bytesOut) + " bytes out, ratio " + std::to_string(ratio) + "%");
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

int Delete(const Options &options) {
  Session session(options);
  if (!session.Prepare(false)) return EXIT_USAGE;
  struct stat archive;
  if (!OnDiskette(options.archive) && stat(options.archive.c_str(), &archive) != 0) {
    Error(options.archive, "", SystemErrorText(errno));
    return EXIT_USAGE;
  }
  Selection selection(options.names);
  size_t deleted = 0;
  // Every entry is offered; the names decide. The password of an entry that
  // no name selects is not asked for, and such an entry is kept.
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *result) {
    bool aboutEntry = code == CX_MSG_DELETING || code == CX_MSG_PASSWORD_NEEDED || code == CX_ERR_PASSWORD;
    if (!aboutEntry) return false;
    if (!selection.Selects(entry->szName)) {
      *result = 1;
      return true;
    }
    if (code == CX_MSG_DELETING) {
      ++deleted;
      SayVerbose("deleted " + PrintableName(entry->szName));
    }
    return false;
  };
  int16_t opened = cxOpenArchive(options.archive.c_str(), CX_MODE_EXACT_NAMES | CX_MODE_SUBDIRS);
  if (opened != CX_OK) return session.Unreadable(opened);
  int16_t queued = cxDelete("*");
  // Nothing was queued, so nothing changes: the close only ends the job.
  bool changed = queued == CX_OK ? RunAndClose(session) : ((void)cxCloseArchive(), false);
  selection.ReportUnmatched(session);
  size_t count = changed ? deleted : 0;
  Say(Grouped(count) + (count == 1 ? " entry" : " entries") + " deleted");
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

}  // namespace arq
