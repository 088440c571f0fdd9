// index (internal): where the entries of an archive file begin, remembered
// from earlier walks over the same, unchanged file, so that a run for one
// name goes straight to that entry's header instead of walking to it from
// the first one. What the walk does and reads is what a walk from the start
// would do: a remembered header is used only after its name has been read
// there again, and a place is remembered only when a walk reached it by
// passing over every entry before it. The data of an entry is always read
// afresh from the archive.
#ifndef CX_INDEX_H
#define CX_INDEX_H

#include <stddef.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "cx.h"

// The places of one archive file (cx_State.memory.places, common.h).
struct CX_REMEMBERED_PLACES {
  struct Identity {
    struct stat file;
    int32_t start;  // where the archive data begins
  };

  // A place holds no name, only 64-bit hashes of the name and of its base name
  // as strcasecmp compares them (each byte through tolower): twenty-four bytes
  // an entry, whatever the length of its name. A hash that happens to match is
  // caught when the header there is read again.
  struct Place {
    int64_t position;  // of the header
    uint64_t nameKey;
    uint64_t baseKey;
  };

  // The first place of each key, by open addressing: slots hold a place's
  // index plus one (0 is empty) and are at most half full.
  class FirstPlaces {
   public:
    explicit FirstPlaces(uint64_t Place::*key) : key_(key) {}

    // Records places[index] unless an earlier place has its key.
    void Add(const std::vector<Place> &places, size_t index) {
      if ((count_ + 1) * 2 > slots_.size()) Grow(places);
      if (Insert(places, index)) ++count_;
    }

    // The index of the first place with key, or -1.
    ptrdiff_t Find(const std::vector<Place> &places, uint64_t key) const {
      if (slots_.empty()) return -1;
      for (size_t slot = key & (slots_.size() - 1);; slot = (slot + 1) & (slots_.size() - 1)) {
        if (slots_[slot] == 0) return -1;
        if (places[slots_[slot] - 1].*key_ == key) return slots_[slot] - 1;
      }
    }

   private:
    bool Insert(const std::vector<Place> &places, size_t index) {
      uint64_t key = places[index].*key_;
      size_t slot = key & (slots_.size() - 1);
      for (; slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1))
        if (places[slots_[slot] - 1].*key_ == key) return false;
      slots_[slot] = static_cast<uint32_t>(index + 1);
      return true;
    }

    void Grow(const std::vector<Place> &places) {
      std::vector<uint32_t> old;
      old.swap(slots_);
      slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
      // Earlier places first, so that each key keeps its first place.
      std::sort(old.begin(), old.end());
      for (uint32_t held : old)
        if (held != 0) Insert(places, held - 1);
    }

    uint64_t Place::*key_;
    std::vector<uint32_t> slots_;
    size_t count_ = 0;
  };

  bool known = false;          // identity holds the file the places belong to
  Identity identity{};
  std::vector<Place> places;   // in file order, each reached from the one before by passing over it
  FirstPlaces byName{&Place::nameKey}, byBaseName{&Place::baseKey};
  bool noting = false;         // the current walk is still on the chain of places
  size_t next = 0;             // the place the walk's next header takes
  int64_t expected = -1;       // where that header must lie
};

// Begins a walk of the archive behind handle, whose data begins at start.
// What is remembered is kept when the open file is the one of the earlier
// walks (same device, inode, size, modification and change time, and the
// same start), else it is forgotten. Only a walk for one name (note set)
// adds places: runs over many entries would only grow the index. True when
// places of this file were kept.
bool cx_IndexBeginWalk(int32_t handle, int32_t start, bool note);
// Where a walk for one name may begin instead of the start: the remembered
// header of the first entry whose name equals name without regard to letter
// case, as a request without wildcards matches (only base names compared
// when baseNames is set), or else of the last entry remembered (no entry
// before it has that name). The header there is read again and must still
// have the remembered name; otherwise everything is forgotten. The
// position, where the handle then stands, or -1 when there is none (the
// handle's position is then the same as before).
[[nodiscard]] int64_t cx_IndexFind(int32_t handle, const char *name, bool baseNames);
// The walk has read the header of entry at position, and the handle stands
// at its data: remembered when the walk got there from the start (or from
// a place cx_IndexFind gave) by passing over each entry before it.
void cx_IndexNote(int64_t position, const CX_ENTRY *entry);
// Forgets every remembered place (cxCleanup and the state reset).
void cx_IndexForget(void);

#endif  // CX_INDEX_H
