// Test helper: where the build put the programs that tests run as real
// processes. For test sources only: they are compiled with ARQ_BINARY_DIR,
// the build directory.
#ifndef TESTS_BUILT_PROGRAMS_H
#define TESTS_BUILT_PROGRAMS_H

#include <string>

namespace testing_support {

inline const std::string kArq = ARQ_BINARY_DIR "/tools/arq/arq";
inline const std::string kMksetup = ARQ_BINARY_DIR "/tools/mksetup/mksetup";

}  // namespace testing_support

#endif  // TESTS_BUILT_PROGRAMS_H
