// span: the volume change of an archive spanned over diskettes, on writing
// and on reading, and the diskette queries it needs. The application is asked
// for each diskette through its notification procedure; the handle numbers
// of the archive, the temporary archive and the entry's input stay the same
// across the change. A volume offered on reading is accepted only when its
// first header carries the volume number wanted.
#include "span.h"

#include <string>

#include "common.h"
#include "dos/dos.h"
#include "stream.h"
#include "support.h"

namespace {

constexpr int TRIES = 9;  // the tenth notification gives up

// Handle numbers kept out of use while their files are replaced.
class Reservation {
 public:
  void Keep(int32_t handle) {
    if (handle >= 0 && cx_LockFileHandle(handle) == CX_OK) kept_[count_++] = handle;
  }
  void End() {
    // Each number was reserved by Keep, so ending its reservation cannot fail.
    for (int i = 0; i < count_; ++i) (void)cx_ReleaseFileHandle(kept_[i]);
    count_ = 0;
  }
  ~Reservation() { End(); }

 private:
  int32_t kept_[2] = {-1, -1};
  int count_ = 0;
};

// Gives the stream opened as *fresh the number noted before the change.
void MoveToNumber(int32_t *fresh, int32_t noted) {
  // Two valid numbers that differ: the swap cannot fail.
  if (*fresh >= 0 && noted >= 0 && *fresh != noted) (void)cx_SwapFileHandles(fresh, &noted);
}

void CloseAndDelete(int32_t *handle, const std::string &name) {
  if (*handle >= 0) {
    cxCloseFile(*handle);
    cx_DiscardFile(name.c_str());
  }
  *handle = -1;
}

int32_t CreateVolumeFile(const std::string &name) {
  return cxOpenFile(name.c_str(), CX_OPEN_CREATE | CX_OPEN_WRITE | CX_OPEN_READ | CX_OPEN_EXCLUSIVE);
}

// One try of the writer's volume change: the recreated temporary archive, or -1.
int32_t TryFreshDiskette(CX_ENTRY *entry, int32_t drive, int32_t type, const std::string &temporary) {
  if (!cx_IsFloppyReady(drive)) {
    cx_Notify(entry, CX_MSG_DISK_PROBLEM, CX_ERR_NOT_READY);
    return -1;
  }
  int32_t created = CreateVolumeFile(temporary);
  if (created >= 0) {
    if (cx_DiskFreeSpace(drive) > CX_MIN_VOLUME_ROOM) return created;
    CloseAndDelete(&created, temporary);
    cx_Notify(entry, CX_ERR_WRITE_INCOMPLETE, drive);
    return -1;
  }
  cx_Notify(entry, CX_MSG_DISK_PROBLEM, CX_ERR_TEMP_FILE);
  if (cx_State.procedures.cx_Progress_Proc != nullptr)
    cx_Notify(entry, CX_MSG_FORMAT_VOLUME, (drive & 0xFFFF) | (type << 16));
  else
    cxFormatDiskette(drive, type, 0);
  created = CreateVolumeFile(temporary);
  return created >= 0 ? created : -1;
}

// One try of the reader's volume change: the next volume open just behind
// its first header, or -1 (then a recreated temporary archive is gone again).
int32_t TryNextDiskette(int32_t drive, const std::string &volume, bool hasTemporary, int32_t *temporary) {
  if (!cx_IsFloppyReady(drive)) return -1;
  if (hasTemporary) {
    *temporary = CreateVolumeFile(cx_State.job.cx_pTemporary_Filename);
    if (*temporary < 0) return -1;
  }
  auto scratch = cx_NewEntry();
  int32_t input = scratch != nullptr ? cxOpenFile(volume.c_str(), CX_OPEN_READ) : -1;
  if (input >= 0) {
    scratch->hIn = input;
    bool wanted = cxReadHeader(scratch.get()) == CX_OK &&
                  scratch->bVolume == static_cast<uint8_t>((cx_State.volume.cx_nDisk_Number + 1) & 0xFF);
    if (wanted) return input;
    cxCloseFile(input);
  }
  if (hasTemporary) CloseAndDelete(temporary, cx_State.job.cx_pTemporary_Filename);
  return -1;
}

}  // namespace

int32_t cx_DisketteType(int64_t capacity) {
  if (capacity >= 1450000) return 3;
  if (capacity >= 1210000) return 1;
  if (capacity >= 730000) return 2;
  if (capacity >= 362000) return 0;
  return CX_ERR_DISKETTE_SIZE;
}

int64_t cx_DiskCapacity(int32_t drive) {
  if (drive < 0) return -1;
  DosFsAllocation info;
  if (DosQueryFSInfo(static_cast<uint32_t>(drive) + 1, FSIL_ALLOC, &info) != NO_ERROR) return -1;
  return static_cast<int64_t>(info.sectorsPerUnit) * static_cast<int64_t>(info.totalUnits) *
         static_cast<int64_t>(info.bytesPerSector);
}

int16_t cx_IsFloppyReady(int32_t drive) {
  DosError(FERR_DISABLEHARDERR);
  int64_t capacity = cx_DiskCapacity(drive);
  DosError(FERR_ENABLEHARDERR);
  return capacity >= 0 ? 1 : 0;
}

