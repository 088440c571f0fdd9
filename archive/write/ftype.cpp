// ftype: decides whether a file holds text or binary data. The file is read
// from the start until the end or a verdict; the counts and their limits are
// 64-bit, so that the rule holds for files of any size.
#include "ftype.h"

#include "common.h"
#include "copy.h"
#include "support.h"

namespace {

struct Counts {
  uint64_t lines = 0;
  uint64_t nuls = 0;
  uint64_t controls = 0;
};

struct Limits {
  uint64_t nuls;
  uint64_t controls;
  uint64_t lines;
};

// Counts one byte; true once the file counts as binary.
bool CountByte(uint8_t byte, const Limits &limits, Counts &counts) {
  if (byte == '\n') {
    ++counts.lines;
  } else if (byte == 0) {
    if (++counts.nuls > limits.nuls) return true;
  } else if (byte != '\t' && cx_IsMeta(byte)) {
    if (++counts.controls > limits.controls) return true;
  }
  return false;
}

// Reads the file behind handle to its end or a binary verdict.
bool ReadsAsBinary(int32_t handle, const Limits &limits, Counts &counts) {
  CX_COPY_BUFFER buffer = cx_AllocateCopyBuffer();
  if (buffer.size == 0) return true;  // cannot look: the safe verdict keeps the bytes unchanged
  for (int32_t got; (got = cxRead(handle, buffer.data.get(), buffer.size)) > 0;)
    for (int32_t i = 0; i < got; ++i)
      if (CountByte(buffer.data[i], limits, counts)) return true;
  return false;
}

}  // namespace

int16_t cx_IsMeta(int32_t byte) { return byte < 32 || byte > 127 ? 1 : 0; }

int16_t cxIsBinary(const char *name) {
  if (name == nullptr) return CX_ERR_BAD_HANDLE;
  // One open for the size and the bytes: a packer asks for every file.
  int32_t handle = cxOpenFile(name, CX_OPEN_READ);
  if (handle < 0 || handle >= CX_HANDLE_COUNT) return CX_ERR_BAD_HANDLE;
  int64_t length = cxLseek(handle, 0, CX_SEEK_END);
  if (length <= 0 || cxLseek(handle, 0, CX_SEEK_SET) != 0) {
    cxCloseFile(handle);
    return CX_ERR_BAD_HANDLE;  // empty, or no size to be had: as for a missing file
  }
  const uint64_t size = static_cast<uint64_t>(length);
  const Limits limits{size * 2 / 100 + 1, size / 10 + 1, size * 2 / 1000 + 1};
  Counts counts;
  bool binary = ReadsAsBinary(handle, limits, counts);
  cxCloseFile(handle);
  if (counts.lines == 0 || counts.lines < limits.lines) binary = true;
  return binary ? 0 : -1;
}
