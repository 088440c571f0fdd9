// crc: the CRC-32 tables and the block update. The tables live in static
// storage, so a CRC step never runs without a table; "releasing" only marks
// them stale. The block update reads eight bytes per step (slicing by 8),
// which gives the same register as the byte-wise step.
#include "crc.h"

#include <string.h>

int16_t cx_CRC_Initialized = 0;
uint32_t cx_lCRC32Polynomial = 0xEDB88320u;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block update assumes a little-endian host");

namespace {

// slices[0] is the byte-wise table; slices[k][b] advances b followed by k zero bytes.
uint32_t slices[8][256];

}  // namespace

const uint32_t *Ccitt32Table = slices[0];

void cx_InitializeCRCTable(void) {
  if (cx_CRC_Initialized) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ cx_lCRC32Polynomial : v >> 1;
    slices[0][i] = v;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) slices[k][i] = (slices[k - 1][i] >> 8) ^ slices[0][slices[k - 1][i] & 0xFF];
  cx_CRC_Initialized = 1;
}

void cx_ReleaseCRCTable(void) { cx_CRC_Initialized = 0; }

uint32_t cx_ComputeCRC32Block(uint32_t crc, const void *buffer, size_t count) {
  cx_InitializeCRCTable();
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  while (count >= 8) {
    uint32_t low;
    uint32_t high;
    memcpy(&low, p, 4);
    memcpy(&high, p + 4, 4);
    low ^= crc;  // little-endian host: byte 0 of the block is the low byte
    crc = slices[7][low & 0xFF] ^ slices[6][(low >> 8) & 0xFF] ^ slices[5][(low >> 16) & 0xFF] ^
          slices[4][low >> 24] ^ slices[3][high & 0xFF] ^ slices[2][(high >> 8) & 0xFF] ^
          slices[1][(high >> 16) & 0xFF] ^ slices[0][high >> 24];
    p += 8;
    count -= 8;
  }
  while (count-- > 0) crc = cx_ComputeCRC32(crc, *p++);
  return crc;
}

uint32_t cxBufCRC32(const void *buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  return ~cx_ComputeCRC32Block(0xFFFFFFFFu, buffer, static_cast<size_t>(length));
}
