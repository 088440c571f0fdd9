// bitio: the bit reader and bit writer of the codec, with the CRC-32 over the
// stored bytes and the encipherment kept alongside.
//
// The reader keeps a block of stored bytes as read (for the CRC) and, for an
// enciphered entry, a deciphered copy (for the decoder). The CRC is advanced
// lazily, up to 8 bytes behind the decoder, so that it ends at exactly the
// bytes a reader 32 bits ahead of the decoder would have fetched.
#include "bitio.h"

#include <stdlib.h>

#include <algorithm>

#include "common.h"
#include "crc.h"
#include "crypt.h"

CX_BIT_READER cx_Reader;
int16_t cx_bUncompressable = 0;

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

uint8_t *storedBytes = nullptr;  // the block as read from the file
uint8_t *plainBytes = nullptr;   // the block deciphered (enciphered entries only)

struct StreamState {
  uint8_t *plain;       // what the decoder reads: storedBytes, or plainBytes
  uint64_t base;        // offset in the entry's stored bytes of the block's first byte
  size_t filled;        // bytes in the block
  uint32_t storedSize;  // the entry's stored bytes
  uint32_t toLoad;      // stored bytes not yet in a block
  uint64_t crcDone;     // stored bytes counted into cx_lCRC
  uint32_t fromFile;    // stored bytes that came from the file (the rest were 0xFF)
} stream;

void AdvanceCRC(uint64_t upTo) {
  if (upTo <= stream.crcDone) return;
  cx_lCRC = cx_ComputeCRC32Block(cx_lCRC, storedBytes + (stream.crcDone - stream.base), upTo - stream.crcDone);
  stream.crcDone = upTo;
}

// Drops the bytes well behind the decoder and reads the next stored bytes.
void MoveBlockOn(CX_BIT_READER *reader) {
  // next may stand in the zero bytes behind the last stored byte.
  size_t position = std::min(static_cast<size_t>(reader->next - stream.plain), stream.filled);
  size_t from = position > KEEP_BEHIND ? position - KEEP_BEHIND : 0;
  AdvanceCRC(stream.base + from);
  memmove(storedBytes, storedBytes + from, stream.filled - from);
  if (stream.plain != storedBytes) memmove(stream.plain, stream.plain + from, stream.filled - from);
  stream.base += from;
  stream.filled -= from;
  reader->next -= from;

  uint32_t want = static_cast<uint32_t>(std::min<size_t>(CHUNK_SIZE - stream.filled, stream.toLoad));
  if (want == 0) return;
  uint8_t *block = storedBytes + stream.filled;
  int32_t got = cxRead(cx_hIn, block, static_cast<int32_t>(want));
  if (got < 0) got = 0;
  if (static_cast<uint32_t>(got) < want) memset(block + got, 0xFF, want - static_cast<uint32_t>(got));
  stream.fromFile += static_cast<uint32_t>(got);
  if (cx_bEncrypt) {
    memcpy(stream.plain + stream.filled, block, want);
    cx_DecryptBlock(&cx_Encryption_Key, stream.plain + stream.filled, want);
  }
  stream.filled += want;
  stream.toLoad -= want;
}

}  // namespace

int cx_LoadStoredBytes(CX_BIT_READER *reader) {
  MoveBlockOn(reader);
  if (stream.toLoad == 0) {
    memset(stream.plain + stream.filled, 0, ZERO_PAD);
    reader->limit = stream.plain + stream.filled + ZERO_PAD - sizeof(uint64_t);
  } else {
    reader->limit = stream.plain + stream.filled - REFILL_MARGIN;
  }
  return reader->next <= reader->limit;
}

