// expand: writes the original bytes of one archive entry to an output file:
// free-space check, gathering of an entry spanned over volumes, password
// check, stored or compressed data, the translation filter, progress notices
// per 4,096-byte slice, and the CRC of the stored bytes.
//
// The archive is untrusted. A compressed stream that is found damaged (a bad
// code, a match before the entry's first byte, more bits used than stored)
// ends the entry at once with CX_ERR_CRC, notified with the CRC of the stored
// bytes read so far; CX_MSG_EXPANDED is not sent for it. Output that cannot
// be written completely ends the entry with CX_ERR_WRITE. cxExpandEntry
// hands the bytes to the caller's output procedure instead of a handle.
#include "expand.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include "bitio.h"
#include "common.h"
#include "copy.h"
#include "crc.h"
#include "crypt.h"
#include "decode.h"
#include "filter.h"
#include "header.h"
#include "misc.h"
#include "process.h"
#include "span.h"
#include "stream.h"
#include "support.h"
#include "writeback.h"

namespace {

constexpr uint32_t SLICE_SIZE = CX_WINDOW_SIZE;
constexpr int UNSTORE_NOTICE_EVERY = 8;  // buffers
constexpr uint32_t CRC_PRESET = 0xFFFFFFFFu;

// The stored bytes of a spanned entry, gathered in a temporary file that
// stands in for the archive as entry->hIn while it is expanded.
struct Gathering {
  CX_OWNED_STRING name;
  int32_t archive = -1;  // the archive's handle, set aside
  bool active = false;
};

void EndGathering(CX_ENTRY *entry, Gathering &gathering) {
  if (!gathering.active) return;
  cxCloseFile(entry->hIn);
  cx_DiscardFile(gathering.name.get());
  entry->hIn = gathering.archive;
  gathering.active = false;
}

bool IsHandle(int32_t handle) { return handle >= 0 && handle < CX_HANDLE_COUNT; }

bool IsSpanned(const CX_ENTRY *entry) { return (entry->nFlags & CX_FLAG_CONTINUED) != 0; }

// Bytes from the current position of a handle to the end of its file.
uint32_t BytesLeftInFile(int32_t handle) {
  int64_t position = cxTell(handle);
  int64_t end = cxLseek(handle, 0, CX_SEEK_END);
  cx_ReturnTo(handle, position);
  return position >= 0 && end > position ? static_cast<uint32_t>(end - position) : 0;
}

int16_t CheckFreeSpace(CX_ENTRY *entry) {
  // A sink keeps nothing: only the gathering of a spanned entry takes room.
  int64_t output = cx_IsSink(entry->hOut) ? 0 : int64_t{entry->lOriginal_Size};
  int64_t needed = output + (IsSpanned(entry) ? int64_t{entry->lCompressed_Size} : 0);
  if (needed == 0 || cx_PathFreeSpace(entry->szName) >= needed) return CX_OK;
  cx_Notify(entry, CX_ERR_NO_SPACE, cx_GetDriveFromFilename(entry->szName));
  cx_PassOverData(entry);
  return CX_ERR_NO_SPACE;
}

// The entry's header lies on a later volume than its first piece: reads the
// header on this volume for the stored name, asks for the first volume and
// reads the entry's first header there. The target keeps its directory.
int16_t GoToFirstVolume(CX_ENTRY *entry) {
  char prefix[CX_PATH_SIZE];
  memcpy(prefix, entry->szName, sizeof prefix);
  cx_ReturnTo(entry->hIn, 0);
  if (cxFirst(entry) == CX_ABORTED) return CX_ABORTED;
  size_t kept = strlen(prefix);
  prefix[kept - std::min(kept, strlen(entry->szName))] = '\0';
  cx_State.volume.cx_nDisk_Number = -1;
  if (cx_SpanDiskRead(entry) != 0) return CX_ERR_GENERAL;
  if (cxLseek(entry->hIn, 0, CX_SEEK_SET) != 0 || cxReadHeader(entry) != CX_OK) return CX_ERR_GENERAL;
  char target[CX_PATH_SIZE];
  int length = snprintf(target, sizeof target, "%s%s", prefix, entry->szName);
  if (length < 0 || static_cast<size_t>(length) >= sizeof target) return CX_ERR_GENERAL;  // refused, never cut
  memcpy(entry->szName, target, static_cast<size_t>(length) + 1);
  entry->nName_Length = length;
  return CX_OK;
}

// A name for the temporary file of a gathering: in the temporary directory,
// else beside the target; the notification procedure may change it.
CX_OWNED_STRING GatheringName(CX_ENTRY *entry) {
  CX_OWNED_STRING name(cx_State.job.cx_pTemporary_File_Path ? cx_tempnam(cx_State.job.cx_pTemporary_File_Path, "CX")
                                                            : nullptr);
  if (!name) {
    char directory[CX_PATH_SIZE];
    memcpy(directory, entry->szName, sizeof directory);
    name.reset(cx_tempnam(cx_PathName(directory), "CX"));
  }
  std::unique_ptr<CX_ENTRY> scratch = cx_NewEntry();
  if (name && scratch && strlen(name.get()) < sizeof scratch->szName) {
    strcpy(scratch->szName, name.get());
    cx_Notify(scratch.get(), CX_MSG_SPAN_TEMP, 0);
    name.reset(strndup(scratch->szName, sizeof scratch->szName - 1));
  }
  return name;
}

// Copies the pieces of the entry's stored bytes, volume after volume, into
// the temporary file behind handle piecesOut.
int16_t CopyPieces(CX_ENTRY *entry, int32_t piecesOut) {
  uint32_t remaining = entry->lCompressed_Size;
  uint32_t available = BytesLeftInFile(entry->hIn);
  while (remaining != 0) {
    uint32_t piece = std::min(available, remaining);
    CX_TRY(cx_CopyBytes(entry->hIn, piecesOut, piece));
    remaining -= piece;
    if (remaining == 0) break;
    if (cx_SpanDiskRead(entry) != 0) return CX_ERR_GENERAL;
    available = BytesLeftInFile(entry->hIn);
  }
  return CX_OK;
}

// Gathers a spanned entry's stored bytes into a temporary file and makes it
// entry->hIn (gathering.active). CX_OK without gathering.active: the entry was
// skipped (no temporary file). A failed copy ends the gathering with its result.
int16_t GatherSpannedEntry(CX_ENTRY *entry, Gathering &gathering) {
  gathering.name = GatheringName(entry);
  if (!gathering.name) {
    cx_PassOverData(entry);
    return CX_ERR_NO_MEMORY;
  }
  int32_t piecesOut = cxOpenFile(gathering.name.get(), CX_OPEN_CREATE | CX_OPEN_WRITE | CX_OPEN_READ | CX_OPEN_EXCLUSIVE);
  if (piecesOut < 0) {
    cx_Notify(entry, CX_ERR_TEMP_FILE, 0);
    cx_PassOverData(entry);
    return CX_OK;
  }
  int16_t result = CopyPieces(entry, piecesOut);
  if (result == CX_OK && cx_FlushFile(piecesOut) != CX_OK) result = CX_ERR_WRITE;
  cxCloseFile(piecesOut);
  int32_t piecesIn = result == CX_OK ? cxOpenFile(gathering.name.get(), CX_OPEN_READ) : -1;
  if (piecesIn < 0) {
    cx_DiscardFile(gathering.name.get());
    if (result == CX_ABORTED) {
      entry->nStatus = CX_STATUS_ABORT;
      cx_Notify(entry, CX_MSG_ABORTED, 0);
    }
    return result == CX_OK ? static_cast<int16_t>(CX_ERR_TEMP_FILE) : result;
  }
  gathering.archive = entry->hIn;
  entry->hIn = piecesIn;
  gathering.active = true;
  return CX_OK;
}

int16_t FlushOutput(const CX_ENTRY *entry) {
  if (cx_State.codec.cx_Output_Proc != nullptr) return CX_OK;
  return cx_FlushFile(entry->hOut) == CX_OK ? CX_OK : CX_ERR_WRITE;
}

// Hands expanded bytes to where they go: the output procedure of
// cxExpandEntry, else the output handle. CX_OK or CX_ERR_WRITE.
int16_t PutOutput(const uint8_t *bytes, uint32_t count) {
  if (cx_State.codec.cx_Output_Proc != nullptr)
    return cx_State.codec.cx_Output_Proc(cx_State.codec.cx_pOutput_Context, bytes, count) == 0 ? CX_OK : CX_ERR_WRITE;
  return cxWrite(cx_State.codec.cx_hOut, bytes, static_cast<int32_t>(count)) == static_cast<int32_t>(count)
             ? CX_OK
             : CX_ERR_WRITE;
}

// Hands one decoded chunk to the output slice by slice: the cancel test, the
// progress notice (bytes written before the slice), and the slice's bytes
// through the translation filter or into one write for the whole chunk (by
// the writing thread when there is one).
int16_t WriteSlices(CX_ENTRY *entry, const uint8_t *bytes, uint32_t count, uint32_t &remaining,
                    CX_WRITEBACK *writeback) {
  uint32_t accepted = 0;
  for (uint32_t offset = 0; offset < count && entry->nStatus != CX_STATUS_ABORT; offset += SLICE_SIZE) {
    const uint32_t slice = std::min(SLICE_SIZE, count - offset);
    cx_Notify(entry, CX_MSG_EXPANDING, static_cast<int32_t>(cx_State.codec.cx_lOriginal_Size));
    if (cx_State.codec.cx_Translation_Proc != nullptr) {
      for (uint32_t i = 0; i < slice; ++i)
        if (cx_State.codec.cx_Translation_Proc(bytes[offset + i], cx_State.codec.cx_hOut, entry) != 0)
          return CX_ERR_WRITE;
    } else {
      accepted += slice;
    }
    cx_State.codec.cx_lOriginal_Size += slice;
    remaining -= slice;
  }
  if (accepted == 0) return CX_OK;
  return writeback != nullptr ? writeback->Write(bytes, accepted) : PutOutput(bytes, accepted);
}

// A writing thread for an entry of more than one chunk that goes to a handle
// as it is; none otherwise, or when no thread can be had.
std::unique_ptr<CX_WRITEBACK> StartWriteback(const CX_ENTRY *entry) {
  if (cx_State.codec.cx_Output_Proc != nullptr || cx_State.codec.cx_Translation_Proc != nullptr ||
      entry->lOriginal_Size <= CX_DECODE_CHUNK)
    return nullptr;
  std::unique_ptr<CX_WRITEBACK> writeback(new (std::nothrow) CX_WRITEBACK(cx_State.codec.cx_hOut));
  if (writeback && !writeback->started()) writeback.reset();
  return writeback;
}

// Method 2. CX_OK; CX_ABORTED; CX_ERR_NO_MEMORY; CX_ERR_WRITE; CX_ERR_CRC for
// a damaged stream.
int16_t ExpandCompressed(CX_ENTRY *entry) {
  cx_State.codec.cx_lOriginal_Size = 0;
  CX_TRY(decode_start(&cx_Decoder, cx_State.codec.cx_hIn, entry->lCompressed_Size,
                      cx_State.codec.cx_bEncrypt ? &cx_State.codec.cx_Encryption_Key : nullptr));
  int16_t result = CX_OK;
  uint32_t remaining = entry->lOriginal_Size;
  std::unique_ptr<CX_WRITEBACK> writeback = StartWriteback(entry);
  while (result == CX_OK && remaining != 0 && entry->nStatus != CX_STATUS_ABORT) {
    const uint32_t count = std::min(remaining, CX_DECODE_CHUNK);
    const uint8_t *bytes = nullptr;
    result = decode(&cx_Decoder, count, &bytes) < 0 ? static_cast<int16_t>(CX_ERR_CRC)
                                                     : WriteSlices(entry, bytes, count, remaining, writeback.get());
  }
  if (writeback) {
    const int16_t written = writeback->Finish();
    if (result == CX_OK) result = written;
  }
  const bool withinStoredBytes = cx_EndReader(&cx_Decoder.reader) != 0;
  cx_State.codec.cx_lCompressed_Size = cx_Decoder.reader.lCompressed_Size;
  cx_State.codec.cx_lCRC = ~cx_Decoder.reader.lCRC;
  if (result != CX_OK) return result;
  if (entry->nStatus == CX_STATUS_ABORT) return CX_ABORTED;
  if (!withinStoredBytes) return CX_ERR_CRC;
  CX_TRY(FlushOutput(entry));
  cx_Notify(entry, CX_MSG_EXPANDED, 0);
  return CX_OK;
}

// Method 1. A stored entry is read by its original size and skipped by its
// compressed size: when the two differ it is damaged and not copied.
int16_t ExpandStored(CX_ENTRY *entry) {
  cx_Notify(entry, CX_MSG_UNSTORING, 0);
  int16_t result =
      entry->lOriginal_Size == entry->lCompressed_Size ? cx_Unstore(entry) : static_cast<int16_t>(CX_ERR_CRC);
  if (result == CX_OK) result = FlushOutput(entry);
  if (result == CX_OK) {
    cx_Notify(entry, CX_MSG_EXPANDED, 0);
  } else if (result != CX_ERR_WRITE) {
    cx_PassOverData(entry);  // the data has not been read through: move behind it
  }
  return result;
}

// Steps from the password check to the CRC comparison, on entry->hIn (the
// archive, or a gathered temporary file).
int16_t ExpandData(CX_ENTRY *entry, Gathering &gathering) {
  cx_State.codec.cx_bEncrypt = (entry->nFlags & CX_FLAG_ENCRYPTED) != 0;
  if (cx_State.codec.cx_bEncrypt) {
    if (!cx_VerifyPassword(entry)) {
      EndGathering(entry, gathering);
      cx_Notify(entry, CX_ERR_PASSWORD, 0);
      cx_PassOverData(entry);
      return CX_OK;
    }
    cx_SetEncryptionKey(&cx_State.codec.cx_Encryption_Key, cx_State.settings.cx_szPassword);
  }
  cx_State.codec.cx_hIn = entry->hIn;
  cx_State.codec.cx_hOut = entry->hOut;
  cx_State.codec.cx_Translation_Proc = nullptr;
  if ((entry->nFlags & CX_FLAG_TEXT) && cx_State.settings.cx_bEnable_Translation &&
      cx_State.codec.cx_Output_Proc == nullptr)
    cx_State.codec.cx_Translation_Proc = cx_SelectXLATFilter();

  int16_t result = CX_OK;
  switch (entry->nMethod) {
    case CX_METHOD_STORED:
      result = ExpandStored(entry);
      break;
    case CX_METHOD_COMPRESSED:
      result = ExpandCompressed(entry);
      if (result == CX_ERR_NO_MEMORY) return result;
      break;
    default:
      cx_Notify(entry, CX_MSG_UNKNOWN_METHOD, 0);
      cx_PassOverData(entry);
      break;
  }
  // Damage and write failures are settled; every other outcome meets the CRC
  // comparison (an unknown method, or a stored entry without a buffer, with
  // the preset register still in place).
  if (result == CX_ERR_CRC || result == CX_ERR_WRITE) {
    cx_Notify(entry, result, result == CX_ERR_CRC ? static_cast<int32_t>(cx_State.codec.cx_lCRC) : 0);
  } else if (entry->lCRC != cx_State.codec.cx_lCRC && entry->nStatus != CX_STATUS_ABORT) {
    result = CX_ERR_CRC;
    cx_Notify(entry, CX_ERR_CRC, static_cast<int32_t>(cx_State.codec.cx_lCRC));
  }
  return result;
}

}  // namespace

