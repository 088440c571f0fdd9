// Tests of the text/binary verdict: the limits for NUL, control and line
// bytes at their edges, and the byte class.
#include "ftype.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine_fixture.h"

using testing_support::WriteFile;

namespace {

// Each verdict is taken twice: of a file read in turn, and of the same file
// named ahead, whose bytes a worker thread reads and tests. The second time
// the file is gone: the verdict then comes from the bytes read ahead.
enum class Reading { InTurn, Ahead };

class FileTypeTest : public EngineTest, public ::testing::WithParamInterface<Reading> {
 protected:
  int16_t Verdict(const std::string &content) {
    WriteFile(scratch_ / "file", content);
    if (GetParam() == Reading::InTurn) return cxIsBinary("file");
    EXPECT_EQ(cxSetThreads(4), CX_OK);
    EXPECT_EQ(cxCompressAhead("file"), CX_OK);
    const int16_t verdict = cxIsBinary("file");
    if (verdict != CX_ERR_BAD_HANDLE) {
      std::filesystem::remove(scratch_ / "file");
      EXPECT_EQ(cxIsBinary("file"), verdict);
    }
    EXPECT_EQ(cxCompressAhead(nullptr), CX_OK);
    return verdict;
  }
};

constexpr int16_t BINARY = 0;
constexpr int16_t TEXT = -1;

// size bytes of printable text with a line feed every lineEvery bytes.
std::string Text(size_t size, size_t lineEvery) {
  std::string text(size, 'x');
  for (size_t i = lineEvery - 1; i < size; i += lineEvery) text[i] = '\n';
  return text;
}

TEST_P(FileTypeTest, MissingAndEmptyFiles) {
  EXPECT_EQ(cxIsBinary("missing"), CX_ERR_BAD_HANDLE);
  EXPECT_EQ(Verdict(""), CX_ERR_BAD_HANDLE);
}

// Files past 2 and 4 GiB get a verdict, not an error (sparse: no disk used).
// The NULs decide early; text that long would be read to its end.
class FileTypeSizeTest : public EngineTest {};

TEST_F(FileTypeSizeTest, FilesOfMoreThanTwoGigabytes) {
  WriteFile(scratch_ / "file", "");
  for (off_t size : {off_t{2300000000}, off_t{4300000000}}) {
    ASSERT_EQ(truncate((scratch_ / "file").c_str(), size), 0);
    EXPECT_EQ(cxIsBinary("file"), BINARY) << size;
  }
}

TEST_P(FileTypeTest, OneLineNeedsItsLineFeed) {
  EXPECT_EQ(Verdict(std::string(99, 'a') + "\n"), TEXT);
  EXPECT_EQ(Verdict(std::string(100, 'a')), BINARY);
}

TEST_P(FileTypeTest, NulLimit) {
  std::string text = std::string(96, 'a') + "\n";  // 100 bytes with the NULs: limit 3
  EXPECT_EQ(Verdict(text + std::string(3, '\0')), TEXT);
  EXPECT_EQ(Verdict(text.substr(1) + std::string(4, '\0')), BINARY);
}

TEST_P(FileTypeTest, ControlLimit) {
  std::string base = std::string(80, 'a');
  base[40] = '\n';
  base[79] = '\n';
  EXPECT_EQ(Verdict(base + std::string(11, '\r') + std::string(9, 'b')), TEXT);   // 100 bytes, limit 11
  EXPECT_EQ(Verdict(base + std::string(12, '\r') + std::string(8, 'b')), BINARY);
}

TEST_P(FileTypeTest, LineLimit) {
  std::string text = std::string(10000, 'y');  // limit 21
  for (int i = 0; i < 20; ++i) text[static_cast<size_t>(i) * 400] = '\n';
  EXPECT_EQ(Verdict(text), BINARY);
  text[9000] = '\n';
  EXPECT_EQ(Verdict(text), TEXT);
}

TEST_P(FileTypeTest, TabAndDeleteNeverCountAsControlBytes) {
  std::string text = Text(1000, 50);
  for (size_t i = 0; i < 400; ++i) text[i * 2 + 1] = i % 2 ? '\t' : '\x7F';
  EXPECT_EQ(Verdict(text), TEXT);
  for (size_t i = 0; i < 400; ++i) text[i * 2 + 1] = i % 2 ? '\x1A' : '\x80';
  EXPECT_EQ(Verdict(text), BINARY);
}

TEST(FileTypeClassTest, ByteClass) {
  EXPECT_EQ(cx_IsMeta(0), 1);
  EXPECT_EQ(cx_IsMeta(31), 1);
  EXPECT_EQ(cx_IsMeta(32), 0);
  EXPECT_EQ(cx_IsMeta(127), 0);
  EXPECT_EQ(cx_IsMeta(128), 1);
  EXPECT_EQ(cx_IsMeta(255), 1);
}

INSTANTIATE_TEST_SUITE_P(Readings, FileTypeTest, ::testing::Values(Reading::InTurn, Reading::Ahead),
                         [](const ::testing::TestParamInfo<Reading> &info) {
                           return info.param == Reading::InTurn ? std::string("InTurn") : std::string("Ahead");
                         });

}  // namespace
