// archive: archive jobs. An open makes the job (read-only, or updating with
// a new archive written beside the old one under a temporary name, which the
// writing side makes and, at the close, puts in place: write/update.cpp),
// and requests go on the work list. Callers' strings are never changed.
#include "archive.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common.h"
#include "copy.h"
#include "dos/dos.h"
#include "locate.h"
#include "match.h"
#include "misc.h"
#include "stream.h"
#include "support.h"

namespace {

void CloseHandle(int32_t *handle) {
  if (*handle >= 0) cxCloseFile(*handle);
  *handle = -1;
}

void ClearJobFlags() {
  dos_SetExactNames(false);
  cx_State.job.cx_bArchive_Open = 0;
  cx_State.job.cx_bArchive_Is_Read_Only = 0;
  cx_State.job.cx_bInclude_Subdirectories = 0;
  cx_State.job.cx_bUse_Buffered_IO = 0;
  cx_State.job.cx_bTemporary_File_Used = 0;
  cx_State.job.cx_bRun_Lost_Entries = 0;
  cx_State.job.cx_bStore_Only = 0;
  cx_State.job.cx_bGo_On = 0;
  cx_State.job.cx_bTest_Only = 0;
  cx_State.job.cx_bExact_Names = 0;
  cx_State.job.cx_lEntry_Cursor = -1;
}

void SetJobFlags(int32_t mode) {
  cx_State.job.cx_bInclude_Subdirectories = (mode & CX_MODE_SUBDIRS) ? 1 : 0;
  cx_State.job.cx_bUse_Buffered_IO = (mode & CX_MODE_BUFFERED) ? 1 : 0;
  cx_State.settings.cx_bEnable_Translation = (mode & CX_MODE_TRANSLATE) ? 1 : 0;
  cx_State.job.cx_bArchive_Is_Read_Only = (mode & CX_MODE_READ_ONLY) ? 1 : 0;
  cx_State.job.cx_bStore_Only = (mode & CX_MODE_STORE) ? 1 : 0;
  cx_State.job.cx_bGo_On = (mode & CX_MODE_GO_ON) ? 1 : 0;
  cx_State.job.cx_bTest_Only = (mode & CX_MODE_TEST) ? 1 : 0;
  cx_State.job.cx_bExact_Names = (mode & CX_MODE_EXACT_NAMES) ? 1 : 0;
  dos_SetExactNames(cx_State.job.cx_bExact_Names != 0);
}

// Ends an updating job's lock on the archive file.
void Unlock() {
  if (cx_State.job.cx_nUpdate_Lock >= 0) close(cx_State.job.cx_nUpdate_Lock);
  cx_State.job.cx_nUpdate_Lock = -1;
}

// Undoes an open that failed after the archive file was opened.
void AbandonOpen() {
  CloseHandle(&cx_State.job.cx_hArc);
  CloseHandle(&cx_State.job.cx_hTmp);
  if (cx_State.job.cx_pTemporary_Filename != nullptr) cx_DiscardFile(cx_State.job.cx_pTemporary_Filename);
  if (cx_State.job.cx_bArchive_Made_By_Job && cx_State.job.cx_pArq_Filename != nullptr)
    cx_DiscardFile(cx_State.job.cx_pArq_Filename);
  cx_State.job.cx_bArchive_Made_By_Job = 0;
  cx_Release(&cx_State.job.cx_pArq_Filename);
  cx_Release(&cx_State.job.cx_pTemporary_Filename);
  Unlock();
  ClearJobFlags();
}

// Where the archive data begins: 0 for a name ending in ".arq" or a file
// that does not exist yet, else the first entry signature.
int32_t ArchiveStart(const char *archive) {
  if (cx_HasArchiveExtension(archive)) return 0;
  int32_t start = cx_LocateArchiveData(archive, -1);
  return start == CX_ERR_FILE_NOT_FOUND ? 0 : start;
}

void ReleaseWorkList() {
  while (cx_State.job.cx_List_Head != nullptr) {
    CX_WORK_NODE *node = cx_State.job.cx_List_Head;
    cx_State.job.cx_List_Head = node->pNext;
    free(node->pPattern);
    free(node->pDestination);
    free(node);
  }
}

// Queues a request; the strings are copied. CX_OK or CX_ERR_NO_MEMORY.
int16_t AppendRequest(const char *pattern, const char *destination, int32_t action) {
  char *patternCopy = strdup(pattern);
  char *destinationCopy = nullptr;
  if (destination != nullptr) {
    size_t length = strlen(destination);
    destinationCopy = static_cast<char *>(malloc(length + 2));
    if (destinationCopy != nullptr) {
      memcpy(destinationCopy, destination, length + 1);
      char last = length > 0 ? destination[length - 1] : ':';
      if (last != ':' && last != '\\' && last != '/') strcat(destinationCopy, "\\");
    }
  }
  CX_WORK_NODE *node = nullptr;
  if (patternCopy != nullptr && (destination == nullptr || destinationCopy != nullptr)) node = cx_AddNode();
  if (node == nullptr) {
    free(patternCopy);
    free(destinationCopy);
    return CX_ERR_NO_MEMORY;
  }
  node->pPattern = patternCopy;
  node->pDestination = destinationCopy;
  node->nAction = action;
  return CX_OK;
}

}  // namespace

int16_t cx_QueueRequest(const char *pattern, const char *destination, int32_t action) {
  if (!cx_State.job.cx_bArchive_Open) return CX_ERR_NOT_ARCHIVE;
  if (cx_ValidPattern(pattern) < 0) return CX_ERR_BAD_ARGUMENT;
  return AppendRequest(pattern, destination, action);
}

