// Tests of raw copying: the progress notices of cx_CopyBytes, short sources
// and cancelling; cx_Copy's checks, its time and permission, and that a
// failed copy leaves the target as it was.
#include "copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support.h"

using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

namespace {

// Copies scratch files with cx_CopyBytes, which works on open handles, and with cx_Copy, which
// works on names, while a registered progress callback listens. The callback has no parameter for
// test data, so it shares these file-level variables with the tests: it appends to copied and
// obeys cancelFirst. SetUp must therefore reset both before each test. The checks compare the list
// of notices, the result code and what is left on disk.
std::vector<int32_t> copied;  // values of CX_MSG_COPYING
// While this is set, every notice asks for the abort; the first one is enough to stop the copy.
bool cancelFirst = false;

// Cancelling goes through the entry's nStatus, as the return value is 0 either way. The abort is
// set for any message code, but values are recorded for CX_MSG_COPYING alone.
int16_t Record(CX_ENTRY *entry, int32_t code, int32_t value) {
  if (code == CX_MSG_COPYING) copied.push_back(value);
  if (cancelFirst) entry->nStatus = CX_STATUS_ABORT;
  return 0;
}

class CopyTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    copied.clear();
    cancelFirst = false;
    cxRegisterFunction(CX_PROC_PROGRESS, Record);
  }
  int16_t CopyBytes(const std::string &source, uint32_t count) {
    WriteFile(scratch_ / "source", source);
    int32_t from = cxOpenFile("source", CX_OPEN_READ);
    int32_t to = cxOpenFile("target", CX_OPEN_CREATE | CX_OPEN_WRITE);
    int16_t result = cx_CopyBytes(from, to, count);
    // Both handles are closed before the caller reads the target back.
    cxCloseFile(from);
    cxCloseFile(to);
    return result;
  }
};

TEST_F(CopyTest, NotifiesBeforeAndAfterEveryRead) {
  std::string data(10000, 'd');
  EXPECT_EQ(CopyBytes(data, 10000), CX_OK);
  // The values are running totals: 4096 + 4096 + 1808 = 10000. The final total comes twice, just
  // as 0 does when the count is zero.
  EXPECT_EQ(copied, (std::vector<int32_t>{0, 4096, 8192, 10000, 10000}));
  EXPECT_EQ(ReadFile(scratch_ / "target"), data);
}

TEST_F(CopyTest, CountZeroNotifiesTwice) {
  EXPECT_EQ(CopyBytes("abc", 0), CX_OK);
  EXPECT_EQ(copied, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(ReadFile(scratch_ / "target"), "");
}

TEST_F(CopyTest, AShortSourceIsAShortCopy) {
  std::string data(900, 's');
  // cx_CopyBytes reports the missing 100 bytes but does not take back the 900 written. Leaving an
  // old target intact is up to cx_Copy.
  EXPECT_EQ(CopyBytes(data, 1000), CX_ERR_GENERAL);
  EXPECT_EQ(ReadFile(scratch_ / "target"), data) << "the bytes that existed are copied";
}

TEST_F(CopyTest, CancelOnTheFirstNoticeCopiesNothing) {
  cancelFirst = true;
  EXPECT_EQ(CopyBytes(std::string(5000, 'c'), 5000), CX_ABORTED);
  // The helper creates the target before copying starts, so it exists and is empty.
  EXPECT_EQ(ReadFile(scratch_ / "target"), "");
}

TEST_F(CopyTest, HandlesOutsideTheTable) {
  EXPECT_EQ(cx_CopyBytes(-1, 0, 1), CX_ERR_BAD_HANDLE);
  EXPECT_EQ(cx_CopyBytes(0, 20, 1), CX_ERR_BAD_HANDLE);
  // Both handles are checked before the first notice goes out.
  EXPECT_TRUE(copied.empty());
}

TEST_F(CopyTest, CopyGivesTheTargetTheSourceTimeAndPermission) {
  WriteFile(scratch_ / "program", std::string(20000, 'p'), 0755);
  // Set after the file is written, since writing would renew its time. A time long past cannot be
  // mistaken for that of the fresh copy.
  ASSERT_EQ(cx_utime("program", 946684800), 0);
  WriteFile(scratch_ / "old", "the old content");
  EXPECT_EQ(cx_Copy("program", "old"), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "old"), std::string(20000, 'p'));
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "old").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 946684800);
  EXPECT_TRUE(status.st_mode & S_IXUSR);
  EXPECT_EQ(ListDir(scratch_.path()), (std::vector<std::string>{"old", "program"})) << "no temporary file left";
}

TEST_F(CopyTest, CopyRefusesMissingNamesAndSources) {
  EXPECT_EQ(cx_Copy("", "x"), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cx_Copy("x", nullptr), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cx_Copy("missing", "x"), CX_ERR_GENERAL);
  EXPECT_FALSE(testing_support::Exists(scratch_ / "x"));
}

TEST_F(CopyTest, CopyRefusesATargetWithTooLittleRoomBeforeCreatingIt) {
  MakeDirs(scratch_ / "diskette");
  ScopedEnv drive("ARQ_DRIVE_A", scratch_ / "diskette");
  // Drive A: is mapped to the diskette directory and given room for 1000 bytes, so the 5000-byte
  // source cannot fit.
  ScopedEnv capacity("ARQ_DRIVE_A_CAPACITY", "1000");
  WriteFile(scratch_ / "big", std::string(5000, 'b'));
  EXPECT_EQ(cx_Copy("big", "A:\\BIG"), CX_ERR_NO_SPACE);
  EXPECT_TRUE(ListDir(scratch_ / "diskette").empty());
}

TEST_F(CopyTest, ACancelledCopyLeavesTheTargetAsItWas) {
  WriteFile(scratch_ / "source", std::string(30000, 'n'));
  WriteFile(scratch_ / "target", "kept");
  cancelFirst = true;
  EXPECT_EQ(cx_Copy("source", "target"), CX_ABORTED);
  EXPECT_EQ(ReadFile(scratch_ / "target"), "kept");
  // The listing shows that a cancelled copy also leaves no temporary file behind.
  EXPECT_EQ(ListDir(scratch_.path()), (std::vector<std::string>{"source", "target"}));
}

}  // namespace
