// header: reads and writes entry headers and walks from one to the next,
// passing over an entry's data (across volumes for a spanned entry).
// Headers come from archives and are untrusted: every length is checked
// before it is used, a name never exceeds 254 bytes, and a header cut short
// by the end of the file gives CX_ERR_BAD_HEADER (a fixed part cut short is
// accepted with its missing bytes zero).
#include "header.h"

#include <limits.h>
#include <string.h>

#include "common.h"
#include "locate.h"
#include "misc.h"
#include "span.h"
#include "stream.h"

const uint8_t cx_EntrySignature[CX_SIGNATURE_LENGTH] = {0x67, 0x57, 0x04, 0x01};
const uint8_t cx_PreambleSignature[CX_SIGNATURE_LENGTH] = {0x67, 0x57, 0x04, 0x02};

namespace {

// Offsets inside the fixed part.
enum : int {
  FIXED_TIME = 0,
  FIXED_MODE = 4,
  FIXED_OWNER = 6,
  FIXED_GROUP = 8,
  FIXED_COMPRESSED = 10,
  FIXED_ORIGINAL = 14,
  FIXED_CRC = 18,
  FIXED_METHOD = 22,
  FIXED_HOST = 23,
  FIXED_FLAGS = 24,
  FIXED_RESERVED = 25,
  FIXED_VOLUME = 26,
  FIXED_CHECK = 27,
  FIXED_RESERVED2 = 29,
  FIXED_EXTRA_LENGTH = 31
};
static_assert(FIXED_EXTRA_LENGTH + 2 == CX_FIXED_PART_SIZE);

// Moves hIn past the data of an entry that does not continue on another volume.
int16_t SkipPlainData(CX_ENTRY *entry) {
  return cxLseek(entry->hIn, int64_t{entry->lCompressed_Size}, CX_SEEK_CUR) < 0 ? CX_ERR_GENERAL : CX_OK;
}

bool VersionTooNew(int32_t needed) {
  int32_t major = (needed >> 4) & 0x0F;
  int32_t minor = needed & 0x0F;
  return major > cx_nVersion_Major || (major == cx_nVersion_Major && minor > cx_nVersion_Minor);
}

void UnpackFixedPart(const uint8_t *fixed, CX_ENTRY *entry) {
  entry->lTime = cx_UnpackBytes(4, fixed + FIXED_TIME);
  entry->wMode = static_cast<uint16_t>(cx_UnpackBytes(2, fixed + FIXED_MODE));
  entry->nOwner = static_cast<int32_t>(cx_UnpackBytes(2, fixed + FIXED_OWNER));
  entry->nGroup = static_cast<int32_t>(cx_UnpackBytes(2, fixed + FIXED_GROUP));
  entry->lCompressed_Size = cx_UnpackBytes(4, fixed + FIXED_COMPRESSED);
  entry->lOriginal_Size = cx_UnpackBytes(4, fixed + FIXED_ORIGINAL);
  entry->lCRC = cx_UnpackBytes(4, fixed + FIXED_CRC);
  entry->nMethod = fixed[FIXED_METHOD];
  entry->nHost = fixed[FIXED_HOST];
  entry->nFlags = fixed[FIXED_FLAGS];
  entry->nReserved = fixed[FIXED_RESERVED];
  entry->bVolume = fixed[FIXED_VOLUME];
  memcpy(entry->abCheck, fixed + FIXED_CHECK, 2);
  memcpy(entry->abReserved, fixed + FIXED_RESERVED2, 2);
  entry->nExtra_Length = static_cast<int32_t>(cx_UnpackBytes(2, fixed + FIXED_EXTRA_LENGTH));
}

void PackFixedPart(const CX_ENTRY *entry, uint8_t *fixed) {
  cx_PackBytes(4, entry->lTime, fixed + FIXED_TIME);
  cx_PackBytes(2, entry->wMode, fixed + FIXED_MODE);
  cx_PackBytes(2, static_cast<uint32_t>(entry->nOwner), fixed + FIXED_OWNER);
  cx_PackBytes(2, static_cast<uint32_t>(entry->nGroup), fixed + FIXED_GROUP);
  cx_PackBytes(4, entry->lCompressed_Size, fixed + FIXED_COMPRESSED);
  cx_PackBytes(4, entry->lOriginal_Size, fixed + FIXED_ORIGINAL);
  cx_PackBytes(4, entry->lCRC, fixed + FIXED_CRC);
  cx_PackBytes(1, static_cast<uint32_t>(entry->nMethod), fixed + FIXED_METHOD);
  cx_PackBytes(1, static_cast<uint32_t>(entry->nHost), fixed + FIXED_HOST);
  cx_PackBytes(1, static_cast<uint32_t>(entry->nFlags), fixed + FIXED_FLAGS);
  cx_PackBytes(1, static_cast<uint32_t>(entry->nReserved), fixed + FIXED_RESERVED);
  fixed[FIXED_VOLUME] = entry->bVolume;
  memcpy(fixed + FIXED_CHECK, entry->abCheck, 2);
  memcpy(fixed + FIXED_RESERVED2, entry->abReserved, 2);
  cx_PackBytes(2, 0, fixed + FIXED_EXTRA_LENGTH);  // the engine writes no extra field
}

// Reads and drops count bytes; stops early at the end of the file.
void SkipExtraField(int32_t handle, int32_t count) {
  uint8_t discard[256];
  while (count > 0) {
    int32_t chunk = count < static_cast<int32_t>(sizeof discard) ? count : static_cast<int32_t>(sizeof discard);
    int32_t got = cxRead(handle, discard, chunk);
    if (got <= 0) return;
    count -= got;
  }
}

// Turns a name just read into local form; a name of host system 3 keeps its case.
void ConvertNameToLocal(CX_ENTRY *entry) {
  if (!cx_State.settings.cx_bConvert_Filename) return;
  cx_PathToLocal(entry->szName, cx_State.settings.cx_bConvert_To_Uppercase && entry->nHost != CX_HOST_KEEPS_CASE);
}

int16_t ForgetName(CX_ENTRY *entry, int16_t result) {
  entry->nName_Length = 0;
  entry->szName[0] = '\0';
  return result;
}

}  // namespace

