// filter (internal): the translation filters that may change a text entry's
// bytes on the way to the output file, their EBCDIC tables, and the selector
// that chooses one per entry. In this system the selector chooses none, so
// expanded entries are written byte for byte; the filters stand ready.
#ifndef CX_FILTER_H
#define CX_FILTER_H

#include <array>

#include "common.h"

// ASCII to EBCDIC: code page 500 for 0x00-0x9F (with 0x7C -> 0x6A and
// 0x9F -> 0xE1), and 0xA0-0xFF onto the 96 values left, in ascending order.
extern const std::array<uint8_t, 256> cx_Ascii_To_Ebcdic;
// The exact inverse of cx_Ascii_To_Ebcdic.
extern const std::array<uint8_t, 256> cx_Ebcdic_To_Ascii;

// Filters: (byte 0..255, output handle, entry; the entry is not used). Each writes zero, one
// or two bytes with cxPutByte and returns 0 when every byte it meant to write
// was written, else -1. No filter keeps state between calls.
[[nodiscard]] int16_t cx_ConvertAsciiToEbcdic(int32_t byte, int32_t handle, CX_ENTRY *entry);
[[nodiscard]] int16_t cx_ConvertEbcdicToAscii(int32_t byte, int32_t handle, CX_ENTRY *entry);
// 13 before every 10, then the byte itself (13 10 becomes 13 13 10).
[[nodiscard]] int16_t cx_ConvertLFToCRLF(int32_t byte, int32_t handle, CX_ENTRY *entry);
// Drops every 13 and every 26; writes any other byte.
[[nodiscard]] int16_t cx_ConvertCRLFToLF(int32_t byte, int32_t handle, CX_ENTRY *entry);

// The filter for the entry at hand: none (NULL) in this system.
[[nodiscard]] CX_TRANSLATION_PROC cx_SelectXLATFilter(void);

#endif  // CX_FILTER_H
