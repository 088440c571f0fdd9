// Tests of free space, permission, time, deletion and renaming.
#include "support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "engine_fixture.h"

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Checks the helpers by their effect on real files in the scratch directory, read back with stat
// and ReadFile. Drives are set up through environment variables that name a directory and a
// capacity for a letter, so the free space is a known number. Failure is -1 in these helpers, and
// null arguments are refused the same way.
class SupportTest : public EngineTest {};

// A failed stat gives 07777, a mode that no test expects, so a missing file fails the comparison.
mode_t ModeOf(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

TEST_F(SupportTest, DiskFreeSpaceOfDrives) {
  EXPECT_EQ(cx_DiskFreeSpace(-1), -1);
  TempDir diskette;
  ScopedEnv a("ARQ_DRIVE_A", diskette.path());
  ScopedEnv capacity("ARQ_DRIVE_A_CAPACITY", "5000");
  WriteFile(diskette / "F", std::string(1000, 'x'));
  // Drive 0 is A:. Capacity 5000 less the 1000 bytes of F leaves 4000, with no rounding to
  // clusters.
  EXPECT_EQ(cx_DiskFreeSpace(0), 4000);
  EXPECT_EQ(cx_PathFreeSpace("A:\\NEW"), 4000);
  ScopedEnv noD("ARQ_DRIVE_D", std::nullopt);
  EXPECT_EQ(cx_DiskFreeSpace(3), -1) << "an unmapped drive cannot tell";
  EXPECT_EQ(cx_PathFreeSpace(nullptr), -1);
}

TEST_F(SupportTest, DiskFreeSpaceIsCappedNotWrapped) {
  // Diskette drives are exact to the byte, so they show the cap precisely.
  TempDir diskette;
  ScopedEnv b("ARQ_DRIVE_B", diskette.path());
  // The first value is the cap itself. Cut to 32 bits, 2147483648 would turn negative, 4294967296
  // would become 0, and 9000000000 would become 410065408, which looks plausible.
  for (const char *bytes : {"2147483647", "2147483648", "4294967296", "9000000000"}) {
    ScopedEnv capacity("ARQ_DRIVE_B_CAPACITY", std::string(bytes));
    EXPECT_EQ(cx_DiskFreeSpace(1), 2147483647) << bytes;
  }
  ScopedEnv capacity("ARQ_DRIVE_B_CAPACITY", "4294967296");
  EXPECT_EQ(cx_PathFreeSpace("B:\\X"), 4294967296LL) << "the path query has no cap";
}

TEST_F(SupportTest, ChmodAcceptsOnlyReadOnlyOrWritable) {
  WriteFile(scratch_ / "f", "x", 0640);
  EXPECT_EQ(cx_chmod("f", 0x0100), 0);
  // 0x0100 is octal 0400, read only: all write bits go and 0640 becomes 0440. Adding 0x0080 gives
  // write back to the owner alone, so the group keeps just its read bit.
  EXPECT_EQ(ModeOf(scratch_ / "f"), 0440u);
  EXPECT_EQ(cx_chmod("f", 0x0180), 0);
  EXPECT_EQ(ModeOf(scratch_ / "f"), 0640u);
  EXPECT_EQ(cx_chmod("f", 0x0100), 0);
  EXPECT_EQ(cx_chmod("f", 0x0080), 0);
  EXPECT_EQ(ModeOf(scratch_ / "f"), 0640u);
  // A file type bit (0x8000), a run bit (0x0040) or no bit at all is refused, and the mode must
  // stay as it was.
  for (uint16_t refused : {0x8180, 0x81C0, 0x0000, 0x0040, 0x01C0}) {
    EXPECT_EQ(cx_chmod("f", refused), -1) << std::hex << refused;
    EXPECT_EQ(ModeOf(scratch_ / "f"), 0640u) << std::hex << refused;
  }
  EXPECT_EQ(cx_chmod("missing", 0x0100), -1);
  EXPECT_EQ(cx_chmod(nullptr, 0x0100), -1);
}

TEST_F(SupportTest, RecordedModeGivesReadWriteAndRunBits) {
  struct Case {
    uint16_t recorded;
    mode_t expected;
  } cases[] = {{0x8180, 0644}, {0x81C0, 0755}, {0x8100, 0444}, {0x8140, 0555}, {0x8000, 0444}, {0x0180, 0644},
               {0x81FF, 0755}};
  for (const auto &c : cases) EXPECT_EQ(cx_RecordedPermission(c.recorded), c.expected) << std::hex << c.recorded;
}

TEST_F(SupportTest, TimeStamp) {
  WriteFile(scratch_ / "f", "x");
  EXPECT_EQ(cx_utime("f", 946684800), 0);
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "f").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 946684800);
  EXPECT_EQ(cx_utime("missing", 0), -1);
  EXPECT_EQ(cx_utime(nullptr, 0), -1);
}

TEST_F(SupportTest, DeleteRenameReplace) {
  WriteFile(scratch_ / "a", "A");
  WriteFile(scratch_ / "b", "B");
  EXPECT_EQ(cx_RenameFile("a", "b"), -1) << "an existing new name makes the rename fail";
  EXPECT_EQ(ReadFile(scratch_ / "b"), "B");
  EXPECT_EQ(cx_ReplaceFile("a", "b"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "b"), "A");
  EXPECT_FALSE(Exists(scratch_ / "a"));
  EXPECT_EQ(cx_RenameFile("b", "c"), 0);
  EXPECT_EQ(cx_DeleteFile("c"), 0);
  EXPECT_EQ(cx_DeleteFile("c"), -1) << "a missing file is a failure";
  EXPECT_EQ(cx_DeleteFile(nullptr), -1);
  EXPECT_EQ(cx_RenameFile(nullptr, "x"), -1);
  EXPECT_EQ(cx_ReplaceFile("x", nullptr), -1);
}

}  // namespace
