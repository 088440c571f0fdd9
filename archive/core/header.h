// header (internal): the entry header of the container format, its byte
// packing, and the walk from one header to the next. cxReadHeader,
// cxWriteHeader, cxFirst, cxNext and cxSkipFile are in cx.h.
//
// Header layout (little-endian, no padding), N = name length, X = extra length:
//   0  signature 67 57 04 01      4  version made by     5  version needed
//   6  name length N (0..254; 0 = end record)   8  name, "/" between parts
//   8+N  the 33-byte fixed part: time 4, mode 2, owner 2, group 2,
//        compressed size 4, original size 4, CRC 4, method 1, host 1,
//        flags 1, reserved 1, volume 1, check bytes 2, reserved 2, extra length 2
//   41+N extra field (X bytes, skipped), then the entry's data
#ifndef CX_HEADER_H
#define CX_HEADER_H

#include "cx.h"

constexpr int32_t CX_SIGNATURE_LENGTH = 4;
extern const uint8_t cx_EntrySignature[CX_SIGNATURE_LENGTH];     // 67 57 04 01
extern const uint8_t cx_PreambleSignature[CX_SIGNATURE_LENGTH];  // 67 57 04 02

constexpr int32_t CX_LEAD_SIZE = 8;         // signature, two version bytes, name length
constexpr int32_t CX_FIXED_PART_SIZE = 33;  // time .. extra length
constexpr int32_t CX_HEADER_SIZE = CX_LEAD_SIZE + CX_FIXED_PART_SIZE;  // a header without name or extra field

// Version bytes of entries the engine adds, and of an entry continued on the next volume.
constexpr int32_t CX_VERSION_NEEDED_PLAIN = 0x12;
constexpr int32_t CX_VERSION_NEEDED_SPANNED = 0x30;
// Host system byte of entries the engine adds; 3 keeps a name's letter case on reading.
constexpr int32_t CX_HOST_OWN = 17;
constexpr int32_t CX_HOST_KEEPS_CASE = 3;

// Writes the low count (1, 2 or 4) bytes of value to destination, least significant first.
void cx_PackBytes(int count, uint32_t value, uint8_t *destination);
// The unsigned value of count (1, 2 or 4) bytes at source, least significant first.
[[nodiscard]] uint32_t cx_UnpackBytes(int count, const uint8_t *source);

// cxSkipFile where the walk itself notices a failure: a skip that fails
// leaves the archive where the next header read fails, which ends the walk
// (or the search), so nothing is reported here.
void cx_PassOverData(CX_ENTRY *entry);

#endif  // CX_HEADER_H
