// hufdecod: reads the head of each compressed block (untrusted): the block
// size and the code lengths of the T, C and P codes, and builds their tables.
// Every count and length is checked before it is used as an index, and a
// block size of 0 is damage.
#include "hufdecod.h"

#include <emmintrin.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <bit>

#include "bitio.h"
#include "common.h"

namespace {

constexpr size_t C_TABLE_ENTRIES = cx_TableEntries(CX_NC, CX_C_TABLE_BITS);
constexpr int LONGEST_SHORT_LENGTH = 6;  // a short-list length below 7 takes 3 bits
constexpr uint32_t UNARY_BITS = CX_MAX_CODE_BITS - 7 + 1;  // up to 9 one bits and the closing 0
// Bits of a T symbol in the C lengths at most: its code and a 9-bit run.
constexpr uint32_t T_SYMBOL_BITS = CX_MAX_CODE_BITS + CX_CBIT;

// The P entries of each class: its extra bits (counted with the code), its
// first distance and the mask of the extra bits. Class 0 is offset 0, class 1
// offset 1, class j from 2 on offsets 2^(j-1) and up with j - 1 extra bits.
struct DistanceValues {
  uint32_t of[16];
  constexpr DistanceValues() : of() {
    for (uint32_t j = 0; j < CX_NP; ++j) {
      const uint32_t extra = j < 2 ? 0 : j - 1;
      const uint32_t firstOffset = j < 2 ? j : 1u << (j - 1);
      of[j] = extra | ((1u << extra) - 1) << CX_ENTRY_MASK_SHIFT | (firstOffset + 1) << CX_ENTRY_DISTANCE_SHIFT;
    }
  }
};
constexpr DistanceValues DISTANCES;

// The class of a P entry (from its first offset, offset + 1 in the entry),
// and the length of its code alone.
uint32_t ClassOf(uint32_t pEntry) { return static_cast<uint32_t>(std::bit_width(cx_EntryDistance(pEntry) - 1)); }
uint32_t CodeBitsOf(uint32_t pEntry) {
  return cx_EntryBits(pEntry) - static_cast<uint32_t>(std::bit_width(cx_EntryExtraMask(pEntry)));
}

// The C entries of each symbol: a literal, or a match length flagged.
struct CharacterValues {
  uint32_t of[CX_NC];
  constexpr CharacterValues() : of() {
    for (uint32_t c = 0; c < CX_NC; ++c)
      of[c] = c < 256 ? c << CX_ENTRY_LITERAL_SHIFT | CX_LITERAL_CLASS << CX_ENTRY_CLASS_SHIFT |
                            1u << CX_ENTRY_LENGTH_SHIFT
                      : CX_ENTRY_NEEDS_P | CX_ENTRY_MATCH | (c - CX_MATCH_BASE) << CX_ENTRY_LENGTH_SHIFT;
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

// to[j] = base + gain[j] for the count (a power of 2) entries of a run.
void AddToRun(uint32_t *to, uint32_t base, const uint32_t *gain, uint32_t count) {
  if (count < 4) {
    to[0] = base + gain[0];
    if (count == 2) to[1] = base + gain[1];
    return;
  }
  const __m128i bases = _mm_set1_epi32(static_cast<int>(base));
  for (uint32_t j = 0; j < count; j += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(gain + j));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + j), _mm_add_epi32(bases, four));
  }
}

}  // namespace

