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

// Stores entry count times; count is a power of 2, as every run of a code is.
// Runs of 4 and more go 16 bytes per store.
void FillRun(uint32_t *to, size_t count, uint32_t entry) {
  if (count < 4) {
    to[0] = entry;
    if (count == 2) to[1] = entry;
    return;
  }
  const uint32_t four[4] = {entry, entry, entry, entry};
  for (size_t i = 0; i < count; i += 4) memcpy(to + i, four, sizeof four);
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
  for (int symbol = 0; symbol < n; ++symbol) {
    if (lengths[symbol] > CX_MAX_CODE_BITS) {
      FillDamaged(tableBits, table);
      return 0;
    }
    ++count[lengths[symbol]];
  }
  uint32_t space = 0;
  for (int bits = 1; bits <= CX_MAX_CODE_BITS; ++bits) space += count[bits] << (CX_MAX_CODE_BITS - bits);
  if (space != CODE_SPACE) {
    FillDamaged(tableBits, table);
    return 0;
  }

  // Symbols in code order (by length, then by symbol), each with its code
  // left-aligned in 16 bits.
  uint16_t sorted[CX_MAX_ALPHABET];
  uint32_t code16[CX_MAX_ALPHABET];
  uint32_t first[CX_MAX_CODE_BITS + 2] = {};
  for (int bits = 1; bits <= CX_MAX_CODE_BITS; ++bits) first[bits + 1] = first[bits] + count[bits];
  for (int symbol = 0; symbol < n; ++symbol)
    if (lengths[symbol] != 0) sorted[first[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  const uint32_t used = first[CX_MAX_CODE_BITS + 1];
  uint32_t next = 0;
  for (uint32_t k = 0; k < used; ++k) {
    code16[k] = next;
    next += uint32_t{1} << (CX_MAX_CODE_BITS - lengths[sorted[k]]);
  }

  const uint32_t shift = static_cast<uint32_t>(CX_MAX_CODE_BITS - tableBits);
  uint32_t freeIndex = uint32_t{1} << tableBits;  // next second-level table
  uint32_t linkBase = 0;
  uint32_t linkWidth = 0;
  uint32_t linkPrefix = UINT32_MAX;
  for (uint32_t k = 0; k < used; ++k) {
    const uint32_t symbol = sorted[k];
    const uint32_t bits = lengths[symbol];
    const uint32_t prefix = code16[k] >> shift;
    if (bits <= static_cast<uint32_t>(tableBits)) {
      FillRun(table + prefix, size_t{1} << (tableBits - bits), SymbolEntry(values, symbol, bits));
      continue;
    }
    if (prefix != linkPrefix) {
      // The codes under one prefix are contiguous in code order; the last is the longest.
      uint32_t last = k;
      while (last + 1 < used && (code16[last + 1] >> shift) == prefix) ++last;
      linkPrefix = prefix;
      linkWidth = lengths[sorted[last]] - static_cast<uint32_t>(tableBits);
      linkBase = freeIndex;
      freeIndex += uint32_t{1} << linkWidth;
      table[prefix] = CX_ENTRY_LINK | MakeEntry(linkBase, linkWidth);
    }
    const uint32_t low = (code16[k] >> (shift - linkWidth)) & ((uint32_t{1} << linkWidth) - 1);
    FillRun(table + linkBase + low, size_t{1} << (tableBits + linkWidth - bits), SymbolEntry(values, symbol, bits));
  }
  return 1;
}
