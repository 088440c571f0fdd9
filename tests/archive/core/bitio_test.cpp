// Tests of the bit stream: the reader's bit order, its blocks, the zero bits
// behind the stored bytes, the 0xFF bytes of a truncated file, the CRC over
// the stored (enciphered) bytes that the stream reached, and the writer's
// packing.
#include "bitio.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crc.h"
#include "crypt.h"
#include "engine_fixture.h"

using testing_support::WriteFile;

namespace {

// Checks the bit reader and the bit writer against values worked out separately. A reader test
// puts bytes into a scratch file, opens it through Start, draws fields through Take and then calls
// cx_EndReader, whose result tells whether the stream stayed within its stored bits. The CRC, the
// count of bytes left and the file position are checked after that call. The declared size, not
// the file's length, decides where the stored data ends. The writer tests need no file and look at
// the finished bytes and the bits still pending.
class BitReaderTest : public EngineTest {
 protected:
  void TearDown() override {
    // The reader goes first, while the base fixture is still up. reader_ starts zeroed, so this
    // also gets a defined value if Start stopped before cx_StartReader.
    cx_ReleaseReader(&reader_);
    EngineTest::TearDown();
  }
  // A failed ASSERT returns from Start but not from the calling test. declaredSize may differ from
  // the file's length in either direction, and two tests depend on that.
  void Start(const std::string &stored, uint32_t declaredSize, CX_KEYS *keys = nullptr) {
    WriteFile(scratch_ / "stored", stored);
    hIn_ = cxOpenFile("stored", CX_OPEN_READ);
    ASSERT_GE(hIn_, 0);
    ASSERT_EQ(cx_StartReader(&reader_, hIn_, declaredSize, keys), CX_OK);
  }
  // The next n bits (1 to 32) through the reader's operations.
  uint32_t Take(uint32_t n) {
    // Peeking and dropping work on the bits already held, so the refill has to come first. One
    // refill must yield 32 bits, the widest field taken here.
    EXPECT_TRUE(cx_NeedBits(reader_));
    uint32_t value = cx_PeekBits(reader_.bits, n);
    cx_DropBits(reader_.bits, reader_.count, n);
    return value;
  }
  CX_BIT_READER reader_{};
  int32_t hIn_ = -1;
};

// The bits of a byte string from bit offset at, n of them, first most significant.
uint32_t BitsOf(const std::string &bytes, uint64_t at, uint32_t n) {
  // Bits behind the last byte count as 0, as they do in the reader. For the bytes AB CD with at =
  // 4 and n = 8, the low half of AB (1011) and the high half of CD (1100) give 0xBC.
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; ++i, ++at) {
    uint32_t bit = at / 8 < bytes.size() ? (static_cast<unsigned char>(bytes[at / 8]) >> (7 - at % 8)) & 1 : 0;
    value = (value << 1) | bit;
  }
  return value;
}

// The same seed gives the same bytes on every run, so a failure can be repeated.
std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char &c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST_F(BitReaderTest, DeliversTheBitsInOrderAcrossBlocks) {
  const std::string stored = RandomBytes(300000, 1);  // several blocks of the reader
  Start(stored, static_cast<uint32_t>(stored.size()));
  std::mt19937 random(2);
  uint64_t at = 0;
  while (at < 8 * stored.size()) {
    // The last field is cut to the bits that remain: with 5 left, n is at most 5. One bit more
    // would make cx_EndReader return 0 below.
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(1 + random() % 16, 8 * stored.size() - at));
    ASSERT_EQ(Take(n), BitsOf(stored, at, n)) << "at bit " << at;
    at += n;
  }
  EXPECT_EQ(cx_EndReader(&reader_), 1) << "every bit was a stored bit";
  EXPECT_EQ(reader_.lCompressed_Size, 0u);
  // lCRC is kept without the final inversion, while cxBufCRC32 returns the inverted value, hence
  // the complement.
  EXPECT_EQ(~reader_.lCRC, cxBufCRC32(stored.data(), static_cast<int32_t>(stored.size())));
}

TEST_F(BitReaderTest, ZeroBitsFollowTheStoredBytesAndNothingMoreIsRead) {
  const std::string file = "\xAB\xCD" + RandomBytes(100, 3);
  Start(file, 2);  // the entry has 2 stored bytes; the file goes on
  EXPECT_EQ(Take(16), 0xABCDu);
  EXPECT_EQ(Take(16), 0u);
  EXPECT_EQ(Take(16), 0u);
  EXPECT_EQ(cx_EndReader(&reader_), 0) << "the stream used bits that it does not store";
  EXPECT_EQ(cxTell(hIn_), 2);
  EXPECT_EQ(~reader_.lCRC, cxBufCRC32("\xAB\xCD", 2));
}

