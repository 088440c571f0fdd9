// hufdecod: reads the head of each compressed block (untrusted): the block
// size and the code lengths of the T, C and P codes, and builds their tables.
// Every count and length is checked before it is used as an index, and a
// block size of 0 is damage.
#include "hufdecod.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "bitio.h"
#include "common.h"

namespace {

constexpr size_t C_TABLE_ENTRIES = cx_TableEntries(CX_NC, CX_C_TABLE_BITS);
constexpr int LONGEST_SHORT_LENGTH = 6;  // a short-list length below 7 takes 3 bits
constexpr uint32_t UNARY_BITS = CX_MAX_CODE_BITS - 7 + 1;  // up to 9 one bits and the closing 0

// The P entries of each class: its extra bits (counted with the code), its
// first distance and the mask of the extra bits. Class 0 is offset 0, class 1
// offset 1, class j from 2 on offsets 2^(j-1) and up with j - 1 extra bits.
struct DistanceValues {
  uint32_t of[CX_NP];
  constexpr DistanceValues() : of() {
    for (uint32_t j = 0; j < CX_NP; ++j) {
      const uint32_t extra = j < 2 ? 0 : j - 1;
      const uint32_t firstOffset = j < 2 ? j : 1u << (j - 1);
      of[j] = extra | (firstOffset + 1) << CX_ENTRY_SYMBOL_SHIFT | ((1u << extra) - 1) << CX_ENTRY_MASK_SHIFT;
    }
  }
};
constexpr DistanceValues DISTANCES;

// The C entries of each symbol: a literal, or a match length flagged.
struct CharacterValues {
  uint32_t of[CX_NC];
  constexpr CharacterValues() : of() {
    for (uint32_t c = 0; c < CX_NC; ++c)
      of[c] = c < 256 ? c << CX_ENTRY_SYMBOL_SHIFT : (c - CX_MATCH_BASE) << CX_ENTRY_SYMBOL_SHIFT | CX_ENTRY_MATCH;
  }
};
constexpr CharacterValues CHARACTERS;

// The next n (1 to 16) bits; the caller has made sure that they are loaded.
uint32_t TakeBits(CX_BIT_READER &reader, uint32_t n) {
  uint32_t value = cx_PeekBits(reader.bits, n);
  cx_DropBits(reader.bits, reader.count, n);
  return value;
}

// One short-list length: 3 bits, and from 7 on one more 1 bit per unit,
// closed by a 0 bit. -1 for a length over 16.
int TakeShortLength(CX_BIT_READER &reader) {
  uint32_t length = TakeBits(reader, 3);
  if (length <= LONGEST_SHORT_LENGTH) return static_cast<int>(length);
  uint32_t following = cx_PeekBits(reader.bits, UNARY_BITS) << (32 - UNARY_BITS);
  uint32_t ones = static_cast<uint32_t>(__builtin_clz(~following));
  if (ones >= UNARY_BITS) return -1;
  cx_DropBits(reader.bits, reader.count, ones + 1);
  return static_cast<int>(length + ones);
}

}  // namespace

int16_t huf_decode_start(CX_DECODER *decoder, int32_t hIn, uint32_t storedSize, CX_KEYS *keys) {
  if (decoder->c_table == nullptr) decoder->c_table = static_cast<uint32_t *>(malloc(C_TABLE_ENTRIES * sizeof(uint32_t)));
  if (decoder->c_table == nullptr) return CX_ERR_NO_MEMORY;
  CX_TRY(cx_StartReader(&decoder->reader, hIn, storedSize, keys));
  decoder->cx_blocksize = 0;
  return CX_OK;
}

void huf_decode_end(CX_DECODER *decoder) {
  free(decoder->c_table);
  decoder->c_table = nullptr;
  free(decoder->output.data);
  free(decoder->output.spare);
  decoder->output.data = decoder->output.spare = nullptr;
  cx_ReleaseReader(&decoder->reader);
}

int read_pt_len(CX_DECODER *decoder, int n, int nbit, int escapeIndex, const uint32_t *values) {
  CX_BIT_READER &reader = decoder->reader;
  uint8_t *const pt_len = decoder->pt_len;
  if (!cx_NeedBits(reader)) return 0;
  const int count = static_cast<int>(TakeBits(reader, static_cast<uint32_t>(nbit)));
  if (count == 0) {
    uint32_t symbol = TakeBits(reader, static_cast<uint32_t>(nbit));
    memset(pt_len, 0, static_cast<size_t>(n));
    make_single_table(n, symbol, CX_PT_TABLE_BITS, decoder->pt_table, values);
    return 1;
  }
  if (count > n) return 0;
  int i = 0;
  while (i < count) {
    if (!cx_NeedBits(reader)) return 0;
    int length = TakeShortLength(reader);
    if (length < 0) return 0;
    pt_len[i++] = static_cast<uint8_t>(length);
    if (i == escapeIndex) {
      // At most 3 zeros after the third length: i stays below 7, inside every alphabet that uses the escape.
      for (uint32_t zeros = TakeBits(reader, 2); zeros > 0; --zeros) pt_len[i++] = 0;
    }
  }
  memset(pt_len + i, 0, static_cast<size_t>(n - i));
  make_table(n, pt_len, CX_PT_TABLE_BITS, decoder->pt_table, values);
  return 1;
}

int read_c_len(CX_DECODER *decoder) {
  CX_BIT_READER &reader = decoder->reader;
  uint8_t *const c_len = decoder->c_len;
  if (!cx_NeedBits(reader)) return 0;
  const int count = static_cast<int>(TakeBits(reader, CX_CBIT));
  if (count == 0) {
    uint32_t symbol = TakeBits(reader, CX_CBIT);
    memset(c_len, 0, CX_NC);
    make_single_table(CX_NC, symbol, CX_C_TABLE_BITS, decoder->c_table, CHARACTERS.of);
    return 1;
  }
  if (count > CX_NC) return 0;
  int i = 0;
  while (i < count) {
    if (!cx_NeedBits(reader)) return 0;
    uint32_t entry = cx_LookupCode(decoder->pt_table, CX_PT_TABLE_BITS, reader.bits);
    if (entry & CX_ENTRY_LINK) return 0;
    cx_DropBits(reader.bits, reader.count, cx_EntryBits(entry));
    const uint32_t t = cx_EntrySymbol(entry);
    if (t > 2) {
      c_len[i++] = static_cast<uint8_t>(t - 2);
      continue;
    }
    int run = t == 0 ? 1 : t == 1 ? 3 + static_cast<int>(TakeBits(reader, 4)) : 20 + static_cast<int>(TakeBits(reader, CX_CBIT));
    // A run past the end of the alphabet writes zeros that the rest of the table gets anyway.
    run = std::min(run, CX_NC - i);
    memset(c_len + i, 0, static_cast<size_t>(run));
    i += run;
  }
  memset(c_len + i, 0, static_cast<size_t>(CX_NC - i));
  make_table(CX_NC, c_len, CX_C_TABLE_BITS, decoder->c_table, CHARACTERS.of);
  return 1;
}

int read_block_head(CX_DECODER *decoder) {
  if (!cx_NeedBits(decoder->reader)) return 0;
  decoder->cx_blocksize = TakeBits(decoder->reader, CX_BLOCK_BITS);
  if (decoder->cx_blocksize == 0) return 0;
  return read_pt_len(decoder, CX_NT, CX_TBIT, CX_T_ESCAPE) && read_c_len(decoder) &&
         read_pt_len(decoder, CX_NP, CX_PBIT, -1, DISTANCES.of);
}
