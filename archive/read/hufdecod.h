// hufdecod (internal): the compressed block format, and reading the head of
// each block from the bit stream: the block size and the three codes (T, the
// code of the C code lengths; C, literals and match lengths; P, position
// classes) as lookup tables. The stream is untrusted: a count beyond the
// alphabet, a code length over 16, a P count of 14 or 15 or a block size of 0
// ends the entry as damaged; a code-length set that is not a complete code makes its table
// report damage as soon as a symbol is decoded from it.
#ifndef CX_HUFDECOD_H
#define CX_HUFDECOD_H

#include <stdint.h>

#include "bitio.h"
#include "maketbl.h"

// The block format (fixed; no other values are produced or accepted).
constexpr int CX_NC = 510;        // C alphabet: literals 0-255, match lengths 3-256 as 256-509
constexpr int CX_NT = 19;         // T alphabet: zero runs 0-2, lengths 1-16 as 3-18
constexpr int CX_NP = 13;         // P alphabet: offset classes 0-12
constexpr int CX_CBIT = 9;        // width of the C count field
constexpr int CX_TBIT = 5;        // width of the T count field
constexpr int CX_PBIT = 4;        // width of the P count field
constexpr int CX_T_ESCAPE = 3;    // the T zero-run escape follows the third T length
constexpr int CX_BLOCK_BITS = 16; // width of the block size field
constexpr int CX_THRESHOLD = 3;   // shortest match
constexpr int CX_MATCH_BASE = 256 - CX_THRESHOLD;  // C symbol - CX_MATCH_BASE = match length

// Lookup table widths: 12 bits resolve most C codes, 8 bits most T and P codes.
constexpr int CX_C_TABLE_BITS = 12;
constexpr int CX_PT_TABLE_BITS = 8;

// The entries of the C code (maketbl.h has the general layout) are laid out
// so that a literal and a match whose P code is resolved with it decode the
// same way, without telling them apart by a branch:
//   bits 0-5   bits to drop: the C code's; for a match resolved with its P
//              code, those of the C code, the P code and the extra bits
//   bit 6      CX_ENTRY_LINK (maketbl.h)
//   bit 7      CX_ENTRY_MATCH: a match symbol
//   bits 8-16  the bytes the symbol produces: 1 for a literal, else the length
//   bits 17-20 the P class (a literal has CX_LITERAL_CLASS, a distance that
//              takes no special care)
//   bits 21-28 the literal byte
//   bit 29     CX_ENTRY_NEEDS_P: a match whose P code is looked up on its own
// The first-level entries of match symbols start with CX_ENTRY_NEEDS_P, and
// combine_match_codes resolves every one whose P code follows within the
// table's index bits. Entries without CX_ENTRY_LINK and CX_ENTRY_NEEDS_P take
// at most CX_MAX_RESOLVED_BITS bits.
constexpr uint32_t CX_ENTRY_MATCH = 0x80;
constexpr uint32_t CX_ENTRY_NEEDS_P = 1u << 29;
constexpr uint32_t CX_ENTRY_SLOW = CX_ENTRY_LINK | CX_ENTRY_NEEDS_P;
constexpr int CX_ENTRY_LENGTH_SHIFT = 8;
constexpr int CX_ENTRY_CLASS_SHIFT = 17;
constexpr int CX_ENTRY_LITERAL_SHIFT = 21;
constexpr uint32_t CX_LITERAL_CLASS = 13;
constexpr uint32_t CX_MAX_RESOLVED_BITS = 22;
inline uint32_t cx_EntryLiteral(uint32_t entry) { return (entry >> CX_ENTRY_LITERAL_SHIFT) & 0xFF; }
inline uint32_t cx_EntryMatchLength(uint32_t entry) { return (entry >> CX_ENTRY_LENGTH_SHIFT) & 0x1FF; }
inline uint32_t cx_EntryClass(uint32_t entry) { return (entry >> CX_ENTRY_CLASS_SHIFT) & 0xF; }
// The entries of the P code give, in place of the class, what a match needs:
// in bits 0-5 the bits of the code and of the extra bits after it together,
// in bits 8-18 the mask of the extra bits (the low bits of those taken), and
// in bits 19-31 the distance of the class's first offset (offset + 1).
// cx_ClassDistances holds the first distance and the mask of each class, and
// for CX_LITERAL_CLASS a distance of 16 without extra bits.
constexpr int CX_ENTRY_MASK_SHIFT = 8;
constexpr int CX_ENTRY_DISTANCE_SHIFT = 19;
constexpr uint32_t cx_EntryDistance(uint32_t entry) { return entry >> CX_ENTRY_DISTANCE_SHIFT; }
constexpr uint32_t cx_EntryExtraMask(uint32_t entry) { return (entry >> CX_ENTRY_MASK_SHIFT) & 0x7FF; }
struct CX_CLASS_DISTANCES {  // indexed by the 4-bit class field of a C entry
  uint16_t first[16];        // distance of the class's first offset
  uint16_t mask[16];         // mask of its extra bits
};
extern const CX_CLASS_DISTANCES cx_ClassDistances;

