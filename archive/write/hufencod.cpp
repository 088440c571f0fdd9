// hufencod: writes the blocks of a compressed entry. The three codes of a
// block are fitted to its symbols; the block stops being written as soon as
// the bit writer finds the data incompressible.
#include "hufencod.h"

#include <stdlib.h>
#include <string.h>

#include "bitio.h"
#include "common.h"
#include "maketree.h"

uint8_t *cx_buf = nullptr;
uint32_t cx_bufsize = 0;
uint16_t c_freq[2 * CX_NC - 1];
uint16_t p_freq[2 * CX_NP - 1];
uint16_t t_freq[2 * CX_NT - 1];
uint16_t c_code[CX_NC];
uint16_t pt_code[CX_NT];

namespace {

constexpr uint32_t FIRST_BUFFER_SIZE = 16384;
// Below this the buffer would hold too few symbols to be worth a block head;
// it is far above the 25 bytes that one group of 8 matches needs.
constexpr uint32_t SMALLEST_BUFFER_SIZE = 1024;
constexpr uint32_t GROUP_ROOM = 3 * 8;  // 8 matches of 3 bytes after the flag byte

uint32_t output_pos = 0;
uint32_t output_mask = 0;
uint32_t flagPosition = 0;

// The number of significant bits of an offset: its P class.
uint32_t PositionClass(uint32_t p) { return p == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(p)); }

// Codes of lengths 0 (the zero-length symbol of a single-symbol code) write nothing.
void PutCode(uint8_t length, uint16_t code) { putbits(length, code); }

// The last C symbol with a nonzero length, plus 1.
int UsedCLengths() {
  int n = CX_NC;
  while (n > 0 && c_len[n - 1] == 0) --n;
  return n;
}

void count_t_freq() {
  memset(t_freq, 0, CX_NT * sizeof t_freq[0]);
  const int n = UsedCLengths();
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

void write_pt_len(int n, int nbit, int escapeIndex) {
  while (n > 0 && pt_len[n - 1] == 0) --n;
  putbits(nbit, static_cast<uint32_t>(n));
  for (int i = 0; i < n;) {
    const int k = pt_len[i++];
    if (k <= 6) {
      putbits(3, static_cast<uint32_t>(k));
    } else {
      putbits(k - 3, (1u << (k - 3)) - 2);  // k - 4 one bits and a 0 bit
    }
    if (i == escapeIndex) {
      while (i < 6 && pt_len[i] == 0) ++i;
      putbits(2, static_cast<uint32_t>(i - 3) & 3);
    }
  }
}

void write_c_len() {
  const int n = UsedCLengths();
  putbits(CX_CBIT, static_cast<uint32_t>(n));
  for (int i = 0; i < n;) {
    const int k = c_len[i++];
    if (k != 0) {
      PutCode(pt_len[k + 2], pt_code[k + 2]);
      continue;
    }
    int run = 1;
    while (i < n && c_len[i] == 0) ++i, ++run;
    if (run <= 2) {
      for (int z = 0; z < run; ++z) PutCode(pt_len[0], pt_code[0]);
    } else if (run <= 18) {
      PutCode(pt_len[1], pt_code[1]);
      putbits(4, static_cast<uint32_t>(run - 3));
    } else if (run == 19) {
      PutCode(pt_len[0], pt_code[0]);
      PutCode(pt_len[1], pt_code[1]);
      putbits(4, 15);
    } else {
      PutCode(pt_len[2], pt_code[2]);
      putbits(CX_CBIT, static_cast<uint32_t>(run - 20));
    }
  }
}

void encode_c(uint32_t c) { PutCode(c_len[c], c_code[c]); }

void encode_p(uint32_t p) {
  const uint32_t k = PositionClass(p);
  PutCode(pt_len[k], pt_code[k]);
  if (k > 1) putbits(static_cast<int>(k - 1), p & ((1u << (k - 1)) - 1));
}

void send_block() {
  int root = make_tree(CX_NC, c_freq, c_len, c_code);
  const uint32_t size = c_freq[root];
  putbits(CX_BLOCK_BITS, size);
  if (root >= CX_NC) {
    count_t_freq();
    root = make_tree(CX_NT, t_freq, pt_len, pt_code);
    if (root >= CX_NT) {
      write_pt_len(CX_NT, CX_TBIT, CX_T_ESCAPE);
    } else {
      putbits(CX_TBIT, 0);
      putbits(CX_TBIT, static_cast<uint32_t>(root));
    }
    write_c_len();
  } else {
    putbits(CX_TBIT, 0);
    putbits(CX_TBIT, 0);
    putbits(CX_CBIT, 0);
    putbits(CX_CBIT, static_cast<uint32_t>(root));
  }
  root = make_tree(CX_NP, p_freq, pt_len, pt_code);
  if (root >= CX_NP) {
    write_pt_len(CX_NP, CX_PBIT, -1);
  } else {
    putbits(CX_PBIT, 0);
    putbits(CX_PBIT, static_cast<uint32_t>(root));
  }

  uint32_t pos = 0;
  uint32_t flags = 0;
  for (uint32_t i = 0; i < size; ++i) {
    if (i % 8 == 0) {
      flags = cx_buf[pos++];
    } else {
      flags <<= 1;
    }
    if (flags & 0x80) {
      encode_c(cx_buf[pos] + 256u);
      encode_p((uint32_t{cx_buf[pos + 1]} << 8) | cx_buf[pos + 2]);
      pos += 3;
    } else {
      encode_c(cx_buf[pos++]);
    }
    if (cx_bUncompressable) return;
  }
  memset(c_freq, 0, CX_NC * sizeof c_freq[0]);
  memset(p_freq, 0, CX_NP * sizeof p_freq[0]);
}

}  // namespace

