// Test helper: container bytes built field by field.
#include "arqbuild.h"

namespace testing_support {

namespace {

// Writes the low byte first, so 0x1234 in two bytes becomes 34 12. Bits above the requested width
// are dropped without notice.
void Put(std::string *out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

uint32_t Crc32(const std::string &bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // Works on the lowest bit first, as the reflected polynomial requires.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

std::string EntryBytes(const EntryFields &e) {
  std::string out = "\x67\x57\x04\x01";
  out.push_back(static_cast<char>(e.madeBy));
  out.push_back(static_cast<char>(e.needed));
  Put(&out, static_cast<uint32_t>(e.name.size()), 2);
  out += e.name;
  Put(&out, e.time, 4);
  Put(&out, e.mode, 2);
  Put(&out, 0, 2);  // owner
  Put(&out, 0, 2);  // group
  // UINT32_MAX marks a size as not given, so a test can set any size but that one to disagree with
  // the data.
  Put(&out, e.compressedSize == UINT32_MAX ? static_cast<uint32_t>(e.data.size()) : e.compressedSize, 4);
  Put(&out, e.originalSize == UINT32_MAX ? static_cast<uint32_t>(e.data.size()) : e.originalSize, 4);
  // A separate flag is needed here because every 32-bit value, zero included, can be a CRC that a
  // test wants to write.
  Put(&out, e.crcGiven ? e.crc : Crc32(e.data), 4);
  out.push_back(static_cast<char>(e.method));
  out.push_back(static_cast<char>(e.host));
  out.push_back(static_cast<char>(e.flags));
  out.push_back('\0');  // reserved
  out.push_back(static_cast<char>(e.volume));
  out.push_back(static_cast<char>(e.check[0]));
  out.push_back(static_cast<char>(e.check[1]));
  Put(&out, 0, 2);  // reserved
  Put(&out, static_cast<uint32_t>(e.extra.size()), 2);
  out += e.extra;
  return out + e.data;
}

// Name and data stay empty, so both sizes come out as 0 and so does the CRC: the preset 0xFFFFFFFF
// is complemented without any byte mixed in.
std::string EndRecord() {
  EntryFields end;
  end.flags = 0;
  end.needed = 0x31;
  return EntryBytes(end);
}

std::string ArchiveBytes(const std::vector<EntryFields> &entries) {
  std::string out;
  for (const EntryFields &entry : entries) out += EntryBytes(entry);
  return out + EndRecord();
}

EntryFields Stored(const std::string &name, const std::string &data) {
  EntryFields entry;
  entry.name = name;
  entry.data = data;
  return entry;
}

}  // namespace testing_support
