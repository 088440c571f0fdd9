// hufencod: writes the blocks of one segment of a compressed entry. The three
// codes of a block are fitted to its symbols.
#include "hufencod.h"

#include <stdlib.h>
#include <string.h>

#include "bitio.h"
#include "common.h"
#include "maketree.h"

namespace {

// A group of 8 literals takes 9 bytes and a new group may start up to byte 16,359, so a block
// holds at most 1,818 groups or 14,544 symbols; that bounds the block's size field and its
// frequency counts.
constexpr uint32_t FIRST_BUFFER_SIZE = 16384;
// Below this the buffer would hold too few symbols to be worth a block head;
// it is far above the 25 bytes that one group of 8 matches needs.
constexpr uint32_t SMALLEST_BUFFER_SIZE = 1024;
constexpr uint32_t GROUP_ROOM = 3 * 8;  // 8 matches of 3 bytes after the flag byte

// The number of significant bits of an offset: its P class.
uint32_t PositionClass(uint32_t p) { return p == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(p)); }

// Codes of lengths 0 (the zero-length symbol of a single-symbol code) write nothing.
void PutCode(CX_BLOCK_ENCODER &e, uint8_t length, uint16_t code) { putbits(&e.writer, length, code); }

// The last C symbol with a nonzero length, plus 1.
int UsedCLengths(const CX_BLOCK_ENCODER &e) {
  int n = CX_NC;
  while (n > 0 && e.c_len[n - 1] == 0) --n;
  return n;
}

// Counts the T symbols that write_c_len will put for the C lengths just made. Both must cut zero
// runs in the same way: a symbol put but not counted here could have no code. Symbols 0 to 2 stand
// for runs of zeros, so a length k becomes symbol k + 2.
void count_t_freq(CX_BLOCK_ENCODER &e) {
  uint16_t *const t_freq = e.t_freq;
  const uint8_t *const c_len = e.c_len;
  memset(t_freq, 0, CX_NT * sizeof t_freq[0]);
  const int n = UsedCLengths(e);
  for (int i = 0; i < n;) {
    const int k = c_len[i++];
    if (k != 0) {
      ++t_freq[k + 2];
      continue;
    }
    int run = 1;
    while (i < n && c_len[i] == 0) ++i, ++run;
    if (run <= 2) {
      t_freq[0] = static_cast<uint16_t>(t_freq[0] + run);
    } else if (run <= 18) {
      ++t_freq[1];
    } else if (run == 19) {
      ++t_freq[0];
      ++t_freq[1];
    } else {
      ++t_freq[2];
    }
  }
}

void write_pt_len(CX_BLOCK_ENCODER &e, int n, int nbit, int escapeIndex) {
  const uint8_t *const pt_len = e.pt_len;
  CX_BIT_WRITER *const writer = &e.writer;
  while (n > 0 && pt_len[n - 1] == 0) --n;
  putbits(writer, nbit, static_cast<uint32_t>(n));
  for (int i = 0; i < n;) {
    const int k = pt_len[i++];
    if (k <= 6) {
      putbits(writer, 3, static_cast<uint32_t>(k));
    } else {
      // Length 7 gives the 4 bits 1110, and each further step adds a one bit.
      putbits(writer, k - 3, (1u << (k - 3)) - 2);  // k - 4 one bits and a 0 bit
    }
    // Zero lengths from here up to index 5 are replaced by a 2-bit count; stopping at 6 keeps i -
    // 3 within 3. An escapeIndex of -1 never matches, as i is at least 1 here.
    if (i == escapeIndex) {
      while (i < 6 && pt_len[i] == 0) ++i;
      putbits(writer, 2, static_cast<uint32_t>(i - 3) & 3);
    }
  }
}

void write_c_len(CX_BLOCK_ENCODER &e) {
  const uint8_t *const c_len = e.c_len;
  const uint8_t *const pt_len = e.pt_len;
  const uint16_t *const pt_code = e.pt_code;
  CX_BIT_WRITER *const writer = &e.writer;
  const int n = UsedCLengths(e);
  putbits(writer, CX_CBIT, static_cast<uint32_t>(n));
  for (int i = 0; i < n;) {
    const int k = c_len[i++];
    if (k != 0) {
      PutCode(e, pt_len[k + 2], pt_code[k + 2]);
      continue;
    }
    int run = 1;
    while (i < n && c_len[i] == 0) ++i, ++run;
    if (run <= 2) {
      for (int z = 0; z < run; ++z) PutCode(e, pt_len[0], pt_code[0]);
    } else if (run <= 18) {
      PutCode(e, pt_len[1], pt_code[1]);
      putbits(writer, 4, static_cast<uint32_t>(run - 3));
    } else if (run == 19) {
      // The 4-bit field covers runs of 3 to 18 and the long form starts at 20, so 19 goes out as
      // one zero and a run of 18 (18 - 3 = 15).
      PutCode(e, pt_len[0], pt_code[0]);
      PutCode(e, pt_len[1], pt_code[1]);
      putbits(writer, 4, 15);
    } else {
      PutCode(e, pt_len[2], pt_code[2]);
      putbits(writer, CX_CBIT, static_cast<uint32_t>(run - 20));
    }
  }
}

void encode_c(CX_BLOCK_ENCODER &e, uint32_t c) { PutCode(e, e.c_len[c], e.c_code[c]); }

void encode_p(CX_BLOCK_ENCODER &e, uint32_t p) {
  const uint32_t k = PositionClass(p);
  PutCode(e, e.pt_len[k], e.pt_code[k]);
  // The class implies the top bit, so only the bits below it follow: p = 1000 has class 10 and
  // sends 1000 - 512 = 488 in 9 bits. Classes 0 and 1 need none.
  if (k > 1) putbits(&e.writer, static_cast<int>(k - 1), p & ((1u << (k - 1)) - 1));
}

