// Tests of archive jobs: read-only and updating opens (host files, the
// ".arq" rule, a new archive), the temporary archive and its preamble, the
// requests and their checks, and what close leaves on disk: an untouched
// old archive, no temporary file, an empty archive removed only when the job
// made it, the new archive put in place (also across file systems).
#include "archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "arqbuild.h"
#include "engine_fixture.h"

using testing_support::ArchiveBytes;
using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::Stored;
using testing_support::WriteFile;

namespace {

// Takes jobs through their order of calls: open, queue requests, process them where the test needs
// it, close. The engine holds one job at a time in cx_State.job, and the tests look at its
// handles, flags and request list as well as at the files on disk. An updating open (mode 0)
// starts a temporary archive that close either puts in place of the old one or discards, while a
// read-only open makes none. Since an open during a running job is refused, the fixture closes
// whatever a test leaves.
class ArchiveTest : public EngineTest {
 protected:
  void TearDown() override {
    (void)cxCloseArchive();  // whatever the test left open: its checks are done
    // The job is closed first, while its handles and state still exist; the base class then closes
    // all files and resets the state.
    EngineTest::TearDown();
  }
  // Picks names that begin with CX and contain ".$$$", such as CX00001.$$$, and returns them
  // without their directory, so callers join it on again.
  std::vector<std::string> Temporaries(const std::string &directory) {
    std::vector<std::string> found;
    for (const std::string &name : ListDir(directory))
      if (name.rfind("CX", 0) == 0 && name.find(".$$$") != std::string::npos) found.push_back(name);
    return found;
  }
};

// Serves both as a whole archive file and, with other bytes put before it, as the tail of a host
// file.
const std::string kArchive = ArchiveBytes({Stored("ONE.TXT", "one"), Stored("TWO.TXT", "two")});

TEST_F(ArchiveTest, ReadOnlyOpenOfAHostFile) {
  std::string host = std::string(3000, 'h') + kArchive;
  WriteFile(scratch_ / "setup.run", host);
  std::string name = "setup.run";
  ASSERT_EQ(cxOpenArchive(name.c_str(), CX_MODE_READ_ONLY), CX_OK);
  EXPECT_EQ(name, "setup.run") << "the caller's string is not changed";
  // A read-only open leaves the position at 0 even though the archive begins at 3000. An updating
  // open stands at the archive's start instead, as the preamble test shows.
  EXPECT_EQ(cxTell(cx_State.job.cx_hArc), 0);
  EXPECT_EQ(cx_State.job.cx_hTmp, -1);
  EXPECT_TRUE(cx_State.job.cx_bArchive_Is_Read_Only);
  EXPECT_TRUE(Temporaries(scratch_.path()).empty());
  // Even the same file is refused while a job is open. The running job is not disturbed, as the
  // successful close below shows.
  EXPECT_EQ(cxOpenArchive("setup.run", CX_MODE_READ_ONLY), CX_ERR_BUSY);
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "setup.run"), host);
}

TEST_F(ArchiveTest, HostWithoutArchiveLeavesNoJob) {
  WriteFile(scratch_ / "plain.bin", std::string(10000, 'x'));
  EXPECT_EQ(cxOpenArchive("plain.bin", 0), CX_ERR_NOT_ARCHIVE);
  // After the failed open a request gets the same answer as with no job at all.
  EXPECT_EQ(cxExtract("*", ""), CX_ERR_NOT_ARCHIVE);
  WriteFile(scratch_ / "good.arq", kArchive);
  // "good" has no extension, so good.arq is opened. A job left over from the failed open would
  // give CX_ERR_BUSY here.
  EXPECT_EQ(cxOpenArchive("good", 0), CX_OK) << "no job was left behind";
  EXPECT_FALSE(cx_State.job.cx_bArchive_Is_Read_Only) << "flags come from this open";
}

