// Fuzz target: the journal reader and the undo of a journal read from the
// disk (as the next start of a setup undoes a killed run's). The input is a
// journal whose paths name a small installed tree; records that name
// anything outside it are dropped before the undo. Whatever the journal
// says, a file goes only when a "new" record names it with its size and
// CRC-32, and a directory only when a "dir" record names it.
#include <stdlib.h>

#include "fuzz_support.h"
#include "installed_tree.h"
#include "setup/transaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool prepared = [] {
    setenv("HOME", fuzz::Scratch().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (fuzz::Scratch() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (fuzz::Scratch() + "/data").c_str(), 1);
    return true;
  }();
  (void)prepared;
  fuzz::InstalledTree tree = fuzz::MakeInstalledTree();
  QsJournal journal;
  if (!QsParseJournal(fuzz::WithTreePaths(tree, data, size), &journal)) return 0;
  QsJournal inside = journal;
  inside.records.clear();
  for (const QsJournalRecord &record : journal.records)
    if (record.kind == QsJournalKind::Profile || fuzz::InTree(tree, record.path)) inside.records.push_back(record);
  QsUndoJournal(inside);
  fuzz::CheckTree(
      tree,
      [&](const std::string &path, uint64_t bytes, uint32_t crc) {
        for (const QsJournalRecord &record : inside.records)
          if (record.kind == QsJournalKind::New && record.path == path && record.size == bytes && record.crc == crc)
            return true;
        return false;
      },
      [&](const std::string &path) {
        for (const QsJournalRecord &record : inside.records)
          if (record.kind == QsJournalKind::Directory && record.path == path) return true;
        return false;
      });
  return 0;
}
