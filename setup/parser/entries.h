// entries.h: the entry names of an archive and how a FILE record's name finds
// its entry: the entry of that name (letter case ignored, "\" and "/" alike)
// or, for a bare base name that no entry has as its whole name, the one entry
// below some folder with that base name. mksetup checks the records with it;
// the setup's bridge finds entries with it.
#ifndef SETUP_PARSER_ENTRIES_H
#define SETUP_PARSER_ENTRIES_H

#include <string>
#include <unordered_map>
#include <vector>

struct QsEntryIndex {
  std::unordered_map<std::string, std::string> byName;                 // folded name -> name
  std::unordered_map<std::string, std::vector<std::string>> byBaseName;  // folded base name -> names
};

// Adds an entry name ("doc/README"; "\" also separates).
void QsIndexEntry(QsEntryIndex *index, const std::string &name);

enum QsEntryMatch { QS_ENTRY_FOUND, QS_ENTRY_MISSING, QS_ENTRY_AMBIGUOUS };
// Finds the entry a FILE record's name stands for. QS_ENTRY_FOUND with its
// name in *entry; QS_ENTRY_MISSING; or QS_ENTRY_AMBIGUOUS for a bare base
// name that several entries have (their names, in the order added, in
// *candidates when it is not null).
[[nodiscard]] QsEntryMatch QsFindEntry(const QsEntryIndex &index, const char *name, std::string *entry,
                                       std::vector<std::string> *candidates = nullptr);

// The key names compare by: ASCII letters in lower case, "\" as "/".
[[nodiscard]] std::string QsFoldEntryName(const std::string &name);

#endif  // SETUP_PARSER_ENTRIES_H
