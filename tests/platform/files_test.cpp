// Tests of stream opening and the small file calls: only regular files are
// opened, FIFOs never block, exclusive creation never follows a name that
// exists, and the read-only test does not depend on who runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "scratch_fixture.h"

using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Tests the file calls against real files: the scratch directory is filled from the host side, the
// calls reach it through names on X:, and the outcome is mostly read back with host calls such as
// stat and ReadFile. This way a wrong mapping of names cannot hide by being wrong twice. Failure
// is a null pointer from dos_OpenStream and -1 from calls such as dos_Stat and dos_Chmod. The
// yes-or-no calls answer 0 for a missing name, the same as for a plain no.
class FilesTest : public ScratchDriveTest {};

TEST_F(FilesTest, OpensRegularFilesInAnyCase) {
  WriteFile(scratch_ / "Data.Bin", "abc");
  FILE *stream = dos_OpenStream("X:\\DATA.BIN", "rb", DOS_OPEN_NORMAL);
  ASSERT_NE(stream, nullptr);
  // Zeroed and one byte longer than what is read, so the three bytes end as a string for the
  // comparison below.
  char buffer[4] = {};
  EXPECT_EQ(fread(buffer, 1, 3, stream), 3u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_NE(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC, 0) << "no descriptor leaks into started programs";
  fclose(stream);
}

TEST_F(FilesTest, RefusesDirectoriesAndFifosWithoutBlocking) {
  MakeDirs(scratch_ / "dir");
  // Nobody holds the other end of this FIFO. An ordinary open for reading would wait for a writer,
  // so a call that checks the file type only after such an open would hang here.
  ASSERT_EQ(mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(dos_OpenStream("X:\\dir", "rb", DOS_OPEN_NORMAL), nullptr);
  EXPECT_EQ(dos_OpenStream("X:\\fifo", "rb", DOS_OPEN_NORMAL), nullptr);
  // On Linux, opening a FIFO for reading and writing succeeds at once, so this mode is refused
  // only if the file type is checked.
  EXPECT_EQ(dos_OpenStream("X:\\fifo", "r+b", DOS_OPEN_NORMAL), nullptr);
  EXPECT_EQ(dos_OpenStream("X:\\missing", "rb", DOS_OPEN_NORMAL), nullptr);
  EXPECT_EQ(dos_OpenStream("X:\\x", "qb", DOS_OPEN_NORMAL), nullptr);
  EXPECT_EQ(dos_OpenStream(nullptr, "rb", DOS_OPEN_NORMAL), nullptr);
}

TEST_F(FilesTest, ExclusiveCreationNeverUsesAnExistingName) {
  WriteFile(scratch_ / "target", "precious");
  // One link leads to a file that exists, the other to one that does not. Following the first
  // would empty target and following the second would create nowhere; the checks after the
  // refusals look for both.
  ASSERT_EQ(symlink((scratch_ / "target").c_str(), (scratch_ / "link").c_str()), 0);
  ASSERT_EQ(symlink((scratch_ / "nowhere").c_str(), (scratch_ / "dangling").c_str()), 0);
  EXPECT_EQ(dos_OpenStream("X:\\target", "wb", DOS_OPEN_EXCLUSIVE), nullptr);
  EXPECT_EQ(dos_OpenStream("X:\\link", "wb", DOS_OPEN_EXCLUSIVE), nullptr);
  EXPECT_EQ(dos_OpenStream("X:\\dangling", "w+b", DOS_OPEN_EXCLUSIVE), nullptr);
  EXPECT_EQ(ReadFile(scratch_ / "target"), "precious");
  EXPECT_FALSE(testing_support::Exists(scratch_ / "nowhere"));

  FILE *stream = dos_OpenStream("X:\\Fresh", "w+b", DOS_OPEN_EXCLUSIVE);
  ASSERT_NE(stream, nullptr);
  fclose(stream);
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "Fresh").c_str(), &status), 0);
  // The mask drops the file type bits; what remains must give access to the owner alone from the
  // moment of creation.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, ModesTruncateAppendAndUpdate) {
  WriteFile(scratch_ / "f", "12345");
  // The three opens work on one file in turn: 12345 grows to 1234567, r+b writes over the first
  // two bytes to give ab34567, and wb leaves it empty.
  FILE *append = dos_OpenStream("X:\\f", "ab", DOS_OPEN_NORMAL);
  ASSERT_NE(append, nullptr);
  fputs("67", append);
  fclose(append);
  EXPECT_EQ(ReadFile(scratch_ / "f"), "1234567");
  FILE *update = dos_OpenStream("X:\\f", "r+b", DOS_OPEN_NORMAL);
  ASSERT_NE(update, nullptr);
  fputs("ab", update);
  fclose(update);
  EXPECT_EQ(ReadFile(scratch_ / "f"), "ab34567");
  FILE *truncate = dos_OpenStream("X:\\f", "wb", DOS_OPEN_NORMAL);
  ASSERT_NE(truncate, nullptr);
  fclose(truncate);
  EXPECT_EQ(ReadFile(scratch_ / "f"), "");
}

