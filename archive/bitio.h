// bitio (internal): the bit stream between the engine's file handles and the
// Huffman coders. Bits go most significant first; the first bit of a stream
// is bit 7 of its first stored byte. The reader adds every stored byte to
// cx_lCRC as fetched and then deciphers it; the writer enciphers every byte
// and then adds it to cx_lCRC as written. The writer stops one byte short of
// the original size read so far and sets cx_bUncompressable instead.
#ifndef CX_BITIO_H
#define CX_BITIO_H

#include "cx.h"

// Reader: the next 32 bits of the stream, the next bit in bit 31.
extern uint32_t cx_nBit_Buffer;
// Writer: set when the stored size would reach the original size.
extern int16_t cx_bUncompressable;

// Reader: clears the state and loads the first 32 bits.
void init_getbits(void);
// Drops the n (0..32) leading bits of the bit buffer and shifts n new bits in.
// Past the entry's stored bytes the new bits are 0; nothing more is read.
void fillbuf(int n);
// The next n (0..16) bits, first bit most significant, consumed.
uint32_t getbits(int n);
// The next input byte from cx_hIn; 0xFF at the end of the file.
int read_byte(void);

// Writer: an empty pending byte.
void init_putbits(void);
// Appends the n (0..16) low bits of x, most significant first.
void putbits(int n, uint32_t x);
// Writes the low 8 bits of b to cx_hOut.
void write_byte(int b);

// Reads up to length bytes from an engine handle: the count read, 0 at the end.
int32_t cx_mread(int32_t handle, void *buffer, int32_t length);

#endif  // CX_BITIO_H
