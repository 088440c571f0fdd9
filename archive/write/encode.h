// encode (internal): the match finder, which compresses one segment of an
// entry with the block encoder, and storing one entry as it is. cxCompressFile
// (compress) chooses between them; segment cuts an entry into segments and
// joins their blocks.
#ifndef CX_ENCODE_H
#define CX_ENCODE_H

#include <stddef.h>
#include <stdint.h>

#include "cx.h"
#include "hufencod.h"

constexpr int CX_DICSIZ = 4096;                             // window
constexpr int CX_MAXMATCH = 256;                            // longest match
constexpr int CX_TEXT_SIZE = 2 * CX_DICSIZ + CX_MAXMATCH;   // input window and read-ahead
constexpr int CX_COMPARE_SLACK = 8;                         // matches are compared a word at a time
constexpr int CX_NODES = CX_DICSIZ + 256;                   // internal nodes and roots
// 32,768 chain heads for the children of at most 4,095 internal nodes: with a
// multiplicative hash nearly every chain holds one node or none.
constexpr int CX_HASH_BITS = 15;
constexpr int CX_MAX_HASH_VAL = 2 * CX_DICSIZ + (1 << CX_HASH_BITS) - 1;

// The state of the match finder: the Patricia tree over the strings at the
// window positions, and where it stands in its input.
struct CX_MATCH_FINDER {
  uint8_t cx_text[CX_TEXT_SIZE + CX_COMPARE_SLACK];
  uint8_t cx_level[CX_NODES];            // length of the prefix shared below a node; 1 for a root
  uint8_t cx_childcount[CX_NODES];
  uint16_t cx_position[CX_NODES];        // a text position below the node, with the percolation flag; 0 for a root
  uint16_t cx_parent[2 * CX_DICSIZ];     // of nodes and leaves; 0 for a leaf not in the tree
  uint16_t cx_prev[2 * CX_DICSIZ];       // backward links of the hash chains
  uint16_t cx_next[CX_MAX_HASH_VAL + 1]; // forward links, chain heads from 8,192 on, free list
  uint16_t rootChild[256 * 256];         // the child of root 4,096 + b for the byte c at b x 256 + c
  int cx_avail;
  int cx_pos;
  int cx_matchpos;
  int32_t cx_lMatchlen;
  int32_t cx_lRemainder;                 // bytes from cx_pos to the end of the input
  const uint8_t *input;                  // the input bytes not yet in cx_text
  size_t inputLeft;
};

// One compressor: a match finder and a block encoder, used for one segment at
// a time (by one thread). Allocate it zero-filled; cx_ReleaseEncoder frees
// its buffers.
struct CX_ENCODER {
  CX_MATCH_FINDER finder;
  CX_BLOCK_ENCODER blocks;
};

// Compresses one segment: the length bytes at data, with the presetLength
// bytes before data (at most 4,096) already in the window, so that matches
// may reach back into them; the first byte of the segment is the first one
// coded. The blocks go to encoder->blocks.writer, whole: the last one ends
// with the segment, unpadded. The same bytes always give the same bits.
// CX_OK or CX_ERR_NO_MEMORY.
int16_t encode(CX_ENCODER *encoder, const uint8_t *data, size_t presetLength, size_t length);
// Frees the encoder's buffers (not the encoder).
void cx_ReleaseEncoder(CX_ENCODER *encoder);

// Writes lOriginal_Size bytes of cx_hIn to cx_hOut as they are (enciphered
// when a password is set), with lCompressed_Size = lOriginal_Size, lCRC and
// the check bytes. A source that ends early is stored as far as it goes,
// with both sizes saying so. Notifies CX_MSG_ADDING every second buffer.
// CX_OK, also after a cancel (nStatus tells); CX_ERR_NO_MEMORY (notified).
int16_t cx_Store(CX_ENTRY *entry);

#endif  // CX_ENCODE_H
