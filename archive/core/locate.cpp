// locate: the signature search that finds archive data in a host file, and
// the end of an ELF image that such a search starts from. Host files are
// untrusted: the ELF headers are read field by field, every offset and count
// is checked against the file's length, and nothing is read beyond it.
#include "locate.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <vector>

#include "common.h"
#include "header.h"
#include "stream.h"

namespace {

// The search block: 6,144 bytes or what is left of the file, halved while
// memory is short, down to (but not below) half of 512.
std::unique_ptr<uint8_t[]> AllocateBlock(int32_t *size) {
  int32_t tried = *size;
  while (true) {
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[tried > 0 ? tried : 1]);
    if (block != nullptr || tried < 512) {
      *size = tried;
      return block;
    }
    tried /= 2;
  }
}

// The search proper; *found receives the position just after the signature, or -1.
int16_t ScanForSignature(int32_t handle, const uint8_t *signature, int32_t length, int32_t limit,
                         uint8_t *block, int32_t blockSize, int64_t *found) {
  auto scratch = cx_NewEntry();
  if (scratch == nullptr) return CX_ERR_NO_MEMORY;
  int64_t position = cxTell(handle);
  int64_t total = 0;
  int32_t matched = 0;
  *found = -1;
  while (scratch->nStatus != CX_STATUS_ABORT) {
    int32_t got = cxRead(handle, block, blockSize);
    if (got <= 0) break;
    for (int32_t i = 0; i < got && *found < 0; ++i) {
      // A byte that breaks a partial match is not tried as a first byte again.
      matched = block[i] == signature[matched] ? matched + 1 : 0;
      if (matched == length) *found = position + i + 1;
    }
    position += got;
    total += got;
    bool overLimit = limit != 0 && total > limit;
    cx_Notify(scratch.get(), CX_MSG_SEARCHING, 0);
    if (*found >= 0 || overLimit) break;
  }
  return scratch->nStatus == CX_STATUS_ABORT ? CX_ABORTED : CX_OK;
}

// The last search for the start of archive data (common.h).
constexpr CX_REMEMBERED_SEARCH &lastSearch = cx_State.memory.lastSearch;

// True when the last search answers a search of this file from this place.
bool Remembered(const struct stat &file, int32_t from, const uint8_t *signature) {
  return cx_Progress_Proc == nullptr && lastSearch.known && cx_SameFileState(lastSearch.file, file) &&
         lastSearch.from == from && lastSearch.signature == signature;
}

// The search for the start of archive data: from the handle's position, or
// from the end of the ELF image when the position lies inside it. With a
// notification procedure registered every search reads the file (its
// notices and its chance to cancel belong to each search); without one, the
// answer for an unchanged file searched from the same place is remembered.
int32_t LocateFrom(int32_t handle, const uint8_t *signature) {
  if (handle < 0 || handle >= CX_HANDLE_COUNT) return CX_ERR_BAD_ARGUMENT;
  int32_t position = cxTell(handle);
  struct stat file {};
  bool rememberable = cx_Progress_Proc == nullptr && cx_HandleStatus(handle, &file) == 0;
  if (rememberable && Remembered(file, position, signature)) return lastSearch.result;
  int32_t imageEnd = cx_ElfImageEnd(handle);
  if (position >= 0 && position < imageEnd) cxLseek(handle, imageEnd, 0);
  int32_t result = cx_LocateSignature(handle, signature, CX_SIGNATURE_LENGTH, CX_SEARCH_LIMIT);
  cxLseek(handle, position, 0);
  bool answered = result >= 0 || result == CX_ERR_NOT_ARCHIVE;
  lastSearch = CX_REMEMBERED_SEARCH{rememberable && answered, file, position, signature, result};
  return result;
}

int32_t LocateInFile(const char *name, int32_t handle, const uint8_t *signature) {
  if (name == nullptr) return LocateFrom(handle, signature);
  if (name[0] == '\0') return CX_ERR_BAD_ARGUMENT;
  // The file named is the one searched last (from its start): no need to open it.
  struct stat named;
  if (lastSearch.known && cx_stat(name, &named) == 0 && Remembered(named, 0, signature)) return lastSearch.result;
  int32_t file = cxOpenFile(name, CX_OPEN_READ);
  if (file < 0) return CX_ERR_FILE_NOT_FOUND;
  int32_t result = LocateFrom(file, signature);
  cxCloseFile(file);
  return result;
}

// ---------------------------------------------------------------------------
// ELF image end
// ---------------------------------------------------------------------------

struct ElfLayout {
  bool wide;       // 64-bit class
  bool bigEndian;
  uint64_t programOffset, programEntrySize, programCount;
  uint64_t sectionOffset, sectionEntrySize, sectionCount;
  uint64_t headerSize;
};

constexpr uint32_t SHT_NOBITS = 8;  // a section that takes no room in the file

uint64_t Field(const uint8_t *bytes, int offset, int width, bool bigEndian) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    int index = bigEndian ? i : width - 1 - i;
    value = (value << 8) | bytes[offset + index];
  }
  return value;
}

bool ReadAt(int32_t handle, uint64_t offset, uint8_t *buffer, int32_t length) {
  if (offset > INT32_MAX || cxLseek(handle, static_cast<int32_t>(offset), 0) < 0) return false;
  return cxRead(handle, buffer, length) == length;
}

