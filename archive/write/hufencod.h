// hufencod (internal): the block encoder. Collects the literals and matches
// of the match finder in a symbol buffer and, whenever the buffer is full and
// at the end of the entry, writes one block of the compressed format: block
// size, the T, C and P codes, then the symbols.
#ifndef CX_HUFENCOD_H
#define CX_HUFENCOD_H

#include <stdint.h>

#include "hufdecod.h"

// Symbol buffer: groups of up to 8 symbols, each led by a flag byte (bit 7
// for the first symbol; set for a match); a literal takes its byte, a match
// its length - 3 and its offset as two bytes, high byte first.
extern uint8_t *cx_buf;
extern uint32_t cx_bufsize;  // 0 when none is allocated

// Counts of the current block; the entries past the alphabet take the tree's
// internal weights.
extern uint16_t c_freq[2 * CX_NC - 1];
extern uint16_t p_freq[2 * CX_NP - 1];
extern uint16_t t_freq[2 * CX_NT - 1];
extern uint16_t c_code[CX_NC];
extern uint16_t pt_code[CX_NT];

// Prepares an entry's stream: the symbol buffer (16,384 bytes, fewer when
// memory is short, never below a minimum), cleared counts, the bit writer.
// CX_OK or CX_ERR_NO_MEMORY.
int16_t huf_encode_start(void);
// Adds one symbol: c below 256 a literal (p unused), c from 256 to 509 a match
// of length c - 253 at offset p (0 to 4,095, the distance minus 1). Dropped
// once cx_bUncompressable is set.
void output(uint32_t c, uint32_t p);
// Writes the last block and pads the last byte, unless the data proved
// incompressible; writes out the bit writer's bytes and frees the buffer.
void huf_encode_end(void);

#endif  // CX_HUFENCOD_H
