// decode: the inner loop of the block decoder.
//
// Most symbols take one step that does not tell a literal from a match by a
// branch. The C table's first level (hufdecod.h) resolves a literal, and also
// a match together with its P code when that follows within the 12 index
// bits, into entries of one layout: the bits to drop, the bytes produced
// (1, or the match length), a P class and a literal byte. A step drops the
// entry's bits, looks the next symbol up, takes the distance from the class
// and the extra bits, and copies 16 bytes from the match's source, or for a
// literal from a row of LITERAL_ROWS that starts with its byte; the output
// advances by the bytes produced. Only a match longer than 16 bytes or less
// than 16 bytes back needs more copying, and only the entries marked
// CX_ENTRY_SLOW (codes past the first level, matches whose P code is looked
// up on its own) a symbol of the general kind.
//
// Layout of the loop and its margins. A fast loop runs two steps per pass
// while
//   - the block has more than two symbols left, so that no step passes the
//     end of the block (the next block's head must be read);
//   - the call wants more than two longest matches, so that no step decodes
//     a symbol beyond the last one the call needs; a match may still run past
//     the bytes asked for, into the room that MakeRoom keeps behind them
//     (CX_MAX_MATCH + CX_COPY_OVERRUN bytes);
//   - the bit reader has 8 readable bytes at next (its limit), so that one
//     unconditional refill per pass loads 56 bits or more.
// How many passes keep to these is counted ahead (SafePasses), so that a pass
// checks a single counter.
// A step takes at most CX_MAX_RESOLVED_BITS (22) bits, and two leave the 12
// bits for the first-level lookup of the next symbol, which is made as soon
// as the bits of the current one are dropped so that it does not wait for
// the refill. A general symbol (at most 16 + 16 + 11 bits) has the refill
// of its pass to itself. Near the end of a block or of the call, the loop
// takes one general symbol at a time.
//
// The stream is untrusted; every damage ends the entry with CX_ERR_CRC. A
// match reaching before the entry's first byte is damage too; it is looked
// for only while the window holds fewer than 4,096 bytes of the entry, as no
// match reaches further back.
#include "decode.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <utility>

#include "common.h"

namespace {

// Copies a match of length bytes from distance bytes back, byte for byte as
// if one at a time: the source may overlap the bytes being written. The copy
// may write up to 15 bytes past the match; later output overwrites them.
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
constexpr uint32_t STEP_COPY = 16;  // bytes a step copies
static_assert(CX_COPY_OVERRUN >= STEP_COPY - 1, "copies run up to 15 bytes past a match");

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

// Row b starts with the byte b: what a step copies for the literal b.
struct LiteralRows {
  alignas(16) uint8_t of[256][STEP_COPY];
  constexpr LiteralRows() : of() {
    for (int b = 0; b < 256; ++b) of[b][0] = static_cast<uint8_t>(b);
  }
};
constexpr LiteralRows LITERAL_ROWS;

constexpr uint32_t REFILLED_BITS = 56;  // valid bits after cx_RefillBits, at least
constexpr int64_t STEPS_PER_PASS = 2;
static_assert(STEPS_PER_PASS * CX_MAX_RESOLVED_BITS + CX_C_TABLE_BITS <= REFILLED_BITS,
              "two steps leave a table index");
static_assert(2 * CX_MAX_CODE_BITS + (CX_NP - 2) + CX_C_TABLE_BITS <= REFILLED_BITS,
              "a general match leaves a table index");

// The bit reader's hot fields, held in registers by the loop. Only the low 6
// bits of left count (the valid bits at the top of bits); the bits above them
// take the rest of the entries subtracted from it, so that dropping an entry's
// bits needs no mask.
struct FastBits {
  uint64_t bits;
  uint32_t left;
  const uint8_t *next;