TEST_F(ArchiveTest, MissingArchiveInReadOnlyJob) {
  // A read-only job does not create what is missing, whereas mode 0 makes a new archive.
  EXPECT_EQ(cxOpenArchive("missing", CX_MODE_READ_ONLY), CX_ERR_BAD_HANDLE);
  EXPECT_FALSE(Exists(scratch_ / "missing.arq"));
}

TEST_F(ArchiveTest, NewArchiveWithoutWorkIsRemovedAgain) {
  ASSERT_EQ(cxOpenArchive("fresh", 0), CX_OK);
  EXPECT_TRUE(Exists(scratch_ / "fresh.arq")) << "created by the open";
  EXPECT_EQ(Temporaries(scratch_.path()).size(), 1u) << "the temporary archive beside it";
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  EXPECT_FALSE(Exists(scratch_ / "fresh.arq"));
  EXPECT_TRUE(Temporaries(scratch_.path()).empty());
}

TEST_F(ArchiveTest, EmptyFileTheJobDidNotMakeStays) {
  // A file of no bytes is accepted as an empty archive, unlike the 10000 bytes of plain.bin, which
  // hold none. It is tried in both modes, because an updating job removes an empty archive only if
  // it made it.
  WriteFile(scratch_ / "empty.arq", "");
  ASSERT_EQ(cxOpenArchive("empty.arq", CX_MODE_READ_ONLY), CX_OK);
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  EXPECT_TRUE(Exists(scratch_ / "empty.arq")) << "a listing deletes nothing";
  ASSERT_EQ(cxOpenArchive("empty.arq", 0), CX_OK);
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  EXPECT_TRUE(Exists(scratch_ / "empty.arq"));
}

