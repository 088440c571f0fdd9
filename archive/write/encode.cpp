// encode: the match finder of the compressor, and storing an entry as it is.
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
// Every array is zero-filled when allocated, so that the bytes read ahead
// past the input's end are the same in every run: the output is determined
// by the input alone.
#include "encode.h"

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

constexpr int DICSIZ = 4096;        // window
constexpr int MAXMATCH = 256;       // longest match
constexpr int THRESHOLD = CX_THRESHOLD;
constexpr int TEXT_SIZE = 2 * DICSIZ + MAXMATCH;
constexpr int COMPARE_SLACK = 8;  // CommonLength reads whole words
constexpr int NODES = DICSIZ + 256;  // internal nodes and roots
constexpr int NIL = 0;
// 32,768 chain heads for the children of at most 4,095 internal nodes: with a
// multiplicative hash nearly every chain holds one node or none, so that a
// child is mostly found with one head and one parent read.
constexpr int HASH_BITS = 15;
constexpr int MAX_HASH_VAL = 2 * DICSIZ + (1 << HASH_BITS) - 1;
constexpr uint16_t PERC_FLAG = 0x8000;
// The backward link of a root's child: ROOT_LINK + its byte, above every
// node and chain head number.
constexpr uint16_t ROOT_LINK = 0xF000;
static_assert(MAX_HASH_VAL < ROOT_LINK, "root links stand apart from chain links");
constexpr int NOTICE_EVERY = 2048;  // passes between progress notices

// The working storage of the match finder. It lives in static storage (so
// that no allocation can fail and the inner loops index it directly) and is
// cleared at the start of every entry.
struct Storage {
  uint8_t text[TEXT_SIZE + COMPARE_SLACK];
  uint8_t level[NODES];             // length of the prefix shared below a node; 1 for a root
  uint8_t childcount[NODES];
  uint16_t position[NODES];         // a text position below the node, with PERC_FLAG; 0 for a root
  uint16_t parent[2 * DICSIZ];      // of nodes and leaves; NIL for a leaf not in the tree
  uint16_t prev[2 * DICSIZ];        // backward links of the hash chains
  uint16_t next[MAX_HASH_VAL + 1];  // forward links, chain heads from 8,192 on, free list
  uint16_t rootChild[256 * 256];    // the child of root 4,096 + b for the byte c at b x 256 + c
};

Storage cx_storage;

int cx_avail = 0;
int cx_pos = 0;
int cx_matchpos = 0;
int32_t cx_lMatchlen = 0;
int32_t cx_lRemainder = 0;

inline int Hash(int q, int c) {
  return 2 * DICSIZ + static_cast<int>((static_cast<uint32_t>(q << 8 | c) * 0x9E3779B1u) >> (32 - HASH_BITS));
}

void ClearStorage() { memset(&cx_storage, 0, sizeof cx_storage); }

void init_slide() {
  Storage &s = cx_storage;
  for (int i = DICSIZ; i < NODES; ++i) {
    s.level[i] = 1;
    s.position[i] = NIL;
  }
  for (int i = DICSIZ; i < 2 * DICSIZ; ++i) s.parent[i] = NIL;
  cx_avail = 1;
  for (int i = 1; i < DICSIZ - 1; ++i) s.next[i] = static_cast<uint16_t>(i + 1);
  s.next[DICSIZ - 1] = NIL;
  for (int i = 2 * DICSIZ; i <= MAX_HASH_VAL; ++i) s.next[i] = NIL;
}

// The child of q whose string goes on with the byte c, or NIL.
inline int child(int q, int c) {
  Storage &s = cx_storage;
  int r = s.next[Hash(q, c)];
  s.parent[NIL] = static_cast<uint16_t>(q);  // sentinel
  while (s.parent[r] != q) r = s.next[r];
  return r;
}

