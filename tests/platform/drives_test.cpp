// Tests of the drive map: default and configured roots, the current drive,
// diskette drives as directories with a capacity, and free space.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "tempdir.h"

using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Checks which host directory stands behind a drive letter and how much room the drive reports.
// The dos_ calls number drives from 0 for A to 25 for Z, while DosQueryFSInfo counts from 1, which
// is why its tests pass A + 1 or Z + 1. Roots and capacities come from ARQ_DRIVE_ variables that
// the tests set or clear through ScopedEnv, and the calls must follow the values in force when
// they are made. For a diskette drive, free space is its capacity less the files its directory
// holds.
constexpr int A = 0, B = 1, C = 2, D = 3, X = 23, Z = 25;

// An unmapped drive gives a marker text, so mapped and unmapped drives can be compared in the same
// way.
std::string RootOf(int drive) {
  char root[DOS_PATH_SIZE];
  return dos_DriveRoot(drive, root, sizeof root) == 0 ? std::string(root) : std::string("<unmapped>");
}

TEST(DriveMap, DefaultRoots) {
  TempDir home;
  ScopedEnv homeVar("HOME", home.path());
  // These variables are cleared because a value from the surrounding environment would take the
  // place of the defaults under test.
  ScopedEnv noC("ARQ_DRIVE_C", std::nullopt);
  ScopedEnv noD("ARQ_DRIVE_D", std::nullopt);
  ScopedEnv noZ("ARQ_DRIVE_Z", std::nullopt);
  // C: is where a user installs: the home directory, or /opt for root.
  EXPECT_EQ(RootOf(C), geteuid() == 0 ? std::string("/opt") : home.path());
  EXPECT_EQ(RootOf(Z), "/");
  EXPECT_EQ(RootOf(D), "<unmapped>");
}

TEST(DriveMap, VariableSetsAnyDrive) {
  TempDir place;
  ScopedEnv d("ARQ_DRIVE_D", place.path());
  // Spells the same directory by way of its parent: a place at /tmp/abc is given as
  // /tmp/abc/../abc and must come back as /tmp/abc.
  ScopedEnv c("ARQ_DRIVE_C", place.path() + "/../" + place.path().substr(place.path().rfind('/') + 1));
  EXPECT_EQ(RootOf(D), place.path());
  EXPECT_EQ(RootOf(C), place.path()) << "an existing root is used in canonical form";
  EXPECT_EQ(RootOf(-1), "<unmapped>");
  EXPECT_EQ(RootOf(26), "<unmapped>");
}

TEST(DriveMap, RootThatDoesNotFitIsRefused) {
  ScopedEnv d("ARQ_DRIVE_D", "/no/such/place/for/a/drive");
  // Eight bytes cannot hold the 26 characters of this root and the closing zero; the call must
  // fail and not hand back a shortened path.
  char small[8];
  EXPECT_EQ(dos_DriveRoot(D, small, sizeof small), -1);
}

TEST(DriveMap, DriveOfName) {
  // A drive is one letter in either case with a colon behind it. A digit before the colon or a
  // letter without one gives -1.
  struct Case {
    const char *name;
    int drive;
  } cases[] = {{"C:\\X", C}, {"c:x", C}, {"b:", B}, {"Z:", Z}, {"\\X", -1}, {"1:", -1}, {"", -1}, {"X", -1}};
  for (const Case &c : cases) EXPECT_EQ(dos_DriveOfName(c.name), c.drive) << c.name;
  EXPECT_EQ(dos_DriveOfName(nullptr), -1);
}

TEST(DriveMap, RemovableDrivesAreAAndB) {
  EXPECT_EQ(dos_IsRemovableDrive(A), 1);
  EXPECT_EQ(dos_IsRemovableDrive(B), 1);
  EXPECT_EQ(dos_IsRemovableDrive(C), 0);
  EXPECT_EQ(dos_IsRemovableDrive(-1), 0);
}

TEST(CurrentDrive, LongestRootPrefixWins) {
  TempDir outer;
  testing_support::MakeDirs(outer / "inner/deeper");
  testing_support::MakeDirs(outer / "innerside");
  ScopedEnv d("ARQ_DRIVE_D", outer.path());
  // X lies inside D, so a directory below inner is covered by both roots and the longer one
  // decides.
  ScopedEnv x("ARQ_DRIVE_X", outer / "inner");
  {
    ScopedCwd cwd(outer / "inner/deeper");
    EXPECT_EQ(dos_CurrentDrive(), X);
  }
  {
    // A sibling whose name begins with the root's name is not inside it.
    ScopedCwd cwd(outer / "innerside");
    EXPECT_EQ(dos_CurrentDrive(), D);
  }
  {
    ScopedCwd cwd("/");
    EXPECT_EQ(dos_CurrentDrive(), Z);
  }
}

