// Test helper: what an ELF program or shared object needs from the system,
// read from its dynamic section: the libraries it names (DT_NEEDED) and the
// symbol versions it asks of each (DT_VERNEED). A small reader of its own on
// <elf.h>'s types, with every offset checked against the file, so that tests
// can judge where a program starts without trusting another tool.
#ifndef TESTS_ELF_NEEDS_H
#define TESTS_ELF_NEEDS_H

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ElfNeeds {
  std::vector<std::string> libraries;                         // DT_NEEDED, in order
  std::vector<std::pair<std::string, std::string>> versions;  // (library, version), e.g. ("libc.so.6", "GLIBC_2.17")
};

// Reads a 64-bit little-endian ELF file; false with error set when it is not
// one or its dynamic section does not hold together.
bool ReadElfNeeds(const std::string &path, ElfNeeds *needs, std::string *error);

// Whether version text such as "GLIBC_2.30" names a version above major.minor
// of the given prefix ("GLIBC_"); false for other prefixes.
bool VersionAbove(const std::string &version, const std::string &prefix, int major, int minor);

}  // namespace testing_support

#endif  // TESTS_ELF_NEEDS_H
