// decode (internal): the block decoder. Turns the bit stream of a compressed
// entry (untrusted) back into its bytes: LZSS over a 4,096-byte window with
// static Huffman codes per block. A damaged stream ends the entry: the
// decoder never reads or writes outside its tables and buffers, and a match
// that reaches before the entry's first byte counts as damage.
//
// The output goes into a buffer that keeps the 4,096 bytes before the bytes
// of the current call, so that matches copy from it directly. Each call
// delivers up to CX_DECODE_CHUNK bytes; the caller writes them out in slices.
#ifndef CX_DECODE_H
#define CX_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include "hufdecod.h"

constexpr uint32_t CX_WINDOW_SIZE = 4096;   // distance range of matches
constexpr uint32_t CX_MAX_MATCH = 256;      // longest match
constexpr uint32_t CX_DECODE_CHUNK = 64 * CX_WINDOW_SIZE;  // large writes cost the file system less per byte
// Copies of matches run up to this many bytes past the match's end.
constexpr uint32_t CX_COPY_OVERRUN = 16;
constexpr size_t CX_DECODE_BUFFER_SIZE = CX_WINDOW_SIZE + CX_DECODE_CHUNK + CX_MAX_MATCH + CX_COPY_OVERRUN;

// Starts an entry: storedSize stored bytes from hIn, deciphered with keys
// unless they are null (huf_decode_start), into the decoder's two output
// buffers (CX_DECODE_BUFFER_SIZE bytes each, allocated once). CX_OK or
// CX_ERR_NO_MEMORY.
int16_t decode_start(CX_DECODER *decoder, int32_t hIn, uint32_t storedSize, CX_KEYS *keys);
// Decodes the next count (1 to CX_DECODE_CHUNK) bytes of the entry and points
// *bytes at them; the decoder does not change them before the call after the
// next one (the next call may read them), so that another thread can write
// them out while the next bytes are decoded. Returns count, or
// CX_ERR_CRC when the stream is damaged (the entry cannot go on).
int32_t decode(CX_DECODER *decoder, uint32_t count, const uint8_t **bytes);

#endif  // CX_DECODE_H
