// Tests of temporary names: prefix, number format, the process-wide counter,
// names that are taken, and exclusive creation of the file afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>

#include "engine_fixture.h"
#include "support.h"

using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

class TempnamTest : public EngineTest {};

std::string TempName(const char *directory, const char *prefix) {
  std::unique_ptr<char, decltype(&free)> name(cx_tempnam(directory, prefix), &free);
  return name ? std::string(name.get()) : std::string("<null>");
}

// The number of a name made by cx_tempnam.
unsigned NumberOf(const std::string &name) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(name, match, std::regex("([0-9]{5})\\.\\$\\$\\$$"))) << name;
  return static_cast<unsigned>(std::stoul(match[1]));
}

TEST_F(TempnamTest, NameLayout) {
  std::string first = TempName("X:\\TMP", "CX");
  unsigned n = NumberOf(first);
  char expected[64];
  snprintf(expected, sizeof expected, "X:\\TMP\\CX%05u.$$$", n);
  EXPECT_EQ(first, expected);
  snprintf(expected, sizeof expected, "X:\\TMP\\CX%05u.$$$", n + 1);
  EXPECT_EQ(TempName("X:\\TMP\\", "CX"), expected) << "no doubled backslash; the counter goes on";
  snprintf(expected, sizeof expected, "CX%05u.$$$", n + 2);
  EXPECT_EQ(TempName("", ""), expected) << "empty directory: relative; empty prefix: CX";
  snprintf(expected, sizeof expected, "/tmp/ABC%05u.$$$", n + 3);
  EXPECT_EQ(TempName("/tmp/", "ABCDE"), expected) << "three characters of a longer prefix";
}

TEST_F(TempnamTest, RefusesMissingArguments) {
  EXPECT_EQ(TempName(nullptr, "CX"), "<null>");
  EXPECT_EQ(TempName("X:\\", nullptr), "<null>");
  std::string huge(5000, 'd');
  EXPECT_EQ(TempName(huge.c_str(), "CX"), "<null>") << "refused, never cut";
}

TEST_F(TempnamTest, SkipsNamesThatAreTaken) {
  unsigned next = NumberOf(TempName("", "CX")) + 1;
  char taken[32];
  snprintf(taken, sizeof taken, "CX%05u.$$$", next);
  WriteFile(scratch_ / taken, "");
  snprintf(taken, sizeof taken, "cx%05u.$$$", next + 1);
  WriteFile(scratch_ / taken, "") ;  // in another case: the same name here
  snprintf(taken, sizeof taken, "CX%05u.$$$", next + 2);
  ASSERT_EQ(symlink("nowhere", (scratch_ / taken).c_str()), 0);  // dangling
  snprintf(taken, sizeof taken, "CX%05u.$$$", next + 3);
  MakeDirs(scratch_ / taken);
  EXPECT_EQ(NumberOf(TempName("", "CX")), next + 4);
  EXPECT_EQ(NumberOf(TempName("", "CX")), next + 5) << "the next call starts after the last";
}

TEST_F(TempnamTest, NameIsCreatedExclusively) {
  std::string name = TempName("X:\\", "CX");
  int32_t handle = cxOpenFile(name.c_str(), CX_OPEN_CREATE | CX_OPEN_WRITE | CX_OPEN_EXCLUSIVE);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(cxOpenFile(name.c_str(), CX_OPEN_CREATE | CX_OPEN_WRITE | CX_OPEN_EXCLUSIVE), CX_ERR_GENERAL)
      << "a second exclusive creation of the same name fails";
  cxCloseFile(handle);
}

TEST_F(TempnamTest, CounterWrapsInsteadOfGivingUp) {
  // The counter one short of the top of its range; the name after the top
  // is number 1 again, and a name taken there is passed over.
  MakeDirs(scratch_ / "TMP");
  WriteFile(scratch_ / "TMP/CX00001.$$$", "taken");
  cx_State.counters.nTemporary_Number = CX_TEMP_NUMBER_MAX - 1;
  EXPECT_EQ(NumberOf(TempName("X:\\TMP", "CX")), CX_TEMP_NUMBER_MAX);
  EXPECT_EQ(TempName("X:\\TMP", "CX"), "X:\\TMP\\CX00002.$$$");
  EXPECT_EQ(NumberOf(TempName("X:\\TMP", "CX")), 3u);
}

}  // namespace
