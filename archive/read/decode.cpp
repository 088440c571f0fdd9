// decode: the inner loop of the block decoder. It keeps the bit reader in
// locals, resolves a C or P code with one table lookup (a second one for the
// few long codes) whose entry already holds the literal, the match length or
// the distance with its extra bits, and looks the next C code up as soon as
// the bits of the current symbol are dropped, so that the lookup does not wait
// for the refill. While the block and the call have room for them, up to three
// literals are taken from one refill; literals go straight into the output
// buffer and matches are copied 16, 8 or 4 bytes at a time. The stream is
// untrusted; every damage ends the entry with CX_ERR_CRC.
#include "decode.h"

#include <stdlib.h>
#include <string.h>

#include <utility>

#include "common.h"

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
// count more bytes and a final match fit behind begin. They move to the spare
// buffer, which becomes the output: the bytes of the last call stay where
// they are until the call after this one.
void MakeRoom(CX_DECODE_OUTPUT *output, uint32_t count) {
  if (output->begin + count + CX_MAX_MATCH + CX_COPY_OVERRUN <= CX_DECODE_BUFFER_SIZE) return;
  const size_t from = output->begin - CX_WINDOW_SIZE;  // begin is past a whole chunk here
  memcpy(output->spare, output->data + from, output->end - from);
  std::swap(output->data, output->spare);
  output->begin -= from;
  output->end -= from;
  output->floor = output->floor > from ? output->floor - from : 0;
}

// A literal whose code the first-level table resolves.
constexpr uint32_t NOT_A_SHORT_LITERAL = CX_ENTRY_LINK | CX_ENTRY_MATCH;
// Literals taken from one refill in the fast loop: 3 codes of at most 12 bits
// leave 20 of the 56 bits, enough for the next lookup.
constexpr int64_t LITERALS_PER_REFILL = 3;
static_assert(LITERALS_PER_REFILL * CX_C_TABLE_BITS + CX_C_TABLE_BITS <= 56, "the next lookup has its bits");

// The bit reader's hot fields, held in registers by the loop.
struct LocalBits {
  uint64_t bits;
  uint32_t valid;
  const uint8_t *next;
  const uint8_t *limit;
};

}  // namespace

int16_t decode_start(CX_DECODER *decoder, int32_t hIn, uint32_t storedSize, CX_KEYS *keys) {
  CX_DECODE_OUTPUT &output = decoder->output;
  if (output.data == nullptr) output.data = static_cast<uint8_t *>(malloc(CX_DECODE_BUFFER_SIZE));
  if (output.spare == nullptr) output.spare = static_cast<uint8_t *>(malloc(CX_DECODE_BUFFER_SIZE));
  if (output.data == nullptr || output.spare == nullptr) return CX_ERR_NO_MEMORY;
  CX_TRY(huf_decode_start(decoder, hIn, storedSize, keys));
  output.begin = output.end = output.floor = 0;
  return CX_OK;
}

