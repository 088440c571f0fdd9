// Tests of the block encoder at the bit level: the blocks it writes for small
// symbol sequences, field by field.
#include "hufencod.h"

#include <gtest/gtest.h>

#include <string>

#include "bitio.h"
#include "bits.h"
#include "engine_fixture.h"

using testing_support::Bits;
using testing_support::ReadFile;

namespace {

class HufEncodeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    cx_hOut = cxOpenFile("stream", CX_OPEN_CREATE | CX_OPEN_WRITE);
    cx_lCompressed_Size = 0;
    cx_lOriginal_Size = 100000;  // room: nothing is dropped
    cx_lCRC = 0xFFFFFFFFu;
    cx_bUncompressable = 0;
    ASSERT_EQ(huf_encode_start(), CX_OK);
  }
  std::string Finish() {
    huf_encode_end();
    cxCloseFile(cx_hOut);
    return ReadFile(scratch_ / "stream");
  }
};

TEST_F(HufEncodeTest, OneDistinctSymbolCostsNoBits) {
  for (int i = 0; i < 5; ++i) output('A', 0);
  Bits expected;
  expected.put(16, 5)                // block size
      .put(5, 0).put(5, 0)           // T: single symbol 0
      .put(9, 0).put(9, 'A')         // C: single symbol 'A'
      .put(4, 0).put(4, 0);          // P: no matches, single class 0; then 4 bits of padding
  EXPECT_EQ(Finish(), expected.bytes());
}

TEST_F(HufEncodeTest, ZeroRunOf19AndAStreamOnAByteBoundary) {
  output(0, 0);
  output(20, 0);  // C lengths: 1, then 19 zeros, then 1
  Bits expected;
  expected.put(16, 2)                                   // block size
      .put(5, 4)                                        // T count 4: T0 and T1 of length 2, T3 of length 1
      .put(3, 2).put(3, 2).put(3, 0).put(2, 0).put(3, 1)  // lengths 2 2 0, escape 0 zeros, length 1
      .put(9, 21)                                       // C count
      .put(1, 0)                                        // T3: length 1 (symbol 0)
      .put(2, 2).put(2, 3).put(4, 15)                   // 19 zeros: T0, T1 and 15
      .put(1, 0)                                        // T3: length 1 (symbol 20)
      .put(4, 0).put(4, 0)                              // P: single class 0
      .put(1, 0).put(1, 1);                             // the symbols: 0, 20
  std::string stream = Finish();
  EXPECT_EQ(stream, expected.bytes());
  EXPECT_EQ(stream.size(), 8u) << "64 bits: no padding byte";
}

TEST_F(HufEncodeTest, StopsWritingWhenTheDataProvesIncompressible) {
  cx_lOriginal_Size = 3;
  for (int i = 0; i < 300; ++i) output(static_cast<uint32_t>(i % 256), 0);
  std::string stream = Finish();
  EXPECT_EQ(cx_bUncompressable, 1);
  EXPECT_EQ(stream.size(), 3u);
  EXPECT_EQ(cx_bufsize, 0u) << "the symbol buffer is freed";
}

}  // namespace
