// crc (internal): the standard CRC-32 (reflected, polynomial 0xEDB88320,
// preset 0xFFFFFFFF, result complemented) over the stored bytes of entries,
// and over the password bytes in the cipher's key update. cxBufCRC32 is in cx.h.
#ifndef CX_CRC_H
#define CX_CRC_H

#include <stddef.h>

#include "cx.h"

extern int16_t cx_CRC_Initialized;
extern uint32_t cx_lCRC32Polynomial;
// The byte-wise table; valid while cx_CRC_Initialized is set.
extern const uint32_t *Ccitt32Table;

// Builds the table once; nothing to do when it is built.
void cx_InitializeCRCTable(void);
// Forgets the table (cxCleanup); the next cx_InitializeCRCTable builds it again.
void cx_ReleaseCRCTable(void);

// The register advanced by one byte (the low 8 bits of byte); no preset, no complement.
inline uint32_t cx_ComputeCRC32(uint32_t crc, uint32_t byte) {
  return (crc >> 8) ^ Ccitt32Table[(crc ^ byte) & 0xFF];
}
// The register advanced by count bytes in order; count 0 returns crc.
uint32_t cx_ComputeCRC32Block(uint32_t crc, const void *buffer, size_t count);

#endif  // CX_CRC_H
