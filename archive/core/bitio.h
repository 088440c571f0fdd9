// bitio (internal): the bit stream between the engine's file handles and the
// Huffman coders. Bits go most significant first; the first bit of a stream
// is bit 7 of its first stored byte.
//
// Reader: the stored bytes of an entry (untrusted) are fetched from cx_hIn in
// blocks, never past the entry's cx_lCompressed_Size bytes, and deciphered
// when cx_bEncrypt is set. Past the stored bytes the stream goes on with zero
// bits; a file that ends early gives 0xFF bytes instead of the missing ones.
// The CRC over the stored bytes (as stored, before deciphering) takes exactly
// the bytes that a reader keeping 32 bits ahead of the decoder would have
// fetched: all of them for any stream that ends within its last 4 bytes.
//
// Writer: enciphers every byte, and adds the bytes as written to cx_lCRC as
// each block of them goes to cx_hOut (cx_lCRC is complete after
// cx_EndWriter); stops one byte short of the original size read so far and
// sets cx_bUncompressable instead.
#ifndef CX_BITIO_H
#define CX_BITIO_H

#include <string.h>

#include "cx.h"

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------
// The decoder copies these into locals for its inner loop and stores them back
// before it calls cx_LoadStoredBytes.
struct CX_BIT_READER {
  uint64_t bits;         // the next bits of the stream, the first in bit 63
  uint32_t count;        // how many of them are valid: 0 to 63
  const uint8_t *next;   // the first stored byte (deciphered) not yet in bits
  const uint8_t *limit;  // cx_RefillBits may run without a check while next <= limit
};
extern CX_BIT_READER cx_Reader;

// Starts the stream of one entry: cx_lCompressed_Size stored bytes from
// cx_hIn, with cx_lCRC, cx_bEncrypt and cx_Encryption_Key as the entry set
// them. Leaves at least 56 bits in cx_Reader. CX_OK or CX_ERR_NO_MEMORY.
int16_t cx_StartReader(void);
// Moves the stored bytes on when reader->next is past reader->limit. 1, or 0
// when the stream has already used more bits than its stored bytes hold
// (damage: a valid stream never reads into the zero bits behind them).
int cx_LoadStoredBytes(CX_BIT_READER *reader);
// 1 when the stream has used more bits than its stored bytes hold.
int cx_ReaderPastEnd(void);
// Ends the stream: adds the stored bytes fetched so far to cx_lCRC, leaves in
// cx_lCompressed_Size the stored bytes not fetched and cx_hIn right behind the
// last byte fetched. 1 when the stream used no more bits than it stores, else 0.
int cx_EndReader(void);
// Frees the reader's buffers (huf_decode_end).
void cx_ReleaseReader(void);

// Tops the bit buffer up to 56 or more valid bits. Needs next <= limit.
inline void cx_RefillBits(uint64_t &bits, uint32_t &count, const uint8_t *&next) {
  uint64_t word;
  memcpy(&word, next, sizeof word);
  bits |= __builtin_bswap64(word) >> count;
  next += (63 - count) >> 3;
  count |= 56;
}

// Tops cx_Reader up to 56 or more bits, moving the stored bytes on when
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
// Set when the stored size would reach the original size.
extern int16_t cx_bUncompressable;

// An empty pending byte and an empty output block.
void init_putbits(void);
// Appends the n (0..16) low bits of x, most significant first.
void putbits(int n, uint32_t x);
// Adds the low 8 bits of b to the output block; a full block goes to cx_hOut
// and into cx_lCRC.
void write_byte(int b);
// Writes the rest of the output block to cx_hOut and adds it to cx_lCRC. A
// write that falls short shows in the position of cx_hOut (the caller's write
// check).
void cx_EndWriter(void);

// Reads up to length bytes from an engine handle: the count read, 0 at the
// end or on a read error.
int32_t cx_mread(int32_t handle, void *buffer, int32_t length);

#endif  // CX_BITIO_H