TEST_F(ArchiveTest, UpdatingJobCopiesThePreamble) {
  std::string preamble(777, 'P');
  WriteFile(scratch_ / "setup.run", preamble + kArchive);
  ASSERT_EQ(cxOpenArchive("setup.run", 0), CX_OK);
  EXPECT_EQ(cxTell(cx_State.job.cx_hArc), 777) << "at the archive's start";
  ASSERT_GE(cx_State.job.cx_hTmp, 0);
  // Writes to the temporary archive may still be buffered. Without the flush the file read below
  // could be shorter than the 777 bytes of the preamble.
  ASSERT_EQ(cx_FlushFile(cx_State.job.cx_hTmp), CX_OK);
  std::vector<std::string> temporaries = Temporaries(scratch_.path());
  ASSERT_EQ(temporaries.size(), 1u);
  EXPECT_EQ(ReadFile(scratch_ / temporaries[0]), preamble);
  struct stat status;
  ASSERT_EQ(stat((scratch_ / temporaries[0]).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "created privately";
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  // With no request processed, the temporary archive holds just the preamble. Putting it in place
  // would lose both members, so close must discard it.
  EXPECT_EQ(ReadFile(scratch_ / "setup.run"), preamble + kArchive) << "nothing changed";
  EXPECT_TRUE(Temporaries(scratch_.path()).empty());
}

TEST_F(ArchiveTest, TemporaryArchiveGoesToTheTemporaryDirectory) {
  MakeDirs(scratch_ / "tmp");
  // The path is set before the open, because the open creates the temporary archive. It holds for
  // one job: close clears it, and a later job has to set it again.
  ASSERT_EQ(cxTempPath("tmp"), CX_OK);
  WriteFile(scratch_ / "a.arq", kArchive);
  ASSERT_EQ(cxOpenArchive("a.arq", 0), CX_OK);
  EXPECT_EQ(Temporaries(scratch_ / "tmp").size(), 1u);
  EXPECT_TRUE(Temporaries(scratch_.path()).empty());
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  EXPECT_EQ(cx_State.job.cx_pTemporary_File_Path, nullptr) << "it served this job";
  EXPECT_TRUE(Temporaries(scratch_ / "tmp").empty());
}

// The callback has no context argument, so the codes are collected in a global that the test
// clears first.
std::vector<int32_t> notices;
int16_t Record(CX_ENTRY *, int32_t code, int32_t) {
  notices.push_back(code);
  return 0;
}

TEST_F(ArchiveTest, OpenAndCloseAreNotified) {
  notices.clear();
  cxRegisterFunction(CX_PROC_PROGRESS, Record);
  MakeDirs(scratch_ / "tmp");
  ASSERT_EQ(cxTempPath("tmp"), CX_OK);
  WriteFile(scratch_ / "a.arq", kArchive);
  ASSERT_EQ(cxOpenArchive("a.arq", CX_MODE_READ_ONLY), CX_OK);
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  // Setting the temporary path is reported as well, so the procedure has to be registered before
  // cxTempPath for all three codes to arrive.
  EXPECT_EQ(notices, (std::vector<int32_t>{CX_MSG_TEMP_PATH, CX_MSG_OPENED, CX_MSG_CLOSED}));
}

TEST_F(ArchiveTest, Requests) {
  EXPECT_EQ(cxExtract("*", "dir"), CX_ERR_NOT_ARCHIVE);
  EXPECT_EQ(cxAdd("*"), CX_ERR_NOT_ARCHIVE);
  EXPECT_EQ(cxDelete("*"), CX_ERR_NOT_ARCHIVE);
  WriteFile(scratch_ / "a.arq", kArchive);
  ASSERT_EQ(cxOpenArchive("a.arq", 0), CX_OK);
  EXPECT_EQ(cxExtract(nullptr, "dir"), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cxExtract("*", nullptr), CX_ERR_BAD_ARGUMENT);
  // The bracket is never closed, and the pattern "x\" further down ends in a backslash with
  // nothing after it. Such patterns are refused when they are queued and not later during
  // processing.
  EXPECT_EQ(cxExtract("[abc", "dir"), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cxAdd(nullptr), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cxDelete("x\\"), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cx_State.job.cx_List_Head, nullptr) << "refused requests leave no node";

  ASSERT_EQ(cxExtract("setup.ins", "dir"), CX_OK);
  ASSERT_EQ(cxExtract("*.TXT", ""), CX_OK);
  ASSERT_EQ(cxExtract("x", "C:"), CX_OK);
  ASSERT_EQ(cxExtract("y", "out/"), CX_OK);
  ASSERT_EQ(cxAdd("src\\*.c"), CX_OK);
  ASSERT_EQ(cxDelete("old.txt"), CX_OK);
  // A separator is added to a destination only where one is needed: "dir" becomes "dir\", while an
  // empty string, "C:" and "out/" stay as they are. Add and delete have no destination, which is
  // null and not an empty string.
  struct Expected {
    const char *pattern;
    const char *destination;
    int32_t action;
  } expected[] = {{"setup.ins", "dir\\", CX_ACTION_EXTRACT}, {"*.TXT", "", CX_ACTION_EXTRACT},
                  {"x", "C:", CX_ACTION_EXTRACT},          {"y", "out/", CX_ACTION_EXTRACT},
                  {"src\\*.c", nullptr, CX_ACTION_ADD},     {"old.txt", nullptr, CX_ACTION_DELETE}};
  CX_WORK_NODE *node = cx_State.job.cx_List_Head;
  for (const Expected &e : expected) {
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->pPattern, e.pattern) << "kept as given";
    if (e.destination == nullptr) {
      EXPECT_EQ(node->pDestination, nullptr);
    } else {
      EXPECT_STREQ(node->pDestination, e.destination);
    }
    EXPECT_EQ(node->nAction, e.action);
    node = node->pNext;
  }
  // The list ends after the six accepted requests, so the refused ones above added nothing.
  EXPECT_EQ(node, nullptr);
}

// Requests keep their order however many there are (a command line names
// a file each), and a list emptied by closing starts afresh at the next job.
TEST_F(ArchiveTest, ManyRequestsKeepTheirOrder) {
  WriteFile(scratch_ / "a.arq", kArchive);
  ASSERT_EQ(cxOpenArchive("a.arq", CX_MODE_READ_ONLY), CX_OK);
  // Enough requests to make the cost of an append show: walking the list from its head each time
  // would take about 800 million steps in total.
  constexpr int kRequests = 40000;
  for (int i = 0; i < kRequests; ++i) ASSERT_EQ(cxExtract(("f" + std::to_string(i)).c_str(), "dir"), CX_OK);
  int seen = 0;
  // The node and the counter advance together, so node i must hold "f" followed by i. The
  // assertion stops at the first one out of place.
  for (CX_WORK_NODE *node = cx_State.job.cx_List_Head; node != nullptr; node = node->pNext, ++seen)
    ASSERT_EQ(node->pPattern, "f" + std::to_string(seen));
  EXPECT_EQ(seen, kRequests);
  EXPECT_EQ(cxCloseArchive(), CX_OK);

  // The same archive is opened again in the same process. If the end of the old list were still
  // remembered, "first" would be hung on a node of the closed job and the head would stay null.
  ASSERT_EQ(cxOpenArchive("a.arq", CX_MODE_READ_ONLY), CX_OK);
  ASSERT_EQ(cxExtract("first", "dir"), CX_OK);
  ASSERT_EQ(cxExtract("second", ""), CX_OK);
  ASSERT_NE(cx_State.job.cx_List_Head, nullptr);
  EXPECT_STREQ(cx_State.job.cx_List_Head->pPattern, "first") << "nothing of the former job's list";
  ASSERT_NE(cx_State.job.cx_List_Head->pNext, nullptr);
  EXPECT_STREQ(cx_State.job.cx_List_Head->pNext->pPattern, "second");
  EXPECT_EQ(cx_State.job.cx_List_Head->pNext->pNext, nullptr);
  EXPECT_EQ(cxCloseArchive(), CX_OK);
}

// A new archive written in a temporary directory on another file system is
// copied beside the old one and renamed into place.
TEST_F(ArchiveTest, NewArchiveCrossesFileSystems) {
  struct stat here, there;
  ASSERT_EQ(stat(scratch_.path().c_str(), &here), 0);
  std::string shm = "/dev/shm";
  // A rename cannot cross file systems, and different device numbers show that there are two. On a
  // single one the job would succeed without the copy, so the test is skipped instead of passing
  // for nothing.
  if (stat(shm.c_str(), &there) != 0 || there.st_dev == here.st_dev) GTEST_SKIP() << "no second file system";
  // TMPDIR has to be set before the next line, so that the directory made there lies on the other
  // file system.
  testing_support::ScopedEnv tmpdir("TMPDIR", shm);
  testing_support::TempDir elsewhere;
  WriteFile(scratch_ / "a.arq", kArchive);
  // The temporary archive is created with 0600, so 0640 on the final file can only have been
  // carried over from the old archive.
  chmod((scratch_ / "a.arq").c_str(), 0640);
  ASSERT_EQ(cxTempPath(elsewhere.path().c_str()), CX_OK);
  ASSERT_EQ(cxOpenArchive("a.arq", 0), CX_OK);
  // This only queues the request. cxProcessArchive writes the remaining member to the temporary
  // archive, and cxCloseArchive brings the result into place.
  ASSERT_EQ(cxDelete("ONE.TXT"), CX_OK);
  ASSERT_EQ(cxProcessArchive(), CX_OK);
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  // The new archive must match, byte for byte, one built with TWO.TXT alone.
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), ArchiveBytes({Stored("TWO.TXT", "two")}));
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "a.arq").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u) << "the old archive's permission";
  EXPECT_TRUE(ListDir(elsewhere.path()).empty());
  EXPECT_TRUE(Temporaries(scratch_.path()).empty());
  // The copy made beside the old archive takes its name by the rename, so no partly written file
  // may be left in the directory.
  for (const std::string &name : ListDir(scratch_.path())) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

}  // namespace
