// crc: the CRC-32 tables and the block update. The tables live in static
// storage, so a CRC step never runs without a table; "releasing" only marks
// them stale. The block update gives the same register as the byte-wise step:
// blocks of 64 bytes and more are folded 16 bytes at a time with carry-less
// multiplication where the processor has it (checked at run time), and
// everything else is read eight bytes per step (slicing by 8).
#include "crc.h"

#include <immintrin.h>
#include <string.h>

int16_t cx_CRC_Initialized = 0;
uint32_t cx_lCRC32Polynomial = 0xEDB88320u;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block update assumes a little-endian host");

namespace {

// slices[0] is the byte-wise table; slices[k][b] advances b followed by k zero bytes.
uint32_t slices[8][256];

bool haveCarrylessMultiply = false;

uint32_t SliceBy8(uint32_t crc, const unsigned char *p, size_t count) {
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

// Folding, for the standard polynomial only (the table is built from
// cx_lCRC32Polynomial). A 16-byte block, loaded little-endian, is a polynomial
// of degree below 128 in the bit order of the reflected CRC (bit k of the
// 128-bit value is the coefficient of x^(127 - k)). Moving it across d bits of
// later data multiplies it by x^d: its low half by x^(64 + d), its high half
// by x^d. Each factor x^p is replaced by x^32 times (x^(p - 32) modulo the
// polynomial), a polynomial of degree 32 to 63 whose coefficient of x^(64 - m)
// is bit m of the 33-bit multiplier FoldFactor(p): then the carry-less product
// with a 64-bit half lands in the bit order of the block it is added to. The
// last folded block has the same CRC, from a register of 0, as all the data
// before it.
constexpr uint32_t STANDARD_POLYNOMIAL = 0xEDB88320u;  // reflected

constexpr uint64_t FoldFactor(int power) {
  // The polynomial most significant bit first, with its x^32 term.
  uint64_t polynomial = uint64_t{1} << 32;
  for (int bit = 0; bit < 32; ++bit)
    if (STANDARD_POLYNOMIAL >> bit & 1) polynomial |= uint64_t{1} << (31 - bit);
  uint64_t remainder = 1;  // x^(power - 32) modulo the polynomial
  for (int i = 0; i < power - 32; ++i) {
    remainder <<= 1;
    if (remainder & (uint64_t{1} << 32)) remainder ^= polynomial;
  }
  uint64_t factor = 0;
  for (int degree = 0; degree < 32; ++degree)
    if (remainder >> degree & 1) factor |= uint64_t{1} << (32 - degree);
  return factor;
}

constexpr int LANE_BITS = 128;
constexpr int LANES = 4;  // blocks folded side by side, 64 bytes per step

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i block, __m128i factors, __m128i onto) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(block, factors, 0x00), _mm_clmulepi64_si128(block, factors, 0x11)),
                       onto);
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const unsigned char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// count at least LANES x 16 bytes.
__attribute__((target("pclmul,sse2"))) uint32_t FoldBlocks(uint32_t crc, const unsigned char *p, size_t count) {
  constexpr int ACROSS_LANES = LANES * LANE_BITS;
  const __m128i acrossLanes = _mm_set_epi64x(static_cast<int64_t>(FoldFactor(ACROSS_LANES)),
                                             static_cast<int64_t>(FoldFactor(64 + ACROSS_LANES)));
  const __m128i acrossOne = _mm_set_epi64x(static_cast<int64_t>(FoldFactor(LANE_BITS)),
                                           static_cast<int64_t>(FoldFactor(64 + LANE_BITS)));
  // The register goes into the first four bytes: a CRC from register crc is
  // the CRC from register 0 of the data with crc added to its start.
  __m128i lane[LANES];
  for (int i = 0; i < LANES; ++i) lane[i] = Load(p + 16 * i);
  lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi32_si128(static_cast<int>(crc)));
  p += 16 * LANES;
  count -= 16 * LANES;
  for (; count >= 16 * LANES; p += 16 * LANES, count -= 16 * LANES)
    for (int i = 0; i < LANES; ++i) lane[i] = Fold(lane[i], acrossLanes, Load(p + 16 * i));
  __m128i folded = lane[0];
  for (int i = 1; i < LANES; ++i) folded = Fold(folded, acrossOne, lane[i]);
  for (; count >= 16; p += 16, count -= 16) folded = Fold(folded, acrossOne, Load(p));
  unsigned char last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(last), folded);
  return SliceBy8(SliceBy8(0, last, sizeof last), p, count);
}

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
  __builtin_cpu_init();  // the table may be built before the static constructors ran
  haveCarrylessMultiply = cx_lCRC32Polynomial == STANDARD_POLYNOMIAL && __builtin_cpu_supports("pclmul") &&
                          __builtin_cpu_supports("sse2");
  cx_CRC_Initialized = 1;
}

void cx_ReleaseCRCTable(void) { cx_CRC_Initialized = 0; }

uint32_t cx_ComputeCRC32Block(uint32_t crc, const void *buffer, size_t count) {
  cx_InitializeCRCTable();
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  if (haveCarrylessMultiply && count >= 16 * LANES) return FoldBlocks(crc, p, count);
  return SliceBy8(crc, p, count);
}

uint32_t cxBufCRC32(const void *buffer, int32_t length) { return cxUpdateCRC32(0, buffer, length); }

uint32_t cxUpdateCRC32(uint32_t crc, const void *buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return crc;
  return ~cx_ComputeCRC32Block(~crc, buffer, static_cast<size_t>(length));
}