TEST(Diskette, FreeSpaceIsCapacityLessWhatTheDirectoryHolds) {
  TempDir diskette;
  ScopedEnv a("ARQ_DRIVE_A", diskette.path());
  ScopedEnv capacity("ARQ_DRIVE_A_CAPACITY", "10000");
  // 1234 bytes at the top and 766 in SUB make 2000, which leaves 8000 of 10000. Without the
  // subdirectory the answer would be 8766.
  WriteFile(diskette / "ONE", std::string(1234, 'x'));
  testing_support::MakeDirs(diskette / "SUB");
  WriteFile(diskette / "SUB/TWO", std::string(766, 'y'));
  DosFsAllocation info;
  ASSERT_EQ(DosQueryFSInfo(A + 1, FSIL_ALLOC, &info), NO_ERROR);
  // The three factors must multiply to the exact byte count, so the unit chosen for the drive may
  // round neither 8000 nor 10000.
  EXPECT_EQ(info.sectorsPerUnit * info.availableUnits * info.bytesPerSector, 8000u);
  EXPECT_EQ(info.sectorsPerUnit * info.totalUnits * info.bytesPerSector, 10000u);
  EXPECT_EQ(dos_FreeSpaceForName("A:\\ANY"), 8000);
  EXPECT_EQ(dos_DriveCapacity(A), 10000);
}

TEST(Diskette, FullDisketteHasNoRoomNotANegativeOne) {
  TempDir diskette;
  ScopedEnv a("ARQ_DRIVE_A", diskette.path());
  ScopedEnv capacity("ARQ_DRIVE_A_CAPACITY", "100");
  // Plain subtraction would give 100 - 500 = -400, and a negative figure is how this call reports
  // failure (-1 for an empty drive), so a full one must give 0.
  WriteFile(diskette / "BIG", std::string(500, 'x'));
  EXPECT_EQ(dos_FreeSpaceForName("A:\\X"), 0);
}

TEST(Diskette, DefaultCapacityAndBadValues) {
  TempDir diskette;
  ScopedEnv b("ARQ_DRIVE_B", diskette.path());
  // A value counts only as a whole number: 12x must not pass as 12, nor -5 as a capacity.
  for (const char *value : {"", "abc", "-5", "12x"}) {
    ScopedEnv capacity("ARQ_DRIVE_B_CAPACITY", std::string(value));
    EXPECT_EQ(dos_DriveCapacity(B), DOS_DEFAULT_DISKETTE_CAPACITY) << "'" << value << "'";
  }
}

TEST(Diskette, EmptyDriveIsNotReady) {
  ScopedEnv a("ARQ_DRIVE_A", "/no/such/diskette");
  DosFsAllocation info;
  EXPECT_EQ(DosQueryFSInfo(A + 1, FSIL_ALLOC, &info), ERROR_NOT_READY);
  EXPECT_EQ(dos_DriveCapacity(A), -1);
  EXPECT_EQ(dos_FreeSpaceForName("A:\\X"), -1);
  // A diskette drive without a root answers like one whose directory is missing.
  ScopedEnv none("ARQ_DRIVE_A", std::nullopt);
  EXPECT_EQ(DosQueryFSInfo(A + 1, FSIL_ALLOC, &info), ERROR_NOT_READY);
}

TEST(QueryFSInfo, RefusesBadArguments) {
  DosFsAllocation info;
  EXPECT_EQ(DosQueryFSInfo(0, FSIL_ALLOC, &info), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosQueryFSInfo(27, FSIL_ALLOC, &info), ERROR_INVALID_DRIVE);
  // Z + 1 is a valid drive number here, so what gets refused is the level 2 and then the null
  // buffer, not the drive.
  EXPECT_EQ(DosQueryFSInfo(Z + 1, 2, &info), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryFSInfo(Z + 1, FSIL_ALLOC, nullptr), ERROR_INVALID_PARAMETER);
  // An unmapped D is an invalid drive, unlike an unmapped A, which is only not ready.
  ScopedEnv noD("ARQ_DRIVE_D", std::nullopt);
  EXPECT_EQ(DosQueryFSInfo(D + 1, FSIL_ALLOC, &info), ERROR_INVALID_DRIVE);
}

TEST(FreeSpace, MeasuresTheNearestExistingDirectory) {
  TempDir place;
  ScopedEnv x("ARQ_DRIVE_X", place.path());
  // A name several directories below what exists still gets the figure of the
  // file system that will hold it.
  int64_t deep = dos_FreeSpaceForName("X:\\not\\yet\\made\\file");
  DosFsAllocation info;
  ASSERT_EQ(DosQueryFSInfo(X + 1, FSIL_ALLOC, &info), NO_ERROR);
  EXPECT_GT(deep, 0);
  int64_t root = static_cast<int64_t>(info.availableUnits * info.bytesPerSector);
  // Other programs may use the file system between the two calls, so the figures need to agree
  // only within 64 MiB.
  EXPECT_NEAR(static_cast<double>(deep), static_cast<double>(root), 64.0 * 1024 * 1024);
  ScopedCwd cwd(place.path());
  EXPECT_GT(dos_FreeSpaceForName("relative/name"), 0);
}

}  // namespace
