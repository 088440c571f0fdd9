// Tests of the ELF header reader: a real program (this test) read back with
// its image end at its length, also with bytes behind it; files that are no
// ELF file, of an unknown kind, or cut inside the header. Damaged tables and
// the other byte order are covered through the archive search's tests.
#include "elf/elfimage.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tempdir.h"

using testing_support::ReadFile;

namespace {

ElfReadAt ReaderOf(const std::string &bytes) {
  return [&bytes](uint64_t offset, void *buffer, size_t count) {
    if (offset > bytes.size() || count > bytes.size() - offset) return false;
    memcpy(buffer, bytes.data() + offset, count);
    return true;
  };
}

const std::string &ThisProgram() {
  static const std::string bytes = ReadFile("/proc/self/exe");
  return bytes;
}

TEST(ElfImageTest, ThisProgramEndsWhereItsFileEnds) {
  const std::string &program = ThisProgram();
  ASSERT_GT(program.size(), sizeof(Elf64_Ehdr));
  ElfHeader header;
  ASSERT_EQ(elf_ReadHeader(ReaderOf(program), &header), ELF_HEADER_OK);
  EXPECT_EQ(header.elfClass, ELFCLASS64);
  EXPECT_TRUE(header.type == ET_DYN || header.type == ET_EXEC);
  EXPECT_NE(header.entry, 0u);
  EXPECT_EQ(elf_ImageEnd(ReaderOf(program), program.size()), program.size());
  const std::string carrying = program + std::string(5000, 'a');
  EXPECT_EQ(elf_ImageEnd(ReaderOf(carrying), carrying.size()), program.size()) << "bytes behind the image";
}

TEST(ElfImageTest, FilesThatAreNoWholeElfHeader) {
  std::string otherClass = ThisProgram().substr(0, 64);
  otherClass[EI_CLASS] = 3;
  std::string otherOrder = ThisProgram().substr(0, 64);
  otherOrder[EI_DATA] = 0;
  struct Case {
    const char *what;
    std::string bytes;
    ElfHeaderResult result;
  } cases[] = {
      {"text", "#!/bin/sh\necho hello\n", ELF_NOT_ELF},
      {"empty", "", ELF_NOT_ELF},
      {"unknown class", otherClass, ELF_UNKNOWN_KIND},
      {"unknown byte order", otherOrder, ELF_UNKNOWN_KIND},
      {"cut in the identification", ThisProgram().substr(0, 8), ELF_CUT},
      {"cut in the header", ThisProgram().substr(0, 40), ELF_CUT},
  };
  for (const Case &c : cases) {
    ElfHeader header;
    EXPECT_EQ(elf_ReadHeader(ReaderOf(c.bytes), &header), c.result) << c.what;
    EXPECT_EQ(elf_ImageEnd(ReaderOf(c.bytes), c.bytes.size()), 0u) << c.what;
  }
}

}  // namespace
