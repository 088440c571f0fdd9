// update: the writing verbs. "arq a" adds or replaces files (spanning
// diskettes on A: and B:), "arq d" deletes entries. The engine writes the
// new archive beside the old one and puts it in place only when the run is
// complete; a failed run leaves the old archive as it was.
#include <stdio.h>

#include <string>
#include <vector>

#include "arq.h"
#include "console.h"
#include "cx.h"
#include "job.h"
#include "session.h"

namespace arq {

namespace {

bool OnDiskette(const std::string &archive) {
  return archive.size() >= 2 && archive[1] == ':' && ((archive[0] & ~0x20) == 'A' || (archive[0] & ~0x20) == 'B');
}

// Opens the updating job and queues the requests. CX_OK, or the code that
// made the archive unusable (reported); a refused pattern is a failure.
int16_t OpenUpdate(Session &session, const std::vector<std::string> &patterns, int32_t mode,
                   int16_t (*request)(const char *)) {
  int16_t opened = cxOpenArchive(session.options().archive.c_str(), mode);
  if (opened != CX_OK) return opened;
  for (const std::string &pattern : patterns)
    if (request(pattern.c_str()) != CX_OK) session.Fail(pattern, "not a valid pattern");
  return CX_OK;
}

// A directory named on the command line stands for the files in it (and,
// with -r, below it), as a user of an archiver expects.
std::vector<std::string> FilesOfDirectories(const std::vector<std::string> &patterns) {
  std::vector<std::string> expanded;
  for (const std::string &pattern : patterns) {
    bool directory = pattern.find_first_of("*?[") == std::string::npos && cxIsDirectory(pattern.c_str());
    if (!directory) {
      expanded.push_back(pattern);
      continue;
    }
    std::string files = pattern;
    while (files.size() > 1 && (files.back() == '/' || files.back() == '\\')) files.pop_back();
    expanded.push_back(files + "/*");
  }
  return expanded;
}

// Runs the job and puts the new archive in place; reports what kept the old
// one. True when the run and the close succeeded.
bool RunAndClose(Session &session) {
  int16_t run = cxProcessArchive();
  int16_t closed = cxCloseArchive();
  session.progress().Done();
  if (run != CX_OK) session.Fail("", std::string("the run failed: ") + cxResultText(run));
  if (closed == CX_ERR_GENERAL)
    session.Fail("", "the archive was not changed: not every old entry could be carried over");
  else if (closed != CX_OK)
    session.Fail("", std::string("the archive was not changed: ") + cxResultText(closed));
  return run == CX_OK && closed == CX_OK;
}

}  // namespace

int Add(const Options &options) {
  Session session(options);
  if (!session.Prepare(true)) return EXIT_USAGE;
  std::string scratch;
  if (OnDiskette(options.archive)) {
    // Entries are staged off the diskette.
    scratch = MakeScratchDirectory();
    // Without it, entries are staged beside their files (the engine's rule).
    if (!scratch.empty()) (void)cxTempPath(scratch.c_str());
  }
  uint64_t files = 0, bytesIn = 0, bytesOut = 0;
  size_t failuresBeforePattern = 0;  // a pattern whose files failed did match
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t value, int16_t *) {
    if ((code == CX_MSG_ADDING && value == 0) || code == CX_MSG_REPLACING)
      session.progress().Start(code == CX_MSG_REPLACING ? "Replacing" : "Adding", entry->szName, entry->lOriginal_Size);
    if (code == CX_MSG_ADDED) {
      ++files;
      bytesIn += entry->lOriginal_Size;
      bytesOut += entry->lCompressed_Size;
    }
    if (code == CX_MSG_PATTERN_ADDED) {
      bool nothingFound = value == 0 && session.failures().size() == failuresBeforePattern;
      if (nothingFound) session.Fail(entry->szName, "no file matches");
      failuresBeforePattern = session.failures().size();
      return nothingFound;
    }
    return false;
  };
  int32_t mode = (options.recurse ? CX_MODE_SUBDIRS : 0) | (options.store ? CX_MODE_STORE : 0);
  (void)cxSetThreads(options.threads);  // a count from the command line, checked there: cannot be refused
  int16_t opened = OpenUpdate(session, FilesOfDirectories(options.patterns), mode, cxAdd);
  if (opened == CX_OK) RunAndClose(session);
  RemoveTree(scratch);
  if (opened != CX_OK) return session.Unreadable(opened);
  unsigned ratio = bytesIn == 0 ? 100 : static_cast<unsigned>(bytesOut * 100 / bytesIn);
  printf("%s %s added, %s bytes in, %s bytes out, ratio %u%%\n", Grouped(files).c_str(), files == 1 ? "file" : "files",
         Grouped(bytesIn).c_str(), Grouped(bytesOut).c_str(), ratio);
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

int Delete(const Options &options) {
  Session session(options);
  if (!session.Prepare(false)) return EXIT_USAGE;
  std::vector<std::string> deleted;
  std::vector<std::string> matched;  // deleted, or kept for want of its password (reported)
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *) {
    if (code == CX_MSG_DELETING) deleted.push_back(entry->szName);
    if (code == CX_MSG_DELETING || code == CX_ERR_PASSWORD) matched.push_back(entry->szName);
    return false;
  };
  int16_t opened = OpenUpdate(session, options.patterns, options.recurse ? CX_MODE_SUBDIRS : 0, cxDelete);
  if (opened != CX_OK) return session.Unreadable(opened);
  bool changed = RunAndClose(session);
  for (const std::string &pattern : options.patterns) {
    bool found = false;
    for (const std::string &name : matched)
      found = found || cxMatch(BaseName(pattern).c_str(), BaseName(name).c_str()) == 0;
    if (!found) session.Fail(pattern, "no entry matches");
  }
  size_t count = changed ? deleted.size() : 0;
  printf("%s %s deleted\n", Grouped(count).c_str(), count == 1 ? "entry" : "entries");
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

}  // namespace arq
