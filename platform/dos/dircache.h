// dircache (internal to platform/dos): the names of recently searched
// directories, folded to one letter case, so that looking up a name without
// regard to case does not read the whole directory again for every new file.
// An entry is valid while the directory's identity and change times are the
// ones it was read at; changes made through this layer update it in place.
#ifndef PLATFORM_DOS_DIRCACHE_H
#define PLATFORM_DOS_DIRCACHE_H

#include <stddef.h>

#include <string>

// The entry of directory whose name equals component without regard to case
// (the first in byte order when several do); empty when there is none or the
// directory cannot be read. readable, when given, tells which of the two.
[[nodiscard]] std::string dircache_Find(const std::string &directory, const std::string &component,
                                        bool *readable = nullptr);
// Tells the cache that this process made or removed the name at hostpath.
void dircache_Added(const std::string &hostpath);
void dircache_Removed(const std::string &hostpath);
// Tells the cache that this process renamed from to to (one reading of the
// directory's stamp when both lie in one directory).
void dircache_Renamed(const std::string &from, const std::string &to);
// How many folded names the cached listings hold in all (their size).
[[nodiscard]] size_t dircache_HeldNames();

#endif  // PLATFORM_DOS_DIRCACHE_H
