// index: the remembered places of the entries of one archive file; see
// index.h. The archive is untrusted and may change between jobs, so a place
// is only a hint: the file must be the same open file as before, and the
// header found there must carry the remembered name.
#include "index.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "header.h"
#include "misc.h"
#include "stream.h"

namespace {

uint64_t FoldedKey(const char *name) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c != 0; ++c)
    hash = (hash ^ static_cast<unsigned char>(tolower(*c))) * 1099511628211ull;
  return hash;
}

uint64_t BaseKey(const char *name) {
  std::string copy = name;
  return FoldedKey(cx_BaseName(copy.data()));
}

using Place = CX_REMEMBERED_PLACES::Place;

// What the walks of the engine remember (common.h).
constexpr CX_REMEMBERED_PLACES &remembered = cx_State.memory.places;

}  // namespace

void cx_IndexForget(void) { remembered = CX_REMEMBERED_PLACES{}; }

bool cx_IndexBeginWalk(int32_t handle, int32_t start, bool note) {
  struct stat status;
  remembered.noting = false;
  if (cx_HandleStatus(handle, &status) != 0) {
    cx_IndexForget();
    return false;
  }
  if (!remembered.known || !cx_SameFileState(remembered.identity.file, status) || remembered.identity.start != start) {
    cx_IndexForget();
    remembered.known = true;
    remembered.identity = CX_REMEMBERED_PLACES::Identity{status, start};
  }
  remembered.noting = note;
  remembered.next = 0;
  remembered.expected = start;
  return !remembered.places.empty();
}

int64_t cx_IndexFind(int32_t handle, const char *name, bool baseNames) {
  if (!remembered.noting || remembered.places.empty() || name == nullptr) return -1;
  uint64_t wanted = baseNames ? BaseKey(name) : FoldedKey(name);
  ptrdiff_t found = (baseNames ? remembered.byBaseName : remembered.byName).Find(remembered.places, wanted);
  size_t chosen = found >= 0 ? static_cast<size_t>(found) : remembered.places.size() - 1;
  const Place &place = remembered.places[chosen];
  auto entry = cx_NewEntry();
  int64_t before = cxTell(handle);
  bool same = false;
  if (entry != nullptr && cxLseek(handle, place.position, CX_SEEK_SET) == place.position) {
    entry->hIn = handle;
    same = cxReadHeader(entry.get()) == CX_OK && FoldedKey(entry->szName) == place.nameKey;
  }
  // Another name with the same hash: the walk starts at the first header.
  bool other = same && found >= 0 && strcasecmp(baseNames ? cx_BaseName(entry->szName) : entry->szName, name) != 0;
  if (!same || other) {
    cx_ReturnTo(handle, before);
    if (!same) cx_IndexForget();
    return -1;
  }
  cx_ReturnTo(handle, place.position);  // within the buffer just read
  remembered.next = chosen;
  remembered.expected = place.position;
  return place.position;
}

void cx_IndexNote(int64_t position, const CX_ENTRY *entry) {
  if (!remembered.noting) return;
  if (position != remembered.expected) {
    remembered.noting = false;
    return;
  }
  if (remembered.next < remembered.places.size()) {
    // Known already: the same header as before, or the file is not what it was.
    const Place &known = remembered.places[remembered.next];
    if (known.position != position || known.nameKey != FoldedKey(entry->szName)) {
      cx_IndexForget();
      return;
    }
  } else {
    remembered.places.push_back(Place{position, FoldedKey(entry->szName), BaseKey(entry->szName)});
    remembered.byName.Add(remembered.places, remembered.next);
    remembered.byBaseName.Add(remembered.places, remembered.next);
  }
  ++remembered.next;
  // Passing over the entry leads to the next header; a continued entry's
  // next header is found by a search, which no place can stand for.
  int64_t data = cxTell(entry->hIn);
  bool plain = (entry->nFlags & CX_FLAG_CONTINUED) == 0 && data >= 0;
  remembered.noting = plain;
  remembered.expected = plain ? data + int64_t{entry->lCompressed_Size} : -1;
}