int32_t decode(CX_DECODER *decoder, uint32_t count, const uint8_t **bytes) {
  CX_DECODE_OUTPUT *const output = &decoder->output;
  MakeRoom(output, count);
  uint8_t *const data = output->data;
  uint8_t *out = data + output->end;
  uint8_t *const target = data + output->begin + count;
  const uint8_t *const floor = data + output->floor;
  const uint32_t *const cTable = decoder->c_table;
  const uint32_t *const pTable = decoder->pt_table;
  CX_BIT_READER &reader = decoder->reader;
  int64_t blocksize = decoder->cx_blocksize;

  LocalBits local{reader.bits, reader.count, reader.next, reader.limit};
  uint64_t &bits = local.bits;
  uint32_t &valid = local.valid;
  auto store = [&] {
    reader.bits = bits;
    reader.count = valid;
    reader.next = local.next;
    reader.limit = local.limit;
  };
  auto load = [&] { local = LocalBits{reader.bits, reader.count, reader.next, reader.limit}; };
  // Tops the bit buffer up to 56 bits or more; false when the stream has run
  // past its stored bytes.
  auto refill = [&] {
    if (local.next > local.limit) {
      store();
      const bool within = cx_LoadStoredBytes(&reader) != 0;
      load();
      if (!within) return false;
    }
    cx_RefillBits(bits, valid, local.next);
    return true;
  };
  // One match whose C entry has been resolved and whose code is dropped; 56
  // bits were loaded before its C code. Looks the next C code up into
  // *nextEntry before the copy, so that the lookup does not wait for it.
  // False for damage.
  auto copyMatch = [&](uint32_t entry, uint32_t *nextEntry) __attribute__((always_inline)) {
    const uint32_t length = cx_EntryMatchLength(entry);
    entry = cx_LookupCode(pTable, CX_PT_TABLE_BITS, bits);
    if (entry & CX_ENTRY_LINK) return false;
    // The code and its extra bits go together; two shifts take them, so that
    // none (a single-class code of class 0 or 1) shifts by less than 64.
    const uint32_t taken = cx_EntryBits(entry);
    const uint32_t top = static_cast<uint32_t>((bits >> 1) >> (63 - taken));
    const uint32_t distance = cx_EntryDistance(entry) + (top & cx_EntryExtraMask(entry));
    cx_DropBits(bits, valid, taken);
    *nextEntry = cTable[bits >> (64 - CX_C_TABLE_BITS)];
    if (distance > static_cast<size_t>(out - floor)) return false;
    CopyMatch(out, distance, length);
    out += length;
    return true;
  };

  // One C symbol from its first-level entry, 56 bits loaded: a literal or a
  // whole match. Leaves the first-level entry of the next symbol in
  // *nextEntry. False for damage.
  auto takeSymbol = [&](uint32_t entry, uint32_t *nextEntry) __attribute__((always_inline)) {
    if (entry & CX_ENTRY_LINK) {
      entry = cx_LookupCode(cTable, CX_C_TABLE_BITS, bits);
      if (entry & CX_ENTRY_LINK) return false;
    }
    cx_DropBits(bits, valid, cx_EntryBits(entry));
    if (entry & CX_ENTRY_MATCH) return copyMatch(entry, nextEntry);
    *out++ = static_cast<uint8_t>(cx_EntryLiteral(entry));
    *nextEntry = cTable[bits >> (64 - CX_C_TABLE_BITS)];
    return true;
  };

  // A literal whose code the first-level entry resolves; entry becomes the
  // next symbol's first-level entry.
  auto takeShortLiteral = [&](uint32_t &entry) __attribute__((always_inline)) {
    cx_DropBits(bits, valid, cx_EntryBits(entry));
    *out++ = static_cast<uint8_t>(cx_EntryLiteral(entry));
    entry = cTable[bits >> (64 - CX_C_TABLE_BITS)];
  };

  // The bit buffer holds at least 13 bits at the top of the loops: enough for
  // the first-level C lookup, which is made before the refill so that it does
  // not wait for the load of stream bytes. After the refill (56 bits or more)
  // a whole match, C code, P code and extra bits, needs no further refill.
  static_assert(CX_C_TABLE_BITS <= 56 - (2 * CX_MAX_CODE_BITS + CX_NP - 2), "a match leaves a table index");
  if (valid < CX_C_TABLE_BITS && !refill()) return CX_ERR_CRC;
  bool damaged = false;
  while (out < target && !damaged) {
    if (blocksize == 0) {
      store();
      // A head read past the stored bytes is damage: it could start a block
      // of symbols that cost no bits, and never reach the end by itself.
      damaged = !read_block_head(decoder) || cx_ReaderPastEnd(&reader) || !cx_NeedBits(reader);
      load();
      blocksize = decoder->cx_blocksize;
      if (damaged) break;
    }

    // Fast loop: while the block holds more symbols than one pass takes and
    // the call wants more bytes than its literals give, so that it stops
    // where the symbol-by-symbol loop below would.
    uint32_t entry = cTable[bits >> (64 - CX_C_TABLE_BITS)];
    while (blocksize > LITERALS_PER_REFILL && target - out > LITERALS_PER_REFILL) {
      if (!refill()) {
        damaged = true;
        break;
      }
      if (!(entry & NOT_A_SHORT_LITERAL)) {
        int64_t taken = 1;
        takeShortLiteral(entry);
        if (!(entry & NOT_A_SHORT_LITERAL)) {
          ++taken;
          takeShortLiteral(entry);
          if (!(entry & NOT_A_SHORT_LITERAL)) {
            ++taken;
            takeShortLiteral(entry);
          }
        }
        blocksize -= taken;
        continue;
      }
      --blocksize;
      if (!takeSymbol(entry, &entry)) {
        damaged = true;
        break;
      }
    }
    if (damaged || out >= target || blocksize == 0) continue;

    // One symbol at a time near the end of a block or of the call.
    --blocksize;
    entry = cTable[bits >> (64 - CX_C_TABLE_BITS)];
    damaged = !refill() || !takeSymbol(entry, &entry);
  }
  store();
  decoder->cx_blocksize = blocksize;
  if (damaged) return CX_ERR_CRC;
  output->end = static_cast<size_t>(out - data);
  *bytes = data + output->begin;
  output->begin += count;
  return static_cast<int32_t>(count);
}