// Makes r the child of q for the byte c.
inline void makechild(int q, int c, int r) {
  Storage &s = cx_storage;
  const int h = Hash(q, c);
  const int t = s.next[h];
  s.next[h] = static_cast<uint16_t>(r);
  s.next[r] = static_cast<uint16_t>(t);
  s.prev[t] = static_cast<uint16_t>(r);
  s.prev[r] = static_cast<uint16_t>(h);
  s.parent[r] = static_cast<uint16_t>(q);
  ++s.childcount[q];
}

// The child of a root for the byte c, or NIL.
inline uint16_t &RootSlot(int root, int c) { return cx_storage.rootChild[(root & 0xFF) << 8 | c]; }

// Makes r the child of the root q for the byte c. The child count of a root
// is never read, so it is not kept.
inline void MakeRootChild(int q, int c, int r) {
  Storage &s = cx_storage;
  RootSlot(q, c) = static_cast<uint16_t>(r);
  s.prev[r] = static_cast<uint16_t>(ROOT_LINK | c);
  s.parent[r] = static_cast<uint16_t>(q);
}

// Takes node out of its hash chain or root slot.
inline void Unlink(int node) {
  Storage &s = cx_storage;
  const int before = s.prev[node];
  if (before >= ROOT_LINK) {
    RootSlot(s.parent[node], before & 0xFF) = NIL;
    return;
  }
  const int after = s.next[node];
  s.next[before] = static_cast<uint16_t>(after);
  s.prev[after] = static_cast<uint16_t>(before);
}

// Puts replacement into old's place in old's hash chain or root slot; the
// caller then gives it old's parent.
inline void TakePlace(int old, int replacement) {
  Storage &s = cx_storage;
  int t = s.prev[old];
  s.prev[replacement] = static_cast<uint16_t>(t);
  if (t >= ROOT_LINK) {
    RootSlot(s.parent[old], t & 0xFF) = static_cast<uint16_t>(replacement);
    return;
  }
  s.next[t] = static_cast<uint16_t>(replacement);
  t = s.next[old];
  s.next[replacement] = static_cast<uint16_t>(t);
  s.prev[t] = static_cast<uint16_t>(replacement);
}

