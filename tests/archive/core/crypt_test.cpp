// Tests of the cipher and the password check, against the check bytes that
// an independent writer put into encrypted.arq, and of the password's life.
#include "crypt.h"

#include <gtest/gtest.h>

#include <string>

#include "common.h"
#include "engine_fixture.h"
#include "reference_archive.h"

using testing_support::ReadEntries;
using testing_support::ReadFile;

namespace {

// Checks the cipher, the two check bytes of an entry and how the password is kept. The password
// lives in the global engine state, where cxSetPassword stores it, cx_ForgetPassword and cxCleanup
// drop it, and cx_MakeCheckBytes and cx_VerifyPassword use it. The cipher's keys change with the
// data they process, so each pass over a text has to begin with cx_SetEncryptionKey.
class CryptTest : public EngineTest {};

// The flag makes cx_VerifyPassword look at the check bytes, and the CRC is what they are compared
// with. The caller supplies the check bytes.
std::unique_ptr<CX_ENTRY> EncipheredEntry(uint32_t crc) {
  std::unique_ptr<CX_ENTRY> entry = cx_NewEntry();
  entry->nFlags = CX_FLAG_ENCRYPTED;
  entry->lCRC = crc;
  return entry;
}

TEST_F(CryptTest, CheckBytesOfAnIndependentWriterFitOnlyItsPassword) {
  auto entries = ReadEntries(ReadFile(std::string(ARQ_TESTDATA) + "/encrypted.arq"));
  ASSERT_EQ(entries.size(), 3u);
  for (const auto &stored : entries) {
    auto entry = EncipheredEntry(stored.crc);
    entry->abCheck[0] = stored.check[0];
    entry->abCheck[1] = stored.check[1];
    EXPECT_EQ(cx_VerifyPassword(entry.get()), 0) << "no password set";
    ASSERT_EQ(cxSetPassword("Secret-42"), CX_OK);
    EXPECT_EQ(cx_VerifyPassword(entry.get()), 1) << stored.name;
    ASSERT_EQ(cxSetPassword("Secret-43"), CX_OK);
    // Two check bytes hold 16 bits at most, so a wrong password can fit by chance, about once in
    // 65,536. Keep this in mind when changing the password or the archive.
    EXPECT_EQ(cx_VerifyPassword(entry.get()), 0) << stored.name;
    // Without this the next round would start with a password set, and its first check would fail.
    cx_ForgetPassword();
  }
}

TEST_F(CryptTest, CheckBytesAreTheLowCrcBytesEncipheredWithFreshKeys) {
  ASSERT_EQ(cxSetPassword("p\xC3\xA4ss"), CX_OK);  // bytes as given
  auto entry = EncipheredEntry(0xDEADBEEF);
  // Stale keys are planted so that the check bytes come out right only if cx_MakeCheckBytes starts
  // from the password.
  cx_State.codec.cx_Encryption_Key = CX_KEYS{{1, 2, 3}};          // whatever the cipher did before
  cx_MakeCheckBytes(entry.get());
  CX_KEYS keys;
  cx_SetEncryptionKey(&keys, "p\xC3\xA4ss");
  EXPECT_EQ(cx_DecryptByte(&keys, entry->abCheck[0]), 0xEF);
  // The order matters: deciphering the first byte moves the keys on to where the second needs
  // them. For 0xDEADBEEF the bytes are EF, then BE.
  EXPECT_EQ(cx_DecryptByte(&keys, entry->abCheck[1]), 0xBE);
  EXPECT_EQ(cx_VerifyPassword(entry.get()), 1);
  entry->nFlags = 0;
  cx_ForgetPassword();
  EXPECT_EQ(cx_VerifyPassword(entry.get()), 1) << "an entry that is not enciphered needs no password";
}

TEST_F(CryptTest, DecipheringUndoesEnciphering) {
  std::string text = "The quick brown fox jumps over the lazy dog, 0123456789 times.";
  std::string data = text;
  CX_KEYS keys;
  cx_SetEncryptionKey(&keys, "key");
  cx_EncryptBlock(&keys, reinterpret_cast<unsigned char *>(data.data()), data.size());
  EXPECT_NE(data, text);
  // Enciphering has changed the keys; going on with them would not give the text back.
  cx_SetEncryptionKey(&keys, "key");
  cx_DecryptBlock(&keys, reinterpret_cast<unsigned char *>(data.data()), data.size());
  EXPECT_EQ(data, text);
}

TEST_F(CryptTest, KeyUpdateUsesOnlyTheLowByte) {
  CX_KEYS a;
  CX_KEYS b;
  cx_SetEncryptionKey(&a, "x");
  cx_SetEncryptionKey(&b, "x");
  cx_UpdateKeys(&a, 0x41);
  // 0x341 and 0x41 share the low byte 0x41, so both key sets must stay equal.
  cx_UpdateKeys(&b, 0x341);
  EXPECT_EQ(a.key[0], b.key[0]);
  EXPECT_EQ(a.key[1], b.key[1]);
  EXPECT_EQ(a.key[2], b.key[2]);
}

TEST_F(CryptTest, EmptyPasswordGivesTheInitialKeys) {
  CX_KEYS keys;
  cx_SetEncryptionKey(&keys, "");
  EXPECT_EQ(keys.key[0], 0x12345678u);
  EXPECT_EQ(keys.key[1], 0x23456789u);
  EXPECT_EQ(keys.key[2], 0x34567890u);
}

TEST_F(CryptTest, SetPasswordRefusesNullAndKeepsThePrevious) {
  ASSERT_EQ(cxSetPassword("first"), CX_OK);
  // The refused call must leave the stored password as it was, which the next two checks confirm.
  EXPECT_EQ(cxSetPassword(nullptr), CX_ERR_BAD_ARGUMENT);
  ASSERT_NE(cx_State.settings.cx_szPassword, nullptr);
  EXPECT_STREQ(cx_State.settings.cx_szPassword, "first");
  EXPECT_EQ(cxSetPassword(""), CX_OK);
  EXPECT_STREQ(cx_State.settings.cx_szPassword, "");
  cxCleanup();
  EXPECT_EQ(cx_State.settings.cx_szPassword, nullptr);
}

}  // namespace
