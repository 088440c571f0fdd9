// maketree: the Huffman tree of a block's symbol counts. Symbols leave a
// binary heap two at a time (ties stay with the left child and the sifted
// element), their depths are counted and, where the tree is deeper than 16,
// the counts are adjusted so that the code still fills the code space; the
// rarest symbols get the longest codes, and codes are assigned canonically.
#include "maketree.h"

#include <algorithm>
#include <iterator>

namespace {

void sift_heap(CX_TREE_BUILDER &tree, int i) {
  const int k = tree.heap[i];
  int j;
  while ((j = 2 * i) <= tree.heapsize) {
    if (j < tree.heapsize && tree.freq[tree.heap[j + 1]] < tree.freq[tree.heap[j]]) ++j;
    if (tree.freq[k] <= tree.freq[tree.heap[j]]) break;
    tree.heap[i] = tree.heap[j];
    i = j;
  }
  tree.heap[i] = static_cast<int16_t>(k);
}

void count_depths(CX_TREE_BUILDER &tree, int node) {
  if (node < tree.n) {
    ++tree.depthCount[std::min(tree.depth, CX_MAX_CODE_BITS)];
    return;
  }
  ++tree.depth;
  count_depths(tree, tree.cx_left[node]);
  count_depths(tree, tree.cx_right[node]);
  --tree.depth;
}

void limit_lengths(CX_TREE_BUILDER &tree, int root) {
  std::fill(std::begin(tree.depthCount), std::end(tree.depthCount), 0);
  tree.depth = 0;
  count_depths(tree, root);
  uint32_t total = 0;
  for (int bits = CX_MAX_CODE_BITS; bits > 0; --bits) total += uint32_t{tree.depthCount[bits]} << (CX_MAX_CODE_BITS - bits);
  while (total != (uint32_t{1} << CX_MAX_CODE_BITS)) {
    --tree.depthCount[CX_MAX_CODE_BITS];
    for (int bits = CX_MAX_CODE_BITS - 1; bits > 0; --bits) {
      if (tree.depthCount[bits] != 0) {
        --tree.depthCount[bits];
        tree.depthCount[bits + 1] = static_cast<uint16_t>(tree.depthCount[bits + 1] + 2);
        break;
      }
    }
    --total;
  }
  for (int bits = CX_MAX_CODE_BITS; bits > 0; --bits)
    for (int k = tree.depthCount[bits]; k > 0; --k) tree.len[*tree.cursor++] = static_cast<uint8_t>(bits);
}

void assign_codes(const CX_TREE_BUILDER &tree, int n, const uint8_t *len, uint16_t *code) {
  uint16_t start[CX_MAX_CODE_BITS + 2] = {};
  for (int bits = 1; bits <= CX_MAX_CODE_BITS; ++bits)
    start[bits + 1] = static_cast<uint16_t>((start[bits] + tree.depthCount[bits]) << 1);
  for (int i = 0; i < n; ++i) code[i] = start[len[i]]++;
}

}  // namespace

int make_tree(CX_TREE_BUILDER *builder, int n, uint16_t *freq, uint8_t *len, uint16_t *code) {
  CX_TREE_BUILDER &tree = *builder;
  tree.n = n;
  tree.freq = freq;
  tree.len = len;
  tree.heapsize = 0;
  tree.heap[1] = 0;
  for (int i = 0; i < n; ++i) {
    len[i] = 0;
    if (freq[i] != 0) tree.heap[++tree.heapsize] = static_cast<int16_t>(i);
  }
  if (tree.heapsize < 2) {
    code[tree.heap[1]] = 0;
    return tree.heap[1];
  }
  for (int i = tree.heapsize / 2; i >= 1; --i) sift_heap(tree, i);
  tree.cursor = code;
  int avail = n;
  int k;
  do {
    const int i = tree.heap[1];
    if (i < n) *tree.cursor++ = static_cast<uint16_t>(i);
    tree.heap[1] = tree.heap[tree.heapsize--];
    sift_heap(tree, 1);
    const int j = tree.heap[1];
    if (j < n) *tree.cursor++ = static_cast<uint16_t>(j);
    k = avail++;
    freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
    tree.heap[1] = static_cast<int16_t>(k);
    sift_heap(tree, 1);
    tree.cx_left[k] = static_cast<uint16_t>(i);
    tree.cx_right[k] = static_cast<uint16_t>(j);
  } while (tree.heapsize > 1);
  tree.cursor = code;
  limit_lengths(tree, k);
  assign_codes(tree, n, len, code);
  return k;
}
