// bitio: the bit reader and bit writer of the codec; the reader keeps the
// CRC-32 over the stored bytes and deciphers them.
//
// The reader keeps a block of stored bytes as read (for the CRC) and, for an
// enciphered entry, a deciphered copy (for the decoder), in its own record.
// The CRC is advanced lazily, up to 8 bytes behind the decoder, so that it
// ends at exactly the bytes a reader 32 bits ahead of the decoder would have
// fetched.
#include "bitio.h"

#include <stdlib.h>

#include <algorithm>

#include "common.h"
#include "crc.h"
#include "crypt.h"

namespace {

// Stored bytes fetched per read.
constexpr size_t CHUNK_SIZE = 256 * 1024;
// Zero bytes behind the last stored byte: room for the 8-byte refill loads.
constexpr size_t ZERO_PAD = 32;
// While more stored bytes are to come, refills stop this far before the end of
// the block, so that the 4 bytes of look-ahead are always loaded.
constexpr size_t REFILL_MARGIN = 16;
// Bytes kept in front of the decoder when the block moves on: the CRC runs at
// most this far behind (the look-ahead reader is at most 4 bytes behind next).
constexpr size_t KEEP_BEHIND = 8;
constexpr size_t BUFFER_SIZE = CHUNK_SIZE + ZERO_PAD;

void AdvanceCRC(CX_BIT_READER *reader, uint64_t upTo) {
  if (upTo <= reader->crcDone) return;
  reader->lCRC = cx_ComputeCRC32Block(reader->lCRC, reader->storedBytes + (reader->crcDone - reader->base),
                                      upTo - reader->crcDone);
  reader->crcDone = upTo;
}

// Drops the bytes well behind the decoder and reads the next stored bytes.
void MoveBlockOn(CX_BIT_READER *reader) {
  // next may stand in the zero bytes behind the last stored byte.
  size_t position = std::min(static_cast<size_t>(reader->next - reader->plain), reader->filled);
  size_t from = position > KEEP_BEHIND ? position - KEEP_BEHIND : 0;
  AdvanceCRC(reader, reader->base + from);
  memmove(reader->storedBytes, reader->storedBytes + from, reader->filled - from);
  if (reader->plain != reader->storedBytes) memmove(reader->plain, reader->plain + from, reader->filled - from);
  reader->base += from;
  reader->filled -= from;
  reader->next -= from;

  uint32_t want = static_cast<uint32_t>(std::min<size_t>(CHUNK_SIZE - reader->filled, reader->toLoad));
  if (want == 0) return;
  uint8_t *block = reader->storedBytes + reader->filled;
  int32_t got = cxRead(reader->hIn, block, static_cast<int32_t>(want));
  if (got < 0) got = 0;
  if (static_cast<uint32_t>(got) < want) memset(block + got, 0xFF, want - static_cast<uint32_t>(got));
  reader->fromFile += static_cast<uint32_t>(got);
  if (reader->keys != nullptr) {
    memcpy(reader->plain + reader->filled, block, want);
    cx_DecryptBlock(reader->keys, reader->plain + reader->filled, want);
  }
  reader->filled += want;
  reader->toLoad -= want;
}

uint64_t BitsConsumed(const CX_BIT_READER *reader) {
  return 8 * (reader->base + static_cast<uint64_t>(reader->next - reader->plain)) - reader->count;
}

}  // namespace

int cx_LoadStoredBytes(CX_BIT_READER *reader) {
  MoveBlockOn(reader);
  if (reader->toLoad == 0) {
    memset(reader->plain + reader->filled, 0, ZERO_PAD);
    reader->limit = reader->plain + reader->filled + ZERO_PAD - sizeof(uint64_t);
  } else {
    reader->limit = reader->plain + reader->filled - REFILL_MARGIN;
  }
  return reader->next <= reader->limit;
}

int16_t cx_StartReader(CX_BIT_READER *reader, int32_t hIn, uint32_t storedSize, CX_KEYS *keys) {
  if (reader->storedBytes == nullptr) reader->storedBytes = static_cast<uint8_t *>(malloc(BUFFER_SIZE));
  if (keys != nullptr && reader->plainBytes == nullptr) reader->plainBytes = static_cast<uint8_t *>(malloc(BUFFER_SIZE));
  if (reader->storedBytes == nullptr || (keys != nullptr && reader->plainBytes == nullptr)) return CX_ERR_NO_MEMORY;
  reader->hIn = hIn;
  reader->keys = keys;
  reader->lCRC = 0xFFFFFFFFu;
  reader->lCompressed_Size = storedSize;
  reader->plain = keys != nullptr ? reader->plainBytes : reader->storedBytes;
  reader->base = 0;
  reader->filled = 0;
  reader->toLoad = storedSize;
  reader->crcDone = 0;
  reader->fromFile = 0;
  reader->bits = 0;
  reader->count = 0;
  reader->next = reader->limit = reader->plain;
  cx_LoadStoredBytes(reader);  // the first block; next is at its start, so this succeeds
  cx_RefillBits(reader->bits, reader->count, reader->next);
  return CX_OK;
}

int cx_ReaderPastEnd(const CX_BIT_READER *reader) {
  return BitsConsumed(reader) > 8 * uint64_t{reader->lCompressed_Size} ? 1 : 0;
}

int cx_EndReader(CX_BIT_READER *reader) {
  const int within = cx_ReaderPastEnd(reader) ? 0 : 1;
  const uint64_t fetched = std::min<uint64_t>(reader->lCompressed_Size, (BitsConsumed(reader) + 32 + 7) / 8);
  AdvanceCRC(reader, fetched);
  reader->lCompressed_Size -= static_cast<uint32_t>(fetched);
  // Back over bytes fetched ahead and not used: within what was just read, so
  // the seek cannot fail; the next header read checks what lies there.
  if (reader->fromFile > fetched)
    (void)cxLseek(reader->hIn, -static_cast<int32_t>(reader->fromFile - fetched), CX_SEEK_CUR);
  return within;
}

void cx_ReleaseReader(CX_BIT_READER *reader) {
  free(reader->storedBytes);
  free(reader->plainBytes);
  reader->storedBytes = reader->plainBytes = nullptr;
}

void init_putbits(CX_BIT_WRITER *writer) {
  writer->bytes.clear();
  writer->pendingBits = 0;
  writer->pendingCount = 0;
}

void putbits(CX_BIT_WRITER *writer, int n, uint32_t x) {
  writer->pendingBits = writer->pendingBits << n | x;
  writer->pendingCount += static_cast<uint32_t>(n);
  if (writer->pendingCount < 8) return;
  // One or two whole bytes: fewer than 8 bits were pending, n is at most 16.
  writer->pendingCount -= 8;
  if (writer->pendingCount >= 8) {
    write_byte(writer, static_cast<int>(writer->pendingBits >> writer->pendingCount));
    writer->pendingCount -= 8;
  }
  write_byte(writer, static_cast<int>(writer->pendingBits >> writer->pendingCount));
}

void write_byte(CX_BIT_WRITER *writer, int b) { writer->bytes.push_back(static_cast<uint8_t>(b)); }

int32_t cx_mread(int32_t handle, void *buffer, int32_t length) {
  int32_t count = cxRead(handle, buffer, length);
  return count < 0 ? 0 : count;
}
