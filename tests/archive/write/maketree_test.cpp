// Tests of the Huffman tree builder: skewed counts are limited to 16-bit
// codes that still fill the code space, rarer symbols never get shorter
// codes, and the single-symbol and empty cases.
#include "maketree.h"

#include <gtest/gtest.h>

#include <vector>

#include "maketbl.h"

namespace {

// Kraft sum of the lengths, in units of 2^-16.
uint32_t CodeSpace(const uint8_t *len, int n) {
  uint32_t space = 0;
  for (int i = 0; i < n; ++i)
    if (len[i] != 0) space += 1u << (16 - len[i]);
  return space;
}

TEST(MakeTree, FibonacciCountsAreLimitedTo16BitsAndFillTheCodeSpace) {
  CX_TREE_BUILDER tree{};
  std::vector<uint16_t> freq(2 * CX_NC - 1, 0);
  uint16_t a = 1;
  uint16_t b = 1;
  for (int i = 0; i < 23; ++i) {  // counts 1, 1, 2, 3, 5, ..., 28,657: a tree 22 deep
    freq[static_cast<size_t>(i) * 7] = a;
    uint16_t sum = static_cast<uint16_t>(a + b);
    a = b;
    b = sum;
  }
  std::vector<uint16_t> counts(freq.begin(), freq.begin() + CX_NC);
  uint8_t len[CX_NC];
  uint16_t code[CX_NC];
  int root = make_tree(&tree, CX_NC, freq.data(), len, code);
  EXPECT_GE(root, CX_NC);
  for (int i = 0; i < CX_NC; ++i) {
    EXPECT_LE(len[i], 16);
    EXPECT_EQ(len[i] != 0, counts[static_cast<size_t>(i)] != 0) << i;
    for (int j = 0; j < CX_NC; ++j) {
      if (counts[static_cast<size_t>(i)] != 0 && counts[static_cast<size_t>(i)] < counts[static_cast<size_t>(j)]) {
        EXPECT_GE(len[i], len[j]) << i << " is rarer than " << j;
      }
    }
  }
  EXPECT_EQ(CodeSpace(len, CX_NC), 1u << 16);
  // The decoder's table builder takes the code: it is complete and canonical.
  std::vector<uint32_t> table(cx_TableEntries(CX_NC, CX_C_TABLE_BITS));
  EXPECT_EQ(make_table(CX_NC, len, CX_C_TABLE_BITS, table.data()), 1);
  for (int i = 0; i < CX_NC; ++i) {
    if (len[i] == 0) continue;
    uint64_t bits = uint64_t{code[i]} << (64 - len[i]);
    EXPECT_EQ(cx_EntrySymbol(cx_LookupCode(table.data(), CX_C_TABLE_BITS, bits)), static_cast<uint32_t>(i));
  }
}

TEST(MakeTree, FewerThanTwoSymbols) {
  CX_TREE_BUILDER tree{};
  uint16_t freq[2 * CX_NP - 1] = {};
  uint8_t len[CX_NP];
  uint16_t code[CX_NP];
  EXPECT_EQ(make_tree(&tree, CX_NP, freq, len, code), 0) << "no symbol: 0";
  freq[7] = 12;
  EXPECT_EQ(make_tree(&tree, CX_NP, freq, len, code), 7) << "the only symbol";
  EXPECT_EQ(code[7], 0);
  for (uint8_t length : len) EXPECT_EQ(length, 0);
}

TEST(MakeTree, EqualCountsGiveACompleteBalancedCode) {
  CX_TREE_BUILDER tree{};
  uint16_t freq[2 * CX_NT - 1] = {};
  for (int i = 0; i < 16; ++i) freq[i] = 5;
  uint8_t len[CX_NT];
  uint16_t code[CX_NT];
  make_tree(&tree, CX_NT, freq, len, code);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(len[i], 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(code[i], i) << "canonical: in symbol order";
}

}  // namespace