// The decoded bytes of one entry, in a buffer that keeps the 4,096 bytes
// before the bytes of the current call (decode.h has its size).
struct CX_DECODE_OUTPUT {
  uint8_t *data;
  uint8_t *spare;  // the other buffer: the window moves there when data is full
  size_t begin;  // first byte not yet delivered
  size_t end;    // end of the bytes decoded: a match may run past what a call asked for
  size_t floor;  // the entry's first byte, or 0 once it has left the buffer
};

// The state of the block decoder for one entry at a time. Its tables and
// buffers are kept from entry to entry and freed by huf_decode_end.
struct CX_DECODER {
  CX_BIT_READER reader;
  // C symbols left in the current block; 0: a block head comes next.
  int64_t cx_blocksize;
  uint8_t c_len[CX_NC];   // C code lengths of the current block
  uint8_t pt_len[CX_NT];  // T code lengths, then P code lengths (13 used)
  uint32_t *c_table;      // C lookup table (heap)
  uint32_t pt_table[cx_TableEntries(CX_NT, CX_PT_TABLE_BITS)];  // T, then P lookup table
  CX_DECODE_OUTPUT output;  // its data on the heap
};

// Starts the decoding of an entry: storedSize stored bytes from hIn,
// deciphered with keys unless they are null. Allocates the tables if there
// are none, starts the bit reader (cx_StartReader) and sets cx_blocksize
// to 0. CX_OK or CX_ERR_NO_MEMORY.
int16_t huf_decode_start(CX_DECODER *decoder, int32_t hIn, uint32_t storedSize, CX_KEYS *keys);
// Frees the decoder's tables and buffers (cxCleanup).
void huf_decode_end(CX_DECODER *decoder);

// Reads a block head at the position of the reader: the block size into
// cx_blocksize, then the T, C and P codes. 1, or 0 when the head is damaged:
// a block size of 0 is damage too (no writer makes one, and its symbols would
// never end).
int read_block_head(CX_DECODER *decoder);
// Reads code lengths in the short-list form into pt_len (n symbols, count
// field nbit bits wide, zero-run escape after the length escapeIndex - 1, or
// none for -1) and builds pt_table, whose entries hold values[symbol] when
// values are given. 1, or 0 when damaged.
int read_pt_len(CX_DECODER *decoder, int n, int nbit, int escapeIndex, const uint32_t *values = nullptr);
// Reads the C code lengths with the T code into c_len and builds c_table.
// 1, or 0 when damaged.
int read_c_len(CX_DECODER *decoder);
// Resolves the first-level C entries of match symbols whose P code follows
// within the table's index bits (and takes at most CX_MAX_RESOLVED_BITS bits
// with its extra bits): from the P table of the block, they get the P class
// and the bits of both codes and the extra bits, and lose CX_ENTRY_NEEDS_P.
void combine_match_codes(CX_DECODER *decoder);

#endif  // CX_HUFDECOD_H
