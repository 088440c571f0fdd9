// elfimage: the headers of an ELF file (a host program), read field by field
// with the types of <elf.h> and checked against the file's length: the file
// is untrusted, so no offset, size or count is used before it is known to
// lie in the file. Both classes (32- and 64-bit) and both byte orders.
#ifndef PLATFORM_ELF_ELFIMAGE_H
#define PLATFORM_ELF_ELFIMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>

// Reads length bytes at offset of the file into buffer; false when they
// cannot all be read.
using ElfReadAt = std::function<bool(uint64_t offset, void *buffer, size_t length)>;

// The ELF header's fields, in the host's byte order.
struct ElfHeader {
  unsigned char elfClass;  // ELFCLASS32 or ELFCLASS64
  unsigned char data;      // ELFDATA2LSB or ELFDATA2MSB
  uint16_t type;           // e_type: ET_EXEC, ET_DYN, ...
  uint64_t entry;          // e_entry
  uint16_t headerSize;     // e_ehsize
  uint64_t programOffset;  // e_phoff
  uint16_t programEntrySize, programCount;
  uint64_t sectionOffset;  // e_shoff
  uint16_t sectionEntrySize, sectionCount;
};

enum ElfHeaderResult {
  ELF_HEADER_OK,
  ELF_NOT_ELF,      // no ELF magic
  ELF_UNKNOWN_KIND, // a class or byte order that is neither of the two
  ELF_CUT           // the file ends inside its header
};

// Reads the ELF header at the start of the file.
[[nodiscard]] ElfHeaderResult elf_ReadHeader(const ElfReadAt &read, ElfHeader *header);

// The end of the ELF image in a file of fileLength bytes: the furthest end
// of the ELF header, the program and section header tables, and the file
// areas of the segments and of the sections that take room in the file. 0
// when the file is no ELF file, or when a table or an area does not lie
// inside the file (the headers cannot be trusted then).
[[nodiscard]] uint64_t elf_ImageEnd(const ElfReadAt &read, uint64_t fileLength);

#endif  // PLATFORM_ELF_ELFIMAGE_H
