// file: entries as units of an archive being written: appending a new entry
// from a file (staged and split over diskettes on A: and B:), copying an old
// entry unchanged, and the name test of the archive. Entry headers read here
// come from archives and are untrusted; sizes are checked before they move
// a position.
#include "file.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "common.h"
#include "compress.h"
#include "copy.h"
#include "header.h"
#include "locate.h"
#include "misc.h"
#include "span.h"
#include "stream.h"
#include "support.h"

namespace {

// A failure of appending that arose here (not in compression or spanning,
// which report their own): notified with the entry, and returned.
int16_t Report(CX_ENTRY *entry, int16_t code, int32_t value = 0) {
  cx_Notify(entry, code, value);
  return code;
}

// Status of the source file: size, time, mode and owner of the new entry.
int16_t TakeSourceStatus(CX_ENTRY *entry) {
  struct stat status;
  const int16_t result = cx_TakeSourceStatus(entry, &status);
  return result == CX_OK ? result : Report(entry, result);
}

// Writes the final header over the provisional one at headerPosition (both
// have the same length); the position stays at the end of the entry. CX_OK,
// or CX_ERR_WRITE_INCOMPLETE (notified) when the header cannot go there: the
// entry would keep its provisional header.
int16_t WriteFinalHeader(CX_ENTRY *entry, int64_t headerPosition) {
  if (cxWriteHeaderAt(entry, headerPosition) == CX_OK) return CX_OK;
  return Report(entry, CX_ERR_WRITE_INCOMPLETE, cx_GetDriveFromFilename(cx_State.job.cx_pArq_Filename));
}

// Provisional header, data, final header at the position of entry->hOut.
int16_t WriteEntry(CX_ENTRY *entry) {
  int64_t headerPosition = cxTell(entry->hOut);
  if (headerPosition < 0) return CX_ERR_WRITE_INCOMPLETE;
  CX_TRY(cxWriteHeader(entry));
  int16_t result = cxCompressFile(entry);
  if (result < 0) return result;
  CX_TRY(WriteFinalHeader(entry, headerPosition));
  return result;
}

// Cuts the archive back to where a failed entry began, so that the next one
// follows the last good one. When that is not possible the new archive holds
// the failed entry's bytes: it lacks entries, and the old archive stays.
void CutBack(int32_t handle, int64_t start) {
  if (cx_TruncateFile(handle, start) != CX_OK) cx_State.job.cx_bRun_Lost_Entries = 1;
}

int16_t AppendDirect(CX_ENTRY *entry) {
  int64_t start = cxTell(entry->hOut);
  int16_t result = WriteEntry(entry);
  if (result < 0 && start >= 0) CutBack(entry->hOut, start);
  return result;
}

// Names and creates the staging file of an entry for a diskette. Its
// handle, or a failure code; *name receives the name.
int32_t CreateStagingFile(CX_ENTRY *entry, CX_OWNED_STRING *name) {
  if (cx_State.job.cx_pTemporary_File_Path != nullptr)
    name->reset(cx_tempnam(cx_State.job.cx_pTemporary_File_Path, "CX"));
  if (*name == nullptr) {
    CX_FILE_SLOT *source = cx_GetOpenFileInfo(entry->hIn);
    std::string directory = source != nullptr ? source->pName : "";
    directory.resize(strlen(cx_PathName(directory.data())));
    name->reset(cx_tempnam(directory.c_str(), "CX"));
  }
  if (*name == nullptr) return Report(entry, CX_ERR_NO_MEMORY);
  auto scratch = cx_NewEntry();
  if (scratch != nullptr) {
    snprintf(scratch->szName, sizeof scratch->szName, "%s", name->get());
    cx_Notify(scratch.get(), CX_MSG_SPAN_TEMP, 0);
    name->reset(strdup(scratch->szName));
    if (*name == nullptr) return Report(entry, CX_ERR_NO_MEMORY);
  }
  int32_t staging = cxOpenFile(name->get(), CX_OPEN_CREATE | CX_OPEN_WRITE | CX_OPEN_READ | CX_OPEN_EXCLUSIVE);
  return staging < 0 ? Report(entry, CX_ERR_TEMP_FILE) : staging;
}

int16_t WriteAll(CX_ENTRY *entry, const uint8_t *bytes, int32_t count) {
  if (count <= 0 || cxWrite(entry->hOut, bytes, count) == count) return CX_OK;
  return Report(entry, CX_ERR_WRITE_INCOMPLETE, cx_GetDriveFromFilename(cx_State.job.cx_pArq_Filename));
}

// How a staged entry is laid onto the volumes.
struct Split {
  int32_t room;    // room left on the current volume
  bool spans;      // the entry continues on the next volume
  bool reserve;    // it would fit, but not with the header reserve behind it
};

// Copies the staged entry (size bytes) to entry->hOut, changing volumes where it splits.
int16_t CopyStaged(CX_ENTRY *entry, int32_t staging, int32_t size, Split split) {
  CX_COPY_BUFFER buffer = cx_AllocateCopyBuffer();
  if (buffer.size == 0) return Report(entry, CX_ERR_NO_MEMORY);
  if (cxLseek(staging, 0, CX_SEEK_SET) != 0) return Report(entry, CX_ERR_READ);
  int32_t room = split.room;
  for (int32_t remaining = size; remaining > 0;) {
    int32_t chunk = remaining < buffer.size ? remaining : buffer.size;
    if (cxRead(staging, buffer.data.get(), chunk) != chunk) return Report(entry, CX_ERR_READ);
    bool last = chunk == remaining;
    int32_t afterSplit = chunk;
    if (split.spans && (chunk >= room || (last && split.reserve))) {
      int32_t first = split.reserve ? room - CX_HEADER_RESERVE : room;
      first = first < 0 ? 0 : (first > chunk ? chunk : first);
      CX_TRY(WriteAll(entry, buffer.data.get(), first));
      CX_TRY(cx_SpanDiskWrite(entry));
      room = cx_State.volume.cx_lBytesInitiallyAvailableOnDiskette;
      afterSplit = chunk - first;
      CX_TRY(WriteAll(entry, buffer.data.get() + first, afterSplit));
    } else {
      CX_TRY(WriteAll(entry, buffer.data.get(), chunk));
    }
    room -= afterSplit;
    remaining -= chunk;
    int64_t copied = static_cast<int64_t>(entry->lCompressed_Size) - remaining;
    cx_Notify(entry, CX_MSG_COPYING, static_cast<int32_t>(copied < 0 ? 0 : copied));
    if (entry->nStatus == CX_STATUS_ABORT) return CX_ABORTED;
  }
  return CX_OK;
}

// Appends an entry to an archive on a diskette: built in a staging file
// first, then copied onto the volume and split where it does not fit.
int16_t AppendStaged(CX_ENTRY *entry, int32_t drive) {
  if (cx_State.volume.cx_lBytesInitiallyAvailableOnDiskette == 0)
    cx_State.volume.cx_lBytesInitiallyAvailableOnDiskette = cx_DiskFreeSpace(drive);
  int32_t output = entry->hOut;
  int64_t start = cxTell(output);
  int32_t room = cx_State.volume.cx_lBytesInitiallyAvailableOnDiskette - start;
  CX_OWNED_STRING name;
  int32_t staging = CreateStagingFile(entry, &name);
  if (staging < 0) return static_cast<int16_t>(staging);
  entry->bVolume = static_cast<uint8_t>(cx_State.volume.cx_nDisk_Number);
  entry->hOut = staging;
  int16_t result = WriteEntry(entry);
  int32_t size = cxTell(staging);
  Split split{room, static_cast<int64_t>(size) + CX_HEADER_RESERVE > room, size <= room};
  split.reserve = split.spans && split.reserve;
  if (result >= 0 && split.spans) {
    entry->nFlags |= CX_FLAG_CONTINUED;
    entry->nVersion_Needed = CX_VERSION_NEEDED_SPANNED;
    int16_t placed = WriteFinalHeader(entry, 0);
    if (placed < 0) result = placed;
  }
  entry->hOut = output;
  if (result >= 0) {
    int32_t volume = cx_State.volume.cx_nDisk_Number;
    int16_t copied = CopyStaged(entry, staging, size, split);
    if (copied < 0) {
      result = copied;
      if (volume == cx_State.volume.cx_nDisk_Number) CutBack(entry->hOut, start);
    }
  }
  entry->hOut = output;
  cxCloseFile(staging);
  cx_DiscardFile(name.get());
  return result;
}

// The names of the archive that cx_ScanArchive collected last (common.h).
constexpr CX_SCANNED_NAMES &scanned = cx_State.memory.scanned;

}  // namespace

