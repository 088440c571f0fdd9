// Tests of the file-size, current-directory and full-path queries.
#include "support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "engine_fixture.h"

using testing_support::MakeDirs;
using testing_support::ScopedCwd;
using testing_support::WriteFile;

namespace {

class GetTest : public EngineTest {};

std::string FullPath(const char *name) {
  // The result is heap memory that the caller must free. A null result becomes a marker text,
  // because a std::string cannot be built from null.
  std::unique_ptr<char, decltype(&free)> full(cx_GetFullPath(name), &free);
  return full ? std::string(full.get()) : std::string("<null>");
}

std::string CurrentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

TEST_F(GetTest, FileSize) {
  WriteFile(scratch_ / "empty", "");
  WriteFile(scratch_ / "five", "12345");
  EXPECT_EQ(cx_GetFileSize("empty"), 0);
  // The file was written as "five", so this also shows that the lookup ignores case.
  EXPECT_EQ(cx_GetFileSize("X:\\FIVE"), 5);
  EXPECT_EQ(cx_GetFileSize("missing"), CX_ERR_BAD_HANDLE);
  EXPECT_EQ(cx_GetFileSize(nullptr), CX_ERR_BAD_HANDLE);
}

TEST_F(GetTest, CurrentDirectoryInLocalForm) {
  MakeDirs(scratch_ / "Work");
  ScopedCwd work(scratch_ / "Work");
  char buffer[64];
  // Passing one less than the buffer holds leaves room for the terminating zero, whether or not
  // the size counts it.
  ASSERT_NE(cx_getcwd(buffer, sizeof buffer - 1), nullptr);
  EXPECT_STREQ(buffer, "X:\\Work");
  std::unique_ptr<char, decltype(&free)> allocated(cx_getcwd(nullptr, 254), &free);
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated.get(), "X:\\Work");
  // "X:\Work" has 7 characters and cannot fit in 4.
  EXPECT_EQ(cx_getcwd(buffer, 4), nullptr) << "refused, never cut";
}

TEST_F(GetTest, FullPaths) {
  MakeDirs(scratch_ / "Work/Sub");
  ScopedCwd sub(scratch_ / "Work/Sub");
  std::string before = CurrentDirectory();
  // No file named here exists; just the directory part has to. From X:\Work\Sub, "..\X" goes up
  // one level to X:\Work\X.
  struct Case {
    const char *name;
    const char *full;
  } cases[] = {
      {"FILE.TXT", "X:\\Work\\Sub\\FILE.TXT"},
      {"..\\X", "X:\\Work\\X"},
      {"../X", "X:\\Work\\X"},
      {".\\Y", "X:\\Work\\Sub\\Y"},
      {"X:\\WORK\\Z", "X:\\Work\\Z"},  // the directory in its real case
      {"NODIR\\X", "X"},                // a directory that does not exist leaves the base name
      {"X:\\", "X:\\"},
  };
  for (const auto &c : cases) EXPECT_EQ(FullPath(c.name), c.full) << c.name;
  EXPECT_EQ(CurrentDirectory(), before) << "the current directory is left as it was";
  EXPECT_EQ(FullPath(nullptr), "<null>");
}

TEST_F(GetTest, FullPathOfAHostPath) {
  MakeDirs(scratch_ / "Work");
  // An absolute host path below the scratch directory is turned back into the X: form.
  std::string host = scratch_ / "Work/file";
  EXPECT_EQ(FullPath(host.c_str()), "X:\\Work\\file");
}

}  // namespace