CX_DECODER cx_Decoder;

int16_t cx_Unstore(CX_ENTRY *entry) {
  CX_COPY_BUFFER buffer = cx_AllocateCopyBuffer();
  if (buffer.size == 0) {
    cx_Notify(entry, CX_ERR_NO_MEMORY, 0);
    return CX_ERR_NO_MEMORY;
  }
  uint32_t remaining = entry->lOriginal_Size;
  cx_State.codec.cx_lCRC = CRC_PRESET;
  int buffers = 0;
  while (remaining != 0 && entry->nStatus != CX_STATUS_ABORT) {
    const int32_t count = static_cast<int32_t>(std::min(remaining, static_cast<uint32_t>(buffer.size)));
    if (cxRead(cx_State.codec.cx_hIn, buffer.data.get(), count) < count) break;
    cx_State.codec.cx_lCRC =
        cx_ComputeCRC32Block(cx_State.codec.cx_lCRC, buffer.data.get(), static_cast<size_t>(count));
    if (cx_State.codec.cx_bEncrypt)
      cx_DecryptBlock(&cx_State.codec.cx_Encryption_Key, buffer.data.get(), static_cast<size_t>(count));
    if (PutOutput(buffer.data.get(), static_cast<uint32_t>(count)) != CX_OK) return CX_ERR_WRITE;
    remaining -= static_cast<uint32_t>(count);
    if (cx_State.procedures.cx_Progress_Proc != nullptr && ++buffers == UNSTORE_NOTICE_EVERY) {
      cx_Notify(entry, CX_MSG_EXPANDING, static_cast<int32_t>(entry->lOriginal_Size - remaining));
      buffers = 0;
    }
  }
  cx_State.codec.cx_lCRC = ~cx_State.codec.cx_lCRC;
  return entry->nStatus == CX_STATUS_ABORT ? CX_ABORTED : CX_OK;
}

