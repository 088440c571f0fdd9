// Tests of setting the engine up and down, the process-wide state's reset,
// the texts of the failures operations report, and the notification helper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt.h"
#include "engine_fixture.h"
#include "subdir.h"

using testing_support::ListDir;
using testing_support::WriteFile;

namespace {

// Drives the engine through setup, cleanup and full reset, and looks at what survives in the
// process-wide cx_State. cxInit clears the counters and the password but keeps the settings, while
// cx_ResetState also drops open jobs, files, searches and procedures and is followed by cxInit
// before further use. The other tests compare result codes with their texts and check how a
// registered procedure is called and how a new entry starts.
class InitTest : public EngineTest {};

TEST_F(InitTest, InitClearsCountersAndPassword) {
  // Every field gets a nonzero value first, as a field that was already 0 would pass even if
  // cxInit left it alone.
  cx_State.volume.cx_nDisk_Number = 4;
  cx_State.volume.cx_lBytesInitiallyAvailableOnDiskette = 1234;
  cx_State.codec.cx_bEncrypt = 1;
  ASSERT_EQ(cxSetPassword("secret"), CX_OK);
  EXPECT_EQ(cxInit(), CX_OK);
  EXPECT_EQ(cx_State.volume.cx_nDisk_Number, 0);
  EXPECT_EQ(cx_State.volume.cx_lBytesInitiallyAvailableOnDiskette, 0);
  EXPECT_EQ(cx_State.codec.cx_bEncrypt, 0);
  EXPECT_EQ(cx_State.settings.cx_szPassword, nullptr);
  EXPECT_EQ(CX_VERSION_BYTE, 0x31);
}

TEST_F(InitTest, CleanupReleasesAndInitStartsAgain) {
  ASSERT_EQ(cxSetPassword("secret"), CX_OK);
  EXPECT_EQ(cxCleanup(), CX_OK);
  EXPECT_EQ(cx_State.settings.cx_szPassword, nullptr);
  EXPECT_EQ(cxCleanup(), CX_OK) << "without a password, still CX_OK";
  EXPECT_EQ(cxInit(), CX_OK);
  // 0xCBF43926 is the standard check value of CRC-32 for these nine digits, so the checksum works
  // again after a cleanup.
  EXPECT_EQ(cxBufCRC32("123456789", 9), 0xCBF43926u);
}

TEST_F(InitTest, SettingsSurviveInit) {
  cx_State.settings.cx_bEnable_Translation = 1;
  EXPECT_EQ(cxInit(), CX_OK);
  EXPECT_EQ(cx_State.settings.cx_bEnable_Translation, 1);
}

int calls = 0;
// The answer adds up all three inputs, so a wrong entry status, code or value changes the sum a
// test sees.
int16_t Counting(CX_ENTRY *entry, int32_t code, int32_t value) {
  ++calls;
  return static_cast<int16_t>(entry->nStatus + code + value);
}

// A test that stops half-way leaves a job open, files open, a directory
// search going, a password and a procedure set: after the reset the engine
// works as in a new process.
TEST_F(InitTest, ResetLeavesAnEngineThatWorksAsAtProcessStart) {
  const std::string archive = std::string(ARQ_TESTDATA) + "/encrypted.arq";
  ASSERT_EQ(cxOpenArchive(archive.c_str(), CX_MODE_READ_ONLY), CX_OK);
  ASSERT_GE(cxOpenFile(archive.c_str(), CX_OPEN_READ), 0);
  ASSERT_EQ(cxSetPassword("Secret-42"), CX_OK);
  ASSERT_EQ(cxRegisterFunction(CX_PROC_PROGRESS, Counting), CX_OK);
  // This file serves twice: as the match of the directory search, and later as the only name that
  // may be in the scratch directory.
  WriteFile(scratch_ / "a.txt", "a");
  ASSERT_GE(cx_CreateDirList("*.txt", 0), 0);
  ASSERT_NE(cx_NextFile(), nullptr);

  cx_ResetState();
  ASSERT_EQ(cxInit(), CX_OK);
  // Zeroed after the reset, so that only calls made during the second job count.
  calls = 0;
  ASSERT_EQ(cxOpenArchive(archive.c_str(), CX_MODE_READ_ONLY), CX_OK) << "no job is left open";
  // The entries are enciphered and the password is gone, so they are passed over and processing
  // still ends with CX_OK.
  ASSERT_EQ(cxExtract("*.*", ""), CX_OK);
  ASSERT_EQ(cxProcessArchive(), CX_OK);
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  EXPECT_EQ(calls, 0) << "no procedure is left registered";
  EXPECT_EQ(ListDir(scratch_.path()), std::vector<std::string>{"a.txt"})
      << "without the password nothing was extracted";
  // The loop takes 20 handles without closing any, so one still held from before the reset would
  // make an open fail.
  for (int i = 0; i < 20; ++i) EXPECT_GE(cxOpenFile(archive.c_str(), CX_OPEN_READ), 0) << "all handles are free";
  cx_CloseAllFiles();
  ASSERT_GE(cx_CreateDirList("*.txt", 0), 0);
  EXPECT_STREQ(cx_NextFile(), "a.txt") << "a new directory walk starts from its first name";
  cx_FreeDirList();
}

// Failures as operations report them come with their texts for messages.
TEST_F(InitTest, FailuresReportedByOperationsHaveTheirTexts) {
  WriteFile(scratch_ / "plain.bin", std::string(1000, 'x'));
  // The calls run in order while the array is being filled, so cxExtract comes right after a
  // refused open and finds no archive to work on.
  struct Case {
    int16_t result;
    int16_t code;
    const char *text;
  } cases[] = {
      {cxOpenArchive(nullptr, CX_MODE_READ_ONLY), CX_ERR_BAD_ARGUMENT, "bad argument"},
      {cxExtract("x", "y"), CX_ERR_NOT_ARCHIVE, "not an archive"},
      {cxOpenArchive("plain.bin", CX_MODE_READ_ONLY), CX_ERR_NOT_ARCHIVE, "not an archive"},
      {cxRegisterFunction(102, Counting), CX_ERR_BAD_ARGUMENT, "bad argument"},
      {cxCloseFile(19), CX_ERR_BAD_HANDLE, "bad file handle or file cannot be opened"},
      {cxFormatDiskette(0, 3, 0), CX_ERR_NOT_SUPPORTED, "not supported"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.result, c.code) << c.text;
    EXPECT_STREQ(cxResultText(c.result), c.text);
  }
  // Numbers without a text of their own, the positive 1 among them, give a fallback string instead
  // of a null pointer.
  for (int notCode : {-2, -16, -19, -21, -25, -28, 1, -35})
    EXPECT_STREQ(cxResultText(notCode), "unknown error") << notCode;
}

TEST_F(InitTest, NotifyAndAskCallOnlyARegisteredProcedure) {
  CX_ENTRY entry{};
  calls = 0;
  cx_Notify(&entry, CX_MSG_OPENED, 0);
  EXPECT_EQ(cx_Ask(&entry, CX_MSG_EXTRACTING, 0), 0) << "without a procedure the answer is 0";
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(cxRegisterFunction(CX_PROC_PROGRESS, Counting), CX_OK);
  // With status 2, code 40 and value 3 the procedure answers 2 + 40 + 3 = 45, which cx_Ask hands
  // back; cx_Notify is checked only for making the call.
  entry.nStatus = 2;
  cx_Notify(&entry, 40, 3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(cx_Ask(&entry, 40, 3), 45) << "the procedure's answer";
  EXPECT_EQ(calls, 2);
}

TEST_F(InitTest, NewEntryIsZeroFilled) {
  auto entry = cx_NewEntry();
  ASSERT_NE(entry, nullptr);
  // Looking at raw bytes instead of named fields also covers fields added to the record later.
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(entry.get());
  size_t nonzero = 0;
  for (size_t i = 0; i < sizeof(CX_ENTRY); ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(nonzero, 0u);
}

}  // namespace
