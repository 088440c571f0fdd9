// Tests of the lookup-table builder: every code of a complete code-length
// set resolves to its symbol (or the value given for it) and length, also
// codes past the first-level table; incomplete and over-full sets give
// damaged tables, and the tables never need more entries than
// cx_TableEntries reserves (sanitizer build).
#include "maketbl.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Code {
  uint32_t symbol;
  uint32_t length;
  uint32_t bits;  // the code, right-aligned
};

// The canonical codes of a set of lengths: shorter first, then by symbol.
std::vector<Code> CanonicalCodes(const std::vector<uint8_t> &lengths) {
  std::vector<Code> codes;
  uint32_t next = 0;
  for (uint32_t length = 1; length <= 16; ++length) {
    for (uint32_t symbol = 0; symbol < lengths.size(); ++symbol)
      if (lengths[symbol] == length) codes.push_back(Code{symbol, length, next++});
    next <<= 1;
  }
  return codes;
}

// Every code, followed by any bits, looks up to its symbol and length; with
// values, to the symbol's value and the length.
void ExpectEveryCodeResolves(const std::vector<uint8_t> &lengths, int tableBits, const uint32_t *values = nullptr) {
  std::vector<uint32_t> table(cx_TableEntries(static_cast<int>(lengths.size()), tableBits));
  ASSERT_EQ(make_table(static_cast<int>(lengths.size()), lengths.data(), tableBits, table.data(), values), 1);
  for (const Code &code : CanonicalCodes(lengths)) {
    for (uint64_t tail : {0x0ull, 0xFFFFFFFFFFFFull, 0x5A5A5A5A5A5Aull}) {
      uint64_t bits = (uint64_t{code.bits} << (64 - code.length)) | (tail >> code.length);
      uint32_t entry = cx_LookupCode(table.data(), tableBits, bits);
      ASSERT_EQ(entry & CX_ENTRY_LINK, 0u) << "symbol " << code.symbol;
      if (values != nullptr) {
        EXPECT_EQ(entry, values[code.symbol] + code.length) << "symbol " << code.symbol;
        continue;
      }
      EXPECT_EQ(cx_EntrySymbol(entry), code.symbol);
      EXPECT_EQ(cx_EntryBits(entry), code.length);
    }
  }
}

// Values as a caller gives them: bits 8-30, each symbol's own, some with a
// flag in bit 30, and a few bits to take with the code in bits 0-7 (the
// decoder's kinds of entry).
std::vector<uint32_t> SomeValues(size_t n) {
  std::vector<uint32_t> values(n);
  for (uint32_t s = 0; s < n; ++s)
    values[s] = ((3 * s + 7) & 0xFFFF) << 8 | (s % 3 == 0 ? 0x40000000u : 0) | (s & 0x3F) << 24 | s % 12;
  return values;
}

// A random complete set of lengths for n symbols, some of them unused, with
// the deepest codes as long as 16 bits when skewed.
std::vector<uint8_t> RandomCompleteLengths(std::mt19937 &random, int n, bool skewed) {
  // Split the code space: start from two codes of length 1 and keep
  // splitting a random leaf (the deepest first when skewed) until enough leaves.
  std::vector<uint8_t> leaves = {1, 1};
  const int wanted = 2 + static_cast<int>(random() % static_cast<uint32_t>(n - 1));
  while (static_cast<int>(leaves.size()) < wanted) {
    size_t pick = skewed ? leaves.size() - 1 : random() % leaves.size();
    if (leaves[pick] >= 16) pick = random() % leaves.size();
    if (leaves[pick] >= 16) continue;
    uint8_t deeper = static_cast<uint8_t>(leaves[pick] + 1);
    leaves[pick] = deeper;
    leaves.push_back(deeper);
  }
  std::vector<uint8_t> lengths(static_cast<size_t>(n), 0);
  std::vector<int> symbols(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) symbols[static_cast<size_t>(i)] = i;
  std::shuffle(symbols.begin(), symbols.end(), random);
  for (size_t i = 0; i < leaves.size(); ++i) lengths[static_cast<size_t>(symbols[i])] = leaves[i];
  return lengths;
}

