// Tests of setting the engine up and down, the process-wide state's reset,
// the result-code texts and the notification helper.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "crypt.h"
#include "engine_fixture.h"

namespace {

class InitTest : public EngineTest {};

TEST_F(InitTest, InitClearsCountersAndPassword) {
  cx_nDisk_Number = 4;
  cx_lBytesInitiallyAvailableOnDiskette = 1234;
  cx_bEncrypt = 1;
  ASSERT_EQ(cxSetPassword("secret"), CX_OK);
  EXPECT_EQ(cxInit(), CX_OK);
  EXPECT_EQ(cx_nDisk_Number, 0);
  EXPECT_EQ(cx_lBytesInitiallyAvailableOnDiskette, 0);
  EXPECT_EQ(cx_bEncrypt, 0);
  EXPECT_EQ(cx_szPassword, nullptr);
  EXPECT_EQ(CX_VERSION_BYTE, 0x31);
}

TEST_F(InitTest, CleanupReleasesAndInitStartsAgain) {
  ASSERT_EQ(cxSetPassword("secret"), CX_OK);
  EXPECT_EQ(cxCleanup(), CX_OK);
  EXPECT_EQ(cx_szPassword, nullptr);
  EXPECT_EQ(cxCleanup(), CX_OK) << "without a password, still CX_OK";
  EXPECT_EQ(cxInit(), CX_OK);
  EXPECT_EQ(cxBufCRC32("123456789", 9), 0xCBF43926u);
}

TEST_F(InitTest, SettingsSurviveInit) {
  cx_bEnable_Translation = 1;
  EXPECT_EQ(cxInit(), CX_OK);
  EXPECT_EQ(cx_bEnable_Translation, 1);
}

TEST_F(InitTest, ResetRestoresProcessStart) {
  cx_hArc = 3;
  cx_bArchive_Open = 1;
  cx_bConvert_To_Uppercase = 1;
  cxSetPassword("x");
  cx_ResetState();
  EXPECT_EQ(cx_hArc, -1);
  EXPECT_EQ(cx_hIn, -1);
  EXPECT_EQ(cx_bArchive_Open, 0);
  EXPECT_EQ(cx_bConvert_Filename, 1);
  EXPECT_EQ(cx_bConvert_To_Uppercase, 0);
  EXPECT_EQ(cx_szPassword, nullptr);
  EXPECT_EQ(cx_Progress_Proc, nullptr);
}

TEST_F(InitTest, EveryResultCodeHasItsOwnText) {
  std::set<std::string> texts;
  int codes = 0;
#define CX_COUNT_TEXT(name, value, text)          \
  EXPECT_STREQ(cxResultText(value), text) << #name; \
  texts.insert(cxResultText(value));              \
  ++codes;
  CX_RESULT_CODES(CX_COUNT_TEXT)
#undef CX_COUNT_TEXT
  EXPECT_EQ(texts.size(), static_cast<size_t>(codes)) << "two codes share a text";
  for (int unused : {-2, -16, -19, -21, -25, -28, 1, -34})
    EXPECT_STREQ(cxResultText(unused), "unknown error") << unused;
  EXPECT_EQ(CX_ERR_NO_SPACE, -33);
  EXPECT_EQ(CX_END_OF_ARCHIVE, -10);
}

int calls = 0;
int16_t Counting(CX_ENTRY *entry, int32_t code, int32_t value) {
  ++calls;
  return static_cast<int16_t>(entry->nStatus + code + value);
}

TEST_F(InitTest, NotifyCallsOnlyARegisteredProcedure) {
  CX_ENTRY entry{};
  calls = 0;
  EXPECT_EQ(cx_Notify(&entry, CX_MSG_EXTRACTING, 0), 0);
  EXPECT_EQ(calls, 0);
  cxRegisterFunction(CX_PROC_PROGRESS, Counting);
  entry.nStatus = 2;
  EXPECT_EQ(cx_Notify(&entry, 40, 3), 45);
  EXPECT_EQ(calls, 1);
}

TEST_F(InitTest, NewEntryIsZeroFilled) {
  auto entry = cx_NewEntry();
  ASSERT_NE(entry, nullptr);
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(entry.get());
  size_t nonzero = 0;
  for (size_t i = 0; i < sizeof(CX_ENTRY); ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(nonzero, 0u);
}

}  // namespace
