// Test helper: the cross-check with lhasa. The engine's compressed block
// format is that of the -lh4- method, so a method-2 entry's data wrapped as an
// LHA level-0 -lh4- member (with the CRC-16 of the original bytes) must print
// as the original bytes with `lhasa pq`.
#ifndef TESTS_LH4_H
#define TESTS_LH4_H

#include <string>

namespace testing_support {

// CRC-16 of LHA members (reflected polynomial 0xA001, preset 0).
unsigned Crc16(const std::string &data);

// An LHA archive holding one level-0 -lh4- member named name: compressed is
// the block stream, original the bytes it must decode to.
std::string WrapAsLh4(const std::string &name, const std::string &compressed, const std::string &original);

struct LhasaResult {
  int status;          // exit status of lhasa (-1 when it could not be run)
  std::string output;  // what it printed on stdout
};
// Runs `lhasa pq archive` and collects its output.
LhasaResult LhasaPrint(const std::string &archive);

}  // namespace testing_support

#endif  // TESTS_LH4_H
