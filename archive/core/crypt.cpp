// crypt: the stream cipher of enciphered entries and the password check.
// The password is a secret: it is copied only into cx_szPassword, wiped
// before that copy is released, and never logged.
#include "crypt.h"

#include <stdlib.h>
#include <string.h>

#include "common.h"
#include "crc.h"


namespace {

constexpr uint32_t KEY0 = 0x12345678u;
constexpr uint32_t KEY1 = 0x23456789u;
constexpr uint32_t KEY2 = 0x34567890u;

void WipeAndFree(char *secret) {
  if (secret == nullptr) return;
  // The stores go through a volatile pointer because plain writes just before free could be
  // dropped as having no effect.
  volatile char *p = secret;
  while (*p != '\0') *p++ = '\0';
  free(secret);
}

}  // namespace

void cx_SetEncryptionKey(CX_KEYS *keys, const char *password) {
  // cx_ComputeCRC32 does not check that its table is built, so this comes before the first
  // cx_UpdateKeys.
  cx_InitializeCRCTable();
  keys->key[0] = KEY0;
  keys->key[1] = KEY1;
  keys->key[2] = KEY2;
  if (password == nullptr) return;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(password); *p != '\0'; ++p)
    cx_UpdateKeys(keys, *p);
}

int cx_TranslateByte(const CX_KEYS *keys) {
  // The 2 keeps t from being 0 or 1, and the largest product, 65535 x 65534, still fits 32 bits.
  // With KEY2 in key 2, t is 0x7892 and the result 0xAB.
  uint32_t t = (keys->key[2] & 0xFFFF) | 2;
  return static_cast<int>(((t * (t ^ 1)) >> 8) & 0xFF);
}

void cx_UpdateKeys(CX_KEYS *keys, int c) {
  // Each step uses the new value of the key before it, so the order is fixed. The old key 2 is not
  // read: keys 0 and 1 carry the whole state.
  keys->key[0] = cx_ComputeCRC32(keys->key[0], static_cast<uint32_t>(c));
  keys->key[1] += keys->key[0] & 0xFF;
  keys->key[2] = cx_ComputeCRC32(keys->key[1] * 134775813u + 1, keys->key[1] >> 24);
}

int cx_EncryptByte(CX_KEYS *keys, int c) {
  // Taken before the update, since deciphering knows the plain byte only after using the keystream
  // byte.
  int t = cx_TranslateByte(keys);
  cx_UpdateKeys(keys, c);
  return (c ^ t) & 0xFF;
}

int cx_DecryptByte(CX_KEYS *keys, int c) {
  int p = (c ^ cx_TranslateByte(keys)) & 0xFF;
  cx_UpdateKeys(keys, p);
  return p;
}

void cx_EncryptBlock(CX_KEYS *keys, unsigned char *buffer, size_t count) {
  // The keys carry over between calls, so data may be split into blocks at any point.
  for (size_t i = 0; i < count; ++i) buffer[i] = static_cast<unsigned char>(cx_EncryptByte(keys, buffer[i]));
}

void cx_DecryptBlock(CX_KEYS *keys, unsigned char *buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) buffer[i] = static_cast<unsigned char>(cx_DecryptByte(keys, buffer[i]));
}

void cx_MakeCheckBytes(CX_ENTRY *entry) {
  CX_KEYS keys;
  // Local keys leave the running cx_Encryption_Key of the entry's data untouched.
  cx_SetEncryptionKey(&keys, cx_State.settings.cx_szPassword);
  entry->abCheck[0] = static_cast<uint8_t>(cx_EncryptByte(&keys, static_cast<int>(entry->lCRC & 0xFF)));
  entry->abCheck[1] = static_cast<uint8_t>(cx_EncryptByte(&keys, static_cast<int>((entry->lCRC >> 8) & 0xFF)));
}

int16_t cx_VerifyPassword(const CX_ENTRY *entry) {
  if ((entry->nFlags & CX_FLAG_ENCRYPTED) == 0) return 1;
  if (cx_State.settings.cx_szPassword == nullptr) return 0;
  CX_KEYS keys;
  cx_SetEncryptionKey(&keys, cx_State.settings.cx_szPassword);
  // The low CRC byte comes first, as in cx_MakeCheckBytes: its plain value sets the keys for the
  // second.
  int first = cx_DecryptByte(&keys, entry->abCheck[0]);
  int second = cx_DecryptByte(&keys, entry->abCheck[1]);
  return first == static_cast<int>(entry->lCRC & 0xFF) && second == static_cast<int>((entry->lCRC >> 8) & 0xFF) ? 1 : 0;
}

void cx_DecideEncipherment(CX_ENTRY *entry) {
  entry->nFlags &= ~CX_FLAG_ENCRYPTED;
  cx_State.codec.cx_bEncrypt = 0;
  if (cx_State.settings.cx_szPassword == nullptr || cx_State.settings.cx_szPassword[0] == '\0') return;
  entry->nFlags |= CX_FLAG_ENCRYPTED;
  cx_State.codec.cx_bEncrypt = 1;
  cx_SetEncryptionKey(&cx_State.codec.cx_Encryption_Key, cx_State.settings.cx_szPassword);
}

void cx_ForgetPassword(void) {
  WipeAndFree(cx_State.settings.cx_szPassword);
  cx_State.settings.cx_szPassword = nullptr;
}

int16_t cxSetPassword(const char *password) {
  if (password == nullptr) return CX_ERR_BAD_ARGUMENT;
  // Copied before the old password is wiped, so that a failed copy keeps the old one and password
  // may point to the stored string itself.
  char *copy = strdup(password);
  if (copy == nullptr) return CX_ERR_NO_MEMORY;
  WipeAndFree(cx_State.settings.cx_szPassword);
  cx_State.settings.cx_szPassword = copy;
  return CX_OK;
}
