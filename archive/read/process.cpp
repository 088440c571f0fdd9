// process: the processing run. It has the writing side (write/rewrite.cpp)
// carry out the add requests, then walks the archive from its first header
// to its end record and extracts, drops, copies or passes over each entry. Entry names come from the archive and
// are untrusted: a name with a drive, a leading separator or a ".." part is
// never extracted, nothing is written through a symbolic link below the
// destination, and a target is replaced only by one rename of a complete,
// checked temporary file beside it, so an existing target survives every
// failure. A read-only run for one name in an archive that earlier runs
// walked starts at that entry's remembered header (see index.h).
#include "process.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "archive.h"
#include "common.h"
#include "crypt.h"
#include "dos/dos.h"
#include "header.h"
#include "index.h"
#include "locate.h"
#include "match.h"
#include "misc.h"
#include "stream.h"
#include "subdir.h"
#include "support.h"

namespace {

// An old entry is replaced only by a file stored under exactly its name:
// names that differ in letter case are different files on this host.
bool WasAdded(const CX_RUN &run, const char *name) { return run.added.count(cx_StoredNameKey(name)) != 0; }

// ---------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------

// What of a request's pattern is matched. With directory parts in use, its
// base name, against the entry's base name. Otherwise the whole pattern
// (less a drive and leading "./" steps, in local form) against the whole
// entry name: a pattern that names a folder selects the entries stored in
// that folder, and a plain name the entry stored without one.
std::string MatchedPattern(const char *pattern) {
  const char *request = cx_SkipNamePrefix(pattern);
  if (cx_State.job.cx_bInclude_Subdirectories) return cx_NameBase(request);
  std::string local = request;
  std::replace(local.begin(), local.end(), '/', '\\');
  return local;
}

// A name as a pattern without wildcards matches it: letter case folded (cxMatch).
std::string Folded(const char *name) {
  std::string folded = name;
  for (char &c : folded) c = static_cast<char>(cx_toupper(static_cast<unsigned char>(c)));
  return folded;
}

CX_REQUESTS IndexRequests() {
  CX_REQUESTS requests;
  for (CX_WORK_NODE *node = cx_State.job.cx_List_Head; node != nullptr; node = node->pNext) {
    size_t index = requests.nodes.size();
    requests.nodes.push_back(node);
    requests.patterns.push_back(MatchedPattern(node->pPattern));
    if (cx_HasWildcard(requests.patterns.back().c_str()))
      requests.wildcards.push_back(index);
    else
      requests.plain.emplace(Folded(requests.patterns.back().c_str()), index);  // the first of a text stays
  }
  return requests;
}

// The first request whose pattern matches the entry, or NULL.
CX_WORK_NODE *MatchingRequest(const CX_REQUESTS &requests, const CX_ENTRY *record) {
  const char *entryName = cx_State.job.cx_bInclude_Subdirectories ? cx_NameBase(record->szName) : record->szName;
  auto plain = requests.plain.find(Folded(entryName));
  size_t first = plain != requests.plain.end() ? plain->second : requests.nodes.size();
  for (size_t index : requests.wildcards) {
    if (index >= first) break;
    if (cxMatch(requests.patterns[index].c_str(), entryName) == 0) first = index;
  }
  return first < requests.nodes.size() ? requests.nodes[first] : nullptr;
}

void PassOver(CX_RUN *run, CX_ENTRY *record) {
  if (run->rewrite)
    cx_WritingSide()->copyEntry(record);
  else
    cx_PassOverData(record);
}


// True when a directory on the way from the destination to the target is a
// symbolic link: writing there would leave the destination.
bool PassesThroughLink(const std::string &destination, const std::string &target) {
  for (size_t i = destination.size(); i < target.size(); ++i) {
    if (target[i] != '\\' && target[i] != '/') continue;
    std::string directory = target.substr(0, i);
    if (i > destination.size() && dos_IsSymbolicLink(directory.c_str())) return true;
  }
  return false;
}

// Permission to write the target: the read-only and overwrite rules.
bool MayWriteTarget(CX_ENTRY *record) {
  if (!cxFileExists(record->szName)) return true;
  if (!cx_IsFileWritable(record->szName)) {
    cx_Notify(record, CX_MSG_READ_ONLY, 0);
    if (cx_IsFileWritable(record->szName)) return true;
    cx_Notify(record, CX_MSG_READ_ONLY, 1);
    return false;
  }
  return cx_State.procedures.cx_Confirm_Proc == nullptr || cx_State.procedures.cx_Confirm_Proc(record, 0, 0) != 0;
}

// Refused: the entry's data is still ahead. Kept: the data was consumed but
// the target stays as it was. Failed: an expansion failure that ends the run.
enum class Outcome { Extracted, Refused, Kept, Failed };

// Expands the entry into a new temporary file beside the target and renames
// it over the target once it is complete. Failed ends the run. The file is
// made with the permission its recorded mode asks for, which the kernel
// limits by the umask as it makes it.
Outcome ExpandIntoPlace(CX_ENTRY *record, int16_t *failure) {
  std::string target = record->szName;
  std::string directory = target;
  directory.resize(strlen(cx_PathName(directory.data())));
  char *made = nullptr;
  record->hOut = cx_CreateTemporary(directory.c_str(), "CX", cx_RecordedPermission(record->wMode), &made);
  CX_OWNED_STRING temporary(made);
  if (record->hOut < 0) {
    record->hOut = -1;
    cx_Notify(record, CX_ERR_TEMP_FILE, 0);
    return Outcome::Refused;
  }
  int16_t expanded = cxExpandFile(record);
  // An entry that expansion skipped (unknown method, a piece it could not
  // gather) leaves less than its size: the target stays.
  bool complete = expanded == CX_OK && cxTell(record->hOut) == int64_t{record->lOriginal_Size};
  int16_t flushed = cx_FlushFile(record->hOut);
  cxCloseFile(record->hOut);
  record->hOut = -1;
  Outcome outcome = Outcome::Extracted;
  if (expanded < 0 || flushed != CX_OK) {
    if (expanded >= 0) cx_Notify(record, CX_ERR_WRITE, 0);
    *failure = expanded < 0 ? expanded : static_cast<int16_t>(CX_ERR_WRITE);
    outcome = Outcome::Failed;
  } else if (!complete) {
    outcome = Outcome::Kept;
  } else {
    // Setting the time may fail and is then ignored, as for the mode.
    (void)cx_utime(temporary.get(), static_cast<time_t>(record->lTime));
    if (cx_ReplaceFile(temporary.get(), target.c_str()) != 0) {
      cx_Notify(record, CX_MSG_RENAME_FAILED, 0);
      outcome = Outcome::Kept;
    }
  }
  if (outcome != Outcome::Extracted) cx_DiscardFile(temporary.get());
  return outcome;
}

// Tests one entry: expands it into a sink, so that its CRC (and password)
// are checked and nothing is written. Failed when the expansion failed.
Outcome TestEntry(CX_ENTRY *record, int16_t *failure) {
  record->hOut = cx_OpenSink();
  if (record->hOut < 0) {
    record->hOut = -1;
    cx_Notify(record, CX_ERR_NO_MEMORY, 0);
    return Outcome::Refused;
  }
  int16_t expanded = cxExpandFile(record);
  bool complete = expanded == CX_OK && cxTell(record->hOut) == int64_t{record->lOriginal_Size};
  cxCloseFile(record->hOut);
  record->hOut = -1;
  if (expanded < 0) {
    *failure = expanded;
    return Outcome::Failed;
  }
  return complete ? Outcome::Extracted : Outcome::Kept;
}

// Extracts one entry (the record holds its header, hIn is at its data).
// Refusals by the safety checks are notified: CX_ERR_BAD_HEADER for a name
// that would leave the destination, CX_ERR_BAD_ARGUMENT for a target path
// that is too long or leads through a symbolic link.
Outcome ExtractEntry(CX_ENTRY *record, const CX_WORK_NODE *request, int16_t *failure) {
  record->hOut = -1;
  if (cx_NameEscapes(record->szName)) {
    cx_Notify(record, CX_ERR_BAD_HEADER, 0);
    return Outcome::Refused;
  }
  std::string destination = request->pDestination != nullptr ? request->pDestination : "";
  std::string target =
      destination + (cx_State.job.cx_bInclude_Subdirectories ? record->szName : cx_NameBase(record->szName));
  if (target.size() + 1 > sizeof record->szName || PassesThroughLink(destination, target)) {
    cx_Notify(record, CX_ERR_BAD_ARGUMENT, 0);
    return Outcome::Refused;
  }
  memcpy(record->szName, target.c_str(), target.size() + 1);
  record->nName_Length = static_cast<int32_t>(target.size());
  if (cx_Ask(record, CX_MSG_EXTRACTING, 0) != 0) return Outcome::Refused;
  if (cx_State.job.cx_bTest_Only) return cx_PasswordFits(record) ? TestEntry(record, failure) : Outcome::Refused;
  if (!MayWriteTarget(record) || !cx_PasswordFits(record)) return Outcome::Refused;
  cx_CreateTree(record->szName);
  return ExpandIntoPlace(record, failure);
}

bool AllRequestsDone() {
  for (CX_WORK_NODE *node = cx_State.job.cx_List_Head; node != nullptr; node = node->pNext)
    if (node->nAction != CX_ACTION_DONE) return false;
  return true;
}

// After an expansion failed (its failure notified), in a job that goes on
// (CX_MODE_GO_ON) moves the archive behind the entry so that the walk goes
// on with the next one, and keeps the failure for the run's result. False
// when the run must end there: the job stops at a failure, the run was
// cancelled, or the entry continues on another volume.
bool PassFailedEntry(CX_RUN *run, CX_ENTRY *record, const CX_ENTRY &header, int64_t dataStart, int16_t failure) {
  if (!cx_State.job.cx_bGo_On || failure == CX_ABORTED || record->nStatus == CX_STATUS_ABORT ||
      (header.nFlags & CX_FLAG_CONTINUED) != 0)
    return false;
  if (cxLseek(record->hIn, dataStart, 0) != dataStart || cxSkipFile(record) != CX_OK) return false;
  if (run->failure == CX_OK) run->failure = failure;
  return true;
}

// Handles one entry; false when an expansion failed and the run must end.
bool HandleEntry(CX_RUN *run, int16_t *failure) {
  CX_ENTRY *record = run->record;
  // A file that this run added under exactly the entry's name replaces it,
  // also when no pattern matches that name (one that holds "[" as a character).
  bool replaced = !run->added.empty() && WasAdded(*run, record->szName);
  CX_WORK_NODE *request = replaced && run->onlyAdding ? nullptr : MatchingRequest(run->requests, record);
  if (replaced && (request == nullptr || request->nAction == CX_ACTION_ADD)) {
    cx_PassOverData(record);
    return true;
  }
  if (request == nullptr) {
    PassOver(run, record);
    return true;
  }
  switch (request->nAction) {
    case CX_ACTION_DELETE:
      if (cx_State.job.cx_bArchive_Is_Read_Only)
        cx_PassOverData(record);
      else
        cx_WritingSide()->deleteEntry(record);
      return true;
    case CX_ACTION_ADD:
      // Replaced only when this run added a file of the same name (above).
      PassOver(run, record);
      return true;
    case CX_ACTION_EXTRACT: break;
    default:
      // A single name already extracted: a later entry of that name is kept as it is.
      PassOver(run, record);
      return true;
  }
  // Extraction. A rewriting run carries the entry over unchanged, whatever became of it.
  CX_ENTRY header = *record;
  int64_t dataStart = cxTell(record->hIn);
  Outcome outcome = ExtractEntry(record, request, failure);
  if (outcome == Outcome::Failed && !PassFailedEntry(run, record, header, dataStart, *failure)) return false;
  if (outcome == Outcome::Refused) cx_PassOverData(record);
  if (run->rewrite) {
    cx_ReturnTo(cx_State.job.cx_hArc, dataStart);
    header.nStatus = record->nStatus;
    cx_WritingSide()->copyEntry(&header);
    record->nStatus = header.nStatus;
  }
  if (!cx_HasWildcard(request->pPattern)) request->nAction = CX_ACTION_DONE;
  if (AllRequestsDone()) run->stop = true;
  return true;
}

// The walk from the first header to the end record. The code that ended
// it, or the failure of an expansion (*failed set).
int16_t Walk(CX_RUN *run, bool *failed) {
  CX_ENTRY *record = run->record;
  run->requests = IndexRequests();
  int64_t position = cxTell(record->hIn);
  int16_t ended = cxReadHeader(record);
  while (ended == CX_OK) {
    cx_IndexNote(position, record);
    int16_t failure = CX_OK;
    if (!HandleEntry(run, &failure)) {
      *failed = true;
      return failure;
    }
    if (record->nStatus != 0) {
      if (record->nStatus != CX_STATUS_ABORT) record->nStatus = CX_STATUS_STOPPED;
      return record->nStatus == CX_STATUS_ABORT ? CX_ABORTED : CX_ERR_GENERAL;
    }
    if (run->stop) return CX_OK;
    position = cxTell(record->hIn);
    ended = cxReadHeader(record);
  }
  return ended;
}

// The one request of a read-only run for a single name, else NULL.
const CX_WORK_NODE *SingleNameRequest() {
  const CX_WORK_NODE *node = cx_State.job.cx_List_Head;
  if (!cx_State.job.cx_bArchive_Is_Read_Only || node == nullptr || node->pNext != nullptr) return nullptr;
  return node->nAction == CX_ACTION_EXTRACT && !cx_HasWildcard(node->pPattern) ? node : nullptr;
}

// True when the header at the archive's position continues an entry from
// another volume; the record is cleared and the position kept.
bool IsSpanned(CX_ENTRY *record) {
  int64_t position = cxTell(cx_State.job.cx_hArc);
  bool spanned = cxReadHeader(record) == CX_OK && (record->nFlags & CX_FLAG_CONTINUED) != 0;
  *record = CX_ENTRY{};
  record->hIn = cx_State.job.cx_hArc;
  record->hOut = cx_State.job.cx_hTmp;
  cx_ReturnTo(cx_State.job.cx_hArc, position);
  return spanned;
}

// Moves the archive to its first entry signature (the start of the file
// when there is none) or, for a single name in an archive walked before,
// to the remembered header of that entry (or of the last entry that an
// earlier walk passed).
int16_t FindArchiveData(CX_ENTRY *record, bool spanned) {
  int32_t start = cx_LocateArchiveData(nullptr, cx_State.job.cx_hArc);
  if (start == CX_ABORTED) return CX_ABORTED;
  start = start < 0 ? 0 : start;
  const CX_WORK_NODE *single = spanned ? nullptr : SingleNameRequest();
  bool known = cx_IndexBeginWalk(cx_State.job.cx_hArc, start, single != nullptr);
  if (known && single != nullptr &&
      cx_IndexFind(cx_State.job.cx_hArc, MatchedPattern(single->pPattern).c_str(),
                   cx_State.job.cx_bInclude_Subdirectories) >= 0)
    return CX_OK;
  cx_ReturnTo(cx_State.job.cx_hArc, start);
  // Places are remembered only from walks of archives that do not span
  // volumes; an archive not known from such a walk is looked at first.
  if (!known && single != nullptr && IsSpanned(record)) cx_IndexBeginWalk(cx_State.job.cx_hArc, start, false);
  return CX_OK;
}

}  // namespace