int16_t cxExpandFile(CX_ENTRY *entry) {
  if (!IsHandle(entry->hIn) || !IsHandle(entry->hOut)) return CX_ERR_BAD_HANDLE;
  CX_TRY(CheckFreeSpace(entry));
  cx_State.codec.cx_lCRC = CRC_PRESET;
  cx_InitializeCRCTable();
  Gathering gathering;
  if (IsSpanned(entry)) {
    if (entry->bVolume != (cx_State.volume.cx_nDisk_Number & 0xFF)) CX_TRY(GoToFirstVolume(entry));
    CX_TRY(GatherSpannedEntry(entry, gathering));
    if (!gathering.active) return CX_OK;
  }
  int16_t result = ExpandData(entry, gathering);
  cx_State.codec.cx_Translation_Proc = nullptr;
  EndGathering(entry, gathering);
  return result;
}

int16_t cxExpandEntry(CX_ENTRY *entry, CX_OUTPUT_PROC output, void *context) {
  if (entry == nullptr || output == nullptr) return CX_ERR_BAD_ARGUMENT;
  if (!IsHandle(entry->hIn)) return CX_ERR_BAD_HANDLE;
  if (IsSpanned(entry)) return CX_ERR_NOT_SUPPORTED;
  if (entry->nMethod != CX_METHOD_STORED && entry->nMethod != CX_METHOD_COMPRESSED) {
    cx_Notify(entry, CX_MSG_UNKNOWN_METHOD, 0);
    return CX_ERR_NOT_SUPPORTED;
  }
  // As extraction does, the application may set the password when asked.
  if ((entry->nFlags & CX_FLAG_ENCRYPTED) && !cx_PasswordFits(entry)) return CX_ERR_PASSWORD;
  cx_State.codec.cx_lCRC = CRC_PRESET;
  cx_InitializeCRCTable();
  cx_State.codec.cx_Output_Proc = output;
  cx_State.codec.cx_pOutput_Context = context;
  Gathering none;
  int16_t result = ExpandData(entry, none);
  cx_State.codec.cx_Output_Proc = nullptr;
  cx_State.codec.cx_pOutput_Context = nullptr;
  return result;
}
