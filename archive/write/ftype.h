// ftype (internal): the text/binary test of a file being added and the byte
// class it rests on. cxIsBinary is in cx.h.
#ifndef CX_FTYPE_H
#define CX_FTYPE_H

#include <stddef.h>
#include <stdint.h>

// 1 for a byte value below 32 or above 127, else 0.
[[nodiscard]] int16_t cx_IsMeta(int32_t byte);

// The text test of a file of a known size, fed its bytes from the start.
// Feed gives true once the file counts as binary (no more bytes are needed);
// Verdict, after the last byte, is that of cxIsBinary: 0 binary, -1 text.
class CX_TEXT_TEST {
 public:
  explicit CX_TEXT_TEST(uint64_t size);
  [[nodiscard]] bool Feed(const uint8_t *bytes, size_t count);
  [[nodiscard]] int16_t Verdict() const;

 private:
  uint64_t nulLimit_, controlLimit_, lineLimit_;
  uint64_t lines_ = 0, nuls_ = 0, controls_ = 0;
  bool binary_ = false;
};

#endif  // CX_FTYPE_H
