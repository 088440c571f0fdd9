// Test helper: builds bit streams field by field, most significant bit first,
// as the compressed block format reads them.
#ifndef TESTS_BITS_H
#define TESTS_BITS_H

#include <stdint.h>

#include <string>

namespace testing_support {

class Bits {
 public:
  Bits &put(int width, uint32_t value) {
    for (int bit = width - 1; bit >= 0; --bit) {
      pending_ = (pending_ << 1) | ((value >> bit) & 1);
      if (++count_ == 8) {
        bytes_ += static_cast<char>(pending_);
        pending_ = count_ = 0;
      }
    }
    return *this;
  }
  // The stream, the last byte padded with zero bits.
  std::string bytes() const {
    std::string out = bytes_;
    if (count_ != 0) out += static_cast<char>(pending_ << (8 - count_));
    return out;
  }

 private:
  std::string bytes_;
  uint32_t pending_ = 0;
  int count_ = 0;
};

}  // namespace testing_support

#endif  // TESTS_BITS_H
