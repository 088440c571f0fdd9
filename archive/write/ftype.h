// ftype (internal): the text/binary test of a file being added and the byte
// class it rests on. cxIsBinary is in cx.h.
#ifndef CX_FTYPE_H
#define CX_FTYPE_H

#include <stdint.h>

// 1 for a byte value below 32 or above 127, else 0.
[[nodiscard]] int16_t cx_IsMeta(int32_t byte);

#endif  // CX_FTYPE_H