int16_t cx_SpanDiskWrite(CX_ENTRY *entry) {
  CX_FILE_SLOT *output = entry != nullptr ? cx_GetOpenFileInfo(entry->hOut) : nullptr;
  if (output == nullptr || output->nState != CX_SLOT_OPEN || cx_State.job.cx_pArq_Filename == nullptr) return -1;
  std::string temporary = output->pName;
  int32_t drive = cx_GetDriveFromFilename(temporary.c_str());
  if (!cx_IsDriveRemovable(drive)) return -1;
  // The full volume replaces the file of the archive's name on this diskette:
  // that must be the empty stand-in of a new archive or volume, never an old
  // archive with entries that the update has not carried over yet.
  if (cx_GetFileSize(cx_State.job.cx_pArq_Filename) > 0) {
    cx_Notify(entry, CX_ERR_NOT_SUPPORTED, 0);
    return CX_ERR_NOT_SUPPORTED;
  }

  // The full volume: written out, and given the archive's name.
  int32_t notedArchive = cx_State.job.cx_hArc;
  int32_t notedTemporary = cx_State.job.cx_hTmp;
  bool written = cx_FlushFile(entry->hOut) == CX_OK;
  if (cx_State.job.cx_hArc >= 0) cxCloseFile(cx_State.job.cx_hArc);
  if (cx_State.job.cx_hTmp >= 0) cxCloseFile(cx_State.job.cx_hTmp);
  Reservation reservation;
  reservation.Keep(notedArchive);
  reservation.Keep(notedTemporary);
  if (!written) return CX_ERR_WRITE_INCOMPLETE;
  mode_t permission = cx_NewArchivePermission();  // a full volume is as readable as the last one
  // An old volume that cannot be deleted makes the rename fail: a full
  // volume that does not carry the archive's name is not written out.
  (void)cx_DeleteFile(cx_State.job.cx_pArq_Filename);
  if (cx_RenameFile(temporary.c_str(), cx_State.job.cx_pArq_Filename) != 0) return CX_ERR_WRITE_INCOMPLETE;
  // One whose permission cannot be set keeps the owner-only one it was made
  // with: the safe side.
  (void)dos_Chmod(cx_State.job.cx_pArq_Filename, permission);
  cx_FlushFiles();

  int32_t type = cx_DisketteType(cx_DiskCapacity(drive));
  if (type < 0) {
    reservation.End();
    cx_Notify(entry, CX_ERR_DISKETTE_SIZE, 0);
    return CX_ERR_DISKETTE_SIZE;
  }
  int32_t freshTemporary = -1;
  for (int tries = 1; freshTemporary < 0; ++tries) {
    cx_Notify(entry, CX_MSG_NEW_VOLUME, 0);
    if (entry->nStatus != 0 || tries > TRIES) {
      reservation.End();
      cx_Notify(entry, CX_MSG_ABORTED, 0);
      return CX_ABORTED;
    }
    freshTemporary = TryFreshDiskette(entry, drive, type, temporary);
  }
  int32_t freshArchive = cxOpenFile(cx_State.job.cx_pArq_Filename, CX_OPEN_CREATE | CX_OPEN_WRITE | CX_OPEN_READ);
  if (freshArchive < 0) {
    CloseAndDelete(&freshTemporary, temporary);
    return CX_ERR_BAD_HANDLE;
  }
  reservation.End();
  MoveToNumber(&freshArchive, notedArchive);
  MoveToNumber(&freshTemporary, notedTemporary);
  cx_State.job.cx_hArc = freshArchive;
  cx_State.job.cx_hTmp = freshTemporary;

  entry->nFlags |= CX_FLAG_CONTINUED;
  ++cx_State.volume.cx_nDisk_Number;
  cx_State.volume.cx_lBytesInitiallyAvailableOnDiskette = cx_DiskFreeSpace(drive);
  entry->bVolume = static_cast<uint8_t>(cx_State.volume.cx_nDisk_Number);
  entry->hOut = cx_State.job.cx_hTmp;
  // A short write of the continuation header shows when the entry's data
  // behind it is written (the append checks every write).
  (void)cxWriteHeader(entry);
  cx_State.volume.cx_lBytesInitiallyAvailableOnDiskette -= cxTell(entry->hOut);
  return 0;
}

int16_t cx_SpanDiskRead(CX_ENTRY *entry) {
  CX_FILE_SLOT *input = entry != nullptr ? cx_GetOpenFileInfo(entry->hIn) : nullptr;
  if (input == nullptr || input->nState != CX_SLOT_OPEN) return -1;
  std::string volume = input->pName;
  int32_t drive = cx_GetDriveFromFilename(volume.c_str());
  if (!cx_IsDriveRemovable(drive)) return -1;

  int32_t notedInput = entry->hIn;
  bool hasTemporary = cx_State.job.cx_pTemporary_Filename != nullptr;
  int32_t notedTemporary = hasTemporary ? cx_State.job.cx_hTmp : -1;
  cxCloseFile(notedInput);
  if (notedTemporary >= 0) cxCloseFile(notedTemporary);
  Reservation reservation;
  reservation.Keep(notedInput);
  reservation.Keep(notedTemporary);
  if (hasTemporary) cx_DiscardFile(cx_State.job.cx_pTemporary_Filename);

  int32_t freshInput = -1;
  int32_t freshTemporary = -1;
  for (int tries = 1; freshInput < 0; ++tries) {
    cx_Notify(entry, CX_MSG_NEXT_VOLUME, cx_State.volume.cx_nDisk_Number + 2);
    if (entry->nStatus != 0 || tries > TRIES) {
      reservation.End();
      cx_Notify(entry, CX_MSG_ABORTED, 0);
      return CX_ABORTED;
    }
    freshInput = TryNextDiskette(drive, volume, hasTemporary, &freshTemporary);
  }
  ++cx_State.volume.cx_nDisk_Number;
  reservation.End();
  MoveToNumber(&freshInput, notedInput);
  MoveToNumber(&freshTemporary, notedTemporary);
  entry->hIn = freshInput;
  if (hasTemporary) cx_State.job.cx_hTmp = freshTemporary;
  return 0;
}