// Puts a new internal node between old and its parent, at the length of the current match.
void split(int old) {
  Storage &s = cx_storage;
  const int created = cx_avail;
  cx_avail = s.next[created];
  s.childcount[created] = 0;
  TakePlace(old, created);
  s.parent[created] = s.parent[old];
  s.level[created] = static_cast<uint8_t>(cx_lMatchlen);
  s.position[created] = static_cast<uint16_t>(cx_pos);
  makechild(created, s.text[cx_matchpos + cx_lMatchlen], old);
  makechild(created, s.text[cx_pos + cx_lMatchlen], cx_pos);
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
void insert_node() {
  Storage &s = cx_storage;
  const uint8_t *const text = s.text;
  const int pos = cx_pos;
  int q;
  int r;
  int matchlen = cx_lMatchlen;
  int matchpos = cx_matchpos;
  if (matchlen >= 4) {
    --matchlen;
    r = (matchpos + 1) | DICSIZ;
    while ((q = s.parent[r]) == NIL) r = s.next[r];
    while (s.level[q] >= matchlen) {
      r = q;
      q = s.parent[q];
    }
    int t = q;
    while (s.position[t] & PERC_FLAG) {
      s.position[t] = static_cast<uint16_t>(pos);
      t = s.parent[t];
    }
    if (t < DICSIZ) s.position[t] = static_cast<uint16_t>(pos | PERC_FLAG);
  } else {
    q = text[pos] + DICSIZ;
    const int c = text[pos + 1];
    if ((r = RootSlot(q, c)) == NIL) {
      MakeRootChild(q, c, pos);
      cx_lMatchlen = 1;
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
      j = s.level[r];
      matchpos = s.position[r] & ~PERC_FLAG;
    }
    if (matchpos >= pos) matchpos -= DICSIZ;
    const int same = CommonLength(text + pos, text + matchpos, matchlen, j);
    if (same < j) {
      cx_lMatchlen = same;
      cx_matchpos = matchpos;
      split(r);
      return;
    }
    matchlen = j;
    const uint8_t *t1 = text + pos + matchlen;
    if (matchlen >= MAXMATCH) break;
    s.position[r] = static_cast<uint16_t>(pos);
    q = r;
    if ((r = child(q, *t1)) == NIL) {
      makechild(q, *t1, pos);
      cx_lMatchlen = matchlen;
      cx_matchpos = matchpos;
      return;
    }
    ++matchlen;
  }
  cx_lMatchlen = matchlen;
  cx_matchpos = matchpos;
  // A match of 256 bytes: the new leaf takes the old one's place, and the
  // old leaf's next link leads to it.
  TakePlace(r, pos);
  s.parent[pos] = static_cast<uint16_t>(q);
  s.parent[r] = NIL;
  s.next[r] = static_cast<uint16_t>(pos);
}

// Removes the leaf of the string at cx_pos, which has left the window.
void delete_node() {
  Storage &s = cx_storage;
  const int pos = cx_pos;
  if (s.parent[pos] == NIL) return;
  Unlink(pos);
  int r = s.parent[pos];
  s.parent[pos] = NIL;
  if (r >= DICSIZ || --s.childcount[r] > 1) return;
  int t = s.position[r] & ~PERC_FLAG;
  if (t >= pos) t -= DICSIZ;
  int sNewest = t;
  int q = s.parent[r];
  int u;
  while ((u = s.position[q]) & PERC_FLAG) {
    u &= ~PERC_FLAG;
    if (u >= pos) u -= DICSIZ;
    if (u > sNewest) sNewest = u;
    s.position[q] = static_cast<uint16_t>(sNewest | DICSIZ);
    q = s.parent[q];
  }
  if (q < DICSIZ) {
    if (u >= pos) u -= DICSIZ;
    if (u > sNewest) sNewest = u;
    s.position[q] = static_cast<uint16_t>(sNewest | DICSIZ | PERC_FLAG);
  }
  // r has one child left: the child takes r's place, and r is free again.
  const int only = child(r, s.text[t + s.level[r]]);
  Unlink(only);
  TakePlace(r, only);
  s.parent[only] = s.parent[r];
  s.parent[r] = NIL;
  s.next[r] = static_cast<uint16_t>(cx_avail);
  cx_avail = r;
}

// Reads up to length bytes of the input into the text at offset.
void ReadInput(int offset, int length) {
  int32_t got = cx_mread(cx_hIn, cx_storage.text + offset, length);
  cx_lRemainder += got;
  cx_lOriginal_Size += static_cast<uint32_t>(got);
}

void get_next_match() {
  --cx_lRemainder;
  if (++cx_pos == 2 * DICSIZ) {
    memmove(cx_storage.text, cx_storage.text + DICSIZ, DICSIZ + MAXMATCH);
    ReadInput(DICSIZ + MAXMATCH, DICSIZ);
    cx_pos = DICSIZ;
  }
  // Where insert_node starts: the leaf behind the last match, or the root's
  // child slot; asked for before delete_node so that the load overlaps it.
  Storage &s = cx_storage;
  if (cx_lMatchlen >= 4) {
    __builtin_prefetch(&s.parent[(cx_matchpos + 1) | DICSIZ]);
  } else {
    __builtin_prefetch(&RootSlot(s.text[cx_pos] + DICSIZ, s.text[cx_pos + 1]));
  }
  delete_node();
  insert_node();
}

// A match is never longer than the bytes left in the input.
void ClampMatch() {
  if (cx_lMatchlen > cx_lRemainder) cx_lMatchlen = cx_lRemainder;
}

}  // namespace