int16_t cx_StartReader(void) {
  if (storedBytes == nullptr) storedBytes = static_cast<uint8_t *>(malloc(BUFFER_SIZE));
  if (cx_bEncrypt && plainBytes == nullptr) plainBytes = static_cast<uint8_t *>(malloc(BUFFER_SIZE));
  if (storedBytes == nullptr || (cx_bEncrypt && plainBytes == nullptr)) return CX_ERR_NO_MEMORY;
  stream = StreamState{cx_bEncrypt ? plainBytes : storedBytes, 0, 0, cx_lCompressed_Size, cx_lCompressed_Size, 0, 0};
  cx_Reader = CX_BIT_READER{0, 0, stream.plain, stream.plain};
  cx_LoadStoredBytes(&cx_Reader);  // the first block; next is at its start, so this succeeds
  cx_RefillBits(cx_Reader.bits, cx_Reader.count, cx_Reader.next);
  return CX_OK;
}

namespace {

uint64_t BitsConsumed() {
  return 8 * (stream.base + static_cast<uint64_t>(cx_Reader.next - stream.plain)) - cx_Reader.count;
}

}  // namespace

int cx_ReaderPastEnd(void) { return BitsConsumed() > 8 * uint64_t{stream.storedSize} ? 1 : 0; }

int cx_EndReader(void) {
  const uint64_t consumed = BitsConsumed();
  const uint64_t fetched = std::min<uint64_t>(stream.storedSize, (consumed + 32 + 7) / 8);
  AdvanceCRC(fetched);
  cx_lCompressed_Size = stream.storedSize - static_cast<uint32_t>(fetched);
  if (stream.fromFile > fetched) cxLseek(cx_hIn, -static_cast<int32_t>(stream.fromFile - fetched), CX_SEEK_CUR);
  return cx_ReaderPastEnd() ? 0 : 1;
}

void cx_ReleaseReader(void) {
  free(storedBytes);
  free(plainBytes);
  storedBytes = plainBytes = nullptr;
}

namespace {

uint64_t pendingBits = 0;   // bits not yet in a whole byte, right-aligned (garbage above them)
uint32_t pendingCount = 0;  // how many: 0 to 7 between calls

// Stored bytes go to the file in blocks, and the CRC is taken over each block
// as it goes out: the same bytes in the same order as byte by byte.
constexpr size_t OUTPUT_BLOCK_SIZE = 64 * 1024;
uint8_t outputBlock[OUTPUT_BLOCK_SIZE];
size_t outputCount = 0;

// One stored byte, enciphered, or dropped once the stored size would reach
// the bytes read so far.
inline void EmitByte(uint32_t byte) {
  if (cx_lCompressed_Size >= cx_lOriginal_Size) {
    cx_bUncompressable = 1;
    return;
  }
  byte &= 0xFF;
  if (cx_bEncrypt) byte = static_cast<uint32_t>(cx_EncryptByte(&cx_Encryption_Key, static_cast<int>(byte)));
  ++cx_lCompressed_Size;
  write_byte(static_cast<int>(byte));
}

}  // namespace

void init_putbits(void) {
  pendingBits = 0;
  pendingCount = 0;
  outputCount = 0;
}

void putbits(int n, uint32_t x) {
  pendingBits = pendingBits << n | x;
  pendingCount += static_cast<uint32_t>(n);
  if (pendingCount < 8) return;
  // One or two whole bytes: fewer than 8 bits were pending, n is at most 16.
  pendingCount -= 8;
  if (pendingCount >= 8) {
    EmitByte(static_cast<uint32_t>(pendingBits >> pendingCount));
    pendingCount -= 8;
  }
  EmitByte(static_cast<uint32_t>(pendingBits >> pendingCount));
}

void write_byte(int b) {
  outputBlock[outputCount++] = static_cast<uint8_t>(b);
  if (outputCount == OUTPUT_BLOCK_SIZE) cx_EndWriter();
}

void cx_EndWriter(void) {
  if (outputCount != 0) {
    cx_lCRC = cx_ComputeCRC32Block(cx_lCRC, outputBlock, outputCount);
    cxWrite(cx_hOut, outputBlock, static_cast<int32_t>(outputCount));
  }
  outputCount = 0;
}

int32_t cx_mread(int32_t handle, void *buffer, int32_t length) {
  int32_t count = cxRead(handle, buffer, length);
  return count < 0 ? 0 : count;
}
