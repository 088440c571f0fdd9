// decode: the inner loop of the block decoder. It keeps the bit reader in
// locals, resolves a C or P code with one table lookup (a second one for the
// few long codes) whose entry already holds the literal, the match length or
// the distance with its extra bits, looks the next C code up before the
// refill so that the lookup does not wait for stream bytes, writes literals
// straight into the output buffer and copies matches 16, 8 or 4 bytes at a
// time. The stream is untrusted; every damage ends the entry with CX_ERR_CRC.
#include "decode.h"

#include <string.h>

#include "bitio.h"
#include "common.h"
#include "hufdecod.h"

namespace {

// Copies a match of length bytes from distance bytes back. The copy may write
// up to CX_COPY_OVERRUN bytes past the match; later output overwrites them.
inline void CopyMatch(uint8_t *out, uint32_t distance, uint32_t length) {
  const uint8_t *from = out - distance;
  uint8_t *const end = out + length;
  if (distance >= 16) {
    do {
      memcpy(out, from, 16);
      out += 16;
      from += 16;
    } while (out < end);
  } else if (distance >= 8) {
    do {
      memcpy(out, from, 8);
      out += 8;
      from += 8;
    } while (out < end);
  } else if (distance == 1) {
    const uint64_t repeated = 0x0101010101010101ull * *from;
    do {
      memcpy(out, &repeated, 8);
      out += 8;
    } while (out < end);
  } else {
    // Short periods: each byte may be one that this copy has just written.
    do {
      out[0] = from[0];
      out[1] = from[1];
      out[2] = from[2];
      out[3] = from[3];
      out += 4;
      from += 4;
    } while (out < end);
  }
}

// Keeps the window and any bytes decoded ahead, and drops the rest, so that
// count more bytes and a final match fit behind begin.
void MakeRoom(CX_DECODE_OUTPUT *output, uint32_t count) {
  if (output->begin + count + CX_MAX_MATCH + CX_COPY_OVERRUN <= CX_DECODE_BUFFER_SIZE) return;
  const size_t from = output->begin - CX_WINDOW_SIZE;  // begin is past a whole chunk here
  memmove(output->data, output->data + from, output->end - from);
  output->begin -= from;
  output->end -= from;
  output->floor = output->floor > from ? output->floor - from : 0;
}

}  // namespace

int16_t decode_start(CX_DECODE_OUTPUT *output) {
  CX_TRY(huf_decode_start());
  output->begin = output->end = output->floor = 0;
  return CX_OK;
}

int32_t decode(uint32_t count, CX_DECODE_OUTPUT *output, const uint8_t **bytes) {
  MakeRoom(output, count);
  uint8_t *const data = output->data;
  uint8_t *out = data + output->end;
  uint8_t *const target = data + output->begin + count;
  const uint8_t *const floor = data + output->floor;
  const uint32_t *const cTable = c_table;
  int64_t blocksize = cx_blocksize;

  uint64_t bits = cx_Reader.bits;
  uint32_t valid = cx_Reader.count;
  const uint8_t *next = cx_Reader.next;
  const uint8_t *limit = cx_Reader.limit;
  auto store = [&] { cx_Reader = CX_BIT_READER{bits, valid, next, limit}; };
  auto load = [&] {
    bits = cx_Reader.bits;
    valid = cx_Reader.count;
    next = cx_Reader.next;
    limit = cx_Reader.limit;
  };
  // Tops the bit buffer up to 56 bits or more; false when the stream has run
  // past its stored bytes.
  auto refill = [&] {
    if (next > limit) {
      store();
      const bool within = cx_LoadStoredBytes(&cx_Reader) != 0;
      load();
      if (!within) return false;
    }
    cx_RefillBits(bits, valid, next);
    return true;
  };

  // The bit buffer holds at least 13 bits at the top of the loop: enough for
  // the first-level C lookup, which is made before the refill so that it does
  // not wait for the load of stream bytes. After the refill (56 bits or more)
  // a whole match, C code, P code and extra bits, needs no further refill.
  static_assert(CX_C_TABLE_BITS <= 56 - (2 * CX_MAX_CODE_BITS + CX_NP - 2), "a match leaves a table index");
  if (valid < CX_C_TABLE_BITS && !refill()) return CX_ERR_CRC;
  bool damaged = false;
  while (out < target) {
    if (blocksize == 0) {
      store();
      // A head read past the stored bytes is damage: it could start a block
      // of symbols that cost no bits, and never reach the end by itself.
      damaged = !read_block_head() || cx_ReaderPastEnd() || !cx_NeedBits(cx_Reader);
      load();
      blocksize = cx_blocksize;
      if (damaged) break;
    }
    --blocksize;

    uint32_t entry = cTable[bits >> (64 - CX_C_TABLE_BITS)];
    if (!refill()) {
      damaged = true;
      break;
    }
    if (entry & CX_ENTRY_LINK) {
      entry = cx_LookupCode(cTable, CX_C_TABLE_BITS, bits);
      if (entry & CX_ENTRY_LINK) {
        damaged = true;
        break;
      }
    }
    cx_DropBits(bits, valid, cx_EntryBits(entry));
    if (!(entry & CX_ENTRY_MATCH)) {
      *out++ = static_cast<uint8_t>(cx_EntryLiteral(entry));
      continue;
    }

    const uint32_t length = cx_EntryMatchLength(entry);
    entry = cx_LookupCode(pt_table, CX_PT_TABLE_BITS, bits);
    if (entry & CX_ENTRY_LINK) {
      damaged = true;
      break;
    }
    // The code and its extra bits go together; two shifts take them, so that
    // none (a single-class code of class 0 or 1) shifts by less than 64.
    const uint32_t taken = cx_EntryBits(entry);
    const uint32_t top = static_cast<uint32_t>((bits >> 1) >> (63 - taken));
    const uint32_t distance = cx_EntryDistance(entry) + (top & cx_EntryExtraMask(entry));
    cx_DropBits(bits, valid, taken);
    if (distance > static_cast<size_t>(out - floor)) {
      damaged = true;
      break;
    }
    CopyMatch(out, distance, length);
    out += length;
  }
  store();
  cx_blocksize = blocksize;
  if (damaged) return CX_ERR_CRC;
  output->end = static_cast<size_t>(out - data);
  *bytes = data + output->begin;
  output->begin += count;
  return static_cast<int32_t>(count);
}
