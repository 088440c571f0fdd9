// entries: the index of an archive's entry names by whole name and by base
// name, and the lookup of a FILE record's name in it. Names come from an
// archive or a script: they are only compared, never used as paths here.
#include "setup/parser/entries.h"

#include "setup/parser/parser.h"

std::string QsFoldEntryName(const std::string &name) {
  std::string folded = name;
  for (char &c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return folded;
}

void QsIndexEntry(QsEntryIndex *index, const std::string &name) {
  index->byName.emplace(QsFoldEntryName(name), name);
  index->byBaseName[QsFoldEntryName(QsEntryBaseName(name.c_str()))].push_back(name);
}

QsEntryMatch QsFindEntry(const QsEntryIndex &index, const char *name, std::string *entry,
                         std::vector<std::string> *candidates) {
  if (auto whole = index.byName.find(QsFoldEntryName(name)); whole != index.byName.end()) {
    *entry = whole->second;
    return QS_ENTRY_FOUND;
  }
  // Only a bare base name may stand for an entry below a folder.
  if (QsEntryBaseName(name) != name) return QS_ENTRY_MISSING;
  auto base = index.byBaseName.find(QsFoldEntryName(name));
  if (base == index.byBaseName.end()) return QS_ENTRY_MISSING;
  if (base->second.size() > 1) {
    if (candidates != nullptr) *candidates = base->second;
    return QS_ENTRY_AMBIGUOUS;
  }
  *entry = base->second.front();
  return QS_ENTRY_FOUND;
}
