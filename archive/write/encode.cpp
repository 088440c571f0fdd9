// encode: the match finder of the compressor, and storing an entry as it is.
// The match finder's state is the encoder record it is given; it reads its
// input from memory and touches nothing else, so that encoders on several
// threads compress segments side by side.
//
// For every position the longest earlier occurrence within the last 4,096
// bytes is found in a Patricia tree over the strings at the window positions:
// one root per first byte (4,096 + byte), internal nodes 1 to 4,095 for shared
// prefixes, a leaf per text position (4,096 to 8,191). The children of a
// root sit in a table indexed by the first two bytes; the children of an
// internal node are found through a hash table of doubly linked chains. Only
// the cost of finding a child depends on this layout: every tree operation
// and its result are those of one hash chain per parent and byte, so the
// output does not change with it. Before a position is inserted, the
// string that left the window is deleted. Internal nodes remember a recent
// position; the 0x8000 flag marks one not yet passed on to the parent, so that
// positions percolate towards the root lazily and matches take the nearest
// occurrence. One step of lookahead decides between a literal and a match.
// Every array is zero-filled at the start of a segment, so that the bytes
// read ahead past the input's end are the same in every run: the output is
// determined by the input alone. A segment may start with a preset, earlier
// bytes that go into the tree without being coded, so that its matches reach
// back into them.
#include "encode.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "bitio.h"
#include "common.h"
#include "copy.h"
#include "crc.h"
#include "crypt.h"
#include "hufencod.h"

