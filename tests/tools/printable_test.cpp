// Tests of the printable-name helper that arq, mksetup and the setup's
// extras share: control characters, bytes that are not UTF-8, and the
// invisible Unicode format and separator characters are escaped; every
// other character, and "\" in text that is no name, stays as it is.
#include "common/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableTest, EscapesWhatCouldHideOrReorderAName) {
  struct Case {
    const char *text;
    const char *name;  // as PrintableName shows it
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"dir\\file", "dir/file"},
      {"tab\there", "tab\\there"},
      {"esc\x1b[2J", "esc\\x1B[2J"},
      {"del\x7f", "del\\x7F"},
      {"stray\xff", "stray\\xFF"},
      {"over\xc0\xaflong", "over\\xC0\\xAFlong"},
      {"c1\xc2\x9b", "c1\\u009B"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"invoice\u202etxt.exe", "invoice\\u202Etxt.exe"},
      {"\u2066isolate\u2069", "\\u2066isolate\\u2069"},
      {"zero\u200bwidth\u200c\u200d\u200e\u200f", "zero\\u200Bwidth\\u200C\\u200D\\u200E\\u200F"},
      {"lines\u2028\u2029", "lines\\u2028\\u2029"},
      {"\ufeffbom", "\\uFEFFbom"},
      {"tag\U000E0041", "tag\\U000E0041"},
      {"\u00e4\u4e2d\U0001F600", "\u00e4\u4e2d\U0001F600"},
  };
  for (const Case &c : cases) EXPECT_EQ(PrintableName(c.text), c.name) << c.text;
  EXPECT_EQ(PrintableText("a\\b\u202e"), "a\\b\\u202E") << "a backslash in text stays";
}

}  // namespace
