// Tests of the mapping between DOS-style names and host paths: drives,
// separators, letter case of existing and new components, and the refusal
// of results that do not fit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "scratch_fixture.h"

using testing_support::MakeDirs;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Checks dos_HostPath, which turns DOS-style names into host paths, and dos_LocalName, which goes
// the other way. SetUp builds a tree below X: with names that differ only in case.
// DOS_RESOLVE_EXISTING matches each component with what is on disk and keeps the given case where
// nothing matches, while DOS_RESOLVE_PARENT leaves the last component as given. dos_SetExactNames
// switches the matching off for later calls until it is set back. Relative names work because the
// tests start in the scratch directory.
class HostPathTest : public ScratchDriveTest {
 protected:
  void SetUp() override {
    MakeDirs(scratch_ / "Docs/Sub");
    WriteFile(scratch_ / "Docs/Sub/Read.Me", "x");
    // exact and EXACT serve the rule that an exact name wins; cAsE and CaSe serve the choice when
    // a name such as case has no exact match. All four can exist together only on a file system
    // that tells case apart.
    WriteFile(scratch_ / "Docs/exact", "x");
    WriteFile(scratch_ / "Docs/EXACT", "x");
    WriteFile(scratch_ / "Docs/cAsE", "x");
    WriteFile(scratch_ / "Docs/CaSe", "x");
  }

  // A nonzero result becomes a marker text, so a refusal can be compared like a path.
  std::string Host(const char *name, DosResolve how = DOS_RESOLVE_EXISTING) {
    char out[DOS_PATH_SIZE];
    return dos_HostPath(name, out, sizeof out, how) == 0 ? std::string(out) : std::string("<refused>");
  }
};

TEST_F(HostPathTest, MapsDrivesAndSeparators) {
  const std::string root = scratch_.path();
  // Doubled separators shrink to one and a trailing one is dropped, while a leading ./ stays. The
  // root of Z: is a bare slash, so joining must give /etc and not //etc.
  struct Case {
    const char *name;
    std::string host;
  } cases[] = {
      {"X:\\Docs\\Sub\\Read.Me", root + "/Docs/Sub/Read.Me"},
      {"X:/Docs/Sub/Read.Me", root + "/Docs/Sub/Read.Me"},
      {"X:\\Docs\\\\Sub\\", root + "/Docs/Sub"},
      {"X:\\", root},
      {"X:", root},
      {"/etc/hostname", "/etc/hostname"},
      {"\\etc\\hostname", "/etc/hostname"},
      {"Docs\\Sub", "Docs/Sub"},
      {"./Docs", "./Docs"},
      {"Z:\\etc", "/etc"},
  };
  for (const Case &c : cases) EXPECT_EQ(Host(c.name), c.host) << c.name;
}

TEST_F(HostPathTest, DriveRelativeNameUsesCurrentDirectoryOnCurrentDrive) {
  MakeDirs(scratch_ / "Docs/Sub/here");
  // The working directory lies below the root of X:, which makes X: the current drive. X:Read.Me
  // has no separator after the colon, so it means the file in Docs/Sub and not one in the root.
  ScopedCwd inside(scratch_ / "Docs/Sub");
  EXPECT_EQ(Host("X:Read.Me"), scratch_ / "Docs/Sub/Read.Me");
}

// With exact names (a program that works on host folders) nothing is found
// in another letter case: the name is the host path as given.
TEST_F(HostPathTest, ExactNamesAreTakenAsGiven) {
  const std::string root = scratch_.path();
  // The setting stays in force until it is set back, and later tests rely on matching without
  // regard to case. The checks in between use EXPECT, so a failed one does not skip the reset.
  dos_SetExactNames(true);
  EXPECT_EQ(Host("X:\\DOCS\\SUB\\READ.ME"), root + "/DOCS/SUB/READ.ME");
  EXPECT_EQ(Host("X:\\Docs\\Sub\\Read.Me"), root + "/Docs/Sub/Read.Me");
  struct stat status;
  EXPECT_NE(dos_Stat("X:\\docs\\sub\\read.me", &status), 0);
  dos_SetExactNames(false);
  EXPECT_EQ(Host("X:\\DOCS\\SUB\\READ.ME"), root + "/Docs/Sub/Read.Me") << "found again without regard to case";
  EXPECT_EQ(dos_Stat("X:\\docs\\sub\\read.me", &status), 0);
}

TEST_F(HostPathTest, ExistingComponentsMatchWithoutRegardToCase) {
  const std::string root = scratch_.path();
  // Matching goes component by component from the root: DOCS is corrected to Docs even when New
  // below it does not exist.
  struct Case {
    const char *name;
    std::string host;
  } cases[] = {
      {"X:\\DOCS\\SUB\\READ.ME", root + "/Docs/Sub/Read.Me"},
      {"x:\\docs\\sub\\read.me", root + "/Docs/Sub/Read.Me"},
      {"docs/SUB/read.ME", "Docs/Sub/Read.Me"},
      // The exact name wins over another case.
      {"X:\\Docs\\exact", root + "/Docs/exact"},
      {"X:\\Docs\\EXACT", root + "/Docs/EXACT"},
      // Several others: the first in byte order ("CaSe" < "cAsE").
      {"X:\\Docs\\case", root + "/Docs/CaSe"},
      // Missing components keep the case given, also below them.
      {"X:\\DOCS\\New\\Deeper", root + "/Docs/New/Deeper"},
      {"X:\\Docs\\Sub\\Missing.Txt", root + "/Docs/Sub/Missing.Txt"},
  };
  for (const Case &c : cases) EXPECT_EQ(Host(c.name), c.host) << c.name;
}

