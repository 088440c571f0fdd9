// job: the read-only archive jobs that the verbs run, the private scratch
// directories they use, and the selection of entries by the names and
// patterns of the command line.
#ifndef ARQ_JOB_H
#define ARQ_JOB_H

#include <stdint.h>

#include <string>
#include <vector>

#include "session.h"

namespace arq {

// The name a read-only job opens the archive by: a host path made absolute,
// with its links and ".." resolved, since extraction holds its destination
// and works below it through descriptors that pass neither (the archive
// may be named through them: arq x ../a.arq). Drive forms stay as given.
[[nodiscard]] std::string EngineArchiveName(const std::string &archive);

// Runs a read-only job that offers every entry for extraction into
// destination (mode: CX_MODE_ flags besides read-only and exact names); the
// verb's notification handling decides what becomes of each. *opened
// receives the result of cxOpenArchive, or the failure that kept the job from
// walking the archive (the request refused, a run that could not begin); the
// result is that of cxProcessArchive. What the walk found reaches the verb by
// notification, so a verb that needs no more than that looks at *opened only.
[[nodiscard]] int16_t RunReading(Session &session, const std::string &destination, int32_t mode, int16_t *opened);

// A new private directory (mode 0700) under TMPDIR or /tmp, ending in "/";
// empty on failure. RemoveTree deletes it with everything below.
[[nodiscard]] std::string MakeScratchDirectory();
void RemoveTree(const std::string &path);

// True for an archive on drive A: or B:, whose volumes are diskettes.
[[nodiscard]] bool OnDiskette(const std::string &archive);
// An entry name in the form arq shows it: "/" between folders.
[[nodiscard]] std::string ShownPath(const std::string &name);
// The last part of a path ("\" or "/" separate).
[[nodiscard]] std::string BaseName(const std::string &name);

// The entries that the names and patterns of a command line select (all
// when there are none). A name or pattern without "/" is matched against
// the last part of a path, one with "/" against the whole path; a name
// ending in "/" selects everything below that folder. Names are compared
// in their letter case, patterns (with "*", "?" or "[") without it; a
// pattern also takes a path that is the pattern's own text.
class Selection {
 public:
  explicit Selection(const std::vector<std::string> &names);
  // True when the entry of this stored name is selected; notes the names that matched it.
  [[nodiscard]] bool Selects(const std::string &storedName);
  // Reports every name that matched no entry (with a hint when an entry
  // differed only in letter case) as a failure of the session.
  void ReportUnmatched(Session &session) const;

 private:
  struct Name {
    std::string text;     // "/" between folders
    bool whole = false;   // matched against the whole path
    bool folder = false;  // ends in "/": the entries below it
    bool pattern = false;
    bool matched = false;
    std::string sameButCase;  // an entry that differs only in letter case
  };
  [[nodiscard]] bool Matches(Name &name, const std::string &path);
  std::vector<Name> names_;
};

// The line that says how a walk that ended early ended; empty for a proper end.
[[nodiscard]] std::string WalkEndText(const Session &session, int32_t code);

}  // namespace arq

#endif  // ARQ_JOB_H
