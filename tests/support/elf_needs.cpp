// Test helper: the libraries and symbol versions an ELF file needs, from its
// program headers and dynamic section (see elf_needs.h). Addresses in the
// dynamic section are mapped to file offsets through the loadable segments;
// every table and string is checked to lie inside the file.
#include "elf_needs.h"

#include <elf.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>

namespace testing_support {
namespace {

// 512 MiB, compared with the size of the content once it has been read.
constexpr size_t LARGEST_FILE = 512u << 20;
// The limit counts version entries over all libraries together, not for each library.
constexpr int LARGEST_CHAIN = 4096;  // version records followed before the file counts as broken

// Owns the file's bytes. Its readers return false instead of reaching past the end, so callers can
// hand them offsets taken straight from the file.
class Image {
 public:
  explicit Image(std::string bytes) : bytes_(std::move(bytes)) {}
  // A copy of the T at offset, when it lies inside the file.
  template <typename T>
  bool At(uint64_t offset, T *value) const {
    // The offset is compared first so that the subtraction cannot wrap; offset + sizeof(T) could,
    // for an offset near the top of the range. In a 100-byte file, a 64-byte header at offset 40
    // is refused because only 60 bytes remain.
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
    // Copied rather than cast, since nothing in the file guarantees the alignment T needs.
    memcpy(value, bytes_.data() + offset, sizeof(T));
    return true;
  }
  // The NUL-terminated text at offset, which must end inside [offset, limit).
  bool Text(uint64_t offset, uint64_t limit, std::string *text) const {
    // Refusing offset >= limit also keeps limit - offset from wrapping in the search below.
    if (limit > bytes_.size() || offset >= limit) return false;
    const char *start = bytes_.data() + offset;
    const void *end = memchr(start, '\0', limit - offset);
    if (end == nullptr) return false;
    text->assign(start, static_cast<const char *>(end));
    return true;
  }