int16_t cxAppendFile(CX_ENTRY *entry) {
  if (entry == nullptr) return CX_ERR_BAD_ARGUMENT;
  if (entry->hIn < 0 || entry->hOut < 0) return CX_ERR_BAD_HANDLE;
  CX_FILE_SLOT *output = cx_GetOpenFileInfo(entry->hOut);
  if (output == nullptr || output->nState != CX_SLOT_OPEN) return CX_ERR_GENERAL;
  int32_t drive = cx_HandleDrive(entry->hOut);
  CX_TRY(TakeSourceStatus(entry));
  return cx_IsDriveRemovable(drive) ? AppendStaged(entry, drive) : AppendDirect(entry);
}

int16_t cxCopyFile(int32_t in, int32_t out, CX_ENTRY *entry) {
  if (entry == nullptr) return CX_ERR_BAD_ARGUMENT;
  if (in < 0 || out < 0) return CX_ERR_BAD_HANDLE;
  CX_COPY_BUFFER buffer = cx_AllocateCopyBuffer();
  if (buffer.size == 0) return CX_ERR_NO_MEMORY;
  entry->hOut = out;
  CX_TRY(cxWriteHeader(entry));
  int64_t count = entry->lCompressed_Size;
  if (entry->nFlags & CX_FLAG_CONTINUED) {
    int64_t next = cx_LocateSignature(in, cx_EntrySignature, CX_SIGNATURE_LENGTH, CX_SEARCH_LIMIT);
    if (next < 0) return CX_ERR_READ;
    count = next - cxTell(in);
  }
  for (int64_t copied = 0; copied < count;) {
    int32_t chunk = count - copied < buffer.size ? static_cast<int32_t>(count - copied) : buffer.size;
    if (cxRead(in, buffer.data.get(), chunk) != chunk) return CX_ERR_READ;
    if (cxWrite(out, buffer.data.get(), chunk) != chunk) return CX_ERR_WRITE;
    copied += chunk;
    cx_Notify(entry, CX_MSG_COPYING, static_cast<int32_t>(copied));
  }
  return CX_OK;
}

int16_t cx_ScanArchive(CX_ENTRY *entry, const char *name) {
  if (entry == nullptr || name == nullptr) return CX_ERR_BAD_ARGUMENT;
  std::string wanted = cx_StoredNameKey(cx_SkipNamePrefix(name));
  CX_SCANNED_NAMES::Identity identity;
  identity.handle = entry->hIn;
  identity.start = cxTell(entry->hIn);
  if (cx_HandleStatus(entry->hIn, &identity.status) != 0) return -1;
  if (!(identity == scanned.identity)) {
    auto walker = cx_NewEntry();
    if (walker == nullptr) return CX_ERR_NO_MEMORY;
    walker->hIn = entry->hIn;
    scanned = CX_SCANNED_NAMES{identity, {}};
    for (int16_t read = cxFirst(walker.get()); read == CX_OK; read = cxNext(walker.get()))
      scanned.names.insert(cx_StoredNameKey(walker->szName));
    cx_ReturnTo(entry->hIn, identity.start);
  }
  return scanned.names.count(wanted) != 0 ? CX_OK : -1;
}