int16_t cxProcessArchive(void) {
  if (!cx_State.job.cx_bArchive_Open) return CX_ERR_NOT_ARCHIVE;
  if (cx_State.job.cx_hArc < 0 || cx_State.job.cx_hArc >= CX_HANDLE_COUNT) return CX_ERR_BAD_HANDLE;
  if (!cx_State.job.cx_bArchive_Is_Read_Only && (cx_State.job.cx_hTmp < 0 || cx_State.job.cx_hTmp >= CX_HANDLE_COUNT))
    return CX_ERR_TEMP_FILE;
  auto owned = cx_NewEntry();
  if (owned == nullptr) return CX_ERR_NO_MEMORY;
  CX_RUN run{owned.get(), false, false, {}, true, {}, CX_OK};
  CX_ENTRY *record = run.record;
  cx_Notify(record, CX_MSG_RUN_START, 0);

  record->hIn = cx_State.job.cx_hArc;
  // A rewriting run looks at the first header now; a read-only run needs to
  // know only for a run for one name, when it finds the archive data.
  bool spanned = !cx_State.job.cx_bArchive_Is_Read_Only && IsSpanned(record);
  // An updating job has the writing side (cxOpenArchive made sure of it).
  const CX_WRITER *writer = cx_State.job.cx_bArchive_Is_Read_Only ? nullptr : cx_WritingSide();
  if (writer != nullptr) writer->carryOutRequests(&run, spanned);
  record->hIn = cx_State.job.cx_hArc;

  bool failed = false;
  int16_t ended = FindArchiveData(record, spanned);
  if (ended == CX_ABORTED)
    record->nStatus = CX_STATUS_ABORT;
  else
    ended = Walk(&run, &failed);
  if (run.rewrite) writer->noteWalkEnd(ended, failed);
  if (failed) {
    cx_Notify(record, CX_MSG_RUN_END, ended);
    return CX_ERR_GENERAL;
  }
  if (record->nStatus == CX_STATUS_ABORT) cx_Notify(record, CX_MSG_ABORTED, 0);
  if (record->nStatus == CX_STATUS_STOPPED) cx_Notify(record, CX_MSG_STOPPED, 0);
  if (writer != nullptr && cx_State.job.cx_bTemporary_File_Used) writer->writeEndRecord(record);
  cx_State.job.cx_bArchive_Open = 0;
  cx_Notify(record, CX_MSG_RUN_END, ended);
  // Entries that failed were passed over; the run tells that some did.
  return run.failure == CX_OK ? CX_OK : CX_ERR_GENERAL;
}

