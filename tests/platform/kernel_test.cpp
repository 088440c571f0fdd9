// Tests of the kernel services: copy with keep or replace, directory
// creation, deletion, renaming, and the enumeration of directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "scratch_fixture.h"
#include "smallfs.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::ScopedCwd;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Exercises the file services on a scratch directory that is reachable in two ways: as scratch_
// through POSIX calls and as drive X: through DOS paths. A typical test sets up files on the POSIX
// side, calls a service with the drive name and checks the outcome on the POSIX side again. A
// wrong path mapping therefore shows up as a missing or unchanged file. Result codes are compared
// exactly where callers have to tell cases apart, such as a kept target from a refused write.
class KernelTest : public ScratchDriveTest {};

TEST_F(KernelTest, CopyReplacesOrKeepsAnExistingTarget) {
  WriteFile(scratch_ / "src", "new content", 0750);
  // The pair holds the access time, then the modification time. One billion seconds after the
  // epoch lies far from the time of the run, so a target stamped with the current time cannot pass
  // the later check.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (scratch_ / "src").c_str(), old, 0), 0);
  WriteFile(scratch_ / "dst", "old");

  EXPECT_EQ(DosCopy("X:\\src", "X:\\dst", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(scratch_ / "dst"), "old");

  ASSERT_EQ(DosCopy("X:\\src", "X:\\dst", DCPY_EXISTING), NO_ERROR);
  EXPECT_EQ(ReadFile(scratch_ / "dst"), "new content");
  EXPECT_EQ(ModeOf(scratch_ / "dst"), 0750u) << "the copy gets the source's permission";
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "dst").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1000000000) << "and its modification time";

  ASSERT_EQ(DosCopy("X:\\src", "X:\\fresh", 0), NO_ERROR) << "keep-existing copies to a missing target";
  EXPECT_EQ(ReadFile(scratch_ / "fresh"), "new content");
  // The whole directory is listed, so a temporary file left by either copy would fail the test
  // even though its name is unknown here.
  EXPECT_EQ(ListDir(scratch_.path()), (std::vector<std::string>{"dst", "fresh", "src"})) << "nothing left beside";
}

