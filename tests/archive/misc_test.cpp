// Tests of the name and number helpers: base names and directory parts,
// extensions, trimming, separators, decimal text, ratio, spinner, the
// registration of procedures and the test for names that leave a directory.
#include "misc.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "engine_fixture.h"

namespace {

// Runs tables of inputs and expected results through small helpers for text, names and numbers.
// Several helpers take a writable string, so a case is first copied into a std::string and its
// data() is passed. The upper-casing setting, the spinner position and the registered procedures
// are globals, so the tests on them set a value or allow for any starting point.
class MiscTest : public EngineTest {};

// In each row the directory part followed by the base name gives the whole name again, so the
// separator or drive colon belongs to the directory.
struct NameCase {
  const char *name;
  const char *base;
  const char *directory;
};

TEST_F(MiscTest, BaseNameAndPathName) {
  const NameCase cases[] = {
      {"C:FILE.TXT", "FILE.TXT", "C:"},
      {"C:\\DIR\\", "", "C:\\DIR\\"},
      {"C:\\DIR\\FILE", "FILE", "C:\\DIR\\"},
      {"FILE", "FILE", ""},
      {"A/B", "B", "A/"},  // "/" separates on this platform
      {"/home/u/x.c", "x.c", "/home/u/"},
      {"dir\\sub/file", "file", "dir\\sub/"},
      {"", "", ""},
  };
  for (const NameCase &c : cases) {
    std::string forBase = c.name;
    EXPECT_STREQ(cx_BaseName(forBase.data()), c.base) << c.name;
    EXPECT_EQ(forBase, c.name) << "no upper-casing with the setting off";
    std::string forPath = c.name;
    EXPECT_STREQ(cx_PathName(forPath.data()), c.directory) << c.name;
  }
}

TEST_F(MiscTest, UpperCasingFollowsTheSetting) {
  cx_bConvert_To_Uppercase = 1;
  std::string name = "c:\\dir\\file";
  EXPECT_STREQ(cx_BaseName(name.data()), "FILE");
  EXPECT_EQ(name, "C:\\DIR\\FILE") << "the caller's whole string";
  std::string forPath = "c:\\dir\\file";
  EXPECT_STREQ(cx_PathName(forPath.data()), "C:\\DIR\\");
  std::string roundTrip = "dir\\Sub\\x";
  // The conversion works in the caller's string. It leaves the case alone even with the setting
  // on; only the way back to backslashes raises it.
  cx_PathToUnix(roundTrip.data());
  EXPECT_EQ(roundTrip, "dir/Sub/x");
  EXPECT_EQ(std::string(cx_PathToDOS(roundTrip.data())), "DIR\\SUB\\X");
  cx_bConvert_To_Uppercase = 0;
  std::string keep = "dir/Sub/x";
  EXPECT_EQ(std::string(cx_PathToDOS(keep.data())), "dir\\Sub\\x");
}

TEST_F(MiscTest, FileHasExtension) {
  // A final dot counts as an extension, a dot that begins a name does not. A dot in the directory
  // part also counts, so "A.B\C" gives 1, and a helper that looked at the last part alone would
  // fail that row.
  struct Case {
    const char *name;
    int16_t has;
  } cases[] = {{"FILE.ARQ", 1}, {"FILE", 0}, {"FILE.", 1},   {".PROFILE", 0},   {"..\\FILE", 0},
               {"DIR\\.X", 0},  {"A..B", 0}, {"A.B\\C", 1},  {"dir/.hidden", 0}, {"setup.run", 1}};
  for (const auto &c : cases) EXPECT_EQ(cx_FileHasExtension(c.name), c.has) << c.name;
}

TEST_F(MiscTest, TrimRemovesTrailingBlanksOnly) {
  // Only the space character is removed. In "ab  \t" the tab comes last, so the spaces before it
  // stay too.
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {{"   ", ""}, {"ab  \t", "ab  \t"}, {"  ab  ", "  ab"}, {"", ""}, {"x", "x"}};
  for (const auto &c : cases) {
    std::string text = c.in;
    EXPECT_STREQ(cxTrim(text.data()), c.out) << "'" << c.in << "'";
  }
  EXPECT_EQ(cxTrim(nullptr), nullptr);
}

TEST_F(MiscTest, DecimalText) {
  // INT32_MIN has no positive counterpart in 32 bits, so a conversion that simply negates its
  // value would overflow on the last row.
  struct Case {
    int32_t value;
    const char *plain;
    const char *grouped;
  } cases[] = {
      {0, "0", "0"},
      {5, "5", "5"},
      {-5, "-5", "-5"},
      {999, "999", "999"},
      {1000, "1000", "1,000"},
      {1234, "1234", "1,234"},
      {1000005, "1000005", "1,000,005"},
      {-1234567, "-1234567", "-1,234,567"},
      {1000000000, "1000000000", "1,000,000,000"},
      {INT32_MAX, "2147483647", "2,147,483,647"},
      {INT32_MIN, "-2147483648", "-2,147,483,648"},
  };
  for (const auto &c : cases) {
    // Twelve bytes are just enough: "-2147483648" has 11 characters, plus the closing null.
    char buffer[12];
    EXPECT_STREQ(cx_ltoa(c.value, buffer), c.plain);
    EXPECT_STREQ(cxFormatLong(c.value), c.grouped);
  }
  std::string reversed = "abc";
  EXPECT_STREQ(cx_reverse(reversed.data()), "cba");
}

TEST_F(MiscTest, RatioInPercentOfTheOriginal) {
  // Nothing out of nothing is 100 and not a division by zero. Fractions are dropped, so 333 of
  // 1000 is 33. In the last rows compressed times 100 no longer fits 32 bits: 3000000000 * 100 is
  // 300000000000.
  struct Case {
    uint32_t compressed, original, ratio;
  } cases[] = {{0, 0, 100}, {250, 1000, 25}, {333, 1000, 33}, {1000, 1000, 100}, {1100, 1000, 110},
               {4000000000u, 4000000000u, 100}, {3000000000u, 4000000000u, 75}};
  for (const auto &c : cases) {
    CX_ENTRY entry{};
    entry.lCompressed_Size = c.compressed;
    entry.lOriginal_Size = c.original;
    EXPECT_EQ(cxRatio(&entry), c.ratio) << c.compressed << "/" << c.original;
  }
}

TEST_F(MiscTest, SpinnerTurns) {
  // The position is process-wide: find where it stands, then check the order.
  std::string seen;
  // Eight calls go round the four positions twice. The string searched holds three rounds, so it
  // contains the right sequence from whichever position the spinner starts.
  for (int i = 0; i < 8; ++i) seen += static_cast<char>(cxTwirl());
  EXPECT_NE(std::string("\\|/-\\|/-\\|/-").find(seen), std::string::npos) << seen;
}

TEST_F(MiscTest, UpperCaseOfLettersOnly) {
  EXPECT_EQ(cx_toupper('a'), 'A');
  EXPECT_EQ(cx_toupper('z'), 'Z');
  EXPECT_EQ(cx_toupper('A'), 'A');
  // '{' follows 'z' directly in ASCII and so tests the upper bound of the range; 0xE9 shows that
  // accented letters of 8-bit sets are left alone.
  EXPECT_EQ(cx_toupper('{'), '{');
  EXPECT_EQ(cx_toupper(0xE9), 0xE9);
}

int16_t Procedure(CX_ENTRY *, int32_t, int32_t) { return 0; }

TEST_F(MiscTest, RegisterFunction) {
  EXPECT_EQ(cxRegisterFunction(CX_PROC_PROGRESS, Procedure), CX_OK);
  EXPECT_EQ(cx_Progress_Proc, &Procedure);
  EXPECT_EQ(cxRegisterFunction(102, nullptr), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cx_Progress_Proc, &Procedure) << "an unknown identifier changes nothing";
  EXPECT_EQ(cxRegisterFunction(CX_PROC_CONFIRM, Procedure), CX_OK);
  EXPECT_EQ(cx_Confirm_Proc, &Procedure);
  // Null with a known identifier is valid and takes the procedure out again, unlike the unknown
  // identifier above, which is refused.
  EXPECT_EQ(cxRegisterFunction(CX_PROC_PROGRESS, nullptr), CX_OK);
  EXPECT_EQ(cx_Progress_Proc, nullptr);
}

TEST_F(MiscTest, NamesThatLeaveTheirDirectory) {
  // Only a whole component ".." counts, so "a..b" and "..x" pass. The path is not resolved:
  // "a/../b" would end inside the directory and is still reported, as are rooted names and names
  // with a drive.
  struct Case {
    const char *name;
    int16_t escapes;
  } cases[] = {{"FILE", 0},       {"DIR\\FILE", 0},     {"a..b", 0},     {"..x\\y", 0},      {".\\x", 0},
               {"..", 1},         {"..\\x", 1},         {"a\\..\\..\\b", 1}, {"a/../b", 1},   {"a\\..", 1},
               {"\\etc\\passwd", 1}, {"/etc/passwd", 1}, {"C:x", 1},      {"c:\\x", 1}};
  for (const auto &c : cases) EXPECT_EQ(cx_NameEscapes(c.name), c.escapes) << c.name;
  // Null counts as escaping, so a caller that refuses such names refuses a missing one too.
  EXPECT_EQ(cx_NameEscapes(nullptr), 1);
}

}  // namespace
