// tempnam: names for the engine's temporary files: prefix "CX" and a number
// "%05u.$$$" from one counter that runs for the life of the process. A name
// is free when nothing of that name exists (a dangling symbolic link counts).
// cx_CreateTemporary makes the file at once, exclusively, and takes the next
// number when the name is taken, also by another process in between.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "common.h"
#include "dos/dos.h"
#include "stream.h"
#include "support.h"

namespace {

// The counter of the names (common.h).
constexpr uint32_t &counter = cx_State.counters.nTemporary_Number;

// The directory and prefix part of the names; empty when they do not fit.
std::string NameStem(const char *directory, const char *prefix) {
  std::string stem = directory;
  if (!stem.empty() && stem.back() != '\\' && stem.back() != '/') stem += '\\';
  stem.append(prefix[0] == '\0' ? "CX" : std::string(prefix, strnlen(prefix, 3)));
  return stem.size() + sizeof "00000.$$$" > DOS_PATH_SIZE ? std::string() : stem;
}

// The next name of the counter behind stem.
std::string NextName(const std::string &stem) {
  counter = counter >= CX_TEMP_NUMBER_MAX ? 1 : counter + 1;
  char number[16];
  snprintf(number, sizeof number, "%05u.$$$", static_cast<unsigned>(counter));
  return stem + number;
}

}  // namespace

char *cx_tempnam(const char *directory, const char *prefix) {
  if (directory == nullptr || prefix == nullptr) return nullptr;
  std::string stem = NameStem(directory, prefix);
  if (stem.empty()) return nullptr;
  for (uint32_t tries = 0; tries < CX_TEMP_NUMBER_MAX; ++tries) {
    std::string name = NextName(stem);
    if (!dos_NameExists(name.c_str())) return strdup(name.c_str());
  }
  return nullptr;
}

int32_t cx_CreateTemporary(const char *directory, const char *prefix, mode_t permissions, char **name) {
  *name = nullptr;
  if (directory == nullptr || prefix == nullptr) return CX_ERR_BAD_ARGUMENT;
  std::string stem = NameStem(directory, prefix);
  if (stem.empty()) return CX_ERR_TEMP_FILE;
  // The exclusive creation is the test: a name that exists, also one that
  // another process took a moment ago, is passed over for the next number.
  for (uint32_t tries = 0; tries < CX_TEMP_NUMBER_MAX; ++tries) {
    std::string candidate = NextName(stem);
    errno = 0;
    int32_t handle = cx_CreateFile(candidate.c_str(), permissions);
    if (handle >= 0) {
      *name = strdup(candidate.c_str());
      if (*name != nullptr) return handle;
      cxCloseFile(handle);
      cx_DiscardFile(candidate.c_str());
      return CX_ERR_NO_MEMORY;
    }
    if (handle != CX_ERR_GENERAL || errno != EEXIST) return handle == CX_ERR_GENERAL ? CX_ERR_TEMP_FILE : handle;
  }
  return CX_ERR_TEMP_FILE;
}
