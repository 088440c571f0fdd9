// bitio: the bit reader and bit writer of the codec, with the CRC-32 over the
// stored bytes and the byte-wise encipherment kept in the same pass.
#include "bitio.h"

#include "common.h"
#include "crc.h"
#include "crypt.h"

uint32_t cx_nBit_Buffer = 0;
int16_t cx_bUncompressable = 0;

namespace {

uint32_t pendingByte = 0;   // reader: last byte fetched; writer: partly filled output byte
uint32_t pendingCount = 0;  // reader: its bits not yet in the buffer; writer: free bit positions

// Reader: the next stored byte, counted into the CRC and deciphered; 0 once
// the entry's stored bytes are used up.
uint32_t FetchStoredByte() {
  if (cx_lCompressed_Size == 0) return 0;
  --cx_lCompressed_Size;
  uint32_t byte = static_cast<uint32_t>(read_byte());
  cx_lCRC = cx_ComputeCRC32(cx_lCRC, byte);
  if (cx_bEncrypt) byte = static_cast<uint32_t>(cx_DecryptByte(&cx_Encryption_Key, static_cast<int>(byte)));
  return byte;
}

// Writer: one stored byte, enciphered and counted, or dropped once the stored
// size would reach the bytes read so far.
void EmitByte(uint32_t byte) {
  byte &= 0xFF;
  if (cx_lCompressed_Size < cx_lOriginal_Size) {
    if (cx_bEncrypt) byte = static_cast<uint32_t>(cx_EncryptByte(&cx_Encryption_Key, static_cast<int>(byte)));
    write_byte(static_cast<int>(byte));
    cx_lCRC = cx_ComputeCRC32(cx_lCRC, byte);
    ++cx_lCompressed_Size;
  } else {
    cx_bUncompressable = 1;
  }
}

}  // namespace

int read_byte(void) { return cxGetByte(cx_hIn) & 0xFF; }

void init_getbits(void) {
  cx_nBit_Buffer = 0;
  pendingByte = 0;
  pendingCount = 0;
  fillbuf(32);
}

void fillbuf(int n) {
  auto bits = static_cast<uint32_t>(n);
  cx_nBit_Buffer = bits >= 32 ? 0 : cx_nBit_Buffer << bits;
  while (bits > pendingCount) {
    bits -= pendingCount;
    cx_nBit_Buffer |= bits >= 32 ? 0 : pendingByte << bits;
    pendingByte = FetchStoredByte();
    pendingCount = 8;
  }
  pendingCount -= bits;
  cx_nBit_Buffer |= pendingByte >> pendingCount;
}

uint32_t getbits(int n) {
  if (n <= 0) return 0;
  uint32_t value = cx_nBit_Buffer >> (32 - n);
  fillbuf(n);
  return value;
}

void init_putbits(void) {
  pendingCount = 8;
  pendingByte = 0;
}

void putbits(int n, uint32_t x) {
  auto bits = static_cast<uint32_t>(n);
  if (bits < pendingCount) {
    pendingCount -= bits;
    pendingByte |= x << pendingCount;
    return;
  }
  EmitByte(pendingByte | (x >> (bits - pendingCount)));
  bits -= pendingCount;
  if (bits < 8) {
    pendingCount = 8 - bits;
    pendingByte = x << pendingCount;
  } else {
    EmitByte(x >> (bits - 8));
    pendingCount = 16 - bits;
    pendingByte = x << pendingCount;
  }
  pendingByte &= 0xFF;
}

void write_byte(int b) { cxPutByte(b & 0xFF, cx_hOut); }

int32_t cx_mread(int32_t handle, void *buffer, int32_t length) {
  int32_t count = cxRead(handle, buffer, length);
  return count < 0 ? 0 : count;
}
