// Tests of the block decoder on hand-built streams: each case writes its bits
// field by field (most significant bit first, as the format reads them) and
// says what the decoder must give: the bytes, or damage (CX_ERR_CRC).
#include "decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bitio.h"
#include "engine_fixture.h"
#include "bits.h"
#include "hufdecod.h"
#include "lh4.h"

using testing_support::Bits;
using testing_support::LhasaPrint;
using testing_support::WrapAsLh4;
using testing_support::WriteFile;

namespace {

// A block head whose three codes are single symbols: no bits per symbol.
Bits &SingleSymbolBlock(Bits &bits, uint32_t blockSize, uint32_t cSymbol, uint32_t pClass) {
  return bits.put(16, blockSize)       // block size
      .put(5, 0).put(5, 0)             // T: count 0, single symbol 0 (not used)
      .put(9, 0).put(9, cSymbol)       // C: count 0, single symbol
      .put(4, 0).put(4, pClass);       // P: count 0, single class
}

// A block of 256 literals that all have 8-bit codes, so that each literal's
// code is its byte value: T is the single symbol 10 (length 8, no bits), and
// C sends 256 lengths at no cost.
Bits &RawLiteralBlock(Bits &bits, const std::string &literals) {
  bits.put(16, static_cast<uint32_t>(literals.size()))  // block size
      .put(5, 0).put(5, 10)                             // T: single symbol 10 = length 8
      .put(9, 256)                                      // C: 256 lengths, each T symbol 10 (0 bits)
      .put(4, 0).put(4, 0);                             // P: single class 0
  for (unsigned char c : literals) bits.put(8, c);      // literal codes = byte values
  return bits;
}

struct Decoded {
  int32_t status;  // count delivered, or CX_ERR_CRC
  std::string bytes;
};

class DecodeTest : public EngineTest {
 protected:
  // Decodes size bytes of the stream in calls of at most step bytes.
  Decoded Run(const std::string &stream, size_t size, uint32_t step = CX_DECODE_CHUNK) {
    WriteFile(scratch_ / "stream", stream);
    const int32_t hIn = cxOpenFile("stream", CX_OPEN_READ);
    EXPECT_GE(hIn, 0);
    EXPECT_EQ(decode_start(&decoder_, hIn, static_cast<uint32_t>(stream.size()), nullptr), CX_OK);
    Decoded result{0, ""};
    while (result.bytes.size() < size) {
      uint32_t count = static_cast<uint32_t>(std::min<size_t>(step, size - result.bytes.size()));
      const uint8_t *bytes = nullptr;
      result.status = decode(&decoder_, count, &bytes);
      if (result.status < 0) break;
      result.bytes.append(reinterpret_cast<const char *>(bytes), count);
    }
    endedWithinStream_ = cx_EndReader(&decoder_.reader);
    return result;
  }
  void TearDown() override {
    huf_decode_end(&decoder_);
    EngineTest::TearDown();
  }
  CX_DECODER decoder_{};
  int endedWithinStream_ = -1;
};

struct StreamCase {
  const char *name;
  std::function<std::string()> stream;
  std::function<std::string()> expected;  // empty function: damage expected
  size_t damagedSize = 0;                 // bytes asked for when damage is expected
  bool lh4Reads = true;                   // lhasa decodes it the same way (a rule that -lh4- shares)
};

std::string Repeat(const std::string &unit, size_t length) {
  std::string out;
  while (out.size() < length) out += unit;
  return out.substr(0, length);
}

// A T code of 17 symbols with lengths 1, 2, ..., 15, 16, 16: every length
// from 1 to 16 in the short-list form, the longest past the 8-bit table.
// The code of symbol t is t one bits and a 0 bit; symbol 16 is 16 one bits.
Bits &SkewedTCode(Bits &bits) {
  bits.put(5, 17);                                                    // T count 17
  auto length = [&](int v) -> Bits & {
    if (v < 7) return bits.put(3, static_cast<uint32_t>(v));          // 3 bits
    return bits.put(3, 7).put(v - 7, (1u << (v - 7)) - 1).put(1, 0);  // 111, v - 7 ones, 0
  };
  length(1), length(2), length(3);
  bits.put(2, 0);                                                     // escape: no zeros
  for (int v = 4; v <= 16; ++v) length(v);
  return length(16);
}

Bits &SkewedT(Bits &bits, int t) { return t == 16 ? bits.put(16, 0xFFFF) : bits.put(t + 1, (1u << (t + 1)) - 2); }

// The canonical codes of lengths 1, 2, ..., n - 1, n - 1 for n symbols in
// order: k - 1 one bits and a 0 bit for length k; the last, n - 1 one bits.
Bits &SkewedSymbols(Bits &bits, int n) {
  for (int k = 1; k < n; ++k) bits.put(k, (1u << k) - 2);
  return bits.put(n - 1, (1u << (n - 1)) - 1);
}

const std::vector<StreamCase> &Cases() {
  static const std::vector<StreamCase> cases = {
      {"single C symbol costs no bits",
       [] {
         Bits b;
         return SingleSymbolBlock(b, 5, 'A', 0).bytes();
       },
       [] { return std::string("AAAAA"); }},
      {"T escape read after the third length when the T count is 3",
       [] {
         Bits b;
         b.put(16, 4)                                 // block size 4
             .put(5, 3)                               // T count 3
             .put(3, 1).put(3, 1).put(3, 0)           // T lengths 1, 1, 0
             .put(2, 2)                               // escape: 2 more zeros (count toward n)
             .put(9, 0).put(9, 'q')                   // C single 'q' (T unused)
             .put(4, 0).put(4, 0);                    // P single 0
         return b.bytes();
       },
       [] { return std::string("qqqq"); }},
      {"runs of 1, 2, 3, 18, 19 and 20 zero lengths",
       [] {
         // T lengths 2, 2, 2, 3, 3 for symbols 0-4: codes 00 01 10 110 111.
         Bits b;
         b.put(16, 12).put(5, 5).put(3, 2).put(3, 2).put(3, 2).put(2, 0).put(3, 3).put(3, 3);
         // C lengths: 1 zero, len 1 ('\1'), 2 zeros, 3 zeros, 18 zeros, 19 zeros, 20 zeros, len 1.
         b.put(9, 1 + 1 + 2 + 3 + 18 + 19 + 20 + 1);
         b.put(2, 0);                                   // T0: one zero (symbol 0)
         b.put(3, 6);                                   // T3: length 1 (symbol 1)
         b.put(2, 0).put(2, 0);                         // T0 T0: two zeros
         b.put(2, 1).put(4, 0);                         // T1 + 0: three zeros
         b.put(2, 1).put(4, 15);                        // T1 + 15: eighteen zeros
         b.put(2, 0).put(2, 1).put(4, 15);              // T0, T1 + 15: nineteen zeros
         b.put(2, 2).put(9, 0);                         // T2 + 0: twenty zeros
         b.put(3, 6);                                   // T3: length 1 (symbol 64)
         b.put(4, 0).put(4, 0);                         // P single 0
         for (int i = 0; i < 12; ++i) b.put(1, i % 3 == 0 ? 1 : 0);  // 64 1 1 64 1 1 ...
         return b.bytes();
       },
       [] { return Repeat(std::string("@\1\1"), 12); }},
      {"T codes of 1 to 16 bits, C codes of up to 14 bits",
       [] {
         // C lengths 1, 2, ..., 14, 14 for the letters a to o.
         Bits b;
         b.put(16, 15);
         SkewedTCode(b);
         b.put(9, 'a' + 15);                            // C count
         SkewedT(b, 2).put(9, 'a' - 20);                // T2: 20 + 77 = 97 zeros
         for (int length = 1; length <= 14; ++length) SkewedT(b, length + 2);
         SkewedT(b, 16);                                // length 14 again
         b.put(4, 0).put(4, 0);                         // P single 0
         return SkewedSymbols(b, 15).bytes();           // each letter once
       },
       [] { return std::string("abcdefghijklmno"); }},
      {"C codes of 16 bits",
       [] {
         // T: symbols 2-16 of length 4 (codes 0000-1110), 17 and 18 of length 5 (11110, 11111).
         Bits b;
         b.put(16, 17).put(5, 19).put(3, 0).put(3, 0).put(3, 4).put(2, 0);
         for (int s = 3; s <= 16; ++s) b.put(3, 4);
         b.put(3, 5).put(3, 5);
         auto t = [&](int s) -> Bits & { return s <= 16 ? b.put(4, static_cast<uint32_t>(s - 2)) : b.put(5, s == 17 ? 30u : 31u); };
         b.put(9, 'a' + 17);                            // C count
         t(2).put(9, 'a' - 20);                         // 97 zeros
         for (int length = 1; length <= 16; ++length) t(length + 2);
         t(18);                                         // length 16 again: letters a-q get 1..16, 16
         b.put(4, 0).put(4, 0);                         // P single 0
         return SkewedSymbols(b, 17).bytes();
       },
       [] { return std::string("abcdefghijklmnopq"); }},
      {"a block size of 0 is damage",
       [] {
         Bits b;
         return SingleSymbolBlock(b, 0, 'z', 0).put(16, 0xFFFF).bytes();  // no writer makes one
       },
       nullptr, 300},
      {"matches of period 3 across slice boundaries",
       [] {
         Bits b;
         SingleSymbolBlock(b, 1, 'a', 0);
         SingleSymbolBlock(b, 1, 'b', 0);
         SingleSymbolBlock(b, 1, 'c', 0);
         SingleSymbolBlock(b, 40, CX_MATCH_BASE + 256, 2);  // length 256, class 2: offsets 2-3
         for (int i = 0; i < 40; ++i) b.put(1, 0);           // extra bit 0: offset 2, distance 3
         return b.bytes();
       },
       [] { return Repeat("abc", 3 + 40 * 256); }},
      {"offset 4,095 reaches the first byte; offset 0 repeats the last",
       [] {
         std::string literals;
         for (int i = 0; i < 4096; ++i) literals += static_cast<char>((i * 7 + i / 256) & 0xFF);
         Bits b;
         RawLiteralBlock(b, literals);
         SingleSymbolBlock(b, 1, CX_MATCH_BASE + 256, 12).put(11, 0x7FF);  // class 12, all extra bits: 4,095
         SingleSymbolBlock(b, 1, CX_MATCH_BASE + 256, 0);                  // offset 0
         return b.bytes();
       },
       [] {
         std::string out;
         for (int i = 0; i < 4096; ++i) out += static_cast<char>((i * 7 + i / 256) & 0xFF);
         out += out.substr(0, 256);
         out += std::string(256, out.back());
         return out;
       }},
      {"P code of invalid lengths is harmless while no match is decoded",
       [] {
         Bits b;
         b.put(16, 2).put(5, 0).put(5, 0).put(9, 0).put(9, 'x');
         b.put(4, 1).put(3, 3);  // P count 1: class 0 has length 3, an incomplete code
         return b.bytes();
       },
       [] { return std::string("xx"); }},
      {"P single class outside the alphabet is harmless while no match is decoded",
       [] {
         Bits b;
         return SingleSymbolBlock(b, 3, 'y', 15).bytes();
       },
       [] { return std::string("yyy"); }},

      // Damage.
      {"T count over the alphabet",
       [] { return Bits().put(16, 1).put(5, 20).put(16, 0).bytes(); }, nullptr, 1},
      {"T count 31",
       [] { return Bits().put(16, 1).put(5, 31).put(16, 0).bytes(); }, nullptr, 1},
      {"P count 14",
       [] { return Bits().put(16, 1).put(5, 0).put(5, 0).put(9, 0).put(9, 'a').put(4, 14).put(16, 0).bytes(); },
       nullptr, 1},
      {"P count 15",
       [] { return Bits().put(16, 1).put(5, 0).put(5, 0).put(9, 0).put(9, 'a').put(4, 15).put(16, 0).bytes(); },
       nullptr, 1},
      {"C count 511",
       [] { return Bits().put(16, 1).put(5, 0).put(5, 3).put(9, 511).put(16, 0).bytes(); }, nullptr, 1},
      {"T length over 16",
       [] { return Bits().put(16, 1).put(5, 2).put(3, 7).put(10, 0x3FF).put(16, 0).bytes(); }, nullptr, 1},
      {"C lengths that do not fill the code space",
       [] {
         Bits b;
         b.put(16, 1).put(5, 0).put(5, 3);  // T single 3: every C length is 1, at no cost
         b.put(9, 1);                       // one C length: symbol 0 has length 1, half the space
         return b.put(4, 0).put(4, 0).put(8, 0).bytes();
       },
       nullptr, 1},
      {"C lengths that over-fill the code space",
       [] {
         Bits b;
         b.put(16, 1).put(5, 0).put(5, 3);  // T single 3: every C length is 1
         b.put(9, 3);                       // three codes of length 1
         return b.put(4, 0).put(4, 0).put(8, 0).bytes();
       },
       nullptr, 1},
      {"C single symbol outside the alphabet",
       [] {
         Bits b;
         return SingleSymbolBlock(b, 1, 510, 0).bytes();
       },
       nullptr, 1},
      {"a zero run past the alphabet leaves no C code",
       [] {
         Bits b;
         b.put(16, 1).put(5, 0).put(5, 2);  // T single 2: every T symbol is a long zero run
         b.put(9, 510).put(9, 511);         // C count 510; run of 20 + 511 = 531 zeros
         return b.put(4, 0).put(4, 0).put(8, 0).bytes();
       },
       nullptr, 1},
      {"a match before the entry's first byte",
       [] {
         Bits b;
         return SingleSymbolBlock(b, 1, CX_MATCH_BASE + 3, 0).bytes();
       },
       nullptr, 3},
      {"a match further back than the bytes decoded",
       [] {
         Bits b;
         SingleSymbolBlock(b, 2, 'a', 0);
         return SingleSymbolBlock(b, 1, CX_MATCH_BASE + 3, 2).put(1, 0).bytes();  // distance 3 after 2 bytes
       },
       nullptr, 5},
      {"P single class outside the alphabet used by a match",
       [] {
         Bits b;
         SingleSymbolBlock(b, 1, 'a', 0);
         return SingleSymbolBlock(b, 1, CX_MATCH_BASE + 3, 13).bytes();
       },
       nullptr, 4},
  };
  return cases;
}

class StreamCaseTest : public DecodeTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(StreamCaseTest, DecodesOrRefuses) {
  const StreamCase &c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  if (c.expected) {
    std::string expected = c.expected();
    Decoded whole = Run(c.stream(), expected.size());
    EXPECT_EQ(whole.status, static_cast<int32_t>(std::min<size_t>(expected.size(), CX_DECODE_CHUNK)));
    EXPECT_EQ(whole.bytes, expected);
    EXPECT_EQ(endedWithinStream_, 1);
    // An independent decoder of the format reads the same bytes from the stream.
    if (c.lh4Reads) {
      WriteFile(scratch_ / "case.lzh", WrapAsLh4("case", c.stream(), expected));
      auto lhasa = LhasaPrint(scratch_ / "case.lzh");
      EXPECT_EQ(lhasa.status, 0);
      EXPECT_EQ(lhasa.output, expected) << "lhasa";
    }
    // The same in calls of one slice, and of odd sizes: matches run on from call to call.
    for (uint32_t step : {CX_WINDOW_SIZE, 1000u}) {
      cx_CloseAllFiles();
      EXPECT_EQ(Run(c.stream(), expected.size(), step).bytes, expected) << "calls of " << step;
    }
  } else {
    EXPECT_EQ(Run(c.stream(), c.damagedSize).status, CX_ERR_CRC);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamCaseTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           std::string name = Cases()[info.param].name;
                           for (char &ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST_F(DecodeTest, ReadsNoBitsPastTheLastSymbol) {
  Bits b;
  SingleSymbolBlock(b, 2, 'k', 0);
  std::string stream = b.bytes() + std::string(40, '\x55');  // slack behind the stream
  EXPECT_EQ(Run(stream, 2).bytes, "kk");
  EXPECT_EQ(endedWithinStream_, 1);
  // The block head is 52 bits; 32 bits of look-ahead beyond reach byte 11.
  EXPECT_EQ(decoder_.reader.lCompressed_Size, stream.size() - 11);
}

TEST_F(DecodeTest, AStreamThatNeedsBitsBeyondItsStoredBytesIsDamaged) {
  Bits head;
  std::string stream = SingleSymbolBlock(head, 1, 'a', 0).bytes();  // a head of 52 bits
  EXPECT_EQ(Run(stream.substr(0, 6), 1).status, CX_ERR_CRC) << "a head that ends in the zero bits behind the data";
  cx_CloseAllFiles();

  Bits literals;
  stream = RawLiteralBlock(literals, "abcd").bytes();  // 43 bits of head, then 8 bits per literal
  ASSERT_EQ(stream.size(), 10u);
  Decoded decoded = Run(stream.substr(0, 8), 4);  // 64 bits: the third literal is cut
  EXPECT_EQ(decoded.status, 4);
  EXPECT_EQ(decoded.bytes, std::string("ab") + static_cast<char>('c' & 0xF8) + '\0');
  EXPECT_EQ(endedWithinStream_, 0) << "the last literals were read from the zero bits behind the data";
}

// Random streams of several blocks, each with codes of a random shape: code
// lengths of 0 (single symbol) to 16 for C, P and T, literals and matches of
// every class, enough symbols per block that the decoder's fast paths run.
// Each stream is written with the expected bytes beside it.
class RandomStream {
 public:
  explicit RandomStream(uint32_t seed) : random_(seed) {
    for (int blocks = Pick(1, 4); blocks > 0 && expected_.size() < 200000; --blocks) PutBlock();
  }
  std::string stream() const { return bits_.bytes(); }
  const std::string &expected() const { return expected_; }

 private:
  struct Code {
    std::vector<uint8_t> lengths;  // per symbol, 0 for one not in the code
    std::vector<uint32_t> codes;   // canonical, by length then symbol
    int single = -1;               // the symbol of a single-symbol code (no bits), else -1
    std::vector<int> of16Bits;     // the symbol each 16-bit value starts with
  };

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // A complete code of leaves symbols of the alphabet: a tree grown by
  // splitting a leaf at a time (the deepest, or any), at most 16 deep. One of
  // its symbols is below firstSymbols (a literal for the C code).
  Code RandomCode(int alphabet, int leaves, int firstSymbols) {
    std::vector<int> depths{0};
    const bool deep = Pick(0, 1) == 1;
    while (static_cast<int>(depths.size()) < leaves) {
      std::vector<size_t> open;
      for (size_t i = 0; i < depths.size(); ++i)
        if (depths[i] < 16) open.push_back(i);
      size_t at = open[static_cast<size_t>(Pick(0, static_cast<int>(open.size()) - 1))];
      auto shallower = [&](size_t a, size_t b) { return depths[a] < depths[b]; };
      if (deep) at = *std::max_element(open.begin(), open.end(), shallower);
      const int depth = ++depths[at];
      depths.push_back(depth);
    }
    // Which symbols get the lengths: at least one of the first firstSymbols.
    const size_t size = static_cast<size_t>(alphabet);
    std::vector<size_t> symbols(size);
    std::iota(symbols.begin(), symbols.end(), size_t{0});
    std::shuffle(symbols.begin(), symbols.end(), random_);
    const size_t firsts = static_cast<size_t>(firstSymbols);
    std::iter_swap(symbols.begin(), std::find_if(symbols.begin(), symbols.end(), [&](size_t s) { return s < firsts; }));
    Code code;
    code.lengths.resize(size);
    code.codes.resize(size);
    for (size_t i = 0; i < depths.size(); ++i) code.lengths[symbols[i]] = static_cast<uint8_t>(depths[i]);
    uint32_t next = 0;
    for (int length = 1; length <= 16; ++length, next <<= 1)
      for (size_t symbol = 0; symbol < size; ++symbol)
        if (code.lengths[symbol] == length) code.codes[symbol] = next++;
    code.of16Bits.resize(size_t{1} << 16);
    for (size_t symbol = 0; symbol < size; ++symbol) {
      const int length = code.lengths[symbol];
      if (length == 0) continue;
      const uint32_t from = code.codes[symbol] << (16 - length);
      std::fill_n(code.of16Bits.begin() + from, size_t{1} << (16 - length), static_cast<int>(symbol));
    }
    if (leaves == 1) code.single = static_cast<int>(symbols[0]);
    return code;
  }
  // A symbol drawn as random bits would decode to it (the code's own odds).
  int Draw(const Code &code) {
    return code.single >= 0 ? code.single : code.of16Bits[static_cast<size_t>(Pick(0, 0xFFFF))];
  }
  void PutSymbol(const Code &code, int symbol) {
    const size_t at = static_cast<size_t>(symbol);
    if (code.lengths[at] != 0) bits_.put(code.lengths[at], code.codes[at]);
  }
  void PutShortLength(int length) {
    if (length < 7) bits_.put(3, static_cast<uint32_t>(length));
    else bits_.put(3, 7).put(length - 7, (1u << (length - 7)) - 1).put(1, 0);
  }

  void PutBlock() {
    const Code t = RandomCode(CX_NT, CX_NT, CX_NT);
    const Code c = RandomCode(CX_NC, std::vector<int>{1, 2, 3, 12, 60, 250, 510}[static_cast<size_t>(Pick(0, 6))], 256);
    const Code p = RandomCode(CX_NP, Pick(1, CX_NP), CX_NP);
    const int symbols = Pick(1, 30000);

    bits_.put(16, static_cast<uint32_t>(symbols));
    bits_.put(5, CX_NT);
    for (int i = 0; i < CX_NT; ++i) {
      PutShortLength(t.lengths[static_cast<size_t>(i)]);
      if (i + 1 == CX_T_ESCAPE) bits_.put(2, 0);  // no zeros after the third length
    }
    if (c.single >= 0) {
      bits_.put(9, 0).put(9, static_cast<uint32_t>(c.single));
    } else {
      bits_.put(9, CX_NC);
      for (uint8_t length : c.lengths) PutSymbol(t, length == 0 ? 0 : length + 2);
    }
    if (p.single >= 0) {
      bits_.put(4, 0).put(4, static_cast<uint32_t>(p.single));
    } else {
      bits_.put(4, CX_NP);
      for (uint8_t length : p.lengths) PutShortLength(length);
    }
    for (int n = 0; n < symbols; ++n) PutCharacter(c, p);
  }
  // A literal, or a match that reaches no further back than the bytes so far.
  void PutCharacter(const Code &c, const Code &p) {
    for (int tries = 0;; ++tries) {
      const int symbol = tries < 50 ? Draw(c) : FirstLiteral(c);
      if (symbol < 256) {
        PutSymbol(c, symbol);
        expected_ += static_cast<char>(symbol);
        return;
      }
      const int pClass = Draw(p);
      const uint32_t first = pClass < 2 ? static_cast<uint32_t>(pClass) : 1u << (pClass - 1);
      const uint32_t last = pClass < 2 ? first : 2 * first - 1;
      const uint32_t offset = first + static_cast<uint32_t>(Pick(0, static_cast<int>(last - first)));
      if (offset >= expected_.size()) continue;
      PutSymbol(c, symbol);
      PutSymbol(p, pClass);
      if (pClass >= 2) bits_.put(pClass - 1, offset - first);
      for (int k = symbol - CX_MATCH_BASE; k > 0; --k) expected_ += expected_[expected_.size() - 1 - offset];
      return;
    }
  }
  static int FirstLiteral(const Code &c) {
    if (c.single >= 0) return c.single;
    auto used = [](uint8_t length) { return length != 0; };
    return static_cast<int>(std::find_if(c.lengths.begin(), c.lengths.begin() + 256, used) - c.lengths.begin());
  }

  std::mt19937 random_;
  Bits bits_;
  std::string expected_;
};

TEST_F(DecodeTest, RandomCodesAndSymbolsDecodeAsLhasaDecodesThem) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RandomStream random(seed);
    const std::string stream = random.stream();
    const std::string &expected = random.expected();
    WriteFile(scratch_ / "random.lzh", WrapAsLh4("random", stream, expected));
    const auto lhasa = LhasaPrint(scratch_ / "random.lzh");
    ASSERT_EQ(lhasa.status, 0);
    ASSERT_EQ(lhasa.output, expected) << "lhasa reads the stream as written";
    for (uint32_t step : {CX_DECODE_CHUNK, 1000u}) {
      cx_CloseAllFiles();
      const Decoded decoded = Run(stream, expected.size(), step);
      ASSERT_EQ(decoded.bytes, expected) << "calls of " << step;
      EXPECT_EQ(endedWithinStream_, 1);
    }
  }
}

TEST_F(DecodeTest, TablesAreKeptForLaterEntriesUntilTheEnd) {
  Bits b;
  std::string stream = SingleSymbolBlock(b, 1, 'a', 0).bytes();
  EXPECT_EQ(Run(stream, 1).bytes, "a");
  ASSERT_NE(decoder_.c_table, nullptr);
  const uint32_t *first = decoder_.c_table;
  cx_CloseAllFiles();
  EXPECT_EQ(Run(stream, 1).bytes, "a");
  EXPECT_EQ(decoder_.c_table, first);
  huf_decode_end(&decoder_);
  EXPECT_EQ(decoder_.c_table, nullptr);
}

}  // namespace
