// subdir (internal): directory lists for add patterns. A pattern such as
// DOCS\*.TXT becomes one search pattern per directory (DOCS\*.TXT,
// DOCS\A\*.TXT, DOCS\A\X\*.TXT, DOCS\B\*.TXT: depth first, each directory
// before its subdirectories) when subdirectories are included; the walk then
// hands out the matching names one at a time. cxIsDirectory is in cx.h.
//
// Names and base patterns longer than 255 bytes, and paths that would not
// fit CX_PATH_SIZE, are skipped, never cut. Every platform search is closed
// when it is exhausted and when the list is freed.
#ifndef CX_SUBDIR_H
#define CX_SUBDIR_H

#include "cx.h"
#include "dos/dos.h"

constexpr size_t CX_FOUND_NAME_SIZE = 256;  // a Linux name (255 bytes) and its NUL

// The state of one platform directory search.
struct CX_FIND_CONTEXT {
  DosFindContext *pSearch;                // NULL when no search is open
  DosFindBuf found;                       // the platform's record of the entry found
  char szFound[CX_FOUND_NAME_SIZE];       // its name
  char szBase[CX_FOUND_NAME_SIZE];        // the base pattern searched for
  int16_t bDirectoriesOnly;               // accept directories only, ignoring the base pattern
};

// One directory of the list: its search pattern.
struct CX_DIR_NODE {
  char *pPattern;  // directory part and base pattern (owned)
  CX_DIR_NODE *pNext;
};

// The directory list of the add request being carried out, with its walk
// (cx_State.directories, common.h).
struct CX_DIRECTORY_LIST {
  CX_DIR_NODE *cx_dirhead = nullptr;
  CX_DIR_NODE *cx_dirtail = nullptr;
  // Walk state of cx_NextFile.
  CX_FIND_CONTEXT walkContext = {};
  bool searchPending = true;
  char walkResult[CX_PATH_SIZE] = {};
  // The directory scan's report record and counters.
  CX_ENTRY scanRecord = {};
  int32_t scanDepth = 0;
  int32_t scanCount = 0;
};

// Starts a search of the pattern's directory for names that match its base
// pattern (or, with bDirectoriesOnly, for directories). 0 when an entry was
// found (in szFound), otherwise non-zero (a platform error number, or 1).
[[nodiscard]] uint32_t cx_FindFirst(const char *pattern, CX_FIND_CONTEXT *context);
// The next acceptable entry: 0, or 1 when the search is exhausted (and closed).
[[nodiscard]] uint32_t cx_FindNext(CX_FIND_CONTEXT *context);
// Closes the context's search if one is open.
void cx_FindClose(CX_FIND_CONTEXT *context);

// Builds the directory list for pattern (expects an empty list), descending
// into subdirectories when include is set and the pattern has a wildcard.
// The number of directories reported as scanned, 0 for a nested call, or
// CX_ERR_NO_MEMORY (the nodes made so far stay in the list).
[[nodiscard]] int32_t cx_CreateDirList(const char *pattern, int16_t include);
// The next matching name (directory part and name) in a buffer that the next
// call overwrites, or NULL when the list is exhausted.
[[nodiscard]] char *cx_NextFile(void);
// Frees the list; the next walk starts afresh.
void cx_FreeDirList(void);

#endif  // CX_SUBDIR_H