  uint32_t valid() const { return left & 63; }
  // Tops bits up to 56 valid bits or more from the 8 bytes at next.
  void refill() {
    uint32_t count = valid();
    cx_RefillBits(bits, count, next);
    left = count;
  }
  // Drops the bits of a table entry (its low 6 bits).
  void drop(uint32_t entry) {
    bits <<= entry & CX_ENTRY_BITS_MASK;
    left -= entry;
  }
  // The next n bits (n in the low 6 bits, up to 32) in the low bits of the
  // result, the last of them in bit 0: a match's extra bits end its entry's
  // bits and are masked out of them. A rotation by 0 is not a shift by 64.
  uint32_t endingAt(uint32_t n) const { return static_cast<uint32_t>(std::rotl(bits, static_cast<int>(n & 63))); }
};

// yes ? a : b without a branch: which one it is cannot be foretold. a is an
// address, which for a literal may lie before the buffer (it is not used).
inline const uint8_t *Select(bool yes, uintptr_t a, const uint8_t *b) {
  const uintptr_t mask = 0 - static_cast<uintptr_t>(yes);
  const uintptr_t y = reinterpret_cast<uintptr_t>(b);
  return reinterpret_cast<const uint8_t *>(y ^ ((a ^ y) & mask));
}

// What the loop reads besides the bits.
struct Tables {
  const uint32_t *c;
  const uint32_t *p;
};

uint32_t FirstLevelEntry(const Tables &tables, const FastBits &in) {
  return tables.c[in.bits >> (64 - CX_C_TABLE_BITS)];
}

// One step: a literal, or a match resolved with its P code (an entry without
// CX_ENTRY_SLOW), with at least 22 bits loaded. Leaves the next symbol's
// first-level entry in entry. False for damage.
template <bool kCheckFloor>
[[gnu::always_inline]] inline bool TakeStep(FastBits &in, uint32_t &entry, uint8_t *&out, const Tables &tables,
                                            const uint8_t *floor) {
  const uint32_t extra = in.endingAt(entry);
  in.drop(entry);
  const uint32_t symbol = entry;
  entry = FirstLevelEntry(tables, in);
  const uint32_t ofClass = cx_EntryClass(symbol);
  const uint32_t distance = cx_ClassDistances.first[ofClass] + (extra & cx_ClassDistances.mask[ofClass]);
  const uint32_t produced = cx_EntryMatchLength(symbol);
  const bool match = (symbol & CX_ENTRY_MATCH) != 0;
  if (kCheckFloor && match && distance > static_cast<size_t>(out - floor)) return false;
  const uint8_t *const from =
      Select(match, reinterpret_cast<uintptr_t>(out) - distance, LITERAL_ROWS.of[cx_EntryLiteral(symbol)]);
  // Loaded whole before the store: a match closer than 16 bytes overlaps it.
  uint8_t step[STEP_COPY];
  memcpy(step, from, STEP_COPY);
  memcpy(out, step, STEP_COPY);
  if (produced > STEP_COPY || distance < STEP_COPY) [[unlikely]]
    CopyMatch(out, distance, produced);
  out += produced;
  return true;
}

// A symbol of any kind from its first-level entry, with at least 43 bits
// loaded. Leaves the next symbol's first-level entry in entry. False for
// damage.
template <bool kCheckFloor>
[[gnu::always_inline]] inline bool TakeSymbol(FastBits &in, uint32_t &entry, uint8_t *&out, const Tables &tables,
                                              const uint8_t *floor) {
  if (!(entry & CX_ENTRY_SLOW)) return TakeStep<kCheckFloor>(in, entry, out, tables, floor);
  if (entry & CX_ENTRY_LINK) {
    entry = cx_SecondLevelEntry(tables.c, CX_C_TABLE_BITS, entry, in.bits);
    if (entry & CX_ENTRY_LINK) return false;
  }
  in.drop(entry);
  if (!(entry & CX_ENTRY_MATCH)) {
    *out++ = static_cast<uint8_t>(cx_EntryLiteral(entry));
    entry = FirstLevelEntry(tables, in);
    return true;
  }
  const uint32_t length = cx_EntryMatchLength(entry);
  uint32_t p = tables.p[in.bits >> (64 - CX_PT_TABLE_BITS)];
  if (p & CX_ENTRY_LINK) {
    p = cx_SecondLevelEntry(tables.p, CX_PT_TABLE_BITS, p, in.bits);
    if (p & CX_ENTRY_LINK) return false;
  }
  const uint32_t distance = cx_EntryDistance(p) + (in.endingAt(p) & cx_EntryExtraMask(p));
  in.drop(p);
  entry = FirstLevelEntry(tables, in);
  if (kCheckFloor && distance > static_cast<size_t>(out - floor)) return false;
  CopyMatch(out, distance, length);
  out += length;
  return true;
}

// One pass of the fast loop: a refill, then two steps, or one step when a
// general symbol follows, or that general symbol alone. Counts the symbols
// off blocksize. False for damage.
template <bool kCheckFloor>
[[gnu::always_inline]] inline bool TakePass(FastBits &in, uint32_t &entry, uint8_t *&out, const Tables &tables,
                                            const uint8_t *floor, int64_t &blocksize) {
  in.refill();
  --blocksize;
  if (entry & CX_ENTRY_SLOW) return TakeSymbol<kCheckFloor>(in, entry, out, tables, floor);
  if (!TakeStep<kCheckFloor>(in, entry, out, tables, floor)) return false;
  if (entry & CX_ENTRY_SLOW) return true;
  --blocksize;
  return TakeStep<kCheckFloor>(in, entry, out, tables, floor);
}

constexpr ptrdiff_t REFILL_ADVANCE = 7;  // bytes a refill moves next on, at most

// How many passes of the fast loop can run in turn: each stays inside the
// block (it takes up to two symbols, and leaves one), leaves the call room
// for two longest matches, and refills from the readable bytes.
int64_t SafePasses(int64_t blocksize, ptrdiff_t room, const uint8_t *next, const uint8_t *limit) {
  if (next > limit) return 0;
  return std::min({(blocksize - 1) / STEPS_PER_PASS, (room - 1) / (STEPS_PER_PASS * CX_MAX_MATCH),
                   (limit - next) / REFILL_ADVANCE + 1});
}

// Decodes symbols until out reaches target (a match may run past it).
// Returns the new end of the output, or null for damage.
template <bool kCheckFloor>
uint8_t *DecodeSymbols(CX_DECODER *decoder, uint8_t *out, uint8_t *const target, const uint8_t *const floor) {
  CX_BIT_READER &reader = decoder->reader;
  const Tables tables{decoder->c_table, decoder->pt_table};
  int64_t blocksize = decoder->cx_blocksize;
  FastBits in{reader.bits, reader.count, reader.next};
  const uint8_t *limit = reader.limit;
  auto store = [&] {
    reader.bits = in.bits;
    reader.count = in.valid();
    reader.next = in.next;
  };
  auto load = [&] {
    in = FastBits{reader.bits, reader.count, reader.next};
    limit = reader.limit;
  };
  // A checked refill: false when the stream has run past its stored bytes.
  auto refill = [&] {
    if (in.next > limit) {
      store();
      const bool within = cx_LoadStoredBytes(&reader) != 0;
      load();
      if (!within) return false;
    }
    in.refill();
    return true;
  };

  // Every step leaves the 12 bits of a first-level lookup; a reader just
  // started holds 56.
  bool damaged = in.valid() < CX_C_TABLE_BITS && !refill();
  while (!damaged && out < target) {
    if (blocksize == 0) {
      store();
      // A head read past the stored bytes is damage: it could start a block
      // of symbols that cost no bits, and never reach the end by itself.
      damaged = !read_block_head(decoder) || cx_ReaderPastEnd(&reader) || !cx_NeedBits(reader);
      load();
      blocksize = decoder->cx_blocksize;
      if (damaged) break;
    }

    uint32_t entry = FirstLevelEntry(tables, in);
    for (int64_t passes = SafePasses(blocksize, target - out, in.next, limit); passes > 0 && !damaged;
         passes = SafePasses(blocksize, target - out, in.next, limit)) {
      do damaged = !TakePass<kCheckFloor>(in, entry, out, tables, floor, blocksize);
      while (!damaged && --passes > 0);
    }
    if (damaged || out >= target || blocksize == 0) continue;

    // One symbol at a time near the end of a block, of the call or of the
    // bytes read so far.
    --blocksize;
    damaged = !refill();
    if (damaged) break;
    entry = FirstLevelEntry(tables, in);
    damaged = !TakeSymbol<kCheckFloor>(in, entry, out, tables, floor);
  }
  store();
  decoder->cx_blocksize = blocksize;
  return damaged ? nullptr : out;
}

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
  uint8_t *const out = data + output->end;
  uint8_t *const target = data + output->begin + count;
  const uint8_t *const floor = data + output->floor;
  // Once the window holds 4,096 bytes of the entry, no match can reach before it.
  const bool checkFloor = static_cast<size_t>(out - floor) < CX_WINDOW_SIZE;
  uint8_t *const end = checkFloor ? DecodeSymbols<true>(decoder, out, target, floor)
                                  : DecodeSymbols<false>(decoder, out, target, floor);
  if (end == nullptr) return CX_ERR_CRC;
  output->end = static_cast<size_t>(end - data);
  *bytes = data + output->begin;
  output->begin += count;
  return static_cast<int32_t>(count);
}
