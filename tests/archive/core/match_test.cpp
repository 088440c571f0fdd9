// Tests of wildcard matching: the matcher's rules without backtracking,
// letter case and the name-conversion setting, bracket expressions (also
// unclosed ones, which match nothing), the validator, and the equality test
// of requests without wildcards.
#include "match.h"

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

namespace {

// Runs pattern and name pairs through the matcher, the bracket test, the validator and the
// wildcard test, and compares the codes that come back. For the first three 0 is the good result
// and anything else a mismatch or refusal, while cx_HasWildcard answers 1 for yes. cxMatch stands
// in front of these: it compares plain names whole and treats the rest as patterns. Letter case
// depends on a setting in the global cx_State, which one test switches off.
class MatchTest : public EngineTest {};

struct MatchCase {
  const char *pattern;
  const char *name;
  bool matches;
};

// A star runs to the first place where the next pattern character fits and never tries a later
// one. In "*A.TXT" it stops at the first A of "BANANA.TXT", then "." meets N and the match fails;
// "*.GZ" stops at the first dot of "X.TAR.GZ" in the same way.
TEST_F(MatchTest, MatcherRules) {
  const MatchCase cases[] = {
      {"*.*", "README", true},        {"*.TXT", "readme.txt", true},  {"*A.TXT", "BANANA.TXT", false},
      {"*NA.TXT", "BANANA.TXT", false}, {"*.TXT", "BANANA.TXT", true}, {"+", "", false},
      {"+", "A", true},               {"+", "AB", true},              {"*", "", true},
      {"*?", "AB", false},            {"*?", "A", true},              {"?*", "AB", true},
      {"*[0-9]", "FILE1", true},      {"[!A-M]*", "XRAY", true},      {"[!A-M]*", "ALPHA", false},
      {"[]*", "ANYTHING", false},     {"[^A]", "B", true},            {"[!]", "Q", true},
      {"A\\B", "A\\B", true},         {"*.GZ", "X.TAR.GZ", false},    {"?", "", false},
      {"[a-c]X", "bx", true},         {"D*S", "DOCS", true},          {"*.*", "", true},
      {"ABC", "ABCD", false},         {"ABC*", "ABC", true},          {"", "", true},
      {"", "A", false},
  };
  for (const MatchCase &c : cases)
    EXPECT_EQ(cx_Match(c.pattern, c.name) == 0, c.matches) << c.pattern << " / " << c.name;
}

TEST_F(MatchTest, NeitherStringIsChanged) {
  std::string pattern = "*.*";
  std::string name = "readme";
  EXPECT_EQ(cx_Match(pattern.c_str(), name.c_str()), 0);
  EXPECT_EQ(pattern, "*.*");
  EXPECT_EQ(name, "readme");
}

TEST_F(MatchTest, NameCaseCountsWithConversionOff) {
  cx_State.settings.cx_bConvert_Filename = 0;
  // The pattern is folded to upper case but the name keeps its own, so "T" is compared with "t".
  // For the same reason "[a-z]" below acts as "[A-Z]" and does not take the "r".
  EXPECT_EQ(cx_Match("*.TXT", "readme.txt"), -1);
  EXPECT_EQ(cx_Match("*.txt", "README.TXT"), 0) << "the pattern is always folded";
  EXPECT_EQ(cx_Match("[a-z]*", "readme"), -1);
}

TEST_F(MatchTest, UnclosedBracketMatchesNothing) {
  // The validator lets "\[" through; the matcher has no escape, so it meets
  // a "[" without "]" and must stop at the pattern's end.
  EXPECT_EQ(cx_ValidPattern("\\[X"), 0);
  EXPECT_EQ(cx_Match("\\[X", "\\[X"), -1);
  EXPECT_EQ(cx_Match("*[ABC", "XA"), -1);
  EXPECT_EQ(cx_Match("[", "["), -1);
}

TEST_F(MatchTest, BracketCompare) {
  EXPECT_EQ(cxBracketCompare("[A-C]", 'B'), 0);
  EXPECT_EQ(cxBracketCompare("[A-C]", 'D'), 1);
  EXPECT_EQ(cxBracketCompare("[!A-C]", 'D'), 0);
  EXPECT_EQ(cxBracketCompare("[XYZ]", 'Y'), 0);
  EXPECT_EQ(cxBracketCompare("[]", 'A'), 1);
  EXPECT_EQ(cxBracketCompare("[!]", 'A'), 0);
  // 0xE9 is 233, between 128 and 255. Read as signed characters, the bounds would be -128 and -1
  // and would shut it out.
  EXPECT_EQ(cxBracketCompare("[\x80-\xff]", 0xE9), 0) << "ranges compare unsigned";
  EXPECT_EQ(cxBracketCompare("[A-C", 'B'), 1) << "no closing bracket";
  EXPECT_EQ(cxBracketCompare("A", 'A'), 1);
}

TEST_F(MatchTest, Validator) {
  struct Case {
    const char *pattern;
    // -1 is an escape with nothing after it, -2 a range without its upper end, -3 a bracket left
    // open. Inside a bracket the missing "]" counts first: "[\\" gives -3, not -1.
    int16_t result;
  } cases[] = {
      {"A\\", -1}, {"[A-]", -2}, {"[A-", -2}, {"[ABC", -3}, {"[", -3},       {"[]", 0},   {"\\[", 0},
      {"[\\]]", 0}, {"*.TXT", 0}, {"[A-\\Z]", 0}, {"[\\", -3}, {"DIR\\*", 0}, {"", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(cx_ValidPattern(c.pattern), c.result) << c.pattern;
}

TEST_F(MatchTest, RequestsWithoutWildcardsCompareForEquality) {
  EXPECT_EQ(cx_HasWildcard("C++.DLL"), 0);
  EXPECT_EQ(cxMatch("C++.DLL", "CAB.DLL"), -1) << "'+' alone does not make a pattern";
  EXPECT_EQ(cxMatch("C++.DLL", "c++.dll"), 0);
  EXPECT_EQ(cxMatch("G++", "GCC"), -1);
  EXPECT_EQ(cxMatch("setup.ins", "SETUP.INS"), 0);
  EXPECT_EQ(cx_HasWildcard("A[1]"), 1);
  EXPECT_EQ(cxMatch("*.DLL", "CAB.DLL"), 0);
}

}  // namespace
