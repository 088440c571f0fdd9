// Tests of directory lists: one node without wildcards, depth-first order
// with subdirectories, scan reports, what "*.*" delivers, a walk broken off
// and started afresh, searches closed (no descriptor left open), links to
// directories not descended, and the directory test.
#include "subdir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.h"

using testing_support::MakeDirs;
using testing_support::WriteFile;

namespace {

// Builds one small tree per test, asks cx_CreateDirList for a pattern and drains cx_NextFile until
// it returns null. The second argument of cx_CreateDirList is 1 where subdirectories may be
// entered and 0 where only the named directory counts. The list belongs to the engine and not to
// the test, so TearDown gives it back before the base class resets the engine. The file system
// fixes no order among entries, so whole results are mostly sorted before they are compared.
class SubdirTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (const char *dir : {"DOCS/A/X", "DOCS/B"}) MakeDirs(scratch_ / dir);
    for (const char *file : {"DOCS/a.txt", "DOCS/b.doc", "DOCS/A/x.txt", "DOCS/A/X/y.TXT", "DOCS/B/z.txt"})
      WriteFile(scratch_ / file, "x");
  }
  void TearDown() override {
    cx_FreeDirList();
    EngineTest::TearDown();
  }
  std::vector<std::string> Walk() {
    std::vector<std::string> names;
    // Each name is copied into a string at once, so the result does not depend on what the next
    // call does with the returned pointer.
    for (char *name = cx_NextFile(); name != nullptr; name = cx_NextFile()) names.push_back(name);
    return names;
  }
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The count includes "." and ".." and the descriptor that opendir itself holds. The excess is the
// same in each call, so only the difference between two counts means something.
int OpenDescriptors() {
  int count = 0;
  if (DIR *dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

TEST_F(SubdirTest, DepthFirstWithSubdirectories) {
  ASSERT_GE(cx_CreateDirList("DOCS\\*.TXT", 1), 0);
  std::vector<std::string> names = Walk();
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"DOCS\\A\\X\\y.TXT", "DOCS\\A\\x.txt", "DOCS\\B\\z.txt",
                                                      "DOCS\\a.txt"}));
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "DOCS\\a.txt") << "a directory before its subdirectories";
  // A and B may come in either order below DOCS, so only the neighbour of A's file is checked and
  // not a fixed index.
  auto a = std::find(names.begin(), names.end(), "DOCS\\A\\x.txt");
  ASSERT_NE(a + 1, names.end());
  EXPECT_EQ(*(a + 1), "DOCS\\A\\X\\y.TXT") << "A's subdirectory right after A";
  EXPECT_EQ(cx_NextFile(), nullptr);
}

TEST_F(SubdirTest, WithoutWildcardsOneDirectoryOnly) {
  // X.TXT must find x.txt in A. The 1 asks for subdirectories, but without a wildcard A\X is not
  // entered.
  ASSERT_GE(cx_CreateDirList("DOCS\\A\\X.TXT", 1), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"DOCS\\A\\x.txt"})) << "equal without regard to case, no descent";
}

// The callback is a plain function without a context argument, so its findings go into globals,
// which the test clears first.
int scanned = 0;
int scanning = 0;
std::vector<std::string> scannedNames;
int16_t CountScans(CX_ENTRY *entry, int32_t code, int32_t value) {
  if (code == CX_MSG_SCANNING) {
    scanning = value;
    scannedNames.push_back(entry->szName);
  }
  if (code == CX_MSG_SCANNED) scanned = value;
  return 0;
}

TEST_F(SubdirTest, ScanIsReported) {
  scanned = scanning = 0;
  scannedNames.clear();
  cxRegisterFunction(CX_PROC_PROGRESS, CountScans);
  EXPECT_EQ(cx_CreateDirList("DOCS/*.txt", 1), 4);
  EXPECT_EQ(scanning, 4);
  EXPECT_EQ(scanned, 4);
  // The "/" given by the caller stays behind DOCS, while the deeper level is joined with a
  // backslash.
  EXPECT_EQ(Sorted(scannedNames), (std::vector<std::string>{"DOCS", "DOCS/A", "DOCS/A\\X", "DOCS/B"}));
}

TEST_F(SubdirTest, StarDotStarDeliversEverything) {
  // Names without a dot, such as A, match "*.*" too, and directories are delivered like files.
  ASSERT_GE(cx_CreateDirList("DOCS\\*.*", 0), 0);
  EXPECT_EQ(Sorted(Walk()), (std::vector<std::string>{"DOCS\\.", "DOCS\\..", "DOCS\\A", "DOCS\\B", "DOCS\\a.txt",
                                                      "DOCS\\b.doc"}));
}

TEST_F(SubdirTest, LeadingDotDirectoryIsDropped) {
  ASSERT_GE(cx_CreateDirList(".\\DOCS\\*.doc", 0), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"DOCS\\b.doc"}));
}

TEST_F(SubdirTest, BrokenOffWalkStartsAfresh) {
  ASSERT_GE(cx_CreateDirList("DOCS\\*.*", 1), 0);
  ASSERT_NE(cx_NextFile(), nullptr);
  cx_FreeDirList();
  ASSERT_GE(cx_CreateDirList("DOCS\\B\\*.txt", 0), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"DOCS\\B\\z.txt"}));
}

TEST_F(SubdirTest, SearchesAreClosed) {
  int before = OpenDescriptors();
  for (int i = 0; i < 50; ++i) {
    ASSERT_GE(cx_CreateDirList("DOCS\\*.*", 1), 0);
    ASSERT_NE(cx_NextFile(), nullptr);
    cx_FreeDirList();
  }
  // The 50 rounds above break off after one name and rely on cx_FreeDirList. This last walk runs
  // to its end without that call, so reaching the end must close the searches as well.
  ASSERT_GE(cx_CreateDirList("DOCS\\*.*", 1), 0);
  Walk();
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(SubdirTest, LinksToDirectoriesAreNotDescended) {
  // If the link were followed, A's x.txt would turn up below DOCS\B\LOOP.
  ASSERT_EQ(symlink((scratch_ / "DOCS/A").c_str(), (scratch_ / "DOCS/B/LOOP").c_str()), 0);
  ASSERT_GE(cx_CreateDirList("DOCS\\B\\*.txt", 1), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"DOCS\\B\\z.txt"}));
}

TEST_F(SubdirTest, MissingDirectoryYieldsNothing) {
  // A missing directory is no error when the list is made; it shows only as an empty walk.
  ASSERT_GE(cx_CreateDirList("NOPE\\*.*", 1), 0);
  EXPECT_EQ(cx_NextFile(), nullptr);
}

TEST_F(SubdirTest, DirectoryTest) {
  EXPECT_EQ(cxIsDirectory("C:"), 1);
  EXPECT_EQ(cxIsDirectory("q:"), 1) << "a bare drive, without touching it";
  EXPECT_EQ(cxIsDirectory("DOCS"), 1);
  EXPECT_EQ(cxIsDirectory("docs\\a"), 1) << "found without regard to case";
  EXPECT_EQ(cxIsDirectory("DOCS\\a.txt"), 0);
  EXPECT_EQ(cxIsDirectory("missing"), 0);
  EXPECT_EQ(cxIsDirectory(nullptr), 0);
}

}  // namespace
