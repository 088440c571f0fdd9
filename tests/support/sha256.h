// Test helper: SHA-256 of a byte string, as lower-case hexadecimal.
#ifndef TESTS_SHA256_H
#define TESTS_SHA256_H

#include <string>

namespace testing_support {

std::string Sha256Hex(const std::string &bytes);

}  // namespace testing_support

#endif  // TESTS_SHA256_H