namespace {

constexpr int DICSIZ = CX_DICSIZ;
constexpr int MAXMATCH = CX_MAXMATCH;
constexpr int THRESHOLD = CX_THRESHOLD;
constexpr int NODES = CX_NODES;
constexpr int NIL = 0;
constexpr int HASH_BITS = CX_HASH_BITS;
constexpr int MAX_HASH_VAL = CX_MAX_HASH_VAL;
constexpr uint16_t PERC_FLAG = 0x8000;
// The backward link of a root's child: ROOT_LINK + its byte, above every
// node and chain head number.
constexpr uint16_t ROOT_LINK = 0xF000;
static_assert(MAX_HASH_VAL < ROOT_LINK, "root links stand apart from chain links");

inline int Hash(int q, int c) {
  return 2 * DICSIZ + static_cast<int>((static_cast<uint32_t>(q << 8 | c) * 0x9E3779B1u) >> (32 - HASH_BITS));
}

// Everything but the scalars, which encode sets.
void ClearFinder(CX_MATCH_FINDER &f) { memset(&f, 0, offsetof(CX_MATCH_FINDER, cx_avail)); }

void init_slide(CX_MATCH_FINDER &f) {
  for (int i = DICSIZ; i < NODES; ++i) {
    f.cx_level[i] = 1;
    f.cx_position[i] = NIL;
  }
  for (int i = DICSIZ; i < 2 * DICSIZ; ++i) f.cx_parent[i] = NIL;
  f.cx_avail = 1;
  for (int i = 1; i < DICSIZ - 1; ++i) f.cx_next[i] = static_cast<uint16_t>(i + 1);
  f.cx_next[DICSIZ - 1] = NIL;
  for (int i = 2 * DICSIZ; i <= MAX_HASH_VAL; ++i) f.cx_next[i] = NIL;
}

// The child of q whose string goes on with the byte c, or NIL.
inline int child(CX_MATCH_FINDER &f, int q, int c) {
  int r = f.cx_next[Hash(q, c)];
  f.cx_parent[NIL] = static_cast<uint16_t>(q);  // sentinel
  while (f.cx_parent[r] != q) r = f.cx_next[r];
  return r;
}

// Makes r the child of q for the byte c.
inline void makechild(CX_MATCH_FINDER &f, int q, int c, int r) {
  const int h = Hash(q, c);
  const int t = f.cx_next[h];
  f.cx_next[h] = static_cast<uint16_t>(r);
  f.cx_next[r] = static_cast<uint16_t>(t);
  f.cx_prev[t] = static_cast<uint16_t>(r);
  f.cx_prev[r] = static_cast<uint16_t>(h);
  f.cx_parent[r] = static_cast<uint16_t>(q);
  ++f.cx_childcount[q];
}

// The child of a root for the byte c, or NIL.
inline uint16_t &RootSlot(CX_MATCH_FINDER &f, int root, int c) { return f.rootChild[(root & 0xFF) << 8 | c]; }

// Makes r the child of the root q for the byte c. The child count of a root
// is never read, so it is not kept.
inline void MakeRootChild(CX_MATCH_FINDER &f, int q, int c, int r) {
  RootSlot(f, q, c) = static_cast<uint16_t>(r);
  f.cx_prev[r] = static_cast<uint16_t>(ROOT_LINK | c);
  f.cx_parent[r] = static_cast<uint16_t>(q);
}

// Takes node out of its hash chain or root slot.
inline void Unlink(CX_MATCH_FINDER &f, int node) {
  const int before = f.cx_prev[node];
  if (before >= ROOT_LINK) {
    RootSlot(f, f.cx_parent[node], before & 0xFF) = NIL;
    return;
  }
  const int after = f.cx_next[node];
  f.cx_next[before] = static_cast<uint16_t>(after);
  f.cx_prev[after] = static_cast<uint16_t>(before);
}

// Puts replacement into old's place in old's hash chain or root slot; the
// caller then gives it old's parent.
inline void TakePlace(CX_MATCH_FINDER &f, int old, int replacement) {
  int t = f.cx_prev[old];
  f.cx_prev[replacement] = static_cast<uint16_t>(t);
  if (t >= ROOT_LINK) {
    RootSlot(f, f.cx_parent[old], t & 0xFF) = static_cast<uint16_t>(replacement);
    return;
  }
  f.cx_next[t] = static_cast<uint16_t>(replacement);
  t = f.cx_next[old];
  f.cx_next[replacement] = static_cast<uint16_t>(t);
  f.cx_prev[t] = static_cast<uint16_t>(replacement);
}

// Puts a new internal node between old and its parent, at the length of the current match.
void split(CX_MATCH_FINDER &f, int old) {
  const int created = f.cx_avail;
  f.cx_avail = f.cx_next[created];
  f.cx_childcount[created] = 0;
  TakePlace(f, old, created);
  f.cx_parent[created] = f.cx_parent[old];
  f.cx_level[created] = static_cast<uint8_t>(f.cx_lMatchlen);
  f.cx_position[created] = static_cast<uint16_t>(f.cx_pos);
  makechild(f, created, f.cx_text[f.cx_matchpos + f.cx_lMatchlen], old);
  makechild(f, created, f.cx_text[f.cx_pos + f.cx_lMatchlen], f.cx_pos);
}

// How far a and b agree from offset from on, up to limit (from to MAXMATCH),
// compared 8 bytes at a time. A compare may read up to 7 bytes past limit:
// the text has that much room behind the read-ahead of the last position.
inline int CommonLength(const uint8_t *a, const uint8_t *b, int from, int limit) {
  for (int length = from;; length += 8) {
    uint64_t x;
    uint64_t y;
    memcpy(&x, a + length, 8);
    memcpy(&y, b + length, 8);
    if (x != y) return std::min(length + (__builtin_ctzll(x ^ y) >> 3), limit);
    if (length + 8 >= limit) return limit;
  }
}

// Inserts the string at cx_pos and leaves its longest match in cx_matchpos and cx_lMatchlen.
void insert_node(CX_MATCH_FINDER &f) {
  const uint8_t *const text = f.cx_text;
  const int pos = f.cx_pos;
  int q;
  int r;
  int matchlen = f.cx_lMatchlen;
  int matchpos = f.cx_matchpos;
  if (matchlen >= 4) {
    --matchlen;
    r = (matchpos + 1) | DICSIZ;
    while ((q = f.cx_parent[r]) == NIL) r = f.cx_next[r];
    while (f.cx_level[q] >= matchlen) {
      r = q;
      q = f.cx_parent[q];
    }
    int t = q;
    while (f.cx_position[t] & PERC_FLAG) {
      f.cx_position[t] = static_cast<uint16_t>(pos);
      t = f.cx_parent[t];
    }
    if (t < DICSIZ) f.cx_position[t] = static_cast<uint16_t>(pos | PERC_FLAG);
  } else {
    q = text[pos] + DICSIZ;
    const int c = text[pos + 1];
    if ((r = RootSlot(f, q, c)) == NIL) {
      MakeRootChild(f, q, c, pos);
      f.cx_lMatchlen = 1;
      return;
    }
    matchlen = 2;
  }
  for (;;) {
    int j;
    if (r >= DICSIZ) {
      j = MAXMATCH;
      matchpos = r;
    } else {
      j = f.cx_level[r];
      matchpos = f.cx_position[r] & ~PERC_FLAG;
    }
    if (matchpos >= pos) matchpos -= DICSIZ;
    const int same = CommonLength(text + pos, text + matchpos, matchlen, j);
    if (same < j) {
      f.cx_lMatchlen = same;
      f.cx_matchpos = matchpos;
      split(f, r);
      return;
    }
    matchlen = j;
    const uint8_t *t1 = text + pos + matchlen;
    if (matchlen >= MAXMATCH) break;
    f.cx_position[r] = static_cast<uint16_t>(pos);
    q = r;
    if ((r = child(f, q, *t1)) == NIL) {
      makechild(f, q, *t1, pos);
      f.cx_lMatchlen = matchlen;
      f.cx_matchpos = matchpos;
      return;
    }
    ++matchlen;
  }
  f.cx_lMatchlen = matchlen;
  f.cx_matchpos = matchpos;
  // A match of 256 bytes: the new leaf takes the old one's place, and the
  // old leaf's next link leads to it.
  TakePlace(f, r, pos);
  f.cx_parent[pos] = static_cast<uint16_t>(q);
  f.cx_parent[r] = NIL;
  f.cx_next[r] = static_cast<uint16_t>(pos);
}

// Removes the leaf of the string at cx_pos, which has left the window.
void delete_node(CX_MATCH_FINDER &f) {
  const int pos = f.cx_pos;
  if (f.cx_parent[pos] == NIL) return;
  Unlink(f, pos);
  int r = f.cx_parent[pos];
  f.cx_parent[pos] = NIL;
  if (r >= DICSIZ || --f.cx_childcount[r] > 1) return;
  int t = f.cx_position[r] & ~PERC_FLAG;
  if (t >= pos) t -= DICSIZ;
  int sNewest = t;
  int q = f.cx_parent[r];
  int u;
  while ((u = f.cx_position[q]) & PERC_FLAG) {
    u &= ~PERC_FLAG;
    if (u >= pos) u -= DICSIZ;
    if (u > sNewest) sNewest = u;
    f.cx_position[q] = static_cast<uint16_t>(sNewest | DICSIZ);
    q = f.cx_parent[q];
  }
  if (q < DICSIZ) {
    if (u >= pos) u -= DICSIZ;
    if (u > sNewest) sNewest = u;
    f.cx_position[q] = static_cast<uint16_t>(sNewest | DICSIZ | PERC_FLAG);
  }
  // r has one child left: the child takes r's place, and r is free again.
  const int only = child(f, r, f.cx_text[t + f.cx_level[r]]);
  Unlink(f, only);
  TakePlace(f, r, only);
  f.cx_parent[only] = f.cx_parent[r];
  f.cx_parent[r] = NIL;
  f.cx_next[r] = static_cast<uint16_t>(f.cx_avail);
  f.cx_avail = r;
}

// Takes up to length bytes of the input into the text at offset.
void ReadInput(CX_MATCH_FINDER &f, int offset, int length) {
  const size_t got = std::min(f.inputLeft, static_cast<size_t>(length));
  memcpy(f.cx_text + offset, f.input, got);
  f.input += got;
  f.inputLeft -= got;
  f.cx_lRemainder += static_cast<int32_t>(got);
}

void get_next_match(CX_MATCH_FINDER &f) {
  --f.cx_lRemainder;
  if (++f.cx_pos == 2 * DICSIZ) {
    memmove(f.cx_text, f.cx_text + DICSIZ, DICSIZ + MAXMATCH);
    ReadInput(f, DICSIZ + MAXMATCH, DICSIZ);
    f.cx_pos = DICSIZ;
  }
  // Where insert_node starts: the leaf behind the last match, or the root's
  // child slot; asked for before delete_node so that the load overlaps it.
  if (f.cx_lMatchlen >= 4) {
    __builtin_prefetch(&f.cx_parent[(f.cx_matchpos + 1) | DICSIZ]);
  } else {
    __builtin_prefetch(&RootSlot(f, f.cx_text[f.cx_pos] + DICSIZ, f.cx_text[f.cx_pos + 1]));
  }
  delete_node(f);
  insert_node(f);
}

// A match is never longer than the bytes left in the input.
void ClampMatch(CX_MATCH_FINDER &f) {
  if (f.cx_lMatchlen > f.cx_lRemainder) f.cx_lMatchlen = f.cx_lRemainder;
}

}  // namespace