// ---------------------------------------------------------------------------
// Entry by entry
// ---------------------------------------------------------------------------
namespace {

// The outcome of reading headers for cxFindEntry.
struct Search {
  int16_t ended = CX_END_OF_ARCHIVE;  // what ended the last walk
};

// Reads the header at position; true when it holds the entry named wanted.
// The handle then stands at its data; the header is noted for later searches.
// With byBaseName, a wanted name without folders also takes an entry stored
// below a folder with that base name (not in a job of exact names).
bool HeaderNamed(CX_ENTRY *entry, int64_t position, const char *wanted, Search *search, bool byBaseName = false) {
  if (cxTell(cx_State.job.cx_hArc) != position && cxLseek(cx_State.job.cx_hArc, position, CX_SEEK_SET) != position) {
    search->ended = CX_ERR_READ;
    return false;
  }
  entry->hIn = cx_State.job.cx_hArc;
  search->ended = cxReadHeader(entry);
  if (search->ended != CX_OK) return false;
  cx_IndexNote(position, entry);
  const char *stored = cx_SkipNamePrefix(entry->szName);
  bool exact = cx_State.job.cx_bExact_Names != 0;
  if (cx_SameName(stored, wanted, exact) != 0) return true;
  return byBaseName && !exact && strpbrk(wanted, "\\/") == nullptr && cx_SameName(cx_NameBase(stored), wanted) != 0;
}

// The position of the header behind the entry whose header was just read, or
// -1 when it cannot be told (a continued entry, or sizes past the file's range).
int64_t NextHeader(const CX_ENTRY *entry) {
  int64_t data = cxTell(entry->hIn);
  if ((entry->nFlags & CX_FLAG_CONTINUED) != 0 || data < 0) return -1;
  return data + int64_t{entry->lCompressed_Size};
}

// Reads headers from position to the end record; true at the one named wanted
// (with byBaseName, as HeaderNamed takes it).
bool WalkFrom(CX_ENTRY *entry, int64_t position, const char *wanted, Search *search, bool byBaseName = false) {
  while (position >= 0) {
    if (HeaderNamed(entry, position, wanted, search, byBaseName)) return true;
    if (search->ended != CX_OK) return false;
    position = NextHeader(entry);
  }
  search->ended = CX_ERR_BAD_HEADER;
  return false;
}

// Finds the job's archive data on the first call: CX_OK, or CX_ABORTED.
int16_t FindEntryStart() {
  if (cx_State.job.cx_lEntry_Cursor >= 0) return CX_OK;
  int32_t found = cx_LocateArchiveData(nullptr, cx_State.job.cx_hArc);
  if (found == CX_ABORTED) return CX_ABORTED;
  cx_State.job.cx_lEntry_Start = found < 0 ? 0 : found;
  cx_State.job.cx_lEntry_Cursor = cx_State.job.cx_lEntry_Start;
  cx_IndexBeginWalk(cx_State.job.cx_hArc, cx_State.job.cx_lEntry_Start, true);
  return CX_OK;
}

}  // namespace