// Sends the code of a single symbol: a count of 0 and the symbol.
void PutSingle(CX_BLOCK_ENCODER &e, int nbit, int symbol) {
  putbits(&e.writer, nbit, 0);
  putbits(&e.writer, nbit, static_cast<uint32_t>(symbol));
}

// Fits the codes to the buffered symbols, writes them, then replays the buffer through them. The
// frequency at the root is the number of symbols, which ends the replay without an end mark. A
// root below the alphabet size is itself the only symbol.
void send_block(CX_BLOCK_ENCODER &e) {
  int root = make_tree(&e.tree, CX_NC, e.c_freq, e.c_len, e.c_code);
  const uint32_t size = e.c_freq[root];
  putbits(&e.writer, CX_BLOCK_BITS, size);
  if (root >= CX_NC) {
    count_t_freq(e);
    root = make_tree(&e.tree, CX_NT, e.t_freq, e.pt_len, e.pt_code);
    if (root >= CX_NT) {
      write_pt_len(e, CX_NT, CX_TBIT, CX_T_ESCAPE);
    } else {
      PutSingle(e, CX_TBIT, root);
    }
    // This has to come before the P tree is made, which overwrites the T code in pt_len and
    // pt_code.
    write_c_len(e);
  } else {
    PutSingle(e, CX_TBIT, 0);
    PutSingle(e, CX_CBIT, root);
  }
  root = make_tree(&e.tree, CX_NP, e.p_freq, e.pt_len, e.pt_code);
  if (root >= CX_NP) {
    write_pt_len(e, CX_NP, CX_PBIT, -1);
  } else {
    PutSingle(e, CX_PBIT, root);
  }

  const uint8_t *const cx_buf = e.cx_buf;
  uint32_t pos = 0;
  uint32_t flags = 0;
  for (uint32_t i = 0; i < size; ++i) {
    if (i % 8 == 0) {
      flags = cx_buf[pos++];
    } else {
      flags <<= 1;
    }
    if (flags & 0x80) {
      // The buffer keeps only the low byte of a match symbol, and the flag bit restores the rest:
      // 300 is stored as 44 and read back as 44 + 256.
      encode_c(e, cx_buf[pos] + 256u);
      encode_p(e, (uint32_t{cx_buf[pos + 1]} << 8) | cx_buf[pos + 2]);
      pos += 3;
    } else {
      encode_c(e, cx_buf[pos++]);
    }
  }
  memset(e.c_freq, 0, CX_NC * sizeof e.c_freq[0]);
  memset(e.p_freq, 0, CX_NP * sizeof e.p_freq[0]);
}

}  // namespace

int16_t huf_encode_start(CX_BLOCK_ENCODER *encoder) {
  CX_BLOCK_ENCODER &e = *encoder;
  if (e.cx_bufsize == 0) {
    // Each failed try shrinks the request by about a tenth, 16,384 to 14,742 and so on. The buffer
    // is kept for later segments.
    for (e.cx_bufsize = FIRST_BUFFER_SIZE; e.cx_bufsize >= SMALLEST_BUFFER_SIZE; e.cx_bufsize = e.cx_bufsize / 10 * 9) {
      e.cx_buf = static_cast<uint8_t *>(calloc(e.cx_bufsize, 1));
      if (e.cx_buf != nullptr) break;
    }
    if (e.cx_buf == nullptr) {
      e.cx_bufsize = 0;
      return CX_ERR_NO_MEMORY;
    }
  }
  e.cx_buf[0] = 0;
  memset(e.c_freq, 0, CX_NC * sizeof e.c_freq[0]);
  memset(e.p_freq, 0, CX_NP * sizeof e.p_freq[0]);
  // A zero mask makes the first output call open a group with its own flag byte.
  e.output_pos = e.output_mask = 0;
  init_putbits(&e.writer);
  return CX_OK;
}

void output(CX_BLOCK_ENCODER *encoder, uint32_t c, uint32_t p) {
  CX_BLOCK_ENCODER &e = *encoder;
  e.output_mask >>= 1;
  if (e.output_mask == 0) {
    e.output_mask = 0x80;
    // Room is checked only between groups, so a group is never split over blocks: below this limit
    // the flag byte and 24 bytes still fit.
    if (e.output_pos >= e.cx_bufsize - GROUP_ROOM) {
      send_block(e);
      e.output_pos = 0;
    }
    e.flagPosition = e.output_pos;
    e.cx_buf[e.output_pos++] = 0;
  }
  e.cx_buf[e.output_pos++] = static_cast<uint8_t>(c);
  ++e.c_freq[c];
  if (c >= 256) {
    e.cx_buf[e.flagPosition] = static_cast<uint8_t>(e.cx_buf[e.flagPosition] | e.output_mask);
    e.cx_buf[e.output_pos++] = static_cast<uint8_t>(p >> 8);
    e.cx_buf[e.output_pos++] = static_cast<uint8_t>(p);
    ++e.p_freq[PositionClass(p)];
  }
}

// A full buffer is sent only when a further symbol arrives, so the last symbols always wait for
// this call. It leaves output_pos and output_mask as they are; huf_encode_start must run before
// the next segment.
void huf_encode_end(CX_BLOCK_ENCODER *encoder) { send_block(*encoder); }

void cx_ReleaseBlockEncoder(CX_BLOCK_ENCODER *encoder) {
  free(encoder->cx_buf);
  // The zero size makes a later huf_encode_start allocate again.
  encoder->cx_buf = nullptr;
  encoder->cx_bufsize = 0;
}
