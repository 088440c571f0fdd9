// Tests of the bit stream: the reader's bit order, its blocks, the zero bits
// behind the stored bytes, the 0xFF bytes of a truncated file, the CRC over
// the stored (enciphered) bytes that the stream reached, and the writer's
// packing, its stop one byte short of the original size and its CRC.
#include "bitio.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crc.h"
#include "crypt.h"
#include "engine_fixture.h"

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

class BitReaderTest : public EngineTest {
 protected:
  void Start(const std::string &stored, uint32_t declaredSize) {
    WriteFile(scratch_ / "stored", stored);
    cx_hIn = cxOpenFile("stored", CX_OPEN_READ);
    ASSERT_GE(cx_hIn, 0);
    cx_lCompressed_Size = declaredSize;
    cx_lCRC = 0xFFFFFFFFu;
    ASSERT_EQ(cx_StartReader(), CX_OK);
  }
  // The next n bits (1 to 32) through the reader's operations.
  uint32_t Take(uint32_t n) {
    EXPECT_TRUE(cx_NeedBits(cx_Reader));
    uint32_t value = cx_PeekBits(cx_Reader.bits, n);
    cx_DropBits(cx_Reader.bits, cx_Reader.count, n);
    return value;
  }
};

// The bits of a byte string from bit offset at, n of them, first most significant.
uint32_t BitsOf(const std::string &bytes, uint64_t at, uint32_t n) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; ++i, ++at) {
    uint32_t bit = at / 8 < bytes.size() ? (static_cast<unsigned char>(bytes[at / 8]) >> (7 - at % 8)) & 1 : 0;
    value = (value << 1) | bit;
  }
  return value;
}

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
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(1 + random() % 16, 8 * stored.size() - at));
    ASSERT_EQ(Take(n), BitsOf(stored, at, n)) << "at bit " << at;
    at += n;
  }
  EXPECT_EQ(cx_EndReader(), 1) << "every bit was a stored bit";
  EXPECT_EQ(cx_lCompressed_Size, 0u);
  EXPECT_EQ(~cx_lCRC, cxBufCRC32(stored.data(), static_cast<int32_t>(stored.size())));
}

TEST_F(BitReaderTest, ZeroBitsFollowTheStoredBytesAndNothingMoreIsRead) {
  const std::string file = "\xAB\xCD" + RandomBytes(100, 3);
  Start(file, 2);  // the entry has 2 stored bytes; the file goes on
  EXPECT_EQ(Take(16), 0xABCDu);
  EXPECT_EQ(Take(16), 0u);
  EXPECT_EQ(Take(16), 0u);
  EXPECT_EQ(cx_EndReader(), 0) << "the stream used bits that it does not store";
  EXPECT_EQ(cxTell(cx_hIn), 2);
  EXPECT_EQ(~cx_lCRC, cxBufCRC32("\xAB\xCD", 2));
}

TEST_F(BitReaderTest, AnEmptyStreamLeavesTheCrcAtItsPreset) {
  Start("", 0);
  EXPECT_EQ(Take(16), 0u);
  cx_DropBits(cx_Reader.bits, cx_Reader.count, 0);
  EXPECT_EQ(cx_EndReader(), 0);
  EXPECT_EQ(cx_lCRC, 0xFFFFFFFFu);
}

TEST_F(BitReaderTest, TheCrcEndsFourBytesPastTheLastBitUsed) {
  const std::string stored = RandomBytes(5000, 4);
  Start(stored, static_cast<uint32_t>(stored.size()));
  for (int i = 0; i < 100; ++i) Take(13);  // 1,300 bits: 162.5 bytes
  EXPECT_EQ(cx_EndReader(), 1);
  // A reader 32 bits ahead has fetched ceil((1,300 + 32) / 8) = 167 bytes.
  EXPECT_EQ(~cx_lCRC, cxBufCRC32(stored.data(), 167));
  EXPECT_EQ(cx_lCompressed_Size, stored.size() - 167);
  EXPECT_EQ(cxTell(cx_hIn), 167) << "the file stands right behind the bytes fetched";
}

