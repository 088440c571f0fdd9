// Tests of the CRC-32: the check value, the table, the block update against
// the byte-wise step (also for another polynomial), and a cross-check with
// the CRC that gzip stores.
#include "crc.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <string>

#include "engine_fixture.h"

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Compares the CRC-32 code with published check values, with its own byte-wise step and with gzip.
// The table, its flag and the polynomial are global, so a test that changes them has to put them
// back before the next one runs. cxBufCRC32 returns a finished CRC, whereas cx_ComputeCRC32 and
// cx_ComputeCRC32Block carry the raw register, which starts at 0xFFFFFFFF for a standard CRC and
// needs a final complement.
class CrcTest : public EngineTest {};

TEST_F(CrcTest, CheckValueAndEdges) {
  EXPECT_EQ(cxBufCRC32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(cxBufCRC32("a", 1), 0xE8B7BE43u);
  EXPECT_EQ(cxBufCRC32("x", 0), 0u);
  EXPECT_EQ(cxBufCRC32("x", -1), 0u);
  EXPECT_EQ(cxBufCRC32(nullptr, 5), 0u);
}

TEST_F(CrcTest, TableEntries) {
  ASSERT_TRUE(cx_CRC_Initialized);
  EXPECT_EQ(Ccitt32Table[0], 0u);
  EXPECT_EQ(Ccitt32Table[1], 0x77073096u);
  // Index 128 has just its top bit set. Seven shifts bring that bit to the bottom, and the eighth
  // brings in the polynomial itself.
  EXPECT_EQ(Ccitt32Table[128], 0xEDB88320u);
  EXPECT_EQ(Ccitt32Table[255], 0x2D02EF8Du);
  EXPECT_EQ(cx_ComputeCRC32(0xFFFFFFFFu, 0x141), cx_ComputeCRC32(0xFFFFFFFFu, 0x41)) << "only the low 8 bits count";
}

TEST_F(CrcTest, BlockUpdateEqualsByteSteps) {
  std::mt19937 random(7);
  std::string data(1000, '\0');
  for (char &c : data) c = static_cast<char>(random());
  // The offsets give unaligned starts, and the lengths lie on and around multiples of 8, 16 and
  // 64. The largest pair, 7 + 993, ends exactly at the 1000 bytes of data.
  for (size_t offset : {0u, 1u, 3u, 7u})
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 192u, 500u, 993u}) {
      uint32_t bytewise = 0x12345678u;
      for (size_t i = 0; i < length; ++i) bytewise = cx_ComputeCRC32(bytewise, static_cast<unsigned char>(data[offset + i]));
      EXPECT_EQ(cx_ComputeCRC32Block(0x12345678u, data.data() + offset, length), bytewise)
          << offset << "+" << length;
    }
}

TEST_F(CrcTest, AnotherPolynomialGivesBlockUpdatesOfThatPolynomial) {
  // The reflected polynomial of CRC-32C; its check value over "123456789".
  cx_ReleaseCRCTable();
  // The table is built from this value, so it has to be set before cx_InitializeCRCTable.
  cx_lCRC32Polynomial = 0x82F63B78u;
  cx_InitializeCRCTable();
  std::string digits;
  for (int i = 0; i < 100; ++i) digits += "123456789";
  uint32_t bytewise = 0xFFFFFFFFu;
  for (unsigned char c : digits) bytewise = cx_ComputeCRC32(bytewise, c);
  const uint32_t block = cx_ComputeCRC32Block(0xFFFFFFFFu, digits.data(), digits.size());
  const uint32_t check = ~cx_ComputeCRC32Block(0xFFFFFFFFu, "123456789", 9);
  // The standard polynomial and table are restored before any result is checked, so that a failing
  // check cannot leave the other polynomial to later tests.
  cx_ReleaseCRCTable();
  cx_lCRC32Polynomial = 0xEDB88320u;
  cx_InitializeCRCTable();
  EXPECT_EQ(check, 0xE3069283u);
  EXPECT_EQ(block, bytewise) << "a block of 900 bytes follows the table, not the standard polynomial";
}

TEST_F(CrcTest, AgreesWithTheCrcThatGzipStores) {
  std::mt19937 random(11);
  std::string data(100000, '\0');
  for (char &c : data) c = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 26);
  WriteFile(scratch_ / "data", data);
  ASSERT_EQ(system("gzip -c -n data > data.gz"), 0);
  std::string gz = ReadFile(scratch_ / "data.gz");
  ASSERT_GE(gz.size(), 8u);
  // The trailer of a gzip member: CRC-32, then the length, little-endian.
  uint32_t stored = 0;
  // Starting with the last of the four bytes puts it on top: 26 39 F4 CB becomes 0xCBF43926.
  for (int i = 3; i >= 0; --i) stored = (stored << 8) | static_cast<unsigned char>(gz[gz.size() - 8 + i]);
  EXPECT_EQ(cxBufCRC32(data.data(), static_cast<int32_t>(data.size())), stored);
}

TEST_F(CrcTest, ReleaseAndRebuild) {
  cxCleanup();
  EXPECT_FALSE(cx_CRC_Initialized);
  EXPECT_EQ(cx_ComputeCRC32Block(0xFFFFFFFFu, "123456789", 9), ~0xCBF43926u) << "a block update builds the table";
  // The block update has just built the table. Dropping it again makes the next check show that
  // cxInit builds it too.
  cx_ReleaseCRCTable();
  cxInit();
  EXPECT_TRUE(cx_CRC_Initialized);
  EXPECT_EQ(cxBufCRC32("123456789", 9), 0xCBF43926u);
}

}  // namespace