TEST_F(FilesTest, WritableMeansTheOwnerWriteBitEvenForRoot) {
  WriteFile(scratch_ / "rw", "x", 0644);
  // The kernel lets root write to a file of mode 0444, so asking it for access would give 1 under
  // root; the answer has to come from the mode bits.
  WriteFile(scratch_ / "ro", "x", 0444);
  EXPECT_EQ(dos_IsWritable("X:\\rw"), 1);
  EXPECT_EQ(dos_IsWritable("X:\\RO"), 0);
  EXPECT_EQ(dos_IsWritable("X:\\missing"), 0);
  EXPECT_EQ(dos_NameExists("X:\\RW"), 1);
  EXPECT_EQ(dos_NameExists("X:\\missing"), 0);
  // Following the link would find nothing, so the name has to be looked up without following it.
  ASSERT_EQ(symlink("nowhere", (scratch_ / "dangling").c_str()), 0);
  EXPECT_EQ(dos_NameExists("X:\\dangling"), 1) << "a dangling link still takes its name";
}

// Every call on an existing name takes the exact name when it is there and
// otherwise the one in another letter case, in the directory and below it;
// a name that is not there in any case, or lies below a file, fails.
TEST_F(FilesTest, CallsOnExistingNamesFindThemInAnyCase) {
  MakeDirs(scratch_ / "Dir");
  WriteFile(scratch_ / "Dir/Some.File", "x", 0644);
  // The two names differ in their write bit, which is how the dos_IsWritable checks further down
  // tell which file was taken.
  WriteFile(scratch_ / "Dir/exact", "e", 0444);
  WriteFile(scratch_ / "Dir/EXACT", "E", 0644);
  ASSERT_EQ(symlink("Some.File", (scratch_ / "Dir/Link").c_str()), 0);
  struct stat status;
  for (const char *name : {"X:\\Dir\\Some.File", "X:\\DIR\\SOME.FILE", "x:\\dir\\some.file"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos_Stat(name, &status), 0);
    EXPECT_EQ(dos_NameExists(name), 1);
    EXPECT_EQ(dos_IsSymbolicLink(name), 0);
    EXPECT_EQ(dos_IsWritable(name), 1);
    // Mode 0640 keeps the owner write bit, so dos_IsWritable still gives 1 when the next spelling
    // reaches the same file.
    EXPECT_EQ(dos_Chmod(name, 0640), 0);
    EXPECT_EQ(dos_SetFileTime(name, 1000000000), 0);
    FILE *stream = dos_OpenStream(name, "rb", DOS_OPEN_NORMAL);
    EXPECT_NE(stream, nullptr);
    if (stream != nullptr) fclose(stream);
  }
  // Read through the exact host path, which shows that the changes made under the other spellings
  // reached this very file.
  ASSERT_EQ(stat((scratch_ / "Dir/Some.File").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(status.st_mtime, 1000000000);
  EXPECT_EQ(dos_IsSymbolicLink("X:\\DIR\\LINK"), 1);
  EXPECT_EQ(dos_IsWritable("X:\\Dir\\exact"), 0) << "the exact name wins: it is read-only";
  EXPECT_EQ(dos_IsWritable("X:\\Dir\\EXACT"), 1);
  // Opening to write also takes the file there in another case, never a new one beside it.
  FILE *rewrite = dos_OpenStream("X:\\Dir\\SOME.FILE", "wb", DOS_OPEN_NORMAL);
  ASSERT_NE(rewrite, nullptr);
  fputs("rewritten", rewrite);
  fclose(rewrite);
  EXPECT_EQ(ReadFile(scratch_ / "Dir/Some.File"), "rewritten");
  // There is no fifth entry SOME.FILE, so the rewrite used the existing file. The names are listed
  // in byte order, capitals first.
  EXPECT_EQ(testing_support::ListDir(scratch_ / "Dir"), (std::vector<std::string>{"EXACT", "Link", "Some.File", "exact"}));
  // The last name ends in a file that does exist in Dir, so the lookup must stop at the missing
  // directory and not go on by the final part alone.
  for (const char *name : {"X:\\Dir\\missing", "X:\\Dir\\Some.File\\below", "X:\\Nowhere\\Some.File"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos_Stat(name, &status), -1);
    EXPECT_EQ(dos_NameExists(name), 0);
    EXPECT_EQ(dos_IsWritable(name), 0);
    EXPECT_EQ(dos_Chmod(name, 0600), -1);
    EXPECT_EQ(dos_SetFileTime(name, 1), -1);
    EXPECT_EQ(dos_OpenStream(name, "rb", DOS_OPEN_NORMAL), nullptr);
  }
}

TEST_F(FilesTest, StatChmodTimeAndReplace) {
  WriteFile(scratch_ / "a", "A");
  WriteFile(scratch_ / "b", "B");
  struct stat status;
  ASSERT_EQ(dos_Stat("X:\\A", &status), 0);
  EXPECT_EQ(status.st_size, 1);
  EXPECT_EQ(dos_Stat("X:\\missing", &status), -1);
  EXPECT_EQ(dos_Chmod("X:\\a", 0600), 0);
  ASSERT_EQ(stat((scratch_ / "a").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(dos_SetFileTime("X:\\a", 946684800), 0);
  ASSERT_EQ(stat((scratch_ / "a").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 946684800);
  // One time is given and both stamps take it. The access time is checked before the file is read,
  // since reading may move it.
  EXPECT_EQ(status.st_atime, 946684800);
  // The target b already exists and is overwritten; the name a disappears with the move, so the
  // same call fails the second time.
  EXPECT_EQ(dos_Replace("X:\\a", "X:\\b"), 0);
  EXPECT_EQ(ReadFile(scratch_ / "b"), "A");
  EXPECT_EQ(dos_Replace("X:\\a", "X:\\b"), -1) << "the source is gone";
}

}  // namespace