TEST_F(BitReaderTest, ATruncatedFileGives0xFFBytesThatCountIntoTheCrc) {
  Start("\x12\x34", 6);
  EXPECT_EQ(Take(32), 0x1234FFFFu);
  EXPECT_EQ(Take(16), 0xFFFFu);
  EXPECT_EQ(Take(16), 0u) << "then the zero bits behind the declared size";
  cx_EndReader();
  EXPECT_EQ(~cx_lCRC, cxBufCRC32("\x12\x34\xFF\xFF\xFF\xFF", 6));
}

TEST_F(BitReaderTest, EncipheredStreamIsDecipheredAndItsCrcTakenAsStored) {
  const std::string plain = RandomBytes(70000, 5);
  std::string enciphered = plain;
  CX_KEYS keys;
  cx_SetEncryptionKey(&keys, "pass");
  cx_EncryptBlock(&keys, reinterpret_cast<unsigned char *>(enciphered.data()), enciphered.size());
  cx_bEncrypt = 1;
  cx_SetEncryptionKey(&cx_Encryption_Key, "pass");
  Start(enciphered, static_cast<uint32_t>(enciphered.size()));
  for (uint64_t at = 0; at < 8 * plain.size(); at += 16) ASSERT_EQ(Take(16), BitsOf(plain, at, 16)) << at;
  cx_EndReader();
  EXPECT_EQ(~cx_lCRC, cxBufCRC32(enciphered.data(), static_cast<int32_t>(enciphered.size())));
}

class BitWriterTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    cx_hOut = cxOpenFile("written", CX_OPEN_CREATE | CX_OPEN_WRITE);
    cx_lCompressed_Size = 0;
    cx_lOriginal_Size = 1000;
    cx_lCRC = 0xFFFFFFFFu;
    cx_bUncompressable = 0;
    init_putbits();
  }
  std::string Written() {
    cx_EndWriter();
    cxCloseFile(cx_hOut);
    return ReadFile(scratch_ / "written");
  }
};

TEST_F(BitWriterTest, PacksFieldsMostSignificantBitFirst) {
  putbits(3, 0x5);    // 101
  putbits(0, 0);      // nothing
  putbits(9, 0x1FF);  // 111111111
  putbits(16, 0xA5C3);
  putbits(4, 0x0);
  putbits(7, 0);      // padding of the last byte
  EXPECT_EQ(Written(), "\xBF\xFA\x5C\x30");
  EXPECT_EQ(cx_lCompressed_Size, 4u);
}

TEST_F(BitWriterTest, AStreamOnAByteBoundaryGetsNoPaddingByte) {
  putbits(16, 0x1234);
  putbits(7, 0);
  EXPECT_EQ(Written(), "\x12\x34");
}

TEST_F(BitWriterTest, StopsOneByteShortOfTheOriginalSize) {
  cx_lOriginal_Size = 3;
  putbits(16, 0x0102);
  EXPECT_EQ(cx_bUncompressable, 0);
  putbits(16, 0x0304);
  EXPECT_EQ(cx_bUncompressable, 1);
  EXPECT_EQ(cx_lCompressed_Size, 3u);
  EXPECT_EQ(Written(), std::string("\x01\x02\x03", 3));
}

TEST_F(BitWriterTest, EnciphersAndTakesTheCrcOfTheBytesAsWritten) {
  cx_bEncrypt = 1;
  cx_SetEncryptionKey(&cx_Encryption_Key, "pass");
  for (int i = 0; i < 100; ++i) putbits(8, static_cast<uint32_t>(i));
  std::string written = Written();
  std::string plain = written;
  CX_KEYS keys;
  cx_SetEncryptionKey(&keys, "pass");
  cx_DecryptBlock(&keys, reinterpret_cast<unsigned char *>(plain.data()), plain.size());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<unsigned char>(plain[static_cast<size_t>(i)]), i);
  EXPECT_EQ(~cx_lCRC, cxBufCRC32(written.data(), static_cast<int32_t>(written.size())));
}

}  // namespace
