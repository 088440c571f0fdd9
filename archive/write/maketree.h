// maketree (internal): builds a Huffman code for the symbol counts of one
// block, with code lengths limited to 16 bits, assigned canonically as the
// block format requires.
#ifndef CX_MAKETREE_H
#define CX_MAKETREE_H

#include <stdint.h>

#include "hufdecod.h"

// The working state of the tree builder, one per encoder.
struct CX_TREE_BUILDER {
  // Child links of the Huffman tree being built: internal nodes are numbered
  // from the alphabet size up (510 for C, 19 for T, 13 for P), at most
  // 2 x 510 - 1 of them.
  uint16_t cx_left[2 * CX_NC - 1];
  uint16_t cx_right[2 * CX_NC - 1];
  int n;                      // alphabet size
  uint16_t *freq;
  uint8_t *len;
  int heapsize;
  int16_t heap[CX_NC + 1];    // slots 1 to heapsize
  uint16_t *cursor;           // into the code array: the symbols in the order they left the heap
  int depth;
  uint16_t depthCount[CX_MAX_CODE_BITS + 1];
};

// Builds the code of the n symbols with the counts freq[0..n-1]: the code
// lengths into len and the codes (right-aligned) into code. freq must have
// room for the internal nodes (2n - 1 entries); their weights are left there.
// Returns the root (n or above), or, when fewer than two symbols occur, the
// only symbol used (0 when none is), with every length 0 and its code 0.
int make_tree(CX_TREE_BUILDER *tree, int n, uint16_t *freq, uint8_t *len, uint16_t *code);

#endif  // CX_MAKETREE_H
