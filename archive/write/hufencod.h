// hufencod (internal): the block encoder. Collects the literals and matches
// of the match finder in a symbol buffer and, whenever the buffer is full and
// at the end of a segment, writes one block of the compressed format: block
// size, the T, C and P codes, then the symbols.
#ifndef CX_HUFENCOD_H
#define CX_HUFENCOD_H

#include <stdint.h>

#include "bitio.h"
#include "hufdecod.h"
#include "maketree.h"

// The state of the block encoder of one segment at a time; its symbol buffer
// is kept from segment to segment and freed by cx_ReleaseBlockEncoder.
struct CX_BLOCK_ENCODER {
  // Symbol buffer: groups of up to 8 symbols, each led by a flag byte (bit 7
  // for the first symbol; set for a match); a literal takes its byte, a match
  // its length - 3 and its offset as two bytes, high byte first.
  uint8_t *cx_buf;
  uint32_t cx_bufsize;     // 0 when none is allocated
  uint32_t output_pos;     // next free byte in cx_buf
  uint32_t output_mask;    // flag bit of the next symbol; 0: a new group starts
  uint32_t flagPosition;   // the current group's flag byte
  // Counts of the current block; the entries past the alphabet take the
  // tree's internal weights.
  uint16_t c_freq[2 * CX_NC - 1];
  uint16_t p_freq[2 * CX_NP - 1];
  uint16_t t_freq[2 * CX_NT - 1];
  uint16_t c_code[CX_NC];
  uint16_t pt_code[CX_NT];
  uint8_t c_len[CX_NC];    // the code lengths of the block being written
  uint8_t pt_len[CX_NT];   // T, then P
  CX_TREE_BUILDER tree;
  CX_BIT_WRITER writer;    // where the blocks go
};

// Prepares a segment's blocks: the symbol buffer (16,384 bytes, fewer when
// memory is short, never below a minimum), cleared counts, the bit writer.
// CX_OK or CX_ERR_NO_MEMORY.
int16_t huf_encode_start(CX_BLOCK_ENCODER *encoder);
// Adds one symbol: c below 256 a literal (p unused), c from 256 to 509 a match
// of length c - 253 at offset p (0 to 4,095, the distance minus 1).
void output(CX_BLOCK_ENCODER *encoder, uint32_t c, uint32_t p);
// Writes the last block of the segment (the padding of the entry's last byte
// is added where the segments are joined).
void huf_encode_end(CX_BLOCK_ENCODER *encoder);
// Frees the symbol buffer.
void cx_ReleaseBlockEncoder(CX_BLOCK_ENCODER *encoder);

#endif  // CX_HUFENCOD_H
