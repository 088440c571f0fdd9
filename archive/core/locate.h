// locate (internal): finding where archive data begins in a file, by the
// entry signature (or the preamble signature that a host file may place at
// the end of its preamble). cxIsArchive and cxTempPath are in cx.h.
//
// Searches that look for the start of archive data compare at most the
// blocks that cover the first CX_SEARCH_LIMIT bytes after their start. In a
// host file that begins with an ELF header they start at the end of the ELF
// image, so that the signature bytes among a program's own code and
// constants are not taken for the archive.
#ifndef CX_LOCATE_H
#define CX_LOCATE_H

#include <sys/stat.h>

#include "cx.h"

// The last search for the start of archive data, by the file it searched.
// A program that opens the same archive for every entry it needs (the
// setup does) would otherwise read the ELF headers and the search blocks
// again each time. The file is the same when its device, inode, size and
// modification and change times are.
struct CX_REMEMBERED_SEARCH {
  bool known = false;
  struct stat file {};
  int64_t from = 0;
  const uint8_t *signature = nullptr;
  int32_t result = 0;
};

constexpr int32_t CX_SEARCH_LIMIT = 200000;
constexpr int32_t CX_SEARCH_BLOCK = 6144;

// Absolute position of the first occurrence of the signature at or after the
// handle's position, searching length bytes with limit 0 (none) or a byte
// limit; -1 - length when there is none (CX_ERR_NOT_ARCHIVE for the 4-byte
// signatures), CX_ABORTED, CX_ERR_NO_MEMORY. A byte that breaks a partial
// match is not compared with the signature's first byte again. The handle's
// position is the same afterwards.
[[nodiscard]] int64_t cx_LocateSignature(int32_t handle, const uint8_t *signature, int32_t length, int32_t limit);

// Position of the first entry signature: in the named file from its start,
// or (name NULL) from the position of handle, which stays where it was.
// Without a notification procedure, the answer for a file that has not
// changed since the last search from the same place is that search's.
// Failures as cx_LocateSignature, and CX_ERR_BAD_ARGUMENT (empty name, or
// no name and a handle outside 0..19), CX_ERR_FILE_NOT_FOUND (the named file
// cannot be opened for reading).
[[nodiscard]] int32_t cx_LocateArchiveData(const char *name, int32_t handle);
// Position just after the first preamble signature; as cx_LocateArchiveData.
[[nodiscard]] int32_t cx_LocateArchivePreamble(const char *name, int32_t handle);

// Forgets the remembered answer of the last search (see cx_LocateArchiveData).
void cx_ForgetLastSearch(void);
// The end of the ELF image that the handle's file begins with (the furthest
// end of its headers, segments and sections), or 0 when the file does not
// begin with a well-formed ELF header or the image would end beyond the file.
// The handle's position is the same afterwards.
[[nodiscard]] int32_t cx_ElfImageEnd(int32_t handle);

#endif  // CX_LOCATE_H
