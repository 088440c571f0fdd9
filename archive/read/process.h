// process (internal): the state of one processing run, which the writing
// side's part of the run (write/rewrite.cpp) shares, the password test of
// extraction and deletion, and the small file tests of the run.
// cxProcessArchive is in cx.h, cxFileExists in support.
#ifndef CX_PROCESS_H
#define CX_PROCESS_H

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cx.h"

struct CX_WORK_NODE;

// The requests of a run by what their patterns match, so that an entry finds
// the first request that matches it without matching every pattern (a run
// of a command line's files has one request per file). Made when the walk begins.
struct CX_REQUESTS {
  std::vector<CX_WORK_NODE *> nodes;              // in list order
  std::vector<std::string> patterns;              // what each node's pattern is matched as
  std::unordered_map<std::string, size_t> plain;  // a pattern without wildcards, letter case folded: its first node
  std::vector<size_t> wildcards;                  // the nodes whose patterns hold wildcards, in order
};

// State of one run.
struct CX_RUN {
  CX_ENTRY *record;                         // the run's entry record
  bool rewrite;                             // a new archive is written: unmatched entries are copied
  bool stop;                                // end the walk after the current entry
  std::unordered_set<std::string> added;  // names of the files added, as stored (cx_StoredNameKey)
  bool onlyAdding = true;                   // every request is an add request
  CX_REQUESTS requests;
  int16_t failure = CX_OK;                  // the first expansion that failed; the walk goes on past it
};

// The password test of an encrypted entry, with one chance for the
// application to set the password (CX_MSG_PASSWORD_NEEDED); a second
// failure is notified as CX_ERR_PASSWORD. True when the entry may be read.
[[nodiscard]] bool cx_PasswordFits(CX_ENTRY *record);
// 1 when the file exists and may be read and written, else 0.
[[nodiscard]] int16_t cx_IsFileWritable(const char *name);
// Creates every missing directory on the path of a file ("\" and "/"
// separate); the file's own name is never created. Failures are ignored.
void cx_CreateTree(const char *path);

#endif  // CX_PROCESS_H