int16_t huf_encode_start(void) {
  if (cx_bufsize == 0) {
    for (cx_bufsize = FIRST_BUFFER_SIZE; cx_bufsize >= SMALLEST_BUFFER_SIZE; cx_bufsize = cx_bufsize / 10 * 9) {
      cx_buf = static_cast<uint8_t *>(calloc(cx_bufsize, 1));
      if (cx_buf != nullptr) break;
    }
    if (cx_buf == nullptr) {
      cx_bufsize = 0;
      return CX_ERR_NO_MEMORY;
    }
  }
  cx_buf[0] = 0;
  memset(c_freq, 0, CX_NC * sizeof c_freq[0]);
  memset(p_freq, 0, CX_NP * sizeof p_freq[0]);
  output_pos = output_mask = 0;
  init_putbits();
  return CX_OK;
}

void output(uint32_t c, uint32_t p) {
  if (cx_bUncompressable) return;
  output_mask >>= 1;
  if (output_mask == 0) {
    output_mask = 0x80;
    if (output_pos >= cx_bufsize - GROUP_ROOM) {
      send_block();
      if (cx_bUncompressable) return;
      output_pos = 0;
    }
    flagPosition = output_pos;
    cx_buf[output_pos++] = 0;
  }
  cx_buf[output_pos++] = static_cast<uint8_t>(c);
  ++c_freq[c];
  if (c >= 256) {
    cx_buf[flagPosition] = static_cast<uint8_t>(cx_buf[flagPosition] | output_mask);
    cx_buf[output_pos++] = static_cast<uint8_t>(p >> 8);
    cx_buf[output_pos++] = static_cast<uint8_t>(p);
    ++p_freq[PositionClass(p)];
  }
}

void huf_encode_end(void) {
  if (!cx_bUncompressable) {
    send_block();
    putbits(7, 0);
  }
  cx_EndWriter();
  free(cx_buf);
  cx_buf = nullptr;
  cx_bufsize = 0;
}