int16_t encode(CX_ENCODER *encoder, const uint8_t *data, size_t presetLength, size_t length) {
  CX_MATCH_FINDER &f = encoder->finder;
  CX_BLOCK_ENCODER *const blocks = &encoder->blocks;
  CX_TRY(huf_encode_start(blocks));
  ClearFinder(f);
  init_slide(f);
  f.input = data - presetLength;
  f.inputLeft = presetLength + length;
  f.cx_lRemainder = 0;
  ReadInput(f, DICSIZ, DICSIZ + MAXMATCH);
  f.cx_lMatchlen = 0;
  f.cx_matchpos = 0;
  f.cx_pos = DICSIZ;
  insert_node(f);
  ClampMatch(f);
  // The preset goes into the tree; its bytes are not coded.
  for (size_t i = 0; i < presetLength; ++i) {
    get_next_match(f);
    ClampMatch(f);
  }
  const uint8_t *const text = f.cx_text;
  while (f.cx_lRemainder > 0) {
    int lastmatchlen = f.cx_lMatchlen;
    const int lastmatchpos = f.cx_matchpos;
    get_next_match(f);
    ClampMatch(f);
    if (f.cx_lMatchlen > lastmatchlen || lastmatchlen < THRESHOLD) {
      output(blocks, text[f.cx_pos - 1], 0);
    } else {
      output(blocks, static_cast<uint32_t>(lastmatchlen + CX_MATCH_BASE),
             static_cast<uint32_t>(f.cx_pos - lastmatchpos - 2) & (DICSIZ - 1));
      while (--lastmatchlen > 0) get_next_match(f);
      ClampMatch(f);
    }
  }
  huf_encode_end(blocks);
  return CX_OK;
}

