// support: free space, whether a file exists, permission, time, deletion
// and renaming, carried out through the platform layer.
#include "support.h"

#include <limits.h>
#include <sys/stat.h>

#include "common.h"
#include "dos/dos.h"
#include "stream.h"

namespace {

// The three bits have the values of the POSIX owner bits 0400, 0200 and 0100.
constexpr uint16_t MODE_READ = 0x0100;
constexpr uint16_t MODE_WRITE = 0x0080;
constexpr uint16_t MODE_EXECUTE = 0x0040;

}  // namespace

int32_t cx_DiskFreeSpace(int32_t drive) {
  if (drive < 0) return -1;
  DosFsAllocation info;
  // The caller counts drives from 0 and this call from 1, so A: goes in as 1; negative numbers are
  // turned away before the cast to unsigned.
  if (DosQueryFSInfo(static_cast<uint32_t>(drive) + 1, FSIL_ALLOC, &info) != NO_ERROR) return -1;
  // 128-bit product: the figures of a large drive overflow 64 bits in theory.
  unsigned __int128 bytes = static_cast<unsigned __int128>(info.sectorsPerUnit) * info.availableUnits * info.bytesPerSector;
  // The cap is applied before narrowing: 8 sectors * 1,000,000 units * 512 bytes = 4,096,000,000
  // gives 2,147,483,647 instead of a negative number.
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

int64_t cx_PathFreeSpace(const char *name) {
  if (name == nullptr) return -1;
  return dos_FreeSpaceForName(name);
}

int16_t cxFileExists(const char *name) {
  struct stat status;
  return name != nullptr && cx_stat(name, &status) == 0 ? 1 : 0;
}

int16_t cx_chmod(const char *name, uint16_t mode) {
  if (name == nullptr) return -1;
  struct stat status;
  if (mode != MODE_READ && mode != MODE_WRITE && mode != (MODE_READ | MODE_WRITE)) return -1;
  if (dos_Stat(name, &status) != 0) return -1;
  mode_t permissions = status.st_mode & 07777;
  // Read-only clears the write bit of owner, group and others, but writable gives back only the
  // owner's: 0666 becomes 0444, then 0644.
  permissions = mode == MODE_READ ? permissions & ~static_cast<mode_t>(0222) : permissions | S_IWUSR;
  return dos_Chmod(name, permissions) == 0 ? 0 : -1;
}

mode_t cx_RecordedPermission(uint16_t mode) {
  mode_t permissions = (mode & MODE_EXECUTE) ? 0755 : 0644;
  // Execute and write are judged separately and the read bit is not consulted: 0x01C0 gives 0755,
  // 0x0140 gives 0555, 0x0100 gives 0444.
  if ((mode & MODE_WRITE) == 0) permissions &= ~static_cast<mode_t>(0222);
  return permissions;
}

uint32_t cxEntryPermission(const CX_ENTRY *entry) { return entry != nullptr ? cx_RecordedPermission(entry->wMode) : 0644; }


int32_t cx_utime(const char *name, time_t when) {
  if (name == nullptr) return -1;
  return dos_SetFileTime(name, when);
}

int16_t cx_DeleteFile(const char *name) {
  if (name == nullptr) return -1;
  return DosDelete(name) == NO_ERROR ? 0 : -1;
}

// The cast drops a result that is marked [[nodiscard]].
void cx_DiscardFile(const char *name) { (void)cx_DeleteFile(name); }

int16_t cx_RenameFile(const char *from, const char *to) {
  if (from == nullptr || to == nullptr) return -1;
  return DosMove(from, to) == NO_ERROR ? 0 : -1;
}

mode_t cx_NewArchivePermission(void) {
  struct stat old;
  if (!cx_State.job.cx_bArchive_Made_By_Job && cx_State.job.cx_pArq_Filename != nullptr &&
      cx_stat(cx_State.job.cx_pArq_Filename, &old) == 0)
    return old.st_mode & 07777;
  // Also reached when the job has no archive name or the old file's status cannot be read. The
  // umask narrows only this default, for example 0027 gives 0640; an old archive's bits are
  // returned whole.
  return 0644 & ~dos_ProcessUmask();
}

int16_t cx_ReplaceFile(const char *from, const char *to) {
  if (from == nullptr || to == nullptr) return -1;
  return dos_Replace(from, to) == 0 ? 0 : -1;
}
