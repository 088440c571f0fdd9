// subdir: directory lists built from add patterns, the walk over them, the
// directory search that applies the engine's own matching to every entry of
// a directory, and the directory test. Directory contents are untrusted:
// names that do not fit are passed over, never cut.
#include "subdir.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "common.h"
#include "match.h"
#include "misc.h"
#include "stream.h"

namespace {

// The list and its walk (common.h).
constexpr CX_DIR_NODE *&cx_dirhead = cx_State.directories.cx_dirhead;
constexpr CX_DIR_NODE *&cx_dirtail = cx_State.directories.cx_dirtail;
constexpr CX_FIND_CONTEXT &walkContext = cx_State.directories.walkContext;
// When true, the next cx_NextFile call starts a search on the first node; when false, it carries
// on with the one open in walkContext.
constexpr bool &searchPending = cx_State.directories.searchPending;
constexpr auto &walkResult = cx_State.directories.walkResult;
constexpr CX_ENTRY &scanRecord = cx_State.directories.scanRecord;
constexpr int32_t &scanDepth = cx_State.directories.scanDepth;
constexpr int32_t &scanCount = cx_State.directories.scanCount;

// Keeps the separator or colon, so a base name can be appended directly: "SRC\*.c" gives "SRC\"
// here and "*.c" from BasePart, and "A:*.c" gives "A:".
std::string DirectoryPart(const std::string &pattern) {
  size_t split = pattern.find_last_of("\\/:");
  return split == std::string::npos ? std::string() : pattern.substr(0, split + 1);
}

std::string BasePart(const std::string &pattern) {
  size_t split = pattern.find_last_of("\\/:");
  return split == std::string::npos ? pattern : pattern.substr(split + 1);
}

// The extra byte is the terminating NUL, which the memcpy calls copy along.
bool FitsPath(const std::string &text) { return text.size() + 1 <= CX_PATH_SIZE; }

// A directories-only search ignores the base pattern, so a scan for "*.c" still finds a
// subdirectory named LIB.
bool Accepted(const CX_FIND_CONTEXT *context) {
  if (context->bDirectoriesOnly) return (context->found.attributes & FILE_DIRECTORY) != 0;
  return cxMatch(context->szBase, context->szFound) == 0;
}

// From an entry just delivered by the platform: 0 at the first acceptable one, 1 when exhausted.
uint32_t AcceptOrContinue(CX_FIND_CONTEXT *context) {
  while (true) {
    size_t length = strnlen(context->found.name, sizeof context->found.name);
    // Strictly less, so that the name and its NUL both fit in szFound.
    if (length < sizeof context->szFound) {
      memcpy(context->szFound, context->found.name, length + 1);
      if (Accepted(context)) return 0;
    }
    if (DosFindNext(context->pSearch, &context->found) != NO_ERROR) {
      cx_FindClose(context);
      return 1;
    }
  }
}

// Appends a node; false when memory runs out.
bool AppendNode(const std::string &pattern) {
  auto *node = new (std::nothrow) CX_DIR_NODE{strdup(pattern.c_str()), nullptr};
  if (node == nullptr || node->pPattern == nullptr) {
    // Only the name copy may have failed here, and deleting a null node does nothing.
    delete node;
    return false;
  }
  if (cx_dirtail == nullptr)
    cx_dirhead = node;
  else
    cx_dirtail->pNext = node;
  cx_dirtail = node;
  return true;
}

// The list must not be empty. The tail is cleared with the last node because AppendNode tells an
// empty list by its null tail.
void RemoveFirstNode() {
  CX_DIR_NODE *first = cx_dirhead;
  cx_dirhead = first->pNext;
  if (cx_dirhead == nullptr) cx_dirtail = nullptr;
  free(first->pPattern);
  delete first;
}

// The first node: the pattern's directory part without a leading ".\", and its base pattern.
bool MakeFirstNode(const std::string &pattern) {
  // ".\SRC\*.c" becomes "SRC\*.c"; "..\SRC\*.c" stays as it is, since its second character is no
  // separator.
  std::string directory = DirectoryPart(pattern);
  if (directory.size() >= 2 && directory[0] == '.' && (directory[1] == '\\' || directory[1] == '/'))
    directory.erase(0, 2);
  return AppendNode(directory + BasePart(pattern));
}

// Reports the directory of the last node, the one being scanned, without its closing separator.
// scanCount goes up only when a notification is sent, so it stays 0 without a progress procedure
// or with include off.
void ReportScan(int16_t include) {
  std::string directory = DirectoryPart(cx_dirtail->pPattern);
  if (!directory.empty()) directory.pop_back();
  memcpy(scanRecord.szName, directory.c_str(), directory.size() + 1);
  scanRecord.nName_Length = static_cast<int32_t>(directory.size());
  if (include && cx_State.procedures.cx_Progress_Proc != nullptr) cx_Notify(&scanRecord, CX_MSG_SCANNING, ++scanCount);
}

// Adds a node for every subdirectory of the last node's directory and
// descends into it. 0, or CX_ERR_NO_MEMORY.
int32_t ScanSubdirectories(const std::string &pattern, int16_t include, CX_FIND_CONTEXT *context) {
  // Recursion runs through cx_CreateDirList, which gives each level its own context, so a search
  // below does not disturb the one open here.
  context->bDirectoriesOnly = 1;
  uint32_t searched = cx_FindFirst(cx_dirtail->pPattern, context);
  while (include && searched == 0) {
    const char *found = context->szFound;
    // With pattern "SRC\*.c" and the subdirectory LIB this is "SRC\LIB\*.c". Passing over "." and
    // ".." keeps the recursion from going round in circles; a path that does not fit is left out
    // with everything below it.
    std::string below = DirectoryPart(pattern) + found + "\\" + BasePart(pattern);
    if (strcmp(found, ".") != 0 && strcmp(found, "..") != 0 && FitsPath(below)) {
      if (!AppendNode(below)) {
        cx_FindClose(context);
        return CX_ERR_NO_MEMORY;
      }
      if (cx_CreateDirList(below.c_str(), include) < 0) {
        cx_FindClose(context);
        return CX_ERR_NO_MEMORY;
      }
    }
    searched = cx_FindNext(context);
  }
  // Needed when include is 0 and the first search succeeded; an exhausted search is closed
  // already.
  cx_FindClose(context);
  return 0;
}

}  // namespace