int16_t cxFindEntry(const char *name, CX_ENTRY *entry) {
  if (name == nullptr || entry == nullptr) return CX_ERR_BAD_ARGUMENT;
  if (!cx_State.job.cx_bArchive_Open || !cx_State.job.cx_bArchive_Is_Read_Only || cx_State.job.cx_hArc < 0)
    return CX_ERR_NOT_ARCHIVE;
  // A job of exact names takes "*", "?" and "[" as characters of the name.
  if (cx_State.job.cx_bExact_Names == 0 && cx_HasWildcard(name)) return CX_ERR_BAD_ARGUMENT;
  CX_TRY(FindEntryStart());
  const int32_t start = cx_State.job.cx_lEntry_Start;
  const char *wanted = cx_SkipNamePrefix(name);
  Search search;
  // Forward from the header behind the last entry found (where a bare name
  // also takes an entry below a folder: mksetup stores the entries in the
  // order a script asks, so the first such entry ahead is the one the script
  // means), then the remembered place of the name, then the whole archive.
  bool found = WalkFrom(entry, cx_State.job.cx_lEntry_Cursor, wanted, &search, true);
  if (!found) {
    int64_t place = cx_IndexFind(cx_State.job.cx_hArc, wanted, false);
    Search again;
    found = place >= 0 && HeaderNamed(entry, place, wanted, &again);
  }
  if (!found) {
    cx_IndexBeginWalk(cx_State.job.cx_hArc, start, true);
    found = WalkFrom(entry, start, wanted, &search);
  }
  if (!found) return search.ended == CX_END_OF_ARCHIVE ? static_cast<int16_t>(CX_ERR_FILE_NOT_FOUND) : search.ended;
  int64_t next = NextHeader(entry);
  cx_State.job.cx_lEntry_Cursor = next >= 0 ? next : start;
  return CX_OK;
}

bool cx_PasswordFits(CX_ENTRY *record) {
  if (cx_VerifyPassword(record)) return true;
  cx_Notify(record, CX_MSG_PASSWORD_NEEDED, 0);
  if (cx_VerifyPassword(record)) return true;
  cx_Notify(record, CX_ERR_PASSWORD, 0);
  return false;
}


int16_t cx_IsFileWritable(const char *name) { return name != nullptr && dos_IsWritable(name) ? 1 : 0; }

void cx_CreateTree(const char *path) {
  if (path == nullptr) return;
  std::string directory = path;
  directory.resize(strlen(cx_PathName(directory.data())));
  if (directory.empty() || cxIsDirectory(directory.c_str())) return;
  std::string text = path;
  // Failures are ignored: a directory missing still makes the creation of the
  // temporary file there fail, which passes the entry over.
  for (size_t i = 1; i < text.size(); ++i)
    if (text[i] == '\\' || text[i] == '/') (void)DosCreateDir(text.substr(0, i).c_str(), nullptr);
}