void cx_ReleaseEncoder(CX_ENCODER *encoder) { cx_ReleaseBlockEncoder(&encoder->blocks); }

int16_t cx_Store(CX_ENTRY *entry) {
  CX_COPY_BUFFER buffer = cx_AllocateCopyBuffer();
  if (buffer.size == 0) {
    cx_Notify(entry, CX_ERR_NO_MEMORY, 0);
    return CX_ERR_NO_MEMORY;
  }
  cx_State.codec.cx_lOriginal_Size = 0;
  cx_State.codec.cx_lCompressed_Size = 0;
  cx_State.codec.cx_lCRC = 0xFFFFFFFFu;
  cx_InitializeCRCTable();
  cx_DecideEncipherment(entry);
  uint32_t remaining = entry->lOriginal_Size;
  int buffers = 0;
  bool sourceEnded = false;
  while (remaining > 0 && entry->nStatus != CX_STATUS_ABORT && !sourceEnded) {
    const int32_t wanted = static_cast<int32_t>(std::min(remaining, static_cast<uint32_t>(buffer.size)));
    const int32_t got = cx_mread(cx_State.codec.cx_hIn, buffer.data.get(), wanted);
    sourceEnded = got < wanted;
    if (cx_State.codec.cx_bEncrypt)
      cx_EncryptBlock(&cx_State.codec.cx_Encryption_Key, buffer.data.get(), static_cast<size_t>(got));
    // A short write shows in the position check after compression.
    (void)cxWrite(cx_State.codec.cx_hOut, buffer.data.get(), got);
    cx_State.codec.cx_lOriginal_Size += static_cast<uint32_t>(got);
    cx_State.codec.cx_lCRC = cx_ComputeCRC32Block(cx_State.codec.cx_lCRC, buffer.data.get(), static_cast<size_t>(got));
    if (cx_State.procedures.cx_Progress_Proc != nullptr && ++buffers == 2) {
      cx_Notify(entry, CX_MSG_ADDING, static_cast<int32_t>(cx_State.codec.cx_lOriginal_Size));
      buffers = 0;
    }
    remaining -= static_cast<uint32_t>(got);
  }
  // A source that ended early is stored as far as it went: both sizes say so.
  if (sourceEnded) entry->lOriginal_Size = cx_State.codec.cx_lOriginal_Size;
  entry->lCompressed_Size = entry->lOriginal_Size;
  entry->lCRC = ~cx_State.codec.cx_lCRC;
  if (entry->nFlags & CX_FLAG_ENCRYPTED) cx_MakeCheckBytes(entry);
  return CX_OK;
}
