// Tests of the work below held directories: no link and no ".." is passed on
// the way down (with openat2 and with the component walk), temporary files
// are made exclusively even when another process takes names meanwhile,
// removal never follows a link, and while a root is held the layer's path
// operations stay below it however the directories below are swapped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "dos/beneath.h"
#include "dos/dos.h"
#include "dos/held.h"
#include "scratch_fixture.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Each test runs once with openat2 (where the kernel has it) and once with
// the component walk.
class BeneathTest : public ScratchDriveTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    held_WalkOnly(GetParam());
    MakeDirs(scratch_ / "root/sub");
    MakeDirs(scratch_ / "outside");
    WriteFile(scratch_ / "outside/precious", "precious");
    WriteFile(scratch_ / "root/sub/file", "inside");
    ASSERT_EQ(symlink((scratch_ / "outside").c_str(), (scratch_ / "root/link").c_str()), 0);
    ASSERT_EQ(symlink((scratch_ / "outside/precious").c_str(), (scratch_ / "root/filelink").c_str()), 0);
    root_ = dos_OpenHeldDir((scratch_ / "root").c_str());
    ASSERT_GE(root_, 0);
  }
  void TearDown() override {
    close(root_);
    held_WalkOnly(false);
  }
  int root_ = -1;
};

INSTANTIATE_TEST_SUITE_P(Both, BeneathTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Walk" : "Openat2"; });

TEST_P(BeneathTest, OpensNamesBelowAndRefusesEveryWayOut) {
  struct Case {
    const char *relative;
    bool opens;
  } cases[] = {
      {"sub/file", true},
      {"sub\\file", true},          // either separator
      {"./sub//file", true},        // empty and "." components are passed over
      {"link/precious", false},     // a link on the way
      {"filelink", false},          // a link as the last name
      {"sub/../sub/file", false},   // ".." is never taken
      {"../outside/precious", false},
      {"/etc/passwd", false},       // absolute
  };
  for (const Case &c : cases) {
    int fd = dos_OpenBeneath(root_, c.relative, O_RDONLY, 0);
    EXPECT_EQ(fd >= 0, c.opens) << c.relative;
    if (fd >= 0) close(fd);
  }
}

TEST_P(BeneathTest, MakesMissingDirectoriesButNeverThroughALink) {
  int made = dos_OpenDirBeneath(root_, "new/deeper/deepest", true);
  ASSERT_GE(made, 0);
  close(made);
  EXPECT_TRUE(Exists(scratch_ / "root/new/deeper/deepest"));
  EXPECT_EQ(dos_OpenDirBeneath(root_, "link/made", true), -1);
  EXPECT_EQ(dos_OpenDirBeneath(root_, "sub/file", false), -1) << "a file is not a directory";
  EXPECT_EQ(ListDir(scratch_ / "outside"), std::vector<std::string>{"precious"});
  int self = dos_OpenDirBeneath(root_, "", false);
  ASSERT_GE(self, 0) << "an empty name is the directory itself";
  close(self);
}

TEST_P(BeneathTest, RemovesATreeAndOnlyTheLinksInIt) {
  MakeDirs(scratch_ / "root/tree/a/b");
  WriteFile(scratch_ / "root/tree/a/b/f", "x");
  ASSERT_EQ(symlink((scratch_ / "outside").c_str(), (scratch_ / "root/tree/a/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((scratch_ / "outside/precious").c_str(), (scratch_ / "root/tree/filelink").c_str()), 0);
  EXPECT_EQ(dos_RemoveBeneath(root_, "tree"), 0);
  EXPECT_FALSE(Exists(scratch_ / "root/tree"));
  EXPECT_EQ(dos_RemoveBeneath(root_, "link"), 0) << "a link is removed as a link";
  EXPECT_EQ(ReadFile(scratch_ / "outside/precious"), "precious");
  EXPECT_TRUE(Exists(scratch_ / "outside"));
}

TEST_P(BeneathTest, RenamesWithAndWithoutReplacing) {
  WriteFile(scratch_ / "root/new", "new");
  EXPECT_EQ(dos_RenameBeneath(root_, "new", root_, "sub/file", false), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(scratch_ / "root/sub/file"), "inside");
  EXPECT_EQ(dos_RenameBeneath(root_, "new", root_, "filelink", true), 0) << "a link at the target is replaced";
  EXPECT_EQ(ReadFile(scratch_ / "root/filelink"), "new");
  EXPECT_EQ(ReadFile(scratch_ / "outside/precious"), "precious");
}

// Two processes whose name counters start at the same number make files
// in one directory at the same time: a name the other took is passed over.
TEST(BeneathTemporaryTest, ExclusiveCreationTakesTheNextNameWhenOneIsTaken) {
  testing_support::TempDir scratch;
  int directory = dos_OpenHeldDir(scratch.path().c_str());
  ASSERT_GE(directory, 0);
  constexpr int FILES = 300;
  pid_t children[2];
  for (pid_t &child : children) {
    child = fork();
    if (child == 0) {
      int made = 0;
      for (int i = 0; i < FILES; ++i) {
        std::string name;
        int fd = dos_CreateTemporaryIn(directory, "T", ".tmp", 0600, &name);
        if (fd >= 0) {
          ++made;
          close(fd);
        }
      }
      _exit(made == FILES ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every creation found a free name";
  }
  EXPECT_EQ(ListDir(scratch.path()).size(), 2u * FILES);
  close(directory);
  std::string name;
  EXPECT_EQ(dos_CreateTemporaryIn(directory, "a/b", "", 0600, &name), -1) << "a prefix is no path";
}

// While a root is held, a racer swaps root/D for a link to a directory
// outside, over and over; files made, renamed and deleted below root by
// name never land outside or touch what is there.
TEST_P(BeneathTest, HeldRootKeepsPathOperationsBelowItWhileDirectoriesAreSwapped) {
  MakeDirs(scratch_ / "root/D");
  ASSERT_EQ(symlink((scratch_ / "outside").c_str(), (scratch_ / "root/L").c_str()), 0);
  int hold = dos_HoldDirectory((scratch_ / "root").c_str());
  ASSERT_GT(hold, 0);
  std::atomic<bool> racing{true};
  std::thread racer([&] {
    std::string d = scratch_ / "root/D", l = scratch_ / "root/L";
    while (racing) syscall(SYS_renameat2, AT_FDCWD, d.c_str(), AT_FDCWD, l.c_str(), RENAME_EXCHANGE);
  });
  std::string base = scratch_ / "root/D/";
  for (int i = 0; i < 2000; ++i) {
    std::string name = base + "f" + std::to_string(i % 50);
    if (FILE *stream = dos_CreateStream(name.c_str(), 0644)) {
      fputs("x", stream);
      fclose(stream);
    }
    // Each call succeeds or fails as the race falls; what counts is where
    // the files land, checked below.
    (void)dos_Replace(name.c_str(), (base + "precious").c_str());
    (void)DosCreateDir((base + "dir").c_str(), nullptr);
    (void)dos_SetFileTime((base + "precious").c_str(), 0);
    (void)dos_Chmod((base + "precious").c_str(), 0600);
    (void)DosDelete((base + "precious").c_str());
  }
  racing = false;
  racer.join();
  dos_ReleaseDirectory(hold);
  EXPECT_EQ(ListDir(scratch_ / "outside"), std::vector<std::string>{"precious"});
  EXPECT_EQ(ReadFile(scratch_ / "outside/precious"), "precious");
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "outside/precious").c_str(), &status), 0);
  EXPECT_NE(status.st_mtime, 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_P(BeneathTest, HeldRootRefusesALinkAsTheLastNameAndStillWorksInside) {
  int hold = dos_HoldDirectory((scratch_ / "root").c_str());
  ASSERT_GT(hold, 0);
  EXPECT_EQ(dos_OpenStream((scratch_ / "root/filelink").c_str(), "wb", DOS_OPEN_NORMAL), nullptr);
  EXPECT_NE(dos_Chmod((scratch_ / "root/filelink").c_str(), 0600), 0);
  EXPECT_NE(DosCopy((scratch_ / "root/sub/file").c_str(), (scratch_ / "root/link/copy").c_str(), DCPY_EXISTING),
            NO_ERROR);
  EXPECT_EQ(DosCopy((scratch_ / "root/sub/file").c_str(), (scratch_ / "root/sub/copy").c_str(), DCPY_EXISTING),
            NO_ERROR);
  EXPECT_EQ(ReadFile(scratch_ / "root/sub/copy"), "inside");
  EXPECT_EQ(DosMove((scratch_ / "root/sub/copy").c_str(), (scratch_ / "root/moved").c_str()), NO_ERROR);
  EXPECT_EQ(dos_Replace((scratch_ / "root/moved").c_str(), (scratch_ / "root/filelink").c_str()), 0);
  EXPECT_EQ(ReadFile(scratch_ / "root/filelink"), "inside") << "the link was replaced, not written through";
  dos_ReleaseDirectory(hold);
  EXPECT_EQ(ListDir(scratch_ / "outside"), std::vector<std::string>{"precious"});
  EXPECT_EQ(ReadFile(scratch_ / "outside/precious"), "precious");
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "outside/precious").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

// A root that does not exist yet is opened when the program has made it;
// relative names and names in drive form reach it too.
TEST_P(BeneathTest, HeldRootMadeLaterAndReachedByEveryFormOfItsName) {
  int hold = dos_HoldDirectory("X:\\later");
  ASSERT_GT(hold, 0);
  EXPECT_EQ(dos_HeldDescriptor(hold), -1);
  EXPECT_EQ(DosCreateDir("later", nullptr), NO_ERROR);
  EXPECT_EQ(DosCreateDir("X:\\later\\inner", nullptr), NO_ERROR);
  EXPECT_GE(dos_HeldDescriptor(hold), 0);
  ASSERT_EQ(symlink((scratch_ / "outside").c_str(), (scratch_ / "later/out").c_str()), 0);
  EXPECT_NE(DosCreateDir("later/out/made", nullptr), NO_ERROR);
  EXPECT_NE(DosCreateDir((scratch_ / "later/./out/made").c_str(), nullptr), NO_ERROR);
  dos_ReleaseDirectory(hold);
  EXPECT_FALSE(Exists(scratch_ / "outside/made"));
  EXPECT_EQ(DosCreateDir("later/out/made", nullptr), NO_ERROR) << "released: names are paths again";
}

}  // namespace
