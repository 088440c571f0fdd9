// job: the archive jobs that the verbs run, and the files they make on
// their own behalf (a private scratch directory).
#ifndef ARQ_JOB_H
#define ARQ_JOB_H

#include <stdint.h>

#include <string>
#include <vector>

#include "session.h"

namespace arq {

// Runs a read-only job that extracts the entries matching patterns into
// destination (mode: CX_MODE_ flags besides read-only). *opened receives the
// result of cxOpenArchive; the result is that of cxProcessArchive.
int16_t RunReading(Session &session, const std::vector<std::string> &patterns, const std::string &destination,
                   int32_t mode, int16_t *opened);

// A new private directory (mode 0700) under TMPDIR or /tmp, ending in "/";
// empty on failure. RemoveTree deletes it with everything below.
std::string MakeScratchDirectory();
void RemoveTree(const std::string &path);

// True for an archive on drive A: or B:, whose volumes are diskettes.
bool OnDiskette(const std::string &archive);
// The base name of an entry name in local form.
std::string BaseName(const std::string &name);
// True when the entry name is named by one of the patterns (all names when
// there are none): a pattern with a directory part is matched against the
// whole name, any other against the base name.
bool Selected(const std::vector<std::string> &patterns, const std::string &name);

// The line that says how a walk that ended early ended; empty for a proper end.
std::string WalkEndText(int32_t code);

}  // namespace arq

#endif  // ARQ_JOB_H
