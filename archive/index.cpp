// index: the remembered places of the entries of one archive file; see
// remembered.h. The archive is untrusted and may change between jobs, so a place
// is only a hint: the file must be the same open file as before, and the
// header found there must carry the remembered name.
#include "index.h"

#include <ctype.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common.h"
#include "header.h"
#include "misc.h"
#include "stream.h"

namespace {

struct Identity {
  struct stat file;
  int32_t start;  // where the archive data begins
};

struct Place {
  int32_t position;  // of the header
  std::string name;  // as the header reader gave it
};

// A name as strcasecmp compares it (each byte through tolower), for lookups.
std::string Folded(const char *name) {
  std::string key = name;
  for (char &c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

std::string FoldedBase(const char *name) {
  std::string copy = name;
  return Folded(cx_BaseName(copy.data()));
}

struct Index {
  bool known = false;          // identity holds the file the places belong to
  Identity identity{};
  std::vector<Place> places;   // in file order, each reached from the one before by passing over it
  // The first place of each folded name and of each folded base name.
  std::unordered_map<std::string, size_t> byName, byBaseName;
  bool noting = false;         // the current walk is still on the chain of places
  size_t next = 0;             // the place the walk's next header takes
  int32_t expected = -1;       // where that header must lie
};

Index remembered;

}  // namespace

void cx_IndexForget(void) { remembered = Index{}; }

void cx_IndexBeginWalk(int32_t handle, int32_t start) {
  struct stat status;
  remembered.noting = false;
  if (cx_HandleStatus(handle, &status) != 0) {
    cx_IndexForget();
    return;
  }
  if (!remembered.known || !cx_SameFileState(remembered.identity.file, status) || remembered.identity.start != start) {
    cx_IndexForget();
    remembered.known = true;
    remembered.identity = Identity{status, start};
  }
  remembered.noting = true;
  remembered.next = 0;
  remembered.expected = start;
}

int32_t cx_IndexFind(int32_t handle, const char *name, bool baseNames) {
  if (!remembered.noting || remembered.places.empty() || name == nullptr) return -1;
  const auto &lookup = baseNames ? remembered.byBaseName : remembered.byName;
  auto found = lookup.find(Folded(name));
  size_t chosen = found != lookup.end() ? found->second : remembered.places.size() - 1;
  const Place &place = remembered.places[chosen];
  auto entry = cx_NewEntry();
  int32_t before = cxTell(handle);
  bool same = false;
  if (entry != nullptr && cxLseek(handle, place.position, 0) == place.position) {
    entry->hIn = handle;
    same = cxReadHeader(entry.get()) == CX_OK && place.name == entry->szName;
  }
  cxLseek(handle, before, 0);
  if (!same) {
    cx_IndexForget();
    return -1;
  }
  remembered.next = chosen;
  remembered.expected = place.position;
  return place.position;
}

void cx_IndexNote(int32_t position, const CX_ENTRY *entry) {
  if (!remembered.noting) return;
  if (position != remembered.expected) {
    remembered.noting = false;
    return;
  }
  if (remembered.next < remembered.places.size()) {
    // Known already: the same header as before, or the file is not what it was.
    const Place &known = remembered.places[remembered.next];
    if (known.position != position || known.name != entry->szName) {
      cx_IndexForget();
      return;
    }
  } else {
    remembered.places.push_back(Place{position, entry->szName});
    remembered.byName.emplace(Folded(entry->szName), remembered.next);
    remembered.byBaseName.emplace(FoldedBase(entry->szName), remembered.next);
  }
  ++remembered.next;
  // Passing over the entry leads to the next header; a continued entry's
  // next header is found by a search, which no place can stand for.
  int32_t data = cxTell(entry->hIn);
  bool plain = (entry->nFlags & CX_FLAG_CONTINUED) == 0 && data >= 0 &&
               entry->lCompressed_Size <= static_cast<uint32_t>(INT32_MAX - data);
  remembered.noting = plain;
  remembered.expected = plain ? data + static_cast<int32_t>(entry->lCompressed_Size) : -1;
}