int16_t cxOpenArchive(const char *name, int32_t mode) {
  if (name == nullptr) return CX_ERR_BAD_ARGUMENT;
  if (cx_State.job.cx_pArq_Filename != nullptr) return CX_ERR_BUSY;
  auto scratch = cx_NewEntry();
  cx_State.job.cx_pArq_Filename = scratch != nullptr ? cx_ArchiveFileName(name) : nullptr;
  if (cx_State.job.cx_pArq_Filename == nullptr) return CX_ERR_NO_MEMORY;
  cx_State.volume.cx_nDisk_Number = 0;
  cx_State.volume.cx_lBytesInitiallyAvailableOnDiskette = 0;
  cx_State.job.cx_List_Head = nullptr;

  SetJobFlags(mode);  // the archive's own name is looked up as the job's names are
  if (!cx_State.job.cx_bArchive_Is_Read_Only && cx_WritingSide() == nullptr) {
    cx_Release(&cx_State.job.cx_pArq_Filename);
    ClearJobFlags();
    return CX_ERR_NOT_SUPPORTED;  // a program built without the writing side
  }
  cx_State.job.cx_bArchive_Made_By_Job =
      !cx_State.job.cx_bArchive_Is_Read_Only && !cxFileExists(cx_State.job.cx_pArq_Filename);
  // Two updates of one archive never overlap: the second reads what the first wrote.
  int16_t locked = cx_State.job.cx_bArchive_Is_Read_Only ? static_cast<int16_t>(CX_OK)
                                                         : cx_WritingSide()->lockArchive(scratch.get());
  int32_t start = locked == CX_OK ? ArchiveStart(cx_State.job.cx_pArq_Filename) : locked;
  if (start < 0) {
    if (locked != CX_OK) cx_State.job.cx_bArchive_Made_By_Job = 0;
    AbandonOpen();
    return static_cast<int16_t>(start);
  }
  int32_t access = cx_State.job.cx_bArchive_Is_Read_Only ? CX_OPEN_READ : CX_OPEN_READ | CX_OPEN_WRITE | CX_OPEN_APPEND;
  cx_State.job.cx_hArc = cxOpenFile(cx_State.job.cx_pArq_Filename, access);
  if (cx_State.job.cx_hArc < 0) {
    cx_State.job.cx_hArc = -1;
    cx_State.job.cx_bArchive_Made_By_Job = 0;
    AbandonOpen();
    return CX_ERR_BAD_HANDLE;
  }
  cx_State.job.cx_bTemporary_File_Used = 0;
  cx_State.job.cx_bRun_Lost_Entries = 0;
  cx_State.job.cx_lEntry_Cursor = -1;
  if (!cx_State.job.cx_bArchive_Is_Read_Only) {
    int16_t started = cx_WritingSide()->startTemporaryArchive(start);
    if (started != CX_OK) {
      AbandonOpen();
      return started;
    }
  }
  if (cx_State.job.cx_pTemporary_File_Path != nullptr) {
    snprintf(scratch->szName, sizeof scratch->szName, "%s", cx_State.job.cx_pTemporary_File_Path);
    cx_Notify(scratch.get(), CX_MSG_TEMP_PATH, 0);
    scratch->szName[0] = '\0';
  }
  cx_State.job.cx_bArchive_Open = 1;
  cx_Notify(scratch.get(), CX_MSG_OPENED, 0);
  return CX_OK;
}

int16_t cxExtract(const char *pattern, const char *destination) {
  if (pattern == nullptr || destination == nullptr) return CX_ERR_BAD_ARGUMENT;
  return cx_QueueRequest(pattern, destination, CX_ACTION_EXTRACT);
}

CX_WORK_NODE *cx_AddNode(void) {
  auto *node = static_cast<CX_WORK_NODE *>(calloc(1, sizeof(CX_WORK_NODE)));
  if (node == nullptr) return nullptr;
  // The tail is known, so a job of many requests (a file each) is queued in linear time.
  if (cx_State.job.cx_List_Head == nullptr)
    cx_State.job.cx_List_Head = node;
  else
    cx_State.job.cx_List_Tail->pNext = node;
  cx_State.job.cx_List_Tail = node;
  return node;
}

int16_t cxCloseArchive(void) {
  auto scratch = cx_NewEntry();
  CX_ENTRY fallback = {};  // notifications still go out when memory is short
  CX_ENTRY *record = scratch != nullptr ? scratch.get() : &fallback;
  int16_t result = CX_OK;
  // Whatever the new archive still holds in its buffer must reach the drive.
  bool written = cx_State.job.cx_hTmp < 0 || cx_FlushFile(cx_State.job.cx_hTmp) == CX_OK;
  CloseHandle(&cx_State.job.cx_hArc);
  CloseHandle(&cx_State.job.cx_hTmp);
  const CX_WRITER *writer = cx_WritingSide();
  if (writer != nullptr) result = writer->endTemporaryArchive(record, written);
  Unlock();  // the new archive is in place: the next updater may read it
  cx_Release(&cx_State.job.cx_pTemporary_Filename);
  cx_Release(&cx_State.job.cx_pArq_Filename);
  cx_Release(&cx_State.job.cx_pTemporary_File_Path);
  ReleaseWorkList();
  cx_State.job = CX_JOB{};
  cx_Notify(record, CX_MSG_CLOSED, 0);
  return result;
}
