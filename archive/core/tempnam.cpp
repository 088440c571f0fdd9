// tempnam: names for the engine's temporary files: prefix "CX" and a number
// "%05u.$$$" from one counter that runs for the life of the process. A name
// is free when nothing of that name exists (a dangling symbolic link counts);
// callers create the file exclusively, so a name taken meanwhile is never
// followed.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "common.h"
#include "dos/dos.h"
#include "support.h"

namespace {

// The counter of the names (common.h).
constexpr uint32_t &counter = cx_State.counters.nTemporary_Number;

}  // namespace

char *cx_tempnam(const char *directory, const char *prefix) {
  if (directory == nullptr || prefix == nullptr) return nullptr;
  std::string stem = directory;
  if (!stem.empty() && stem.back() != '\\' && stem.back() != '/') stem += '\\';
  stem.append(prefix[0] == '\0' ? "CX" : std::string(prefix, strnlen(prefix, 3)));
  if (stem.size() + sizeof "00000.$$$" > DOS_PATH_SIZE) return nullptr;
  for (uint32_t tries = 0; tries < CX_TEMP_NUMBER_MAX; ++tries) {
    counter = counter >= CX_TEMP_NUMBER_MAX ? 1 : counter + 1;
    char number[16];
    snprintf(number, sizeof number, "%05u.$$$", static_cast<unsigned>(counter));
    std::string name = stem + number;
    if (!dos_NameExists(name.c_str())) return strdup(name.c_str());
  }
  return nullptr;
}