void cx_PackBytes(int count, uint32_t value, uint8_t *destination) {
  for (int i = 0; i < count; ++i) destination[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t cx_UnpackBytes(int count, const uint8_t *source) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | source[i];
  return value;
}

int16_t cxReadHeader(CX_ENTRY *entry) {
  if (entry == nullptr) return CX_ERR_BAD_ARGUMENT;
  if (entry->hIn < 0 || entry->hIn >= CX_HANDLE_COUNT) return CX_ERR_BAD_HANDLE;
  uint8_t lead[CX_LEAD_SIZE];
  int32_t got = cxRead(entry->hIn, lead, CX_LEAD_SIZE);
  if (got < CX_SIGNATURE_LENGTH || memcmp(lead, cx_EntrySignature, CX_SIGNATURE_LENGTH) != 0)
    return cxTell(entry->hIn) == 0 ? CX_ERR_NOT_ARCHIVE : CX_ERR_BAD_HEADER;
  if (got < CX_LEAD_SIZE) return CX_ERR_BAD_HEADER;

  entry->nVersion_Made_By = lead[4];
  entry->nVersion_Needed = lead[5];
  if (VersionTooNew(entry->nVersion_Needed)) return CX_ERR_VERSION;

  int32_t nameLength = static_cast<int32_t>(cx_UnpackBytes(2, lead + 6));
  if (nameLength > CX_STORED_NAME_MAX) return ForgetName(entry, CX_ERR_BAD_HEADER);
  if (cxRead(entry->hIn, entry->szName, nameLength) != nameLength) return ForgetName(entry, CX_ERR_BAD_HEADER);
  entry->szName[nameLength] = '\0';
  entry->nName_Length = nameLength;

  uint8_t fixed[CX_FIXED_PART_SIZE] = {};
  int32_t fixedRead = cxRead(entry->hIn, fixed, CX_FIXED_PART_SIZE);
  UnpackFixedPart(fixed, entry);
  SkipExtraField(entry->hIn, entry->nExtra_Length);
  ConvertNameToLocal(entry);

  if (entry->szName[0] == '\0') return CX_END_OF_ARCHIVE;
  return fixedRead > 0 ? CX_OK : CX_ERR_BAD_HEADER;
}

namespace {

constexpr size_t HEADER_BYTES_MOST = CX_HEADER_SIZE + CX_STORED_NAME_MAX;

// The entry's header as it is stored: its length, or CX_ERR_BAD_ARGUMENT for
// a name longer than any reader accepts. Fills in the entry's versions and
// name length as written, as writing a header does.
int32_t PackHeader(CX_ENTRY *entry, uint8_t (&header)[HEADER_BYTES_MOST]) {
  size_t nameLength = strnlen(entry->szName, sizeof entry->szName);
  if (nameLength > CX_STORED_NAME_MAX) return CX_ERR_BAD_ARGUMENT;
  if (entry->nVersion_Made_By == 0) entry->nVersion_Made_By = CX_VERSION_BYTE;
  if (entry->nVersion_Needed == 0) entry->nVersion_Needed = CX_VERSION_BYTE;

  cx_PathToUnix(entry->szName);
  entry->nName_Length = static_cast<int32_t>(nameLength);
  memcpy(header, cx_EntrySignature, CX_SIGNATURE_LENGTH);
  header[4] = static_cast<uint8_t>(CX_VERSION_BYTE);
  header[5] = static_cast<uint8_t>(entry->nVersion_Needed);
  cx_PackBytes(2, static_cast<uint32_t>(nameLength), header + 6);
  memcpy(header + CX_LEAD_SIZE, entry->szName, nameLength);
  if (cx_State.settings.cx_bConvert_Filename) cx_PathToDOS(entry->szName);

  entry->nExtra_Length = 0;
  PackFixedPart(entry, header + CX_LEAD_SIZE + nameLength);
  return static_cast<int32_t>(CX_HEADER_SIZE + nameLength);
}

}  // namespace

int16_t cxWriteHeader(CX_ENTRY *entry) {
  if (entry == nullptr) return CX_ERR_BAD_ARGUMENT;
  if (entry->hOut < 0) return CX_ERR_BAD_HANDLE;
  uint8_t header[HEADER_BYTES_MOST];
  const int32_t length = PackHeader(entry, header);
  if (length < 0) return static_cast<int16_t>(length);
  // Write results are not checked here: the callers' position checks catch a
  // short write (a full drive).
  (void)cxWrite(entry->hOut, header, length);
  return CX_OK;
}

int16_t cxWriteHeaderAt(CX_ENTRY *entry, int64_t position) {
  if (entry == nullptr) return CX_ERR_BAD_ARGUMENT;
  if (entry->hOut < 0) return CX_ERR_BAD_HANDLE;
  uint8_t header[HEADER_BYTES_MOST];
  const int32_t length = PackHeader(entry, header);
  if (length < 0) return static_cast<int16_t>(length);
  return cx_WriteAt(entry->hOut, position, header, length);
}

int16_t cxFirst(CX_ENTRY *entry) {
  if (entry == nullptr) return CX_ERR_BAD_ARGUMENT;
  int32_t start = cx_LocateArchiveData(nullptr, entry->hIn);
  if (start == CX_ABORTED) return CX_ABORTED;
  if (cxLseek(entry->hIn, start < 0 ? 0 : start, CX_SEEK_SET) < 0) return CX_ERR_BAD_HANDLE;
  return cxReadHeader(entry);
}

int16_t cxNext(CX_ENTRY *entry) {
  if (entry == nullptr) return CX_ERR_BAD_ARGUMENT;
  CX_TRY(cxSkipFile(entry));
  return cxReadHeader(entry);
}

int16_t cxSkipFile(CX_ENTRY *entry) {
  if (entry == nullptr) return CX_ERR_BAD_ARGUMENT;
  while (entry->nFlags & CX_FLAG_CONTINUED) {
    // The data runs on: the next header lies on this volume or begins the next one.
    int64_t next = cx_LocateSignature(entry->hIn, cx_EntrySignature, CX_SIGNATURE_LENGTH, 0);
    if (next == CX_ABORTED) return CX_ABORTED;
    if (next >= 0) return cxLseek(entry->hIn, next, CX_SEEK_SET) < 0 ? CX_ERR_GENERAL : CX_OK;
    if (next != CX_ERR_NOT_ARCHIVE) return CX_ERR_GENERAL;
    cx_State.volume.cx_nDisk_Number = entry->bVolume;
    if (cx_SpanDiskRead(entry) != 0) return CX_ABORTED;
    if (cxLseek(entry->hIn, 0, CX_SEEK_SET) < 0) return CX_ERR_GENERAL;
    CX_TRY(cxReadHeader(entry));
  }
  return SkipPlainData(entry);
}

void cx_PassOverData(CX_ENTRY *entry) { (void)cxSkipFile(entry); }
