// misc: small operations on names and numbers that every module uses, the
// public formatting aids for a caller's display, the registration of the
// application's procedures, the archive test (cxIsArchive) and the
// temporary directory (cxTempPath).
#include "misc.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "common.h"
#include "locate.h"
#include "support.h"

namespace {


void UpperCaseInPlace(char *name) {
  for (char *p = name; *p != '\0'; ++p) *p = static_cast<char>(cx_toupper(static_cast<unsigned char>(*p)));
}

}  // namespace

const char *cx_NameBase(const char *name) {
  // A ":" ends the drive of "X:" and nothing else: host names may hold it.
  const char *base = name[0] != '\0' && name[1] == ':' ? name + 2 : name;
  for (const char *p = base; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

// Plain arithmetic on the codes keeps the result independent of the C locale; bytes above 127,
// such as those of UTF-8 names, pass through unchanged.
int cx_toupper(int character) { return character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character; }

char *cx_PathToUnix(char *name) {
  for (char *p = name; *p != '\0'; ++p)
    if (*p == '\\') *p = '/';
  return name;
}

char *cx_PathToDOS(char *name) { return cx_PathToLocal(name, cx_State.settings.cx_bConvert_To_Uppercase != 0); }

char *cx_PathToLocal(char *name, bool upperCase) {
  for (char *p = name; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
    if (upperCase) *p = static_cast<char>(cx_toupper(static_cast<unsigned char>(*p)));
  }
  return name;
}

char *cx_BaseName(char *name) {
  if (cx_State.settings.cx_bConvert_To_Uppercase) UpperCaseInPlace(name);
  // The offset found by the const helper is applied to the caller's own pointer, which yields a
  // writable result without a cast. The upper-casing comes first but moves no characters, so it
  // cannot change the offset.
  return name + (cx_NameBase(name) - name);
}

// The terminator overwrites the first character of the base name, so a name without a directory
// part becomes the empty string, and "a/b.txt" becomes "a/".
char *cx_PathName(char *name) {
  *cx_BaseName(name) = '\0';
  return name;
}

int16_t cx_FileHasExtension(const char *name) {
  const char *dot = strrchr(name, '.');
  // A dot in first place is ruled out here, which is also what makes reading dot[-1] below valid.
  if (dot == nullptr || dot == name) return 0;
  char before = dot[-1];
  return before == '.' || before == '\\' || before == '/' ? 0 : 1;
}

char *cxTrim(char *text) {
  if (text == nullptr) return nullptr;
  for (size_t length = strlen(text); length > 0 && text[length - 1] == ' '; --length) text[length - 1] = '\0';
  return text;
}

char *cx_reverse(char *text) {
  size_t length = strlen(text);
  // Each step swaps a pair from the outside in; with an odd length the middle character stays
  // where it is, and an empty string needs no step.
  for (size_t i = 0; i < length / 2; ++i) {
    char swap = text[i];
    text[i] = text[length - 1 - i];
    text[length - 1 - i] = swap;
  }
  return text;
}

// Digits come out lowest first and the sign is added last, so the final reversal puts everything
// in order: -120 is built as "021-" and returned as "-120". The longest result, "-2147483648",
// fills the 12 bytes with its terminator.
char *cx_ltoa(int32_t value, char *buffer) {
  // Work on the magnitude in 64 bits so that the most negative value has one.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  char *p = buffer;
  // The test comes after the body so that 0 still yields one digit.
  do {
    *p++ = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *p++ = '-';
  *p = '\0';
  return cx_reverse(buffer);
}

// The text is built in one buffer in cx_State, so each call overwrites the result of the one
// before; a caller that needs two numbers at once must copy the first.
const char *cxFormatLong(int32_t value) {
  char *const number = cx_State.counters.szFormatted;
  int64_t remaining = value < 0 ? -static_cast<int64_t>(value) : value;
  char *p = number;
  bool started = false;
  for (int64_t divisor : {1000000000LL, 1000000LL, 1000LL, 1LL}) {
    int64_t group = remaining / divisor;
    // Only leading empty groups are skipped. Once a group has been written, later zero groups must
    // appear: 1000005 gives "1", "000" and "005", hence "1,000,005".
    if (group == 0 && !started) continue;
    started = true;
    remaining %= divisor;
    // The first group goes without leading zeros, the others with three digits.
    int width = p == number ? 1 : 3;
    char digits[8];
    int length = 0;
    for (int64_t g = group; g != 0 || length < width; g /= 10) digits[length++] = static_cast<char>('0' + g % 10);
    while (length > 0) *p++ = digits[--length];
    if (divisor != 1) *p++ = ',';
  }
  // For 0 every group was skipped and nothing has been written yet.
  if (p == number) *p++ = '0';
  *p = '\0';
  if (value < 0) {
    // The count includes the terminator, so the shifted text stays terminated behind the sign.
    memmove(number + 1, number, strlen(number) + 1);
    number[0] = '-';
  }
  return number;
}

// The result is the compressed size as a percentage of the original, rounded down: 1 byte of 3
// gives 33. An empty entry reports 100, which also avoids dividing by zero.
uint32_t cxRatio(const CX_ENTRY *entry) {
  if (entry == nullptr || entry->lOriginal_Size == 0) return 100;
  // 64-bit product: sizes above 42,949,672 bytes would overflow 32 bits.
  return static_cast<uint32_t>(static_cast<uint64_t>(entry->lCompressed_Size) * 100 / entry->lOriginal_Size);
}

int32_t cxTwirl(void) {
  static const char spinner[] = "-\\|/";
  uint32_t &position = cx_State.counters.nTwirl_Position;
  // The position advances before the character is read, so from position 0 the next result is the
  // backslash; after position 3 it wraps to 0.
  position = position + 1 > 3 ? 0 : position + 1;
  return static_cast<unsigned char>(spinner[position]);
}

// Each identifier has one slot, so a new procedure replaces the previous one. While a progress
// procedure is set, searches in locate.cpp read the file again instead of using the remembered
// answer.
int16_t cxRegisterFunction(int32_t identifier, CX_PROC procedure) {
  switch (identifier) {
    case CX_PROC_PROGRESS: cx_State.procedures.cx_Progress_Proc = procedure; return CX_OK;
    case CX_PROC_CONFIRM: cx_State.procedures.cx_Confirm_Proc = procedure; return CX_OK;
    default: return CX_ERR_BAD_ARGUMENT;
  }
}

int16_t cx_NameEscapes(const char *name) {
  if (name == nullptr) return 1;
  if (name[0] == '\\' || name[0] == '/' || (name[0] != '\0' && name[1] == ':')) return 1;
  const char *part = name;
  for (const char *p = name;; ++p) {
    // The terminator is handled like a separator so that a last component is tested too, as in
    // "a/..". Only a component of exactly two dots counts: "a..b" and "..." pass.
    if (*p == '\\' || *p == '/' || *p == '\0') {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return 1;
      if (*p == '\0') break;
      part = p + 1;
    }
  }
  return 0;
}

int16_t cx_HasArchiveExtension(const char *name) {
  if (name == nullptr) return 0;
  size_t length = strlen(name);
  size_t extension = sizeof CX_ARCHIVE_EXTENSION - 1;
  return length >= extension && strcasecmp(name + length - extension, CX_ARCHIVE_EXTENSION) == 0 ? 1 : 0;
}

char *cx_ArchiveFileName(const char *name) {
  if (name == nullptr) return nullptr;
  std::string trimmed = name;
  cxTrim(trimmed.data());
  // cxTrim writes terminators into the buffer but leaves the string's size alone. Without this,
  // the extension would be appended behind an embedded terminator and be lost to C string
  // functions.
  trimmed.resize(strlen(trimmed.c_str()));
  if (!cx_FileHasExtension(trimmed.c_str())) {
    // A setup executable has no extension: the bare name is used when it
    // exists and no archive of the same name with ".arq" does.
    std::string withExtension = trimmed + CX_ARCHIVE_EXTENSION;
    if (cxFileExists(withExtension.c_str()) || !cxFileExists(trimmed.c_str())) trimmed = withExtension;
  }
  if (trimmed.size() + 1 > CX_PATH_SIZE) return nullptr;
  return strdup(trimmed.c_str());
}

const char *cx_SkipNamePrefix(const char *name) {
  if (name == nullptr) return nullptr;
  const char *p = name;
  if (p[0] != '\0' && p[1] == ':') p += 2;
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // Steps are removed until none matches, in whatever mix they occur: "C:/.././a/b" becomes "a/b".
  // Each test reads a further character only after the one before it proved not to be the
  // terminator.
  while (true) {
    if (separator(p[0]))
      p += 1;
    else if (p[0] == '.' && separator(p[1]))
      p += 2;
    else if (p[0] == '.' && p[1] == '.' && separator(p[2]))
      p += 3;
    else
      return p;
  }
}

int16_t cx_SameName(const char *first, const char *second, bool letterCase) {
  if (first == nullptr || second == nullptr) return 0;
  auto fold = [letterCase](char c) {
    return c == '\\' ? '/' : letterCase ? c : static_cast<char>(cx_toupper(static_cast<unsigned char>(c)));
  };
  for (; *first != '\0' && *second != '\0'; ++first, ++second)
    if (fold(*first) != fold(*second)) return 0;
  // The loop stops at the end of the shorter name, so equality here means that both ended
  // together.
  return *first == *second ? 1 : 0;
}

std::string cx_StoredNameKey(const char *name) {
  std::string key = name != nullptr ? name : "";
  for (char &c : key)
    if (c == '\\') c = '/';
  return key;
}

int16_t cxIsArchive(const char *name) {
  if (name == nullptr) return CX_ERR_BAD_ARGUMENT;
  char *archive = cx_ArchiveFileName(name);
  if (archive == nullptr) return CX_ERR_NO_MEMORY;
  int32_t start = 0;
  if (!cx_HasArchiveExtension(archive)) {
    start = cx_LocateArchiveData(archive, -1);
    // A failed search is not an error yet: the header read at position 0 decides, and a missing
    // file is reported by the existence test below.
    if (start < 0) start = 0;
  }
  int16_t result = CX_OK;
  if (!cxFileExists(archive)) {
    result = CX_ERR_FILE_NOT_FOUND;
  } else {
    auto scratch = cx_NewEntry();
    int32_t handle = scratch != nullptr ? cxOpenFile(archive, CX_OPEN_READ) : -1;
    // A null scratch entry also leaves handle at -1, so it must be tested first for the failure to
    // be reported as lack of memory.
    if (scratch == nullptr) {
      result = CX_ERR_NO_MEMORY;
    } else if (handle < 0) {
      result = CX_ERR_BAD_HANDLE;
    } else {
      scratch->hIn = handle;
      int16_t read = cxLseek(handle, start, CX_SEEK_SET) == start ? cxReadHeader(scratch.get())
                                                                  : static_cast<int16_t>(CX_ERR_NOT_ARCHIVE);
      // An end-of-archive answer is accepted as well, so an archive without entries still passes.
      if (read != CX_OK && read != CX_END_OF_ARCHIVE) result = CX_ERR_NOT_ARCHIVE;
      cxCloseFile(handle);
    }
  }
  free(archive);
  return result;
}

int16_t cxTempPath(const char *directory) {
  if (cx_State.job.cx_pTemporary_File_Path != nullptr) return CX_ERR_BUSY;
  if (directory == nullptr || directory[0] == '\0') return CX_ERR_BAD_ARGUMENT;
  cx_State.job.cx_pTemporary_File_Path = strdup(directory);
  if (cx_State.job.cx_pTemporary_File_Path == nullptr) return CX_ERR_NO_MEMORY;
  // Probe: a file must be creatable there.
  char *probe = cx_tempnam(cx_State.job.cx_pTemporary_File_Path, "CX");
  int32_t handle = probe != nullptr ? cxOpenFile(probe, CX_OPEN_CREATE | CX_OPEN_WRITE | CX_OPEN_EXCLUSIVE) : -1;
  if (handle >= 0) {
    cxCloseFile(handle);
    cx_DiscardFile(probe);
  }
  free(probe);
  if (handle < 0) {
    free(cx_State.job.cx_pTemporary_File_Path);
    // Clearing the path lets the caller try another directory; left set, it would make every later
    // call return CX_ERR_BUSY.
    cx_State.job.cx_pTemporary_File_Path = nullptr;
    return CX_ERR_BAD_HANDLE;
  }
  return CX_OK;
}

int32_t cxArchiveStart(const char *name) {
  int16_t found = cxIsArchive(name);
  if (found != CX_OK) return found;
  char *archive = cx_ArchiveFileName(name);
  if (archive == nullptr) return CX_ERR_NO_MEMORY;
  // This repeats the search made by cxIsArchive; without a progress procedure, the remembered
  // answer can serve it as long as the file is unchanged.
  int32_t start = cx_HasArchiveExtension(archive) ? 0 : cx_LocateArchiveData(archive, -1);
  free(archive);
  return start < 0 ? 0 : start;  // as cxIsArchive reads it: no signature found means the data begins at 0
}
