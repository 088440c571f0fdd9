// ftype: decides whether a file holds text or binary data. The file is read
// from the start until the end or a verdict; the counts and their limits are
// 64-bit, so that the rule holds for files of any size.
#include "ftype.h"

#include <algorithm>

#include "common.h"
#include "copy.h"
#include "segment.h"
#include "support.h"

namespace {

// Reads the file behind handle to its end or a binary verdict; false when
// there is no buffer to read it with.
bool ReadThrough(int32_t handle, CX_TEXT_TEST &test) {
  CX_COPY_BUFFER buffer = cx_AllocateCopyBuffer();
  if (buffer.size == 0) return false;
  for (int32_t got; (got = cxRead(handle, buffer.data.get(), buffer.size)) > 0;)
    if (test.Feed(buffer.data.get(), static_cast<size_t>(got))) break;
  return true;
}

}  // namespace

CX_TEXT_TEST::CX_TEXT_TEST(uint64_t size)
    : nulLimit_(size * 2 / 100 + 1), controlLimit_(size / 10 + 1), lineLimit_(size * 2 / 1000 + 1) {}

bool CX_TEXT_TEST::Feed(const uint8_t *bytes, size_t count) {
  // The counts only grow, so the limits are looked at after each run of
  // bytes, counted as a table of byte values: the verdict is the one a look
  // after every byte gives.
  constexpr size_t RUN = 64 * 1024;
  for (size_t done = 0; done < count && !binary_;) {
    const size_t run = std::min(RUN, count - done);
    uint32_t seen[256] = {};
    for (size_t i = done; i < done + run; ++i) ++seen[bytes[i]];
    for (int32_t byte = 0; byte < 256; ++byte) {
      if (byte == '\n') {
        lines_ += seen[byte];
      } else if (byte == 0) {
        nuls_ += seen[byte];
      } else if (byte != '\t' && cx_IsMeta(byte)) {
        controls_ += seen[byte];
      }
    }
    binary_ = nuls_ > nulLimit_ || controls_ > controlLimit_;
    done += run;
  }
  return binary_;
}

int16_t CX_TEXT_TEST::Verdict() const { return binary_ || lines_ == 0 || lines_ < lineLimit_ ? 0 : -1; }

int16_t cx_IsMeta(int32_t byte) { return byte < 32 || byte > 127 ? 1 : 0; }

int16_t cxIsBinary(const char *name) {
  if (name == nullptr) return CX_ERR_BAD_HANDLE;
  // A file named ahead was tested by the worker that read it.
  if (int16_t verdict = 0; cx_AheadTextVerdict(name, &verdict)) return verdict;
  // One open for the size and the bytes: a packer asks for every file.
  int32_t handle = cxOpenFile(name, CX_OPEN_READ);
  if (handle < 0 || handle >= CX_HANDLE_COUNT) return CX_ERR_BAD_HANDLE;
  int64_t length = cxLseek(handle, 0, CX_SEEK_END);
  if (length <= 0 || cxLseek(handle, 0, CX_SEEK_SET) != 0) {
    cxCloseFile(handle);
    return CX_ERR_BAD_HANDLE;  // empty, or no size to be had: as for a missing file
  }
  CX_TEXT_TEST test(static_cast<uint64_t>(length));
  const bool looked = ReadThrough(handle, test);
  cxCloseFile(handle);
  return looked ? test.Verdict() : 0;  // cannot look: the safe verdict keeps the bytes unchanged
}