// DISTANCES as the decoder's step reads them: the first distance and the
// mask apart, each taken with one load.
constexpr CX_CLASS_DISTANCES ClassDistances() {
  CX_CLASS_DISTANCES of{};
  for (uint32_t j = 0; j < CX_NP; ++j) {
    of.first[j] = static_cast<uint16_t>(cx_EntryDistance(DISTANCES.of[j]));
    of.mask[j] = static_cast<uint16_t>(cx_EntryExtraMask(DISTANCES.of[j]));
  }
  of.first[CX_LITERAL_CLASS] = 16;
  return of;
}
constexpr CX_CLASS_DISTANCES cx_ClassDistances = ClassDistances();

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
    if (reader.count < T_SYMBOL_BITS && !cx_NeedBits(reader)) return 0;
    uint32_t entry = cx_LookupCode(decoder->pt_table, CX_PT_TABLE_BITS, reader.bits);
    if (entry & CX_ENTRY_LINK) return 0;
    cx_DropBits(reader.bits, reader.count, cx_EntryBits(entry));
    const uint32_t t = cx_EntrySymbol(entry);
    if (t > 2) {
      c_len[i++] = static_cast<uint8_t>(t - 2);
      continue;
    }
    if (t == 0) {
      c_len[i++] = 0;
      continue;
    }
    int run = t == 1 ? 3 + static_cast<int>(TakeBits(reader, 4)) : 20 + static_cast<int>(TakeBits(reader, CX_CBIT));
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
  if (!read_pt_len(decoder, CX_NT, CX_TBIT, CX_T_ESCAPE) || !read_c_len(decoder) ||
      !read_pt_len(decoder, CX_NP, CX_PBIT, -1, DISTANCES.of))
    return 0;
  combine_match_codes(decoder);
  return 1;
}

void combine_match_codes(CX_DECODER *decoder) {
  uint32_t *const table = decoder->c_table;
  const uint32_t *const pTable = decoder->pt_table;
  constexpr uint32_t ENTRIES = uint32_t{1} << CX_C_TABLE_BITS;
  constexpr uint32_t P_ENTRIES = uint32_t{1} << CX_PT_TABLE_BITS;
  // What a match entry gains from the P code that follows it in f index
  // bits, for each value j of those bits: the bits of its P entry and its
  // class, or 0 when the P code does not fit in them or the whole would take
  // more than CX_MAX_RESOLVED_BITS bits. ofFollow[f] holds 2^f values for f
  // up to 8; from 9 bits on, every P entry of the first level fits, and
  // resolved[] serves for 2^(f - 8) of them each.
  uint32_t resolved[P_ENTRIES];
  uint32_t gains[2 * P_ENTRIES - 1];
  uint32_t *ofFollow[CX_PT_TABLE_BITS + 1];
  for (uint32_t j = 0; j < P_ENTRIES; ++j) {
    const uint32_t p = pTable[j];
    resolved[j] = p & CX_ENTRY_LINK ? 0 : cx_EntryBits(p) + (ClassOf(p) << CX_ENTRY_CLASS_SHIFT) - CX_ENTRY_NEEDS_P;
  }
  for (uint32_t f = 0, size = 1; f <= CX_PT_TABLE_BITS; ++f, size *= 2) {
    ofFollow[f] = gains + size - 1;
    for (uint32_t j = 0; j < size; ++j) {
      const uint32_t p = pTable[j << (CX_PT_TABLE_BITS - f)];
      const bool fits = !(p & CX_ENTRY_LINK) && CodeBitsOf(p) <= f &&
                        cx_EntryBits(p) <= CX_MAX_RESOLVED_BITS - (CX_C_TABLE_BITS - f);
      ofFollow[f][j] = fits ? resolved[j << (CX_PT_TABLE_BITS - f)] : 0;
    }
  }
  static_assert(CX_MAX_RESOLVED_BITS - (CX_C_TABLE_BITS - CX_PT_TABLE_BITS - 1) >= CX_PT_TABLE_BITS + CX_NP - 2,
                "past 8 bits after the C code, every P code of the first level and its extra bits fit");

  // The first level is a sequence of runs, one per code of up to 12 bits
  // (2^(12 - length) entries each), and single link entries.
  for (uint32_t i = 0; i < ENTRIES;) {
    const uint32_t entry = table[i];
    if (entry & CX_ENTRY_LINK) {
      ++i;
      continue;
    }
    const uint32_t follow = CX_C_TABLE_BITS - cx_EntryBits(entry);  // index bits after the C code
    const uint32_t run = uint32_t{1} << follow;
    if (entry & CX_ENTRY_MATCH) {
      if (follow <= CX_PT_TABLE_BITS) {
        AddToRun(table + i, entry, ofFollow[follow], run);
      } else {
        for (uint32_t j = 0; j < run; ++j) table[i + j] = entry + resolved[j >> (follow - CX_PT_TABLE_BITS)];
      }
    }
    i += run;
  }
}
