// bitio (internal): the bit stream between the engine's file handles and the
// Huffman coders. Bits go most significant first; the first bit of a stream
// is bit 7 of its first stored byte.
//
// Reader: the stored bytes of an entry (untrusted) are fetched from its
// handle in blocks, never past the entry's stored size, and deciphered when
// the entry is enciphered. Past the stored bytes the stream goes on with zero
// bits; a file that ends early gives 0xFF bytes instead of the missing ones.
// The CRC over the stored bytes (as stored, before deciphering) takes exactly
// the bytes that a reader keeping 32 bits ahead of the decoder would have
// fetched: all of them for any stream that ends within its last 4 bytes.
//
// Writer: appends the bits of one segment of an entry to a byte string in
// memory; joining, encipherment and the CRC of the bytes as written are done
// where the segments of an entry are put together (segment).
#ifndef CX_BITIO_H
#define CX_BITIO_H

#include <string.h>

#include <vector>

#include "cx.h"

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------
struct CX_KEYS;

// The bit reader of one entry's stream. The decoder copies the first four
// members into locals for its inner loop and stores them back before it calls
// cx_LoadStoredBytes. The blocks of stored bytes are kept from entry to entry
// and freed by cx_ReleaseReader.
struct CX_BIT_READER {
  uint64_t bits;         // the next bits of the stream, the first in bit 63
  uint32_t count;        // how many of them are valid: 0 to 63
  const uint8_t *next;   // the first stored byte (deciphered) not yet in bits
  const uint8_t *limit;  // cx_RefillBits may run without a check while next <= limit

  int32_t hIn;               // where the stored bytes come from
  CX_KEYS *keys;             // the cipher state that deciphers them, or none
  uint32_t lCRC;             // the running CRC register over the stored bytes
  uint32_t lCompressed_Size; // the stored bytes; at the end, those not fetched

  uint8_t *storedBytes;  // the block as read from the file
  uint8_t *plainBytes;   // the block deciphered (enciphered entries only)
  uint8_t *plain;        // what the decoder reads: storedBytes, or plainBytes
  uint64_t base;         // offset in the stored bytes of the block's first byte
  size_t filled;         // bytes in the block
  uint32_t toLoad;       // stored bytes not yet in a block
  uint64_t crcDone;      // stored bytes counted into lCRC
  uint32_t fromFile;     // stored bytes that came from the file (the rest were 0xFF)
};

// Starts the stream of one entry: storedSize stored bytes from hIn,
// deciphered with keys unless they are null, with lCRC preset. Leaves at
// least 56 bits in the reader. CX_OK or CX_ERR_NO_MEMORY.
int16_t cx_StartReader(CX_BIT_READER *reader, int32_t hIn, uint32_t storedSize, CX_KEYS *keys);
// Moves the stored bytes on when reader->next is past reader->limit. 1, or 0
// when the stream has already used more bits than its stored bytes hold
// (damage: a valid stream never reads into the zero bits behind them).
int cx_LoadStoredBytes(CX_BIT_READER *reader);
// 1 when the stream has used more bits than its stored bytes hold.
int cx_ReaderPastEnd(const CX_BIT_READER *reader);
// Ends the stream: adds the stored bytes fetched so far to lCRC, leaves in
// lCompressed_Size the stored bytes not fetched and hIn right behind the
// last byte fetched. 1 when the stream used no more bits than it stores, else 0.
int cx_EndReader(CX_BIT_READER *reader);
// Frees the reader's blocks.
void cx_ReleaseReader(CX_BIT_READER *reader);

// Tops the bit buffer up to 56 or more valid bits. Needs next <= limit.
inline void cx_RefillBits(uint64_t &bits, uint32_t &count, const uint8_t *&next) {
  uint64_t word;
  memcpy(&word, next, sizeof word);
  bits |= __builtin_bswap64(word) >> count;
  next += (63 - count) >> 3;
  count |= 56;
}

// Tops the reader up to 56 or more bits, moving the stored bytes on when
// needed; 0 when the stream has run past its stored bytes.
inline int cx_NeedBits(CX_BIT_READER &reader) {
  if (reader.next > reader.limit && !cx_LoadStoredBytes(&reader)) return 0;
  cx_RefillBits(reader.bits, reader.count, reader.next);
  return 1;
}

// The next n bits (1 to 32) without consuming them.
inline uint32_t cx_PeekBits(uint64_t bits, uint32_t n) { return static_cast<uint32_t>(bits >> (64 - n)); }

// Consumes n bits (0 to count).
inline void cx_DropBits(uint64_t &bits, uint32_t &count, uint32_t n) {
  bits <<= n;
  count -= n;
}

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------
// The bits of one segment of an entry, appended to a byte string of the
// writer's own. Compression (segment) joins the strings of an entry's
// segments in order, enciphers them, takes their CRC and writes them out.
struct CX_BIT_WRITER {
  std::vector<uint8_t> bytes;  // the whole bytes written so far
  uint64_t pendingBits;        // bits not yet in a whole byte, right-aligned (garbage above them)
  uint32_t pendingCount;       // how many: 0 to 7 between calls
};

// An empty string and no pending bits.
void init_putbits(CX_BIT_WRITER *writer);
// Appends the n (0..16) low bits of x, most significant first.
void putbits(CX_BIT_WRITER *writer, int n, uint32_t x);
// Appends the low 8 bits of b as a whole byte.
void write_byte(CX_BIT_WRITER *writer, int b);
// The number of bits written: 8 per whole byte and the pending ones.
inline uint64_t cx_BitsWritten(const CX_BIT_WRITER *writer) { return 8 * uint64_t{writer->bytes.size()} + writer->pendingCount; }

// Reads up to length bytes from an engine handle: the count read, 0 at the
// end or on a read error.
int32_t cx_mread(int32_t handle, void *buffer, int32_t length);

#endif  // CX_BITIO_H