TEST_F(HostPathTest, NewNameKeepsItsCase) {
  // Read.Me exists, yet the last component stays READ.ME, because it is taken as the name of
  // something new. DOCS and SUB before it are still matched with the disk.
  EXPECT_EQ(Host("X:\\DOCS\\SUB\\READ.ME", DOS_RESOLVE_PARENT), scratch_ / "Docs/Sub/READ.ME");
  EXPECT_EQ(Host("X:\\DOCS\\Fresh.Txt", DOS_RESOLVE_PARENT), scratch_ / "Docs/Fresh.Txt");
  EXPECT_EQ(Host("X:\\Docs\\Sub\\READ.ME", DOS_RESOLVE_PARENT), scratch_ / "Docs/Sub/READ.ME")
      << "in a directory named exactly, too";
}

TEST_F(HostPathTest, RefusesWhatDoesNotFit) {
  EXPECT_EQ(Host(nullptr), "<refused>");
  EXPECT_EQ(Host(""), "<refused>");
  ScopedEnv noQ("ARQ_DRIVE_Q", std::nullopt);
  EXPECT_EQ(Host("Q:\\X"), "<refused>");
  // The letters alone take up DOS_PATH_SIZE characters, which leaves no room for the root before
  // them or the closing zero.
  std::string longName = "X:\\" + std::string(DOS_PATH_SIZE, 'a');
  EXPECT_EQ(Host(longName.c_str()), "<refused>");
  char small[16];
  // The part below the root, /Docs/Sub/Read.Me, already has 17 characters, so 16 bytes are too few
  // wherever the scratch directory lies.
  EXPECT_EQ(dos_HostPath("X:\\Docs\\Sub\\Read.Me", small, sizeof small, DOS_RESOLVE_EXISTING), -1);
  EXPECT_EQ(dos_HostPath("X:\\Docs", nullptr, 10, DOS_RESOLVE_EXISTING), -1);
}

TEST_F(HostPathTest, LocalNameIsOnTheDriveWithTheLongestRoot) {
  char local[DOS_PATH_SIZE];
  ASSERT_EQ(dos_LocalName((scratch_ / "Docs/Sub").c_str(), local, sizeof local), 0);
  EXPECT_STREQ(local, "X:\\Docs\\Sub");
  // The root keeps its backslash, since X: alone would mean the current directory on that drive.
  ASSERT_EQ(dos_LocalName(scratch_.path().c_str(), local, sizeof local), 0);
  EXPECT_STREQ(local, "X:\\");
  // With X: unmapped and C: pointing to a place that does not exist, the path falls to Z:, whose
  // root covers every absolute path.
  ScopedEnv noDrives("ARQ_DRIVE_X", std::nullopt);
  ScopedEnv noC("ARQ_DRIVE_C", "/no/such/home");
  ASSERT_EQ(dos_LocalName("/etc/hostname", local, sizeof local), 0);
  EXPECT_STREQ(local, "Z:\\etc\\hostname");
  EXPECT_EQ(dos_LocalName("relative", local, sizeof local), -1);
  char small[4];
  EXPECT_EQ(dos_LocalName("/etc/hostname", small, sizeof small), -1);
}

TEST_F(HostPathTest, LocalAndHostFormsRoundTrip) {
  char local[DOS_PATH_SIZE];
  // The path is given in the case found on disk, so the way back meets an exact name at each level
  // and must return the same text.
  std::string host = scratch_ / "Docs/Sub/Read.Me";
  ASSERT_EQ(dos_LocalName(host.c_str(), local, sizeof local), 0);
  EXPECT_EQ(Host(local), host);
}

TEST_F(HostPathTest, CurrentAndCanonicalDirectories) {
  char local[DOS_PATH_SIZE];
  ASSERT_EQ(dos_GetCurrentDir(local, sizeof local), 0);
  EXPECT_STREQ(local, "X:\\");
  ASSERT_EQ(symlink((scratch_ / "Docs/Sub").c_str(), (scratch_ / "link").c_str()), 0);
  // link leads to Docs/Sub, so its parent is Docs and the result is Docs/Sub. Striking out link\..
  // as text would leave X:\Sub, which does not exist.
  ASSERT_EQ(dos_CanonicalDir("X:\\link\\..\\Sub", local, sizeof local), 0);
  EXPECT_STREQ(local, "X:\\Docs\\Sub") << "symbolic links and .. are resolved as the kernel does";
  // A relative name in another case comes back with its drive, its full path and the spelling on
  // disk.
  ASSERT_EQ(dos_CanonicalDir("docs", local, sizeof local), 0);
  EXPECT_STREQ(local, "X:\\Docs");
  EXPECT_EQ(dos_CanonicalDir("X:\\Docs\\Sub\\Read.Me", local, sizeof local), -1) << "a file is not a directory";
  EXPECT_EQ(dos_CanonicalDir("X:\\missing", local, sizeof local), -1);
}

}  // namespace