TEST_F(BitReaderTest, AnEmptyStreamLeavesTheCrcAtItsPreset) {
  Start("", 0);
  EXPECT_EQ(Take(16), 0u);
  cx_DropBits(reader_.bits, reader_.count, 0);
  EXPECT_EQ(cx_EndReader(&reader_), 0);
  // Without stored bytes nothing enters the CRC. The complement of this preset is 0, the CRC of no
  // data.
  EXPECT_EQ(reader_.lCRC, 0xFFFFFFFFu);
}

TEST_F(BitReaderTest, TheCrcEndsFourBytesPastTheLastBitUsed) {
  const std::string stored = RandomBytes(5000, 4);
  Start(stored, static_cast<uint32_t>(stored.size()));
  for (int i = 0; i < 100; ++i) Take(13);  // 1,300 bits: 162.5 bytes
  EXPECT_EQ(cx_EndReader(&reader_), 1);
  // A reader 32 bits ahead has fetched ceil((1,300 + 32) / 8) = 167 bytes.
  EXPECT_EQ(~reader_.lCRC, cxBufCRC32(stored.data(), 167));
  EXPECT_EQ(reader_.lCompressed_Size, stored.size() - 167);
  // If the reader fetched a larger block, cx_EndReader has to move the file position back for this
  // to hold.
  EXPECT_EQ(cxTell(hIn_), 167) << "the file stands right behind the bytes fetched";
}

TEST_F(BitReaderTest, ATruncatedFileGives0xFFBytesThatCountIntoTheCrc) {
  Start("\x12\x34", 6);
  EXPECT_EQ(Take(32), 0x1234FFFFu);
  // Two real bytes and four of 0xFF make up the declared 6. The first 32 bits use 12 34 FF FF, and
  // these 16 use the last two.
  EXPECT_EQ(Take(16), 0xFFFFu);
  EXPECT_EQ(Take(16), 0u) << "then the zero bits behind the declared size";
  cx_EndReader(&reader_);
  EXPECT_EQ(~reader_.lCRC, cxBufCRC32("\x12\x34\xFF\xFF\xFF\xFF", 6));
}

TEST_F(BitReaderTest, EncipheredStreamIsDecipheredAndItsCrcTakenAsStored) {
  const std::string plain = RandomBytes(70000, 5);
  std::string enciphered = plain;
  CX_KEYS keys;
  cx_SetEncryptionKey(&keys, "pass");
  cx_EncryptBlock(&keys, reinterpret_cast<unsigned char *>(enciphered.data()), enciphered.size());
  // Enciphering has moved keys on, so the reader needs a second set, freshly made from the
  // password.
  CX_KEYS readerKeys;
  cx_SetEncryptionKey(&readerKeys, "pass");
  Start(enciphered, static_cast<uint32_t>(enciphered.size()), &readerKeys);
  for (uint64_t at = 0; at < 8 * plain.size(); at += 16) ASSERT_EQ(Take(16), BitsOf(plain, at, 16)) << at;
  cx_EndReader(&reader_);
  EXPECT_EQ(~reader_.lCRC, cxBufCRC32(enciphered.data(), static_cast<int32_t>(enciphered.size())));
}

class BitWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { init_putbits(&writer_); }
  std::string Whole() const { return std::string(writer_.bytes.begin(), writer_.bytes.end()); }
  CX_BIT_WRITER writer_{};
};

TEST_F(BitWriterTest, PacksFieldsMostSignificantBitFirst) {
  putbits(&writer_, 3, 0x5);    // 101
  putbits(&writer_, 0, 0);      // nothing
  putbits(&writer_, 9, 0x1FF);  // 111111111
  putbits(&writer_, 16, 0xA5C3);
  putbits(&writer_, 4, 0x0);
  // The 3 + 9 + 16 + 4 bits fill exactly 32: 1011 1111, 1111 1010, 0101 1100, 0011 0000.
  EXPECT_EQ(Whole(), "\xBF\xFA\x5C\x30");
  putbits(&writer_, 3, 0x6);    // 110
  EXPECT_EQ(writer_.bytes.size(), 4u);
  EXPECT_EQ(writer_.pendingCount, 3u) << "the last 3 bits wait for more";
  // The mask keeps the 3 pending bits and leaves out whatever stands above them in the register.
  EXPECT_EQ(writer_.pendingBits & 0x7, 0x6u);
  EXPECT_EQ(cx_BitsWritten(&writer_), 35u);
}

TEST_F(BitWriterTest, WholeBytesAndAFreshStart) {
  putbits(&writer_, 16, 0x1234);
  write_byte(&writer_, 0x56);
  EXPECT_EQ(Whole(), "\x12\x34\x56");
  EXPECT_EQ(writer_.pendingCount, 0u) << "on a byte boundary nothing waits";
  init_putbits(&writer_);
  EXPECT_EQ(cx_BitsWritten(&writer_), 0u);
}

}  // namespace
