// Tests of the block encoder at the bit level: the blocks it writes for small
// symbol sequences, field by field.
#include "hufencod.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bitio.h"
#include "bits.h"

using testing_support::Bits;

namespace {

class HufEncodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(huf_encode_start(encoder_.get()), CX_OK); }
  void TearDown() override { cx_ReleaseBlockEncoder(encoder_.get()); }
  void output(uint32_t c, uint32_t p) { ::output(encoder_.get(), c, p); }
  // The last block, and the stream's last byte padded with zero bits.
  std::string Finish() {
    huf_encode_end(encoder_.get());
    const CX_BIT_WRITER &writer = encoder_->writer;
    std::string stream(writer.bytes.begin(), writer.bytes.end());
    if (writer.pendingCount != 0) stream += static_cast<char>(writer.pendingBits << (8 - writer.pendingCount));
    return stream;
  }
  std::unique_ptr<CX_BLOCK_ENCODER> encoder_ = std::make_unique<CX_BLOCK_ENCODER>();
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

}  // namespace
