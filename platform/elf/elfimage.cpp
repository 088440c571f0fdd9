// elfimage: reading ELF headers with <elf.h>'s types; see elfimage.h. Every
// table and every file area is checked to lie in the file, with sums that
// cannot wrap, before it counts.
#include "elf/elfimage.h"

#include <elf.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <vector>

namespace {

// A field in the host's order, from a file of the given byte order.
template <typename T>
T Host(T value, bool swap) {
  if (!swap) return value;
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(value));
  if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(value));
  if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(value));
}

bool ForeignOrder(unsigned char data) {
  return data != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB);
}

template <typename Ehdr>
void TakeHeader(const unsigned char *bytes, bool swap, ElfHeader *header) {
  Ehdr fields;
  memcpy(&fields, bytes, sizeof fields);
  header->type = Host(fields.e_type, swap);
  header->entry = Host(fields.e_entry, swap);
  header->headerSize = Host(fields.e_ehsize, swap);
  header->programOffset = Host(fields.e_phoff, swap);
  header->programEntrySize = Host(fields.e_phentsize, swap);
  header->programCount = Host(fields.e_phnum, swap);
  header->sectionOffset = Host(fields.e_shoff, swap);
  header->sectionEntrySize = Host(fields.e_shentsize, swap);
  header->sectionCount = Host(fields.e_shnum, swap);
}

// A file area: where it begins and how many bytes of the file it takes.
struct Area {
  uint64_t offset;
  uint64_t size;
};

// The file area of one program header (a segment) or section header; a
// section without room in the file (SHT_NOBITS) takes none.
template <typename Phdr>
Area SegmentArea(const unsigned char *bytes, bool swap) {
  Phdr fields;
  memcpy(&fields, bytes, sizeof fields);
  return Area{Host(fields.p_offset, swap), Host(fields.p_filesz, swap)};
}

template <typename Shdr>
Area SectionArea(const unsigned char *bytes, bool swap) {
  Shdr fields;
  memcpy(&fields, bytes, sizeof fields);
  if (Host(fields.sh_type, swap) == SHT_NOBITS) return Area{0, 0};
  return Area{Host(fields.sh_offset, swap), Host(fields.sh_size, swap)};
}

bool InFile(Area area, uint64_t fileLength) {
  return area.offset <= fileLength && area.size <= fileLength - area.offset;
}

// One table of headers: where, how large each entry is and must be at
// least, and how one entry's file area is read.
struct Table {
  uint64_t offset;
  uint64_t entrySize;
  uint64_t count;
  size_t minimumSize;
  Area (*area)(const unsigned char *bytes, bool swap);
};

// Moves *end to the end of the table and of every area it describes; false
// when one of them does not lie in the file.
bool TableEnd(const ElfReadAt &read, const Table &table, bool swap, uint64_t fileLength, uint64_t *end) {
  if (table.count == 0) return true;
  if (table.entrySize < table.minimumSize || table.offset > fileLength ||
      table.count > (fileLength - table.offset) / table.entrySize)
    return false;
  const uint64_t tableEnd = table.offset + table.count * table.entrySize;
  *end = std::max(*end, tableEnd);
  // The table is read a run of entries at a time, each run with one read.
  constexpr uint64_t RUN_BYTES = 4096;
  std::vector<unsigned char> run;
  uint64_t runStart = 0;
  for (uint64_t i = 0; i < table.count; ++i) {
    const uint64_t at = table.offset + i * table.entrySize;
    if (run.empty() || at + table.minimumSize > runStart + run.size()) {
      runStart = at;
      const uint64_t wanted = std::max<uint64_t>(RUN_BYTES, table.minimumSize);
      run.resize(static_cast<size_t>(std::min<uint64_t>(wanted, tableEnd - at)));
      if (!read(runStart, run.data(), run.size())) return false;
    }
    const Area area = table.area(run.data() + (at - runStart), swap);
    if (!InFile(area, fileLength)) return false;
    *end = std::max(*end, area.offset + area.size);
  }
  return true;
}

}  // namespace

ElfHeaderResult elf_ReadHeader(const ElfReadAt &read, ElfHeader *header) {
  unsigned char bytes[sizeof(Elf64_Ehdr)] = {};
  if (!read(0, bytes, EI_NIDENT))
    return read(0, bytes, SELFMAG) && memcmp(bytes, ELFMAG, SELFMAG) == 0 ? ELF_CUT : ELF_NOT_ELF;
  if (memcmp(bytes, ELFMAG, SELFMAG) != 0) return ELF_NOT_ELF;
  const unsigned char elfClass = bytes[EI_CLASS], data = bytes[EI_DATA];
  if ((elfClass != ELFCLASS32 && elfClass != ELFCLASS64) || (data != ELFDATA2LSB && data != ELFDATA2MSB))
    return ELF_UNKNOWN_KIND;
  const bool wide = elfClass == ELFCLASS64;
  if (!read(0, bytes, wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr))) return ELF_CUT;
  *header = ElfHeader{};
  header->elfClass = elfClass;
  header->data = data;
  if (wide)
    TakeHeader<Elf64_Ehdr>(bytes, ForeignOrder(data), header);
  else
    TakeHeader<Elf32_Ehdr>(bytes, ForeignOrder(data), header);
  return ELF_HEADER_OK;
}

uint64_t elf_ImageEnd(const ElfReadAt &read, uint64_t fileLength) {
  ElfHeader header;
  if (elf_ReadHeader(read, &header) != ELF_HEADER_OK || header.headerSize > fileLength) return 0;
  const bool wide = header.elfClass == ELFCLASS64, swap = ForeignOrder(header.data);
  const Table programs{header.programOffset, header.programEntrySize, header.programCount,
                       wide ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr),
                       wide ? SegmentArea<Elf64_Phdr> : SegmentArea<Elf32_Phdr>};
  const Table sections{header.sectionOffset, header.sectionEntrySize, header.sectionCount,
                       wide ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr),
                       wide ? SectionArea<Elf64_Shdr> : SectionArea<Elf32_Shdr>};
  uint64_t end = header.headerSize;
  if (!TableEnd(read, programs, swap, fileLength, &end) || !TableEnd(read, sections, swap, fileLength, &end)) return 0;
  return end;
}