int16_t encode(CX_ENTRY *entry) {
  cx_lCompressed_Size = 0;
  cx_lOriginal_Size = 0;
  cx_lCRC = 0xFFFFFFFFu;
  cx_InitializeCRCTable();
  CX_TRY(huf_encode_start());
  ClearStorage();
  init_slide();
  cx_lRemainder = 0;
  ReadInput(DICSIZ, DICSIZ + MAXMATCH);
  cx_lMatchlen = 0;
  cx_pos = DICSIZ;
  insert_node();
  ClampMatch();
  int passes = 0;
  const uint8_t *const text = cx_storage.text;
  while (entry->nStatus != CX_STATUS_ABORT && cx_lRemainder > 0 && !cx_bUncompressable) {
    if (cx_Progress_Proc != nullptr && ++passes == NOTICE_EVERY) {
      cx_Notify(entry, CX_MSG_ADDING, static_cast<int32_t>(cx_lOriginal_Size));
      passes = 0;
    }
    int lastmatchlen = cx_lMatchlen;
    const int lastmatchpos = cx_matchpos;
    get_next_match();
    ClampMatch();
    if (cx_lMatchlen > lastmatchlen || lastmatchlen < THRESHOLD) {
      output(text[cx_pos - 1], 0);
    } else {
      output(static_cast<uint32_t>(lastmatchlen + CX_MATCH_BASE),
             static_cast<uint32_t>(cx_pos - lastmatchpos - 2) & (DICSIZ - 1));
      while (--lastmatchlen > 0) get_next_match();
      ClampMatch();
    }
  }
  huf_encode_end();
  entry->lCompressed_Size = cx_lCompressed_Size;
  if (!cx_bUncompressable) entry->lOriginal_Size = cx_lOriginal_Size;
  entry->lCRC = ~cx_lCRC;
  return entry->nStatus == CX_STATUS_ABORT ? CX_ABORTED : CX_OK;
}

int16_t cx_Store(CX_ENTRY *entry) {
  CX_COPY_BUFFER buffer = cx_AllocateCopyBuffer();
  if (buffer.size == 0) {
    cx_Notify(entry, CX_ERR_NO_MEMORY, 0);
    return CX_ERR_NO_MEMORY;
  }
  cx_lOriginal_Size = 0;
  cx_lCompressed_Size = 0;
  cx_lCRC = 0xFFFFFFFFu;
  cx_InitializeCRCTable();
  cx_DecideEncipherment(entry);
  uint32_t remaining = entry->lOriginal_Size;
  int buffers = 0;
  bool sourceEnded = false;
  while (remaining > 0 && entry->nStatus != CX_STATUS_ABORT && !sourceEnded) {
    const int32_t wanted = static_cast<int32_t>(std::min(remaining, static_cast<uint32_t>(buffer.size)));
    const int32_t got = cx_mread(cx_hIn, buffer.data.get(), wanted);
    sourceEnded = got < wanted;
    if (cx_bEncrypt) cx_EncryptBlock(&cx_Encryption_Key, buffer.data.get(), static_cast<size_t>(got));
    cxWrite(cx_hOut, buffer.data.get(), got);
    cx_lOriginal_Size += static_cast<uint32_t>(got);
    cx_lCRC = cx_ComputeCRC32Block(cx_lCRC, buffer.data.get(), static_cast<size_t>(got));
    if (cx_Progress_Proc != nullptr && ++buffers == 2) {
      cx_Notify(entry, CX_MSG_ADDING, static_cast<int32_t>(cx_lOriginal_Size));
      buffers = 0;
    }
    remaining -= static_cast<uint32_t>(got);
  }
  // A source that ended early is stored as far as it went: both sizes say so.
  if (sourceEnded) entry->lOriginal_Size = cx_lOriginal_Size;
  entry->lCompressed_Size = entry->lOriginal_Size;
  entry->lCRC = ~cx_lCRC;
  if (entry->nFlags & CX_FLAG_ENCRYPTED) cx_MakeCheckBytes(entry);
  return CX_OK;
}
