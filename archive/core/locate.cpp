// locate: the signature search that finds archive data in a host file, and
// the end of an ELF image that such a search starts from. Host files are
// untrusted: their ELF headers are read by the checked reader of
// platform/elf, and nothing is read beyond the file.
#include "locate.h"

#include <limits.h>
#include <sys/stat.h>

#include <memory>
#include <new>

#include "common.h"
#include "elf/elfimage.h"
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
bool Remembered(const struct stat &file, int64_t from, const uint8_t *signature) {
  return cx_State.procedures.cx_Progress_Proc == nullptr && lastSearch.known &&
         cx_SameFileState(lastSearch.file, file) && lastSearch.from == from && lastSearch.signature == signature;
}

// The search for the start of archive data: from the handle's position, or
// from the end of the ELF image when the position lies inside it. With a
// notification procedure registered every search reads the file (its
// notices and its chance to cancel belong to each search); without one, the
// answer for an unchanged file searched from the same place is remembered.
int32_t LocateFrom(int32_t handle, const uint8_t *signature) {
  if (handle < 0 || handle >= CX_HANDLE_COUNT) return CX_ERR_BAD_ARGUMENT;
  int64_t position = cxTell(handle);
  struct stat file {};
  bool rememberable = cx_State.procedures.cx_Progress_Proc == nullptr && cx_HandleStatus(handle, &file) == 0;
  if (rememberable && Remembered(file, position, signature)) return lastSearch.result;
  int32_t imageEnd = cx_ElfImageEnd(handle);
  // The image end lies in the file (its reader checked): the seek cannot fail.
  if (position >= 0 && position < imageEnd) cx_ReturnTo(handle, imageEnd);
  // Within the search limit of where it began: an archive start fits 32 bits.
  int32_t result = static_cast<int32_t>(cx_LocateSignature(handle, signature, CX_SIGNATURE_LENGTH, CX_SEARCH_LIMIT));
  cx_ReturnTo(handle, position);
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

}  // namespace

int64_t cx_LocateSignature(int32_t handle, const uint8_t *signature, int32_t length, int32_t limit) {
  if (signature == nullptr || length <= 0) return CX_ERR_BAD_ARGUMENT;
  int64_t start = cxTell(handle);
  int64_t end = cxLseek(handle, 0, CX_SEEK_END);
  if (start < 0 || end < 0) return CX_ERR_BAD_HANDLE;
  cx_ReturnTo(handle, start);
  int32_t blockSize = end - start < CX_SEARCH_BLOCK ? static_cast<int32_t>(end - start) : CX_SEARCH_BLOCK;
  auto block = AllocateBlock(&blockSize);
  if (block == nullptr) return CX_ERR_NO_MEMORY;
  int64_t found = -1;
  int16_t result = CX_OK;
  if (blockSize > 0) result = ScanForSignature(handle, signature, length, limit, block.get(), blockSize, &found);
  block.reset();
  cx_ReturnTo(handle, start);
  if (result != CX_OK) return result;
  return found < 0 ? -1 - length : found - length;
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
  int64_t position = cxTell(handle);
  int64_t length = cxLseek(handle, 0, CX_SEEK_END);
  if (position < 0 || length <= 0) return 0;
  auto readAt = [handle](uint64_t offset, void *buffer, size_t count) {
    return offset <= INT64_MAX && count <= INT32_MAX &&
           cxLseek(handle, static_cast<int64_t>(offset), CX_SEEK_SET) >= 0 &&
           cxRead(handle, buffer, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
  };
  uint64_t end = elf_ImageEnd(readAt, static_cast<uint64_t>(length));
  cx_ReturnTo(handle, position);
  return static_cast<int32_t>(end);
}