 private:
  std::string bytes_;
};

// strtab and verneed hold virtual addresses as the file gives them and must go through Offset
// before use. The entries of needed are relative to the start of the string table instead.
struct Dynamic {
  std::vector<Elf64_Phdr> loads;
  uint64_t strtab = 0, strsz = 0, verneed = 0, verneednum = 0;
  std::vector<uint64_t> needed;  // string offsets
};

// Returns false so that a caller can set the message and leave in one statement.
bool Fail(std::string *error, const std::string &text) {
  *error = text;
  return false;
}

// The file offset of a virtual address inside a loadable segment's file part.
bool Offset(const Dynamic &dynamic, uint64_t address, uint64_t *offset) {
  // The bound is p_filesz, not p_memsz, because the zero-filled tail of a segment has no bytes in
  // the file. With p_vaddr 0x2000, p_offset 0x1000 and p_filesz 0x500, address 0x2010 maps to
  // 0x1010 and 0x2500 is refused.
  for (const Elf64_Phdr &load : dynamic.loads)
    if (address >= load.p_vaddr && address - load.p_vaddr < load.p_filesz) {
      *offset = load.p_offset + (address - load.p_vaddr);
      return true;
    }
  return false;
}

// Only collects values. Addresses stay untranslated here, and the caller maps them once all
// loadable segments are known.
bool ReadDynamic(const Image &image, std::string *error, Dynamic *dynamic) {
  Elf64_Ehdr header;
  if (!image.At(0, &header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
    return Fail(error, "not a 64-bit little-endian ELF file");
  // The loop below steps by sizeof(Elf64_Phdr), which finds the headers only if the file uses the
  // same size.
  if (header.e_phentsize != sizeof(Elf64_Phdr)) return Fail(error, "unexpected program header size");
  Elf64_Phdr segment{}, dynamicSegment{};
  bool found = false;
  for (uint64_t i = 0; i < header.e_phnum; ++i) {
    if (!image.At(header.e_phoff + i * sizeof(Elf64_Phdr), &segment)) return Fail(error, "program headers cut");
    if (segment.p_type == PT_LOAD) dynamic->loads.push_back(segment);
    if (segment.p_type == PT_DYNAMIC) {
      dynamicSegment = segment;
      found = true;
    }
  }
  if (!found) return Fail(error, "no dynamic segment (a static program)");
  for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamicSegment.p_filesz; at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn entry;
    if (!image.At(dynamicSegment.p_offset + at, &entry)) return Fail(error, "dynamic section cut");
    // DT_NULL ends the array; what follows it in the segment is not read as entries.
    if (entry.d_tag == DT_NULL) break;
    // The string table's address may come in a later entry, so the name cannot be looked up yet.
    if (entry.d_tag == DT_NEEDED) dynamic->needed.push_back(entry.d_un.d_val);
    if (entry.d_tag == DT_STRTAB) dynamic->strtab = entry.d_un.d_ptr;
    if (entry.d_tag == DT_STRSZ) dynamic->strsz = entry.d_un.d_val;
    if (entry.d_tag == DT_VERNEED) dynamic->verneed = entry.d_un.d_ptr;
    if (entry.d_tag == DT_VERNEEDNUM) dynamic->verneednum = entry.d_un.d_val;
  }
  return true;
}

}  // namespace

// Appends to needs without clearing it, so pass an empty one. After a failure it may hold the
// libraries and versions found up to that point.
bool ReadElfNeeds(const std::string &path, ElfNeeds *needs, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  // A file that cannot be opened is caught here. An empty one gets through and is refused by
  // ReadDynamic for lack of a header.
  if (!in || content.str().size() > LARGEST_FILE) return Fail(error, "cannot read " + path);
  Image image(content.str());
  Dynamic dynamic;
  if (!ReadDynamic(image, error, &dynamic)) return false;
  uint64_t strings = 0;
  if (!Offset(dynamic, dynamic.strtab, &strings)) return Fail(error, "no string table");
  uint64_t stringsEnd = strings + dynamic.strsz;
  auto text = [&](uint64_t offset, std::string *into) {
    return offset < dynamic.strsz && image.Text(strings + offset, stringsEnd, into);
  };
  for (uint64_t offset : dynamic.needed) {
    std::string library;
    if (!text(offset, &library)) return Fail(error, "a needed library's name lies outside the string table");
    needs->libraries.push_back(library);
  }
  // A file without version needs is valid: the libraries are filled in and versions gets no
  // entries.
  if (dynamic.verneednum == 0) return true;
  uint64_t record = 0;
  if (!Offset(dynamic, dynamic.verneed, &record)) return Fail(error, "the version needs lie outside the file");
  int followed = 0;
  for (uint64_t n = 0; n < dynamic.verneednum; ++n) {
    Elf64_Verneed need;
    std::string library;
    if (!image.At(record, &need) || !text(need.vn_file, &library)) return Fail(error, "a version need is cut");
    // The links are relative: vn_aux and vn_next count from the start of this record, vna_next
    // from the start of the current version entry.
    uint64_t aux = record + need.vn_aux;
    for (uint64_t k = 0; k < need.vn_cnt; ++k) {
      Elf64_Vernaux version;
      std::string name;
      // The bounds checks alone would not stop a vna_next of 0, which reads the same valid entry
      // again; the running count does.
      if (++followed > LARGEST_CHAIN || !image.At(aux, &version) || !text(version.vna_name, &name))
        return Fail(error, "a needed version is cut");
      needs->versions.push_back({library, name});
      aux += version.vna_next;
    }
    record += need.vn_next;
  }
  return true;
}

bool VersionAbove(const std::string &version, const std::string &prefix, int major, int minor) {
  if (version.rfind(prefix, 0) != 0) return false;
  int haveMajor = 0, haveMinor = 0;
  // One number is enough: "GLIBC_2" counts as 2.0, and "GLIBC_2.2.5" is judged as 2.2.
  // "GLIBC_PRIVATE" has no number and gives false.
  if (sscanf(version.c_str() + prefix.size(), "%d.%d", &haveMajor, &haveMinor) < 1) return false;
  // Compared as numbers, so 2.4 is not above 2.17, though it would sort after it as text. An equal
  // version is not above either.
  return haveMajor > major || (haveMajor == major && haveMinor > minor);
}

}  // namespace testing_support
