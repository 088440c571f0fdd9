// Test helper: wraps block streams as LHA -lh4- members and prints them with lhasa.
#include "lh4.h"

#include <stdio.h>
#include <sys/wait.h>

#include <stdexcept>

namespace testing_support {

namespace {

void PutLittleEndian(std::string &out, unsigned long value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// "lhasa" is the lhasa tool itself; "lha" may be another program on a machine.
constexpr const char *LHASA = "lhasa";
constexpr unsigned DOS_DATE_2000_01_01 = 0x2821;  // (2000 - 1980) << 9 | 1 << 5 | 1

}  // namespace

unsigned Crc16(const std::string &data) {
  unsigned crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

std::string WrapAsLh4(const std::string &name, const std::string &compressed, const std::string &original) {
  if (name.size() > 200) throw std::invalid_argument("member name too long");
  std::string body = "-lh4-";                      // method
  PutLittleEndian(body, compressed.size(), 4);     // compressed size
  PutLittleEndian(body, original.size(), 4);       // original size
  PutLittleEndian(body, 0, 2);                     // DOS time 00:00:00
  PutLittleEndian(body, DOS_DATE_2000_01_01, 2);   // DOS date
  body += '\x20';                                  // attribute: archive
  body += '\0';                                    // header level 0
  body += static_cast<char>(name.size());
  body += name;
  PutLittleEndian(body, Crc16(original), 2);
  unsigned checksum = 0;
  for (unsigned char byte : body) checksum += byte;
  std::string archive;
  archive += static_cast<char>(body.size());       // header size, from the method on
  archive += static_cast<char>(checksum & 0xFF);   // header checksum
  archive += body;
  archive += compressed;
  archive += '\0';                                 // end of archive
  return archive;
}

LhasaResult LhasaPrint(const std::string &archive) {
  std::string command = std::string(LHASA) + " pq '" + archive + "' 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return LhasaResult{-1, ""};
  LhasaResult result{0, ""};
  char buffer[65536];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, got);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace testing_support