TEST_F(KernelTest, CopyReplacesASymlinkInsteadOfWritingThroughIt) {
  WriteFile(scratch_ / "src", "payload");
  WriteFile(scratch_ / "victim", "precious");
  ASSERT_EQ(symlink((scratch_ / "victim").c_str(), (scratch_ / "dst").c_str()), 0);
  ASSERT_EQ(DosCopy("X:\\src", "X:\\dst", DCPY_EXISTING), NO_ERROR);
  EXPECT_EQ(ReadFile(scratch_ / "victim"), "precious");
  struct stat status;
  // lstat looks at the name itself. With stat, a link that survived would be followed to the
  // victim, which is also a regular file, and the check would pass wrongly.
  ASSERT_EQ(lstat((scratch_ / "dst").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST_F(KernelTest, CopyFailuresAreNotTheKeepResult) {
  EXPECT_EQ(DosCopy("X:\\missing", "X:\\dst", 0), ERROR_FILE_NOT_FOUND);
  MakeDirs(scratch_ / "dir");
  EXPECT_NE(DosCopy("X:\\dir", "X:\\dst", 0), NO_ERROR) << "a directory is not copied";
  WriteFile(scratch_ / "src", "x");
  // A missing target directory gives the same code as a missing source, so callers cannot tell the
  // two apart by the result.
  EXPECT_EQ(DosCopy("X:\\src", "X:\\no\\such\\dir\\dst", 0), ERROR_FILE_NOT_FOUND);
  // Root ignores permission bits, so for root the chmod below would not stop the write and the
  // expected refusal would not come.
  if (geteuid() != 0) {
    MakeDirs(scratch_ / "locked");
    chmod((scratch_ / "locked").c_str(), 0555);
    EXPECT_EQ(DosCopy("X:\\src", "X:\\locked\\dst", 0), ERROR_PERMISSION)
        << "a refused write must not read as a kept target";
  }
  EXPECT_FALSE(Exists(scratch_ / "dst"));
}

// Returns the inode of the name itself, without following a link, and 0 if there is no such name.
// Compare it with the inode of a file known to exist, because two missing names would both give 0.
ino_t InodeOf(const std::string &path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Placing moves the file when it can: the same inode, with its permission
// and time, lands under the target name and the source is gone. Keep and
// replace behave as in DosCopy; a failure leaves the source where it was.
TEST_F(KernelTest, PlaceMovesWithTheCopysRules) {
  WriteFile(scratch_ / "src", "new content", 0750);
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (scratch_ / "src").c_str(), old, 0), 0);
  // Taken before the move because the source name is gone afterwards. A rename keeps the inode
  // number, while a copy made beside the still existing source must get another one.
  ino_t moved = InodeOf(scratch_ / "src");
  WriteFile(scratch_ / "dst", "old");
  EXPECT_EQ(dos_PlaceFile("X:\\src", "X:\\dst", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(scratch_ / "dst"), "old");
  EXPECT_TRUE(Exists(scratch_ / "src")) << "a kept target leaves the source";

  ASSERT_EQ(dos_PlaceFile("X:\\src", "X:\\dst", DCPY_EXISTING), NO_ERROR);
  EXPECT_EQ(ReadFile(scratch_ / "dst"), "new content");
  EXPECT_EQ(InodeOf(scratch_ / "dst"), moved) << "moved, not copied";
  EXPECT_EQ(ModeOf(scratch_ / "dst"), 0750u);
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "dst").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1000000000);
  EXPECT_EQ(ListDir(scratch_.path()), (std::vector<std::string>{"dst"}));

  // A symbolic link at the target is replaced, never written through.
  WriteFile(scratch_ / "src", "payload");
  WriteFile(scratch_ / "victim", "precious");
  ASSERT_EQ(symlink((scratch_ / "victim").c_str(), (scratch_ / "link").c_str()), 0);
  ASSERT_EQ(dos_PlaceFile("X:\\src", "X:\\link", DCPY_EXISTING), NO_ERROR);
  // Both reads are needed: if the link had survived, they would deliver the same content.
  // Different contents show that the link's name now holds a file of its own.
  EXPECT_EQ(ReadFile(scratch_ / "victim"), "precious");
  EXPECT_EQ(ReadFile(scratch_ / "link"), "payload");

  // A directory at the target, a missing source, a directory as source.
  WriteFile(scratch_ / "src", "again");
  MakeDirs(scratch_ / "dir");
  // Any failure code will do here. What counts is that the source still has its content after the
  // refused move.
  EXPECT_NE(dos_PlaceFile("X:\\src", "X:\\dir", DCPY_EXISTING), NO_ERROR);
  EXPECT_EQ(ReadFile(scratch_ / "src"), "again");
  EXPECT_EQ(dos_PlaceFile("X:\\missing", "X:\\new", DCPY_EXISTING), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(dos_PlaceFile("X:\\dir", "X:\\new", DCPY_EXISTING), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(Exists(scratch_ / "new"));
}

// Across file systems the move becomes a copy and the source is deleted.
TEST_F(KernelTest, PlaceAcrossFileSystemsCopies) {
  WriteFile(scratch_ / "src", "crossing", 0640);
  // The callback reports through its return value and the text in why, not through EXPECT. The
  // text is filled in before the verdict, so a failure shows the result code, content, source and
  // mode together.
  auto result = testing_support::RunOnSmallFileSystem(scratch_ / "other", 1 << 20, [&](const std::string &dir,
                                                                                      std::string *why) {
    // Host paths are passed here instead of X: names. Flag 0 means keep, which does not get in the
    // way because the target directory has no dst yet.
    uint32_t placed = dos_PlaceFile((scratch_ / "src").c_str(), (dir + "/dst").c_str(), 0);
    *why = "result " + std::to_string(placed) + ", content " + ReadFile(dir + "/dst") + ", source " +
           (Exists(scratch_ / "src") ? "stays" : "gone") + ", mode " + std::to_string(ModeOf(dir + "/dst"));
    // The mode is compared in octal, but the message above prints it in decimal: a correct 0640
    // appears there as 416.
    return placed == NO_ERROR && ReadFile(dir + "/dst") == "crossing" && !Exists(scratch_ / "src") &&
           ModeOf(dir + "/dst") == 0640 && ListDir(dir) == std::vector<std::string>{"dst"};
  });
  // A run that could not take place counts as skipped, so the verdict below is read only when the
  // callback was really carried out.
  if (!result.ran) GTEST_SKIP() << result.message;
  EXPECT_TRUE(result.passed) << result.message;
}

TEST_F(KernelTest, CreateDirNeedsItsParentAndAFreeName) {
  EXPECT_EQ(DosCreateDir("X:\\one", nullptr), NO_ERROR);
  EXPECT_EQ(DosCreateDir("X:\\one", nullptr), ERROR_FILE_EXISTS);
  // The lookup has to ignore case itself: on a case-sensitive host file system a plain mkdir would
  // succeed and leave ONE beside one.
  EXPECT_EQ(DosCreateDir("X:\\ONE", nullptr), ERROR_FILE_EXISTS) << "another case names the same directory";
  // Just the last part of the path is created, so the missing parent "two" is an error.
  EXPECT_EQ(DosCreateDir("X:\\two\\three", nullptr), ERROR_FILE_NOT_FOUND);
  // The mask keeps the owner's bits alone, since the process's umask may take away rights of the
  // group and others.
  EXPECT_EQ(ModeOf(scratch_ / "one") & 0700, 0700u);
}

TEST_F(KernelTest, DeleteAndMove) {
  WriteFile(scratch_ / "a", "A");
  WriteFile(scratch_ / "b", "B");
  // A POSIX rename would silently replace b, so the service has to check for the target name
  // before it moves.
  EXPECT_EQ(DosMove("X:\\a", "X:\\b"), ERROR_FILE_EXISTS) << "an existing name is never replaced";
  EXPECT_EQ(DosMove("X:\\a", "X:\\B"), ERROR_FILE_EXISTS) << "not in another case either";
  EXPECT_EQ(ReadFile(scratch_ / "b"), "B");
  EXPECT_EQ(DosMove("X:\\A", "X:\\c"), NO_ERROR) << "the source is found in any case";
  EXPECT_EQ(ReadFile(scratch_ / "c"), "A");
  EXPECT_FALSE(Exists(scratch_ / "a"));
  // Deleting through C and then failing to find c shows that both spellings name the same file and
  // that it is gone.
  EXPECT_EQ(DosDelete("X:\\C"), NO_ERROR);
  EXPECT_EQ(DosDelete("X:\\c"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosMove("X:\\missing", "X:\\d"), ERROR_FILE_NOT_FOUND);
}

// Every name a search delivers, with "/" after directories.
std::set<std::string> FindAll(const char *spec, uint32_t attributes) {
  // A set makes the comparison independent of the order in which the directory is read, but it
  // would also hide a name delivered twice.
  std::set<std::string> names;
  DosFindContext *context = nullptr;
  DosFindBuf found;
  uint32_t result = DosFindFirst(spec, &context, attributes, &found);
  while (result == NO_ERROR) {
    names.insert(std::string(found.name) + ((found.attributes & FILE_DIRECTORY) ? "/" : ""));
    result = DosFindNext(context, &found);
  }
  // The loop stops at any result other than success. This check separates the normal end of a
  // search from a failure, and a search without a match passes it with an empty set.
  EXPECT_EQ(result, ERROR_NO_MORE_FILES);
  if (context != nullptr) DosFindClose(context);
  return names;
}

TEST_F(KernelTest, FindEnumeratesFilesAndDirectories) {
  MakeDirs(scratch_ / "tree/Sub");
  WriteFile(scratch_ / "tree/a.txt", "");
  WriteFile(scratch_ / "tree/B.TXT", "");
  WriteFile(scratch_ / "tree/.profile", "");
  WriteFile(scratch_ / "tree/noext", "");
  // Link targets are relative to the directory that holds the link, so "a.txt" means tree/a.txt.
  ASSERT_EQ(symlink("a.txt", (scratch_ / "tree/tofile").c_str()), 0);
  ASSERT_EQ(symlink("Sub", (scratch_ / "tree/todir").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (scratch_ / "tree/dangling").c_str()), 0);

  // FILE_DIRECTORY adds directories to the ordinary files and does not restrict the search to
  // them. The pattern *.* also matches names without a dot, such as noext.
  EXPECT_EQ(FindAll("X:\\tree\\*.*", FILE_DIRECTORY),
            (std::set<std::string>{"./", "../", ".profile", "B.TXT", "Sub/", "a.txt", "noext", "todir", "tofile"}))
      << "links to files are followed, links to directories are not directories, dangling ones are skipped";
  // Without the flag the entries ending in "/" drop out, while todir stays because it is not
  // reported as a directory.
  EXPECT_EQ(FindAll("X:\\tree\\*.*", 0),
            (std::set<std::string>{".profile", "B.TXT", "a.txt", "noext", "todir", "tofile"}));
  EXPECT_EQ(FindAll("X:\\TREE\\*.txt", 0), (std::set<std::string>{"B.TXT", "a.txt"}));
  // A relative path with forward slashes works as well. The question mark stands for one
  // character, here "a" or "B", and the extension matches in either case.
  EXPECT_EQ(FindAll("tree/?.TXT", 0), (std::set<std::string>{"B.TXT", "a.txt"}));
  EXPECT_EQ(FindAll("tree/no*", 0), (std::set<std::string>{"noext"}));
}

TEST_F(KernelTest, FindFailsCleanly) {
  DosFindContext *context = nullptr;
  DosFindBuf found;
  // A missing directory and an empty one give different codes. In both cases context stays null,
  // so the caller has nothing to close.
  EXPECT_EQ(DosFindFirst("X:\\missing\\*.*", &context, 0, &found), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(context, nullptr);
  MakeDirs(scratch_ / "empty");
  EXPECT_EQ(DosFindFirst("X:\\empty\\*.*", &context, 0, &found), ERROR_NO_MORE_FILES);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(DosFindFirst(nullptr, &context, 0, &found), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosFindNext(nullptr, &found), ERROR_INVALID_PARAMETER);
}

TEST_F(KernelTest, ManySearchesLeaveNoDescriptorsOpen) {
  MakeDirs(scratch_ / "d");
  WriteFile(scratch_ / "d/f", "");
  // Every round stops after the first match, so DosFindClose has to release a search that has not
  // reached its end.
  for (int i = 0; i < 5000; ++i) {
    DosFindContext *context = nullptr;
    DosFindBuf found;
    ASSERT_EQ(DosFindFirst("X:\\d\\*.*", &context, 0, &found), NO_ERROR);
    DosFindClose(context);
  }
  // open returns the lowest free descriptor. A number below 64 after 5000 searches means they did
  // not pile up, with room left for descriptors the test process holds anyway.
  int probe = open("/dev/null", O_RDONLY);
  EXPECT_LT(probe, 64);
  close(probe);
}

TEST(KernelErrors, ErrnoMapping) {
  EXPECT_EQ(dos_ErrorFromErrno(0), NO_ERROR);
  EXPECT_EQ(dos_ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  // A read-only file system maps to the same code as missing rights. Both must differ from
  // ERROR_ACCESS_DENIED, which DosCopy uses for a kept target.
  EXPECT_EQ(dos_ErrorFromErrno(EACCES), ERROR_PERMISSION);
  EXPECT_EQ(dos_ErrorFromErrno(EROFS), ERROR_PERMISSION);
  EXPECT_EQ(dos_ErrorFromErrno(ENOSPC), ERROR_DISK_FULL);
  EXPECT_NE(dos_ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED) << "5 means a kept target only";
  EXPECT_EQ(DosError(FERR_DISABLEHARDERR), NO_ERROR);
}

}  // namespace
