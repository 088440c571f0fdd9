// Test helper: archives of the container format built byte by byte, with a
// CRC-32 of its own, so that tests of the reader do not depend on the
// engine's writer. Entries are stored (method 1) unless a test says
// otherwise; every field of a header can be set.
#ifndef TESTS_ARQBUILD_H
#define TESTS_ARQBUILD_H

#include <stdint.h>

#include <string>
#include <vector>

namespace testing_support {

// Standard CRC-32 (reflected 0xEDB88320, preset and final complement).
uint32_t Crc32(const std::string &bytes);

struct EntryFields {
  std::string name;             // stored form ("/" separates)
  std::string data;             // the stored bytes
  uint8_t madeBy = 0x31;
  uint8_t needed = 0x12;
  uint32_t time = 946684800;    // 2000-01-01 00:00:00 UTC
  uint16_t mode = 0x8180;
  uint32_t originalSize = UINT32_MAX;    // UINT32_MAX: the size of data
  uint32_t compressedSize = UINT32_MAX;  // UINT32_MAX: the size of data
  uint32_t crc = 0;             // with crcGiven unset: the CRC-32 of data
  bool crcGiven = false;
  uint8_t method = 1;
  uint8_t host = 17;
  uint8_t flags = 0x02;
  uint8_t volume = 0;
  uint8_t check[2] = {0, 0};
  std::string extra;            // an extra field behind the fixed part
};

// The header of one entry, followed by its data.
std::string EntryBytes(const EntryFields &entry);
// The end record: a header with an empty name.
std::string EndRecord();
// Entries in order, then the end record.
std::string ArchiveBytes(const std::vector<EntryFields> &entries);
// A stored entry of the given name and content.
EntryFields Stored(const std::string &name, const std::string &data);

}  // namespace testing_support

#endif  // TESTS_ARQBUILD_H
