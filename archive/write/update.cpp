// update: the writing side's part of an updating job, and its table for the
// job layer. The open creates the temporary archive beside the old one (or
// in the temporary directory) and copies the preamble into it; the close
// puts the new archive in place by one rename over the old one (or a copy
// beside it renamed over it), so the old archive stays whole until its
// replacement is complete. The add and delete requests are queued here.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive.h"
#include "common.h"
#include "copy.h"
#include "dos/dos.h"
#include "header.h"
#include "misc.h"
#include "rewrite.h"
#include "segment.h"
#include "stream.h"
#include "support.h"

namespace {

// Creates the temporary archive: in the temporary directory unless the
// archive is on a diskette drive, else beside the archive. Its handle, or a
// negative code.
int32_t CreateTemporaryArchive() {
  int32_t handle = CX_ERR_TEMP_FILE;
  if (cx_State.job.cx_pTemporary_File_Path != nullptr &&
      !cx_IsDriveRemovable(cx_GetDriveFromFilename(cx_State.job.cx_pArq_Filename))) {
    handle = cx_CreateTemporary(cx_State.job.cx_pTemporary_File_Path, "CX", 0600, &cx_State.job.cx_pTemporary_Filename);
    if (handle < 0) cx_Release(&cx_State.job.cx_pTemporary_File_Path);
  }
  if (handle < 0) {
    CX_OWNED_STRING directory(strdup(cx_State.job.cx_pArq_Filename));
    if (directory == nullptr) return CX_ERR_NO_MEMORY;
    handle = cx_CreateTemporary(cx_PathName(directory.get()), "CX", 0600, &cx_State.job.cx_pTemporary_Filename);
  }
  return handle;
}

// Opens the archive file for its update lock (made when missing, as the
// job's open would make it): a descriptor, or -1 with the system's reason
// kept as an open's is (cxSystemError).
int OpenForLock() {
  char host[DOS_PATH_SIZE];
  int fd = -1;
  errno = ENAMETOOLONG;
  if (dos_HostPath(cx_State.job.cx_pArq_Filename, host, sizeof host, DOS_RESOLVE_EXISTING) == 0)
    fd = open(host, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  cx_State.files.cx_nSystem_Error = fd < 0 ? errno : 0;
  return fd;
}

// True when the archive's name still names the file behind fd: an updater
// that held the lock before may have put a new archive in its place.
bool StillNamed(int fd) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && cx_stat(cx_State.job.cx_pArq_Filename, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Takes the exclusive lock on the archive file, waiting (with a notice
// about every 100 ms, which may cancel) while another process holds it.
int16_t LockArchive(CX_ENTRY *scratch) {
  constexpr useconds_t POLL_MICROSECONDS = 100 * 1000;
  snprintf(scratch->szName, sizeof scratch->szName, "%s", cx_State.job.cx_pArq_Filename);
  int32_t notices = 0;
  int16_t result = CX_OK;
  while (true) {
    int fd = OpenForLock();
    if (fd < 0) {
      result = CX_ERR_BAD_HANDLE;
      break;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
      cx_Notify(scratch, CX_MSG_ARCHIVE_BUSY, notices++ == 0 ? 0 : 1);
      if (scratch->nStatus == CX_STATUS_ABORT) {
        close(fd);
        scratch->szName[0] = '\0';
        scratch->nStatus = 0;
        return CX_ABORTED;
      }
      usleep(POLL_MICROSECONDS);
    }
    if (StillNamed(fd)) {
      cx_State.job.cx_nUpdate_Lock = fd;
      break;
    }
    close(fd);  // replaced meanwhile: the lock of the new file counts
  }
  scratch->szName[0] = '\0';
  return result;
}

// Creates the temporary archive and copies the preamble (the bytes before
// the archive data) into it. CX_OK, CX_ERR_TEMP_FILE or the copy's failure.
int16_t StartTemporaryArchive(int32_t start) {
  cx_State.job.cx_hTmp = CreateTemporaryArchive();
  if (cx_State.job.cx_hTmp < 0) {
    cx_State.job.cx_hTmp = -1;
    return CX_ERR_TEMP_FILE;  // nothing was created
  }
  int16_t copied = cxLseek(cx_State.job.cx_hArc, 0, CX_SEEK_SET) == 0
                       ? cx_CopyBytes(cx_State.job.cx_hArc, cx_State.job.cx_hTmp, static_cast<uint32_t>(start))
                       : static_cast<int16_t>(CX_ERR_READ);
  if (copied != CX_OK) cx_Release(&cx_State.job.cx_pTemporary_File_Path);
  return copied;
}

// Puts the new archive in place of the old one: one rename, or, from a
// temporary directory on another file system, a copy beside the old archive
// renamed over it. On failure both stay, and the notification
// CX_MSG_RENAME_FAILED names the file that holds the new archive.
int16_t PlaceNewArchive(CX_ENTRY *scratch) {
  mode_t permission = cx_NewArchivePermission();
  int16_t result = CX_OK;
  if (cx_ReplaceFile(cx_State.job.cx_pTemporary_Filename, cx_State.job.cx_pArq_Filename) != 0) {
    result = CX_ERR_GENERAL;
    if (errno == EXDEV) result = cx_Copy(cx_State.job.cx_pTemporary_Filename, cx_State.job.cx_pArq_Filename);
    if (result == CX_ERR_NO_SPACE) cx_Notify(scratch, CX_ERR_NO_SPACE, 0);
    if (result == CX_ABORTED) cx_Notify(scratch, CX_MSG_ABORTED, 0);
  }
  if (result == CX_OK) {
    // One that cannot be set leaves the owner-only permission the temporary
    // archive was made with: the safe side.
    (void)dos_Chmod(cx_State.job.cx_pArq_Filename, permission);
    return CX_OK;
  }
  snprintf(scratch->szName, sizeof scratch->szName, "%s", cx_State.job.cx_pTemporary_Filename);
  cx_Notify(scratch, CX_MSG_RENAME_FAILED, 0);
  cx_Release(&cx_State.job.cx_pTemporary_Filename);  // kept on disk: it holds the new content
  return result;
}

// The end of an updating job, after both files were closed.
// True when the job made the archive and its run added no entry: the new
// archive would hold the end record alone, so no archive is made at all.
bool NothingNew() {
  return cx_State.job.cx_bArchive_Made_By_Job &&
         cx_GetFileSize(cx_State.job.cx_pTemporary_Filename) <= int64_t{CX_HEADER_SIZE};
}

int16_t EndTemporaryArchive(CX_ENTRY *record, bool written) {
  int16_t result = CX_OK;
  if (cx_State.job.cx_pTemporary_Filename != nullptr) {
    if (cx_State.job.cx_bTemporary_File_Used && !written) {
      cx_Notify(record, CX_ERR_WRITE_INCOMPLETE, cx_GetDriveFromFilename(cx_State.job.cx_pTemporary_Filename));
      result = CX_ERR_WRITE_INCOMPLETE;  // the drive filled up: the old archive stays
    } else if (cx_State.job.cx_bTemporary_File_Used && NothingNew()) {
      // No archive was there and nothing was added: none is made.
    } else if (cx_State.job.cx_bTemporary_File_Used && !cx_State.job.cx_bRun_Lost_Entries) {
      result = PlaceNewArchive(record);
    } else if (cx_State.job.cx_bTemporary_File_Used) {
      result = CX_ERR_GENERAL;  // the new archive lacks entries: the old one stays
    }
    if (cx_State.job.cx_pTemporary_Filename != nullptr && cxFileExists(cx_State.job.cx_pTemporary_Filename))
      cx_DiscardFile(cx_State.job.cx_pTemporary_Filename);
  }
  // An empty archive is removed only when this job made the file.
  if (cx_State.job.cx_bArchive_Made_By_Job && cx_State.job.cx_pArq_Filename != nullptr &&
      cx_GetFileSize(cx_State.job.cx_pArq_Filename) == 0)
    cx_DiscardFile(cx_State.job.cx_pArq_Filename);
  return result;
}

}  // namespace

const CX_WRITER cx_Writer = {
    .lockArchive = LockArchive,
    .startTemporaryArchive = StartTemporaryArchive,
    .endTemporaryArchive = EndTemporaryArchive,
    .carryOutRequests = cx_CarryOutRequests,
    .copyEntry = cx_CopyEntry,
    .deleteEntry = cx_DeleteEntry,
    .noteWalkEnd = cx_NoteWalkEnd,
    .writeEndRecord = cx_WriteEndRecord,
    .stopCompression = cx_StopCompression,
};

int16_t cxAdd(const char *pattern) {
  if (!cx_State.job.cx_bArchive_Open) return CX_ERR_NOT_ARCHIVE;
  if (pattern == nullptr) return CX_ERR_BAD_ARGUMENT;
  return cx_QueueRequest(pattern, nullptr, CX_ACTION_ADD);
}

int16_t cxAddFrom(const char *pattern, const char *directory) {
  if (!cx_State.job.cx_bArchive_Open) return CX_ERR_NOT_ARCHIVE;
  if (pattern == nullptr || directory == nullptr || directory[0] == '\0') return CX_ERR_BAD_ARGUMENT;
  return cx_QueueRequest(pattern, directory, CX_ACTION_ADD);
}

int16_t cxDelete(const char *pattern) {
  if (pattern == nullptr) return CX_ERR_BAD_ARGUMENT;
  return cx_QueueRequest(pattern, nullptr, CX_ACTION_DELETE);
}
