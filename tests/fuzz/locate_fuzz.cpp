// Fuzz target: the search for the archive in a host file, with the rule
// that an ELF host is searched from the end of its image. The input is the
// host file. Besides the sanitizers, the target checks what a search
// promises: the position found is the one that a plain search of the same
// bytes gives, from the end of an ELF image (else from the start), and every
// search leaves the handle where it was.
#include <algorithm>

#include <string>

#include "common.h"
#include "fuzz_support.h"
#include "header.h"
#include "locate.h"
#include "stream.h"

namespace {

// The search written plainly: from start, over the whole blocks that cover
// the search limit, a byte that breaks a partial match not tried again.
// The position of the signature's first byte, or -1.
int64_t PlainSearch(const uint8_t *data, size_t size, size_t start, const uint8_t *signature) {
  if (start >= size) return -1;
  size_t block = std::min<size_t>(CX_SEARCH_BLOCK, size - start);
  size_t end = std::min(size, start + (CX_SEARCH_LIMIT / block + 1) * block);
  int matched = 0;
  for (size_t i = start; i < end; ++i) {
    matched = data[i] == signature[matched] ? matched + 1 : 0;
    if (matched == CX_SIGNATURE_LENGTH) return static_cast<int64_t>(i + 1 - CX_SIGNATURE_LENGTH);
  }
  return -1;
}

void CheckFound(const uint8_t *data, size_t size, int32_t found, int32_t imageEnd, const uint8_t *signature) {
  int64_t expected = PlainSearch(data, size, static_cast<size_t>(imageEnd), signature);
  fuzz::Require(found == (expected < 0 ? -1 - CX_SIGNATURE_LENGTH : expected), "the search found another place");
}

// A search from a position inside the file restores the handle and finds
// nothing before that position.
void SearchFromInside(int32_t handle, size_t size) {
  int32_t start = static_cast<int32_t>(size / 3);
  fuzz::Require(cxLseek(handle, start, CX_SEEK_SET) == start, "the input cannot be sought");
  int64_t found = cx_LocateSignature(handle, cx_EntrySignature, CX_SIGNATURE_LENGTH, CX_SEARCH_LIMIT);
  fuzz::Require(cxTell(handle) == start, "the search moved the handle");
  fuzz::Require(found < 0 || found >= start, "the search found a signature before its start");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ResetEngine();
  const std::string host = fuzz::Scratch() + "/host.exe";
  fuzz::WriteBytes(host, data, size);
  int32_t handle = cxOpenFile(host.c_str(), CX_OPEN_READ);
  fuzz::Require(handle >= 0, "the input cannot be opened");
  int32_t imageEnd = cx_ElfImageEnd(handle);
  fuzz::Require(imageEnd >= 0 && static_cast<size_t>(imageEnd) <= size, "an ELF image ending outside the file");
  fuzz::Require(cxTell(handle) == 0, "the ELF test moved the handle");
  SearchFromInside(handle, size);
  cxCloseFile(handle);

  int32_t found = cx_LocateArchiveData(host.c_str(), -1);
  CheckFound(data, size, found, imageEnd, cx_EntrySignature);
  int32_t preamble = cx_LocateArchivePreamble(host.c_str(), -1);
  CheckFound(data, size, preamble < 0 ? preamble : preamble - CX_SIGNATURE_LENGTH, imageEnd, cx_PreambleSignature);
  (void)cxIsArchive(host.c_str());  // any answer; it must not crash
  cxCleanup();
  return 0;
}