TEST(MakeTable, SmallCodes) {
  ExpectEveryCodeResolves({2, 2, 2, 3, 3}, 8);
  ExpectEveryCodeResolves({0, 1, 0, 1}, 8);
  ExpectEveryCodeResolves(std::vector<uint8_t>(256, 8), 8);
}

TEST(MakeTable, CodesLongerThanTheFirstLevel) {
  std::vector<uint8_t> lengths;  // 1, 2, ..., 16, 16
  for (uint8_t length = 1; length <= 16; ++length) lengths.push_back(length);
  lengths.push_back(16);
  ExpectEveryCodeResolves(lengths, 8);
  ExpectEveryCodeResolves(lengths, 12);
}

TEST(MakeTable, RandomCompleteCodesOfEveryAlphabet) {
  std::mt19937 random(2024);
  for (int round = 0; round < 300; ++round) {
    for (auto [n, bits] : {std::pair{510, 12}, std::pair{19, 8}, std::pair{13, 8}}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", alphabet " << n);
      ExpectEveryCodeResolves(RandomCompleteLengths(random, n, round % 3 == 0), bits);
    }
  }
}

TEST(MakeTable, EntriesCarryTheValuesGivenForTheSymbols) {
  std::vector<uint8_t> lengths;  // 1, 2, ..., 16, 16: codes on both levels
  for (uint8_t length = 1; length <= 16; ++length) lengths.push_back(length);
  lengths.push_back(16);
  ExpectEveryCodeResolves(lengths, 12, SomeValues(lengths.size()).data());
  std::mt19937 random(77);
  for (int round = 0; round < 50; ++round)
    ExpectEveryCodeResolves(RandomCompleteLengths(random, 510, round % 2 == 0), 12, SomeValues(510).data());

  std::vector<uint32_t> table(cx_TableEntries(13, 8));
  const std::vector<uint32_t> values = SomeValues(13);
  ASSERT_EQ(make_single_table(13, 12, 8, table.data(), values.data()), 1);
  EXPECT_EQ(cx_LookupCode(table.data(), 8, 0x1234567890ABCDEFull), values[12]) << "no bits consumed";
  EXPECT_EQ(make_single_table(13, 13, 8, table.data(), values.data()), 0);
  EXPECT_EQ(cx_LookupCode(table.data(), 8, 0), CX_ENTRY_DAMAGED) << "a symbol outside the alphabet";
}

TEST(MakeTable, SetsThatAreNoCompleteCodeGiveDamagedTables) {
  const std::vector<std::vector<uint8_t>> bad = {
      {0, 0, 0, 0},        // nothing
      {1, 0, 0},           // half the space
      {1, 1, 1},           // over-full
      {1, 2, 3, 4, 5, 5, 1},
      {17, 1, 1},          // a length over 16
  };
  for (const auto &lengths : bad) {
    std::vector<uint32_t> table(cx_TableEntries(static_cast<int>(lengths.size()), 8), 0);
    EXPECT_EQ(make_table(static_cast<int>(lengths.size()), lengths.data(), 8, table.data()), 0);
    for (uint64_t bits : {0x0ull, ~0ull, 0x8000000000000000ull, 0x1234567890ABCDEFull})
      EXPECT_EQ(cx_LookupCode(table.data(), 8, bits), CX_ENTRY_DAMAGED);
  }
}

TEST(MakeTable, SingleSymbolForm) {
  std::vector<uint32_t> table(cx_TableEntries(510, 12));
  ASSERT_EQ(make_single_table(510, 509, 12, table.data()), 1);
  for (uint64_t bits : {0x0ull, ~0ull, 0x1234567890ABCDEFull}) {
    uint32_t entry = cx_LookupCode(table.data(), 12, bits);
    EXPECT_EQ(cx_EntrySymbol(entry), 509u);
    EXPECT_EQ(cx_EntryBits(entry), 0u) << "no bits consumed";
  }
  EXPECT_EQ(make_single_table(510, 510, 12, table.data()), 0);
  EXPECT_EQ(cx_LookupCode(table.data(), 12, 0), CX_ENTRY_DAMAGED);
  EXPECT_EQ(make_single_table(13, 15, 8, table.data()), 0);
}

}  // namespace
