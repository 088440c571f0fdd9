// A program with only the engine's reading side (cx_core and cx_read, every
// object of both linked in, nothing of cx_write): it builds, so nothing on
// the reading side calls the encoder or any other part of the writing side;
// it extracts compressed entries of the independent writer's archives,
// through the public interface alone, as the setup does; and it refuses
// updating jobs, which need the writing side.
#include <gtest/gtest.h>

#include <string>

#include "cx.h"
#include "scratch_fixture.h"
#include "tempdir.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

const std::string kReference = ARQ_TESTDATA;

class ReadOnlyProgramTest : public ScratchDriveTest {
 protected:
  void SetUp() override { ASSERT_EQ(cxInit(), CX_OK); }
  void TearDown() override {
    (void)cxCloseArchive();  // whatever the test left open: its checks are done
    cxCleanup();
  }
};

// The setup's road: one job per file, one request for a single name.
TEST_F(ReadOnlyProgramTest, ExtractsCompressedEntriesOneJobEach) {
  const std::string archive = kReference + "/repetitive.arq";
  for (const char *name : {"PATTERN.BIN", "RUN.BIN", "ZEROS.BIN"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(cxIsArchive(archive.c_str()), CX_OK);
    ASSERT_EQ(cxOpenArchive(archive.c_str(), CX_MODE_READ_ONLY), CX_OK);
    ASSERT_EQ(cxExtract(name, scratch_.path().c_str()), CX_OK);
    ASSERT_EQ(cxProcessArchive(), CX_OK);
    ASSERT_EQ(cxCloseArchive(), CX_OK);
    EXPECT_EQ(ReadFile(scratch_ / name), ReadFile(kReference + "/expected/repetitive/" + name));
  }
}

TEST_F(ReadOnlyProgramTest, UpdatingJobsAreRefusedAndLeaveNothingBehind) {
  WriteFile(scratch_ / "old.arq", ReadFile(kReference + "/repetitive.arq"));
  for (const char *name : {"old.arq", "new.arq"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cxOpenArchive(name, 0), CX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(cxExtract("*.*", ""), CX_ERR_NOT_ARCHIVE) << "no job was left open";
  }
  EXPECT_FALSE(Exists(scratch_ / "new.arq"));
  EXPECT_EQ(ListDir(scratch_.path()).size(), 1u) << "no temporary archive";
  EXPECT_EQ(ReadFile(scratch_ / "old.arq"), ReadFile(kReference + "/repetitive.arq"));
  // The refusal left no job: a read-only job opens next.
  EXPECT_EQ(cxOpenArchive("old.arq", CX_MODE_READ_ONLY), CX_OK);
}

}  // namespace
