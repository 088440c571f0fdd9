// maketbl: builds the two-level lookup table of a canonical Huffman code from
// code lengths read from the archive (untrusted). Lengths that over-fill or
// under-fill the 16-bit code space, or that are all 0, give a table that
// reports damage on every lookup; the builder never writes outside the table.
#include "maketbl.h"

#include <string.h>

#include <algorithm>

namespace {

constexpr uint32_t CODE_SPACE = uint32_t{1} << CX_MAX_CODE_BITS;

uint32_t MakeEntry(uint32_t symbol, uint32_t bits) { return (symbol << CX_ENTRY_SYMBOL_SHIFT) | bits; }

uint32_t SymbolEntry(const uint32_t *values, uint32_t symbol, uint32_t bits) {
  return values != nullptr ? values[symbol] + bits : MakeEntry(symbol, bits);
}

void FillDamaged(int tableBits, uint32_t *table) { std::fill_n(table, size_t{1} << tableBits, CX_ENTRY_DAMAGED); }

// Stores entry count times (a power of 2, as every run of a code is) from
// to on, 16 bytes per store: a run of fewer than 4 entries writes up to 3
// more. Runs are filled in table order, so a later run or link overwrites
// them; behind the last run they land in the table's slack.
void FillRun(uint32_t *to, size_t count, uint32_t entry) {
  const uint32_t four[4] = {entry, entry, entry, entry};
  size_t i = 0;
  do {
    memcpy(to + i, four, sizeof four);
    i += 4;
  } while (i < count);
}

}  // namespace

int make_single_table(int n, uint32_t symbol, int tableBits, uint32_t *table, const uint32_t *values) {
  if (symbol >= static_cast<uint32_t>(n)) {
    FillDamaged(tableBits, table);
    return 0;
  }
  std::fill_n(table, size_t{1} << tableBits, SymbolEntry(values, symbol, 0));
  return 1;
}

int make_table(int n, const uint8_t *lengths, int tableBits, uint32_t *table, const uint32_t *values) {
  uint32_t count[CX_MAX_CODE_BITS + 1] = {};
  if (n > CX_MAX_ALPHABET) {
    FillDamaged(tableBits, table);
    return 0;
  }
  uint8_t longest = 0;
  for (int symbol = 0; symbol < n; ++symbol) {
    longest = std::max(longest, lengths[symbol]);
    ++count[std::min<uint8_t>(lengths[symbol], CX_MAX_CODE_BITS)];
  }
  uint32_t space = 0;
  for (int bits = 1; bits <= CX_MAX_CODE_BITS; ++bits) space += count[bits] << (CX_MAX_CODE_BITS - bits);
  if (longest > CX_MAX_CODE_BITS || space != CODE_SPACE) {
    FillDamaged(tableBits, table);
    return 0;
  }

  // Symbols in code order: by length, then by symbol. Unused symbols go to
  // the slots in front, which nothing reads.
  uint16_t order[CX_MAX_ALPHABET];
  uint32_t first[CX_MAX_CODE_BITS + 1];
  first[0] = 0;
  for (int bits = 1; bits <= CX_MAX_CODE_BITS; ++bits) first[bits] = first[bits - 1] + count[bits - 1];
  for (int symbol = 0; symbol < n; ++symbol) order[first[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  const uint16_t *const sorted = order + count[0];
  const uint32_t used = static_cast<uint32_t>(n) - count[0];

  // Canonical codes of up to tableBits bits fill the first level from its
  // start, each a run of 2^(tableBits - length) entries, in code order.
  const uint32_t B = static_cast<uint32_t>(tableBits);
  uint32_t k = 0;
  uint32_t index = 0;
  for (; k < used && lengths[sorted[k]] <= B; ++k) {
    const uint32_t bits = lengths[sorted[k]];
    const size_t run = size_t{1} << (B - bits);
    FillRun(table + index, run, SymbolEntry(values, sorted[k], bits));
    index += static_cast<uint32_t>(run);
  }

  // Longer codes: their first tableBits bits are the prefixes from index on,
  // each the link to a second-level table as wide as its longest code needs.
  uint32_t code = index << (CX_MAX_CODE_BITS - B);  // the next code, left-aligned in 16 bits
  uint32_t freeIndex = uint32_t{1} << B;           // next second-level table
  while (k < used) {
    const uint32_t prefix = code >> (CX_MAX_CODE_BITS - B);
    // The codes under one prefix are contiguous in code order; the last is the longest.
    uint32_t last = k;
    for (uint32_t next = code + (CODE_SPACE >> lengths[sorted[k]]);
         last + 1 < used && next >> (CX_MAX_CODE_BITS - B) == prefix; next += CODE_SPACE >> lengths[sorted[last]])
      ++last;
    const uint32_t width = lengths[sorted[last]] - B;
    table[prefix] = CX_ENTRY_LINK | MakeEntry(freeIndex, width);
    for (; k <= last; ++k) {
      const uint32_t bits = lengths[sorted[k]];
      const uint32_t low = (code >> (CX_MAX_CODE_BITS - B - width)) & ((uint32_t{1} << width) - 1);
      FillRun(table + freeIndex + low, size_t{1} << (B + width - bits), SymbolEntry(values, sorted[k], bits));
      code += CODE_SPACE >> bits;
    }
    freeIndex += uint32_t{1} << width;
  }
  return 1;
}
