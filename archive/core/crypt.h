// crypt (internal): the engine's byte-wise stream cipher. Three 32-bit keys
// are set from the password; each byte is combined with a keystream byte and
// the keys are updated with the plain byte. The key update differs from the
// traditional one: key 1 only sums the low bytes of key 0, and key 2 is made
// afresh from key 1. cxSetPassword is in cx.h.
#ifndef CX_CRYPT_H
#define CX_CRYPT_H

#include <stddef.h>

#include "cx.h"

struct CX_KEYS {
  uint32_t key[3];
};

// Fresh keys, updated with every byte of the password (without its NUL).
void cx_SetEncryptionKey(CX_KEYS *keys, const char *password);
// The keystream byte.
[[nodiscard]] int cx_TranslateByte(const CX_KEYS *keys);
// The key update with the plain byte c (its low 8 bits).
void cx_UpdateKeys(CX_KEYS *keys, int c);
// c enciphered; the keys advance with the plain byte.
[[nodiscard]] int cx_EncryptByte(CX_KEYS *keys, int c);
// c deciphered; the keys advance with the plain byte.
[[nodiscard]] int cx_DecryptByte(CX_KEYS *keys, int c);
void cx_EncryptBlock(CX_KEYS *keys, unsigned char *buffer, size_t count);
void cx_DecryptBlock(CX_KEYS *keys, unsigned char *buffer, size_t count);
// The check bytes of an enciphered entry: the two low bytes of its lCRC,
// enciphered with fresh keys from the current password.
void cx_MakeCheckBytes(CX_ENTRY *entry);
// Decides the encipherment of an entry being written: with a non-empty
// password set, sets bit value 4 of nFlags and cx_bEncrypt and fresh keys;
// otherwise clears both.
void cx_DecideEncipherment(CX_ENTRY *entry);
// Wipes and releases the password; none is set afterwards.
void cx_ForgetPassword(void);
// 1 when the entry is not enciphered or the current password fits its check
// bytes; 0 when it is enciphered and no password is set or it does not fit.
[[nodiscard]] int16_t cx_VerifyPassword(const CX_ENTRY *entry);

#endif  // CX_CRYPT_H