bool ParseElfHeader(int32_t handle, ElfLayout *layout) {
  uint8_t header[64];
  if (!ReadAt(handle, 0, header, 52)) return false;
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
  if ((header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2)) return false;
  layout->wide = header[4] == 2;
  layout->bigEndian = header[5] == 2;
  bool be = layout->bigEndian;
  if (layout->wide) {
    if (!ReadAt(handle, 0, header, 64)) return false;
    layout->programOffset = Field(header, 32, 8, be);
    layout->sectionOffset = Field(header, 40, 8, be);
    layout->headerSize = Field(header, 52, 2, be);
    layout->programEntrySize = Field(header, 54, 2, be);
    layout->programCount = Field(header, 56, 2, be);
    layout->sectionEntrySize = Field(header, 58, 2, be);
    layout->sectionCount = Field(header, 60, 2, be);
  } else {
    layout->programOffset = Field(header, 28, 4, be);
    layout->sectionOffset = Field(header, 32, 4, be);
    layout->headerSize = Field(header, 40, 2, be);
    layout->programEntrySize = Field(header, 42, 2, be);
    layout->programCount = Field(header, 44, 2, be);
    layout->sectionEntrySize = Field(header, 46, 2, be);
    layout->sectionCount = Field(header, 48, 2, be);
  }
  return true;
}

// The end of a table of count entries of entrySize bytes (at least minimum
// each) and of the file areas they describe, as far as they lie in the file;
// false for a table that does not fit the file.
bool TableEnd(int32_t handle, const ElfLayout &layout, uint64_t offset, uint64_t entrySize, uint64_t count,
              bool sections, uint64_t fileLength, uint64_t *end) {
  if (count == 0) return true;
  uint64_t minimum = sections ? (layout.wide ? 64 : 40) : (layout.wide ? 56 : 32);
  if (entrySize < minimum || offset > fileLength || count * entrySize > fileLength - offset) return false;
  if (offset + count * entrySize > *end) *end = offset + count * entrySize;
  bool be = layout.bigEndian;
  // The table is read a run of entries at a time, each run with one seek.
  constexpr uint64_t RUN_BYTES = 4096;
  std::vector<uint8_t> run;
  uint64_t runStart = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = offset + i * entrySize;
    if (run.empty() || at + minimum > runStart + run.size()) {
      runStart = at;
      run.resize(static_cast<size_t>(std::min(std::max(RUN_BYTES, minimum), offset + count * entrySize - at)));
      if (!ReadAt(handle, runStart, run.data(), static_cast<int32_t>(run.size()))) return false;
    }
    const uint8_t *entry = run.data() + (at - runStart);
    uint64_t areaOffset, areaSize;
    if (sections) {
      if (Field(entry, 4, 4, be) == SHT_NOBITS) continue;
      areaOffset = layout.wide ? Field(entry, 24, 8, be) : Field(entry, 16, 4, be);
      areaSize = layout.wide ? Field(entry, 32, 8, be) : Field(entry, 20, 4, be);
    } else {
      areaOffset = layout.wide ? Field(entry, 8, 8, be) : Field(entry, 4, 4, be);
      areaSize = layout.wide ? Field(entry, 32, 8, be) : Field(entry, 16, 4, be);
    }
    if (areaOffset > fileLength || areaSize > fileLength - areaOffset) return false;
    if (areaOffset + areaSize > *end) *end = areaOffset + areaSize;
  }
  return true;
}

int32_t ImageEnd(int32_t handle) {
  int32_t fileLength = cxLseek(handle, 0, 2);
  ElfLayout layout;
  if (fileLength <= 0 || !ParseElfHeader(handle, &layout)) return 0;
  uint64_t length = static_cast<uint64_t>(fileLength);
  uint64_t end = layout.headerSize;
  if (end > length) return 0;
  if (!TableEnd(handle, layout, layout.programOffset, layout.programEntrySize, layout.programCount, false, length,
                &end) ||
      !TableEnd(handle, layout, layout.sectionOffset, layout.sectionEntrySize, layout.sectionCount, true, length,
                &end))
    return 0;
  return static_cast<int32_t>(end);
}

}  // namespace

int32_t cx_LocateSignature(int32_t handle, const uint8_t *signature, int32_t length, int32_t limit) {
  if (signature == nullptr || length <= 0) return CX_ERR_BAD_ARGUMENT;
  int32_t start = cxTell(handle);
  int32_t end = cxLseek(handle, 0, 2);
  if (start < 0 || end < 0) return CX_ERR_BAD_HANDLE;
  cxLseek(handle, start, 0);
  int32_t blockSize = end - start < CX_SEARCH_BLOCK ? end - start : CX_SEARCH_BLOCK;
  auto block = AllocateBlock(&blockSize);
  if (block == nullptr) return CX_ERR_NO_MEMORY;
  int64_t found = -1;
  int16_t result = CX_OK;
  if (blockSize > 0) result = ScanForSignature(handle, signature, length, limit, block.get(), blockSize, &found);
  block.reset();
  cxLseek(handle, start, 0);
  if (result != CX_OK) return result;
  return found < 0 ? -1 - length : static_cast<int32_t>(found - length);
}

int32_t cx_LocateArchiveData(const char *name, int32_t handle) {
  return LocateInFile(name, handle, cx_EntrySignature);
}

int32_t cx_LocateArchivePreamble(const char *name, int32_t handle) {
  int32_t found = LocateInFile(name, handle, cx_PreambleSignature);
  return found < 0 ? found : found + CX_SIGNATURE_LENGTH;
}

void cx_ForgetLastSearch(void) { lastSearch = CX_REMEMBERED_SEARCH{}; }

int32_t cx_ElfImageEnd(int32_t handle) {
  int32_t position = cxTell(handle);
  if (position < 0) return 0;
  int32_t end = ImageEnd(handle);
  cxLseek(handle, position, 0);
  return end;
}
