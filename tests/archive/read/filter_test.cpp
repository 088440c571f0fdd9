// Tests of the translation filters and their EBCDIC tables, and of the
// selector that chooses no filter in this system.
#include "filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

using testing_support::ReadFile;

namespace {

// Sends input one byte at a time through a filter into a scratch file and compares what the file
// then holds. A filter answers 0 when its byte is dealt with and -1 when its write fails. The two
// EBCDIC tables are checked directly as arrays, without a file.
class FilterTest : public EngineTest {
 protected:
  std::string Through(CX_TRANSLATION_PROC filter, const std::string &input) {
    int32_t out = cxOpenFile("filtered", CX_OPEN_CREATE | CX_OPEN_WRITE);
    for (unsigned char c : input) EXPECT_EQ(filter(c, out, nullptr), 0);
    cxCloseFile(out);
    return ReadFile(scratch_ / "filtered");
  }
};

TEST_F(FilterTest, EbcdicTableIsAPermutationWithItsTellingRows) {
  // 256 codes that never give the same value twice must hit every byte value once, which is what
  // lets the second table undo the first.
  std::vector<bool> seen(256, false);
  for (int code = 0; code < 256; ++code) {
    EXPECT_FALSE(seen[cx_Ascii_To_Ebcdic[code]]) << code;
    seen[cx_Ascii_To_Ebcdic[code]] = true;
    EXPECT_EQ(cx_Ebcdic_To_Ascii[cx_Ascii_To_Ebcdic[code]], code);
  }
  // Being a permutation does not prove the right mapping, so fixed pairs pin it down, such as 'A'
  // (0x41) to 0xC1.
  const std::vector<std::pair<int, int>> rows = {
      {0x04, 0x37}, {0x0A, 0x25}, {0x20, 0x40}, {0x21, 0x4F}, {0x30, 0xF0}, {0x41, 0xC1}, {0x5B, 0x4A},
      {0x5D, 0x5A}, {0x5E, 0x5F}, {0x61, 0x81}, {0x7C, 0x6A}, {0x7F, 0x07}, {0x85, 0x15}, {0x9F, 0xE1},
      {0xA0, 0x41}, {0xA1, 0x42}, {0xA9, 0x51}, {0xFF, 0xFF}};
  for (auto [ascii, ebcdic] : rows) EXPECT_EQ(cx_Ascii_To_Ebcdic[ascii], ebcdic) << ascii;
}

TEST_F(FilterTest, EbcdicFilters) {
  EXPECT_EQ(Through(cx_ConvertAsciiToEbcdic, "A[|"), "\xC1\x4A\x6A");
  EXPECT_EQ(Through(cx_ConvertEbcdicToAscii, "\x6A\xE1"), "|\x9F");
}

TEST_F(FilterTest, LineEndFilters) {
  EXPECT_EQ(Through(cx_ConvertLFToCRLF, "A\n"), "A\r\n");
  // The filter does not look at the byte before: the CR passes as it is and the LF still gets a CR
  // of its own.
  EXPECT_EQ(Through(cx_ConvertLFToCRLF, "\r\n"), "\r\r\n");
  EXPECT_EQ(Through(cx_ConvertCRLFToLF, "A\r\n\x1A"), "A\n");
  // A CR is dropped even where no LF follows it.
  EXPECT_EQ(Through(cx_ConvertCRLFToLF, "a\rb"), "ab");
}

TEST_F(FilterTest, AFailedWriteIsReported) {
  EXPECT_EQ(cx_ConvertLFToCRLF('\n', -1, nullptr), -1);
  // Handle 19 is not open here, so the write fails just as with -1.
  EXPECT_EQ(cx_ConvertAsciiToEbcdic('A', 19, nullptr), -1);
  EXPECT_EQ(cx_ConvertCRLFToLF('\r', -1, nullptr), 0) << "a dropped byte writes nothing";
}

TEST_F(FilterTest, SelectorChoosesNoFilter) { EXPECT_EQ(cx_SelectXLATFilter(), nullptr); }

}  // namespace
