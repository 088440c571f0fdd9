// rewrite: the writing half of the processing run. Before the walk it adds
// the files of every add request to the new archive and notes the delete
// requests; during the walk it copies the entries that stay into the new
// archive unchanged and drops the deleted ones; after it, it writes the end
// record, and notes when the new archive lacks old entries, so that the
// close keeps the old archive. Names of files to add come from directory
// lists and are checked to fit an entry.
#include "rewrite.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive.h"
#include "common.h"
#include "dos/dos.h"
#include "file.h"
#include "ftype.h"
#include "header.h"
#include "misc.h"
#include "process.h"
#include "stream.h"
#include "subdir.h"
#include "support.h"

namespace {

bool SameFile(const struct stat &a, const char *name) {
  struct stat b;
  return name != nullptr && cx_stat(name, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The archive itself and the temporary archive are never added, by whatever name they are reached.
bool IsArchiveFile(const char *name) {
  struct stat status;
  if (cx_stat(name, &status) != 0) return false;
  return SameFile(status, cx_State.job.cx_pArq_Filename) || SameFile(status, cx_State.job.cx_pTemporary_Filename);
}

// True when text begins with prefix (letter case ignored) at a directory boundary.
bool HasDirectoryPrefix(const std::string &text, const std::string &prefix) {
  if (prefix.empty() || text.size() < prefix.size() || strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) != 0)
    return false;
  char last = prefix.back();
  char next = text.size() > prefix.size() ? text[prefix.size()] : '\0';
  return last == '\\' || last == '/' || last == ':' || next == '\0' || next == '\\' || next == '/';
}

// The directory cut off the front of each file's full path to make its
// stored name: the current directory when the file lies below it, else the
// file's own directory.
std::string BaseDirectory(const char *file) {
  char current[CX_PATH_SIZE];
  if (cx_getcwd(current, sizeof current - 1) == nullptr) return {};
  std::string directory;
  bool driveRelative = file[0] != '\0' && file[1] == ':' && file[2] != '\\' && file[2] != '/';
  if (driveRelative) {
    directory = current;
  } else {
    CX_OWNED_STRING full(cx_GetFullPath(file));
    if (full == nullptr) return {};
    directory = cx_PathName(full.get());
  }
  if (HasDirectoryPrefix(directory, current)) directory = current;
  return directory;
}

// The name a file is stored under; empty when it does not fit an entry.
// With directory parts in use, its full path without the base directory, or
// for a request of cxAddFrom its name without that request's directory;
// otherwise its base name.
std::string StoredName(const char *file, const std::string &baseDirectory, bool belowRequestDirectory) {
  std::string name;
  if (!cx_State.job.cx_bInclude_Subdirectories) {
    name = cx_NameBase(file);
  } else if (belowRequestDirectory) {
    // The request's files are named by appending to its directory.
    name = strncmp(file, baseDirectory.c_str(), baseDirectory.size()) == 0 ? file + baseDirectory.size() : file;
  } else {
    CX_OWNED_STRING full(cx_GetFullPath(file));
    bool below = full != nullptr && HasDirectoryPrefix(full.get(), baseDirectory);
    name = below ? full.get() + baseDirectory.size() : file;
  }
  name = cx_SkipNamePrefix(name.c_str());
  for (char &c : name)
    if (c == '/') c = '\\';
  return name.size() <= CX_STORED_NAME_MAX ? name : std::string();
}

int32_t TypeFlag(const char *file) {
  switch (cxIsBinary(file)) {
    case -1: return CX_FLAG_TEXT;
    case 0: return CX_FLAG_BINARY;
    default: return 0;
  }
}

// Fills the record for a new entry of the open source file.
void PrepareNewEntry(CX_ENTRY *record, const char *file, const std::string &stored) {
  int32_t source = record->hIn;
  int16_t status = record->nStatus;
  *record = CX_ENTRY{};
  record->hIn = source;
  record->hOut = cx_State.job.cx_hTmp;
  record->nStatus = status;
  record->nVersion_Made_By = CX_VERSION_BYTE;
  record->nVersion_Needed = CX_VERSION_NEEDED_PLAIN;
  record->nHost = CX_HOST_OWN;
  record->nFlags = TypeFlag(file);
  record->nMethod = CX_METHOD_COMPRESSED;
  // The archive's drive, as its open handle has it: asked for every file added.
  const int32_t kept = cx_HandleDrive(cx_State.job.cx_hArc);
  if (cx_IsDriveRemovable(kept >= 0 ? kept : cx_GetDriveFromFilename(cx_State.job.cx_pArq_Filename)))
    record->bVolume = static_cast<uint8_t>(cx_State.volume.cx_nDisk_Number);
  memcpy(record->szName, stored.c_str(), stored.size() + 1);
  record->nName_Length = static_cast<int32_t>(stored.size());
}

// A listed name that cannot be opened for reading is passed over:
// directories, FIFOs and devices quietly; a file that has vanished since it
// was listed, or a regular file that cannot be read, with a notification
// (CX_ERR_FILE_NOT_FOUND or CX_ERR_READ).
void ReportUnopened(CX_ENTRY *record, const char *file) {
  struct stat status;
  bool vanished = cx_stat(file, &status) != 0;
  if (!vanished && !S_ISREG(status.st_mode)) return;
  snprintf(record->szName, sizeof record->szName, "%s", file);
  cx_Notify(record, vanished ? CX_ERR_FILE_NOT_FOUND : CX_ERR_READ, 0);
}

// Reports a file that cannot be stored under its name (it would not fit an entry).
void ReportNameTooLong(CX_ENTRY *record, const char *file) {
  snprintf(record->szName, sizeof record->szName, "%s", file);
  cx_Notify(record, CX_ERR_BAD_ARGUMENT, 0);
}

// The most the format can describe: entry sizes and archive positions are
// 32-bit fields.
constexpr int64_t FORMAT_LIMIT = int64_t{UINT32_MAX};

// True when the open source file, added as the entry stored, keeps the new
// archive within the format: the file itself below 4 GiB, and the archive,
// with the entry's header, the file stored whole (the most compression may
// write), the old entries still to be carried over and the end record, too.
bool FitsTheFormat(int32_t source, const std::string &stored) {
  struct stat file, old;
  if (cx_HandleStatus(source, &file) != 0) return true;  // its read fails later, as it would
  if (file.st_size > FORMAT_LIMIT) return false;
  int64_t carried = cx_HandleStatus(cx_State.job.cx_hArc, &old) == 0 ? int64_t{old.st_size} : 0;
  int64_t header = CX_HEADER_SIZE + static_cast<int64_t>(stored.size());
  return cxTell(cx_State.job.cx_hTmp) + header + int64_t{file.st_size} + carried + CX_HEADER_SIZE <= FORMAT_LIMIT;
}

// Adds one file; *added tells whether it was. False when adding must stop
// (a failed append or a cancel). A file the format cannot hold is refused
// (CX_ERR_TOO_LARGE) before anything of it is written.
bool AddOneFile(CX_RUN *run, const char *file, const CX_WORK_NODE *request, std::string *baseDirectory, bool *added) {
  CX_ENTRY *record = run->record;
  *added = false;
  if (IsArchiveFile(file)) return true;
  bool fromDirectory = request->pDestination != nullptr;
  if (baseDirectory->empty()) *baseDirectory = fromDirectory ? request->pDestination : BaseDirectory(file);
  std::string stored = StoredName(file, *baseDirectory, fromDirectory);
  if (!stored.empty() && cx_ScanArchive(record, stored.c_str()) == CX_OK) cx_State.job.cx_bArchive_Has_Changed = 1;
  int32_t source = cxOpenFile(file, CX_OPEN_READ);
  if (source < 0) {
    ReportUnopened(record, file);
    return true;
  }
  if (stored.empty()) {
    cxCloseFile(source);
    ReportNameTooLong(record, file);
    return true;
  }
  if (!FitsTheFormat(source, stored)) {
    cxCloseFile(source);
    snprintf(record->szName, sizeof record->szName, "%s", file);
    cx_Notify(record, CX_ERR_TOO_LARGE, 0);
    return true;
  }
  record->hIn = source;
  PrepareNewEntry(record, file, stored);
  int16_t appended = cxAppendFile(record);
  cxCloseFile(source);
  record->hIn = cx_State.job.cx_hArc;
  if (appended == CX_OK) {
    run->added.insert(cx_StoredNameKey(record->szName));
    *added = true;
  }
  if (appended == CX_OK && record->nStatus == 0) return true;
  if (appended != CX_OK && record->nStatus == 0) record->nStatus = CX_STATUS_FAILED;
  // The failure itself was notified where it arose.
  if (record->nStatus == CX_STATUS_ABORT || record->nStatus == CX_STATUS_STOPPED) cx_Notify(record, CX_MSG_ABORTED, 0);
  record->nStatus = 0;
  cx_State.job.cx_bArchive_Has_Changed = 0;
  return false;
}

// True when the pattern names an existing file (not a directory) exactly,
// whatever characters it holds: that file alone is what the request adds,
// as a name that exists as given wins over the names that it matches
// without regard to letter case. Nothing needs listing then.
bool NamesOneFile(const char *pattern) {
  char host[CX_PATH_SIZE];
  struct stat status;
  return dos_LiteralPath(pattern, host, sizeof host) == 0 && stat(host, &status) == 0 && !S_ISDIR(status.st_mode);
}

// The name a request's files are found by: a request of cxAddFrom names
// them relative to its directory.
std::string SearchedName(const CX_WORK_NODE *request) {
  return std::string(request->pDestination != nullptr ? request->pDestination : "") + request->pPattern;
}

// Carries out one add request. False when adding must stop. A request that
// names one file was named ahead with the others of the run (cx_CarryOutRequests).
bool AddFiles(CX_RUN *run, const CX_WORK_NODE *request) {
  std::string searched = SearchedName(request);
  const char *pattern = searched.c_str();
  int32_t count = 0;
  auto scratch = cx_NewEntry();
  bool goOn = scratch != nullptr;
  std::vector<std::string> files;
  if (goOn && NamesOneFile(pattern)) {
    files.push_back(searched);
  } else {
    goOn = goOn && cx_CreateDirList(pattern, cx_State.job.cx_bInclude_Subdirectories) >= 0;
    if (!goOn) cx_Notify(scratch != nullptr ? scratch.get() : run->record, CX_ERR_NO_MEMORY, 0);
    for (char *found = goOn ? cx_NextFile() : nullptr; found != nullptr; found = cx_NextFile())
      files.push_back(found);  // the next call overwrites the buffer
    cx_FreeDirList();
    // Worker threads compress the files ahead while the entries are written in order.
    for (const std::string &file : files)
      if (cxCompressAhead(file.c_str()) != CX_OK) break;
  }
  std::string baseDirectory;
  bool added = false;
  for (const std::string &file : files) {
    goOn = AddOneFile(run, file.c_str(), request, &baseDirectory, &added);
    count += added ? 1 : 0;
    if (!goOn) break;
  }
  if (scratch != nullptr) {
    snprintf(scratch->szName, sizeof scratch->szName, "%s", request->pPattern);
    scratch->nName_Length = static_cast<int32_t>(strlen(scratch->szName));
    cx_Notify(scratch.get(), CX_MSG_PATTERN_ADDED, count);
  }
  run->rewrite = true;
  cx_State.job.cx_bTemporary_File_Used = 1;
  return goOn;
}

// The walk read every old entry: it met the end record, or the archive file
// is still empty (a new archive).
bool WalkComplete(int16_t ended) {
  if (ended == CX_END_OF_ARCHIVE) return true;
  if (ended != CX_ERR_NOT_ARCHIVE) return false;
  int64_t position = cxTell(cx_State.job.cx_hArc);
  bool empty = cxLseek(cx_State.job.cx_hArc, 0, CX_SEEK_END) == 0;
  cx_ReturnTo(cx_State.job.cx_hArc, position);
  return empty;
}

}  // namespace

void cx_CarryOutRequests(CX_RUN *run, bool spanned) {
  // Requests that name one file each (a command line's files) are named ahead
  // all together, so that the workers compress across requests.
  for (CX_WORK_NODE *node = cx_State.job.cx_List_Head; node != nullptr && !spanned; node = node->pNext)
    if (node->nAction == CX_ACTION_ADD && NamesOneFile(SearchedName(node).c_str()) &&
        cxCompressAhead(SearchedName(node).c_str()) != CX_OK)
      break;
  bool adding = true;
  for (CX_WORK_NODE *node = cx_State.job.cx_List_Head; node != nullptr; node = node->pNext) {
    if (node->nAction != CX_ACTION_ADD) run->onlyAdding = false;
    if (node->nAction != CX_ACTION_ADD && node->nAction != CX_ACTION_DELETE) continue;
    if (spanned) {
      snprintf(run->record->szName, sizeof run->record->szName, "%s", node->pPattern);
      cx_Notify(run->record, CX_ERR_NOT_SUPPORTED, 0);
      run->record->szName[0] = '\0';
      continue;
    }
    if (node->nAction == CX_ACTION_DELETE) {
      run->rewrite = true;
    } else if (adding) {
      adding = AddFiles(run, node);
    } else {
      // A failed append stops all further adding; the old entries stay.
      run->rewrite = true;
      cx_State.job.cx_bTemporary_File_Used = 1;
    }
  }
  (void)cxCompressAhead(nullptr);  // forgetting the names left over cannot fail
}

void cx_CopyEntry(CX_ENTRY *record) {
  record->hOut = cx_State.job.cx_hTmp;
  if (record->nFlags & CX_FLAG_CONTINUED) {
    cx_Notify(record, CX_ERR_NOT_SUPPORTED, 0);
    cx_State.job.cx_bRun_Lost_Entries = 1;
    record->nStatus = CX_STATUS_STOPPED;
    return;
  }
  if (cxCopyFile(cx_State.job.cx_hArc, cx_State.job.cx_hTmp, record) != CX_OK) cx_State.job.cx_bRun_Lost_Entries = 1;
}

void cx_DeleteEntry(CX_ENTRY *record) {
  if (!cx_PasswordFits(record)) {
    cx_CopyEntry(record);  // kept: only the password's owner may delete it
    return;
  }
  if (cx_Ask(record, CX_MSG_DELETING, 0) != 0) {
    cx_CopyEntry(record);  // kept: the application chose so
    return;
  }
  cx_State.job.cx_bTemporary_File_Used = 1;
  cx_PassOverData(record);
}

void cx_NoteWalkEnd(int16_t ended, bool failed) {
  if (failed || !WalkComplete(ended)) cx_State.job.cx_bRun_Lost_Entries = 1;
}

void cx_WriteEndRecord(CX_ENTRY *record) {
  record->szName[0] = '\0';
  record->hOut = cx_State.job.cx_hTmp;
  int64_t before = cxTell(cx_State.job.cx_hTmp);
  (void)cxWriteHeader(record);  // it reports no short write: the position does
  if (before < 0 || cxTell(cx_State.job.cx_hTmp) != before + CX_HEADER_SIZE) cx_State.job.cx_bRun_Lost_Entries = 1;
}

