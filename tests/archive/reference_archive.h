// Test helper: the entries of an archive file, read straight from the header
// layout (independent of the engine's own header reader), so that the codec's
// tests can position an engine handle at an entry's data.
#ifndef TESTS_REFERENCE_ARCHIVE_H
#define TESTS_REFERENCE_ARCHIVE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace testing_support {

struct StoredEntry {
  std::string name;       // as stored ("/" between directories)
  int method = 0;
  int flags = 0;
  uint32_t compressedSize = 0;
  uint32_t originalSize = 0;
  uint32_t crc = 0;
  uint8_t volume = 0;
  uint8_t check[2] = {0, 0};
  size_t dataOffset = 0;  // first byte of the entry's data in the file
};

// Walks the headers from offset start to the end record. Stops early (and
// returns what it has) at anything that is not a whole header.
inline std::vector<StoredEntry> ReadEntries(const std::string &file, size_t start = 0) {
  auto unpack = [&](size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(file[at + i]);
    return value;
  };
  constexpr size_t FIXED = 33;
  std::vector<StoredEntry> entries;
  for (size_t at = start; at + 8 <= file.size() && file.compare(at, 4, "\x67\x57\x04\x01") == 0;) {
    const size_t nameLength = unpack(at + 6, 2);
    const size_t fixed = at + 8 + nameLength;
    if (nameLength == 0 || fixed + FIXED > file.size()) break;
    StoredEntry entry;
    entry.name = file.substr(at + 8, nameLength);
    entry.compressedSize = unpack(fixed + 10, 4);
    entry.originalSize = unpack(fixed + 14, 4);
    entry.crc = unpack(fixed + 18, 4);
    entry.method = static_cast<int>(unpack(fixed + 22, 1));
    entry.flags = static_cast<int>(unpack(fixed + 24, 1));
    entry.volume = static_cast<uint8_t>(unpack(fixed + 26, 1));
    entry.check[0] = static_cast<uint8_t>(file[fixed + 27]);
    entry.check[1] = static_cast<uint8_t>(file[fixed + 28]);
    entry.dataOffset = fixed + FIXED + unpack(fixed + 31, 2);
    at = entry.dataOffset + entry.compressedSize;
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace testing_support

#endif  // TESTS_REFERENCE_ARCHIVE_H
