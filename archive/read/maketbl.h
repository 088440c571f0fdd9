// maketbl (internal): lookup tables of canonical Huffman codes, built from
// code lengths read from an archive. The lengths are untrusted: a set that
// does not form a complete code gives a table whose every lookup reports
// damage; nothing is ever written outside the table.
//
// A table is indexed by the next tableBits bits of the stream. An entry holds
// a symbol and the length of its code; a code longer than tableBits goes on
// through a second-level table indexed by the bits after the first tableBits.
#ifndef CX_MAKETBL_H
#define CX_MAKETBL_H

#include <stddef.h>
#include <stdint.h>

// Longest code of every alphabet of the format, and the largest alphabet (C).
constexpr int CX_MAX_CODE_BITS = 16;
constexpr int CX_MAX_ALPHABET = 510;

// Entry layout, chosen so that the decoder's inner loop takes each field
// with one operation:
//   bits 0-5   the bits to drop: the code's length, plus the bits the caller
//              takes with the code (a shift by the whole entry drops them,
//              since shifts count modulo 64)
//   bit 6      CX_ENTRY_LINK: the code goes on in a second-level table
//   bit 7      free for a flag of the caller's (the C code's match flag)
//   bits 8-31  the symbol, or the value the caller gave for it
// A link entry holds the index width of its second-level table in bits 0-5
// and the table's first index in bits 8-31; width 0 marks a code that cannot
// be decoded.
constexpr uint32_t CX_ENTRY_BITS_MASK = 0x3F;
constexpr uint32_t CX_ENTRY_LINK = 0x40;
constexpr uint32_t CX_ENTRY_DAMAGED = CX_ENTRY_LINK;
constexpr int CX_ENTRY_SYMBOL_SHIFT = 8;

inline uint32_t cx_EntrySymbol(uint32_t entry) { return entry >> CX_ENTRY_SYMBOL_SHIFT; }
inline uint32_t cx_EntryBits(uint32_t entry) { return entry & CX_ENTRY_BITS_MASK; }

// Entries a table needs: the first level, second-level tables of at most
// 2^(16 - tableBits) entries each, and room for the builder's 16-byte stores
// past the last run (CX_TABLE_SLACK). Every second-level table is filled by at
// least two codes (a complete code has no lone long code under a prefix), so
// there are at most symbols / 2 of them.
constexpr size_t CX_TABLE_SLACK = 3;
constexpr size_t cx_TableEntries(int symbols, int tableBits) {
  return (size_t{1} << tableBits) + static_cast<size_t>(symbols / 2) * (size_t{1} << (CX_MAX_CODE_BITS - tableBits)) +
         CX_TABLE_SLACK;
}

// Builds the table of the code with the n (at most CX_MAX_ALPHABET) lengths
// (0 = symbol unused, else 1 to 16), assigned canonically: shorter codes
// first, and within one length in symbol order. table must hold
// cx_TableEntries(n, tableBits) entries. With values, the entry of a symbol
// is values[symbol] plus its code length: a value holds what stands in place
// of the symbol in bits 8-31, perhaps a flag in bit 7 and, in bits 0-5, bits
// to take with the code (at most 63 - 16); bit 6 clear.
// Returns 1 when the lengths fill the code space exactly; otherwise 0, and
// every lookup in the table gives CX_ENTRY_DAMAGED.
int make_table(int n, const uint8_t *lengths, int tableBits, uint32_t *table, const uint32_t *values = nullptr);

// The single-symbol form: every lookup yields symbol and consumes no bits
// (or yields values[symbol] as it is). A symbol outside the alphabet of n
// symbols gives a damaged table (0), else 1.
int make_single_table(int n, uint32_t symbol, int tableBits, uint32_t *table, const uint32_t *values = nullptr);

// The entry of the code at the top of bits (the next stream bit in bit 63)
// whose first tableBits bits gave the first-level entry link (CX_ENTRY_LINK
// set). An entry with CX_ENTRY_LINK set is CX_ENTRY_DAMAGED.
inline uint32_t cx_SecondLevelEntry(const uint32_t *table, int tableBits, uint32_t link, uint64_t bits) {
  const uint32_t width = cx_EntryBits(link);
  if (width == 0) return CX_ENTRY_DAMAGED;
  return table[cx_EntrySymbol(link) + ((bits << tableBits) >> (64 - width))];
}

// The entry of the code at the top of bits. An entry with CX_ENTRY_LINK set
// is CX_ENTRY_DAMAGED.
inline uint32_t cx_LookupCode(const uint32_t *table, int tableBits, uint64_t bits) {
  const uint32_t entry = table[bits >> (64 - tableBits)];
  return entry & CX_ENTRY_LINK ? cx_SecondLevelEntry(table, tableBits, entry, bits) : entry;
}

#endif  // CX_MAKETBL_H