uint32_t cx_FindFirst(const char *pattern, CX_FIND_CONTEXT *context) {
  if (pattern == nullptr || context == nullptr) return ERROR_INVALID_PARAMETER;
  // Ends a search still open in this context, so callers can reuse one context for pattern after
  // pattern.
  cx_FindClose(context);
  std::string base = BasePart(pattern);
  if (base.size() >= sizeof context->szBase) return ERROR_NAME_TOO_LONG;
  memcpy(context->szBase, base.c_str(), base.size() + 1);
  // The platform lists everything; the caller's own base pattern is applied afterwards in
  // Accepted.
  std::string searched = DirectoryPart(pattern) + "*.*";
  if (!FitsPath(searched)) return ERROR_NAME_TOO_LONG;
  uint32_t error = DosFindFirst(searched.c_str(), &context->pSearch, FILE_DIRECTORY, &context->found);
  if (error != NO_ERROR) {
    context->pSearch = nullptr;
    return error;
  }
  return AcceptOrContinue(context);
}

uint32_t cx_FindNext(CX_FIND_CONTEXT *context) {
  if (context == nullptr || context->pSearch == nullptr) return 1;
  if (DosFindNext(context->pSearch, &context->found) != NO_ERROR) {
    cx_FindClose(context);
    return 1;
  }
  return AcceptOrContinue(context);
}

void cx_FindClose(CX_FIND_CONTEXT *context) {
  if (context == nullptr || context->pSearch == nullptr) return;
  DosFindClose(context->pSearch);
  context->pSearch = nullptr;
}

int32_t cx_CreateDirList(const char *pattern, int16_t include) {
  if (pattern == nullptr) return CX_ERR_BAD_ARGUMENT;
  auto *context = new (std::nothrow) CX_FIND_CONTEXT();
  if (context == nullptr) {
    cx_Notify(&scanRecord, CX_ERR_NO_MEMORY, 0);
    return CX_ERR_NO_MEMORY;
  }
  // The depth tells the outermost call from the recursive ones: only the outermost resets the
  // count, sends CX_MSG_SCANNED and returns the count.
  if (++scanDepth == 1) scanCount = 0;
  if (!cx_HasWildcard(pattern)) include = 0;
  int32_t result = 0;
  // In a recursive call the list already holds the node appended by ScanSubdirectories, so none is
  // made here.
  if (cx_dirhead == nullptr && !MakeFirstNode(pattern)) result = CX_ERR_NO_MEMORY;
  if (result == 0) {
    ReportScan(include);
    result = ScanSubdirectories(pattern, include, context);
  }
  delete context;
  // The decrement comes first in the condition, so the depth is restored on errors too.
  if (--scanDepth > 0 || result < 0) return result;
  if (include && cx_State.procedures.cx_Progress_Proc != nullptr) cx_Notify(&scanRecord, CX_MSG_SCANNED, scanCount);
  return scanCount;
}

// The walk uses up the list: a node is freed once its search is exhausted. The returned name lies
// in walkResult and is overwritten by a later call.
char *cx_NextFile(void) {
  if (cx_dirhead == nullptr) return nullptr;
  uint32_t searched;
  if (searchPending) {
    searchPending = false;
    walkContext.bDirectoriesOnly = 0;
    searched = cx_FindFirst(cx_dirhead->pPattern, &walkContext);
  } else {
    searched = cx_FindNext(&walkContext);
  }
  while (true) {
    // A search that cannot start counts as an exhausted one, so a pattern without matches just
    // gives way to the next node.
    while (cx_dirhead != nullptr && searched != 0) {
      RemoveFirstNode();
      if (cx_dirhead != nullptr) searched = cx_FindFirst(cx_dirhead->pPattern, &walkContext);
    }
    if (cx_dirhead == nullptr) break;
    std::string name = DirectoryPart(cx_dirhead->pPattern) + walkContext.szFound;
    if (FitsPath(name)) {
      memcpy(walkResult, name.c_str(), name.size() + 1);
      return walkResult;
    }
    searched = cx_FindNext(&walkContext);
  }
  searchPending = true;
  return nullptr;
}

void cx_FreeDirList(void) {
  cx_FindClose(&walkContext);
  while (cx_dirhead != nullptr) RemoveFirstNode();
  // Without this, a new list's first node would be dropped unsearched, because cx_FindNext on the
  // closed context reports the end.
  searchPending = true;
}

int16_t cxIsDirectory(const char *name) {
  if (name == nullptr) return 0;
  // A bare drive such as "A:" counts as a directory without its medium being queried.
  if (isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' && name[2] == '\0') return 1;
  struct stat status;
  return cx_stat(name, &status) == 0 && S_ISDIR(status.st_mode) ? 1 : 0;
}
