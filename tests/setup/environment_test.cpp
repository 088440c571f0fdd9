// Tests of what the setup takes from its environment: the trimming of the
// temporary directory, the private directory made in it, and the default
// destination made from the product name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "setup/environment.h"
#include "wizard_harness.h"

namespace {

// Checks how the setup derives its working paths from environment variables and the product name.
// The functions under test take no arguments: they read and change the global buffers tempdir,
// insfile, prodname and dest, so each case fills a buffer, makes the call and inspects the result.
// A directory made by resolving stays on disk until it is removed explicitly.
class Environment : public WizardTest {};

TEST_F(Environment, TemporaryValuesAreTrimmedOneCharacterOfEachKind) {
  struct Case {
    const char *value, *trimmed;
  };
  // One trailing ";" goes first, then one trailing backslash, and a bare drive becomes ".". So
  // "C:\" turns into "C:" and then ".", while "C:\TEMP\\" keeps one of its two backslashes.
  const Case cases[] = {
      {"C:\\TEMP;", "C:\\TEMP"},   {"C:\\TEMP\\;", "C:\\TEMP"}, {"C:\\TEMP\\\\", "C:\\TEMP\\"},
      {"C:\\", "."},               {"D:", "."},                {"E:\\T", "E:\\T"},
      {"/tmp/x;", "/tmp/x"},       {"A;B;", "A;B"},             {"", ""},
  };
  for (const Case &row : cases) {
    ASSERT_TRUE(QsCopyWhole(tempdir, sizeof tempdir, row.value));
    QsTrimTempdir();
    EXPECT_STREQ(tempdir, row.trimmed) << row.value;
  }
}

TEST_F(Environment, PrivateDirectoryInsideTmpThenTempEmptyCountingAsUnset) {
  testing_support::MakeDirs(scratch_ / "t1");
  testing_support::MakeDirs(scratch_ / "t2");
  struct Case {
    std::optional<std::string> tmp, temp;
    std::string parent;
  };
  const Case cases[] = {
      {scratch_ / "t1;", scratch_ / "t2", scratch_ / "t1"},
      {std::nullopt, scratch_ / "t2", scratch_ / "t2"},
      {std::string(""), scratch_ / "t2", scratch_ / "t2"},  // empty TMP: as if unset
  };
  for (const Case &row : cases) {
    testing_support::ScopedEnv tmp("TMP", row.tmp), temp("TEMP", row.temp);
    ASSERT_TRUE(QsResolveTempdir());
    std::string made = tempdir;
    EXPECT_EQ(made.rfind(row.parent + "/veltrane-setup.", 0), 0u) << made;
    EXPECT_EQ(std::string(insfile), made + "/setup.ins");
    struct stat status {};
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Removal must also cope with leftover files and subdirectories, not just an empty directory.
    testing_support::WriteFile(insfile, "left over");
    testing_support::MakeDirs(made + "/sub");
    QsRemoveTempdir();
    EXPECT_FALSE(testing_support::Exists(made));
  }
  // Nothing set at all: TMPDIR, here the scratch directory.
  testing_support::ScopedEnv tmp("TMP", std::nullopt), temp("TEMP", std::nullopt), dir("TMPDIR", scratch_ / "t1");
  ASSERT_TRUE(QsResolveTempdir());
  EXPECT_EQ(std::string(tempdir).rfind(scratch_ / "t1/", 0), 0u);
  QsRemoveTempdir();
  testing_support::ScopedEnv missing("TMP", scratch_ / "does-not-exist");
  // A parent that does not exist is an error; there is no fallback to TEMP or TMPDIR.
  EXPECT_FALSE(QsResolveTempdir());
}

TEST_F(Environment, DefaultDestinationTakesTheLeadingLetters) {
  struct Case {
    const char *product, *before, *after;
  };
  // Letters are taken up to the first character that is not an ASCII letter, so "2Go" adds
  // nothing. The name is appended only while the destination still equals the default root,
  // compared without regard to case; another destination stays untouched.
  const Case cases[] = {
      {"Alpha2 Pro", "C:\\Veltrane\\", "C:\\Veltrane\\Alpha"},
      {"2Go", "C:\\Veltrane\\", "C:\\Veltrane\\"},
      {"Caf\xc3\xa9 Tools", "C:\\Veltrane\\", "C:\\Veltrane\\Caf"},
      {"Alpha", "c:\\VELTRANE\\", "c:\\VELTRANE\\Alpha"},  // the recorded root equals the default
      {"Alpha", "D:\\APPS\\X", "D:\\APPS\\X"},
  };
  for (const Case &row : cases) {
    QsCopyCut(prodname, sizeof prodname, row.product);
    ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, row.before));
    QsApplyDefaultDestination();
    EXPECT_STREQ(dest, row.after) << row.product;
  }
}

}  // namespace
