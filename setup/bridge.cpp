// bridge: extraction of one entry of the setup's own archive into the private
// temporary directory, and its move (a copy across file systems) to the
// target. The entry name comes from the setup script, so it is checked
// before it names a file: an entry below folders is extracted below the
// private directory with its folders. A bare base name that no entry has as
// its whole name stands for the one entry below some folder with that base
// name, found in the archive's list of names (read once per run).
#include "setup/archive_bridge.h"

#include <string.h>

#include <string>

#include "cx.h"
#include "setup/parser/entries.h"
#include "setup/state.h"
#include "setup/utils.h"
#include "setup/wizard.h"

namespace {

void ShowCopyMessage(const char *name) {
  std::string text = QsFillText(
      "Could not copy the file %s from the archive.  One possible reason for this failure may be the the drive with "
      "your TMP directory does not have enough space.",
      {name});
  Inform(title, text.c_str());
}

// The folder part of an entry name with its last separator ("doc/" of
// "doc/README"), empty for a bare name.
std::string FolderOf(const std::string &entry) {
  return entry.substr(0, static_cast<size_t>(QsEntryBaseName(entry.c_str()) - entry.c_str()));
}

// Has the engine put the entry into the temporary directory, below its
// folders: the request names the entry whole, and the engine writes its base
// name into the destination given.
bool ExtractToTemporary(const std::string &entry) {
  if (cxOpenArchive(srcfile, CX_MODE_READ_ONLY) != CX_OK) return false;
  std::string destination = std::string(tempdir) + "\\" + FolderOf(entry);
  if (cxExtract(entry.c_str(), destination.c_str()) != CX_OK) {
    cxCloseArchive();
    return false;
  }
  cxProcessArchive();
  cxCloseArchive();
  return true;
}

// The names of the archive's entries: a run that is told of every entry and
// extracts none.
QsEntryIndex *listing = nullptr;

int16_t NoteEntryName(CX_ENTRY *entry, int32_t code, int32_t) {
  if (code != CX_MSG_EXTRACTING) return 0;
  QsIndexEntry(listing, entry->szName);  // the destination is empty: the target is the stored name
  return 1;
}

const QsEntryIndex &ArchiveEntryNames() {
  static QsEntryIndex names;
  static std::string listed;
  if (listed == srcfile) return names;
  names = QsEntryIndex{};
  listed = srcfile;
  listing = &names;
  cxRegisterFunction(CX_PROC_PROGRESS, NoteEntryName);
  if (cxOpenArchive(srcfile, CX_MODE_READ_ONLY | CX_MODE_SUBDIRS) == CX_OK) {
    if (cxExtract("*", "") == CX_OK) cxProcessArchive();
    cxCloseArchive();
  }
  cxRegisterFunction(CX_PROC_PROGRESS, nullptr);
  listing = nullptr;
  return names;
}

// The entry a FILE record's name stands for; the name itself when the
// archive has no such entry (the extraction then fails with its message).
std::string EntryOf(const char *name) {
  if (QsEntryBaseName(name) != name) return name;
  std::string entry;
  return QsFindEntry(ArchiveEntryNames(), name, &entry) == QS_ENTRY_FOUND ? entry : name;
}

}  // namespace

int QsArchiveExtractFile(const char *name, const char *target, int keep) {
  bool copied = false;
  bool wanted = target == nullptr || target[0] != '\0';
  std::string entry = name == nullptr ? "" : target == nullptr ? name : EntryOf(name);
  if (wanted && QsSafeEntryName(entry.c_str()) && ExtractToTemporary(entry)) {
    if (target == nullptr) return 1;
    std::string temporary = std::string(tempdir) + "\\" + entry;
    // The extracted file is moved into place (copied only across file systems).
    uint32_t result = dos_PlaceFile(temporary.c_str(), target, keep ? 0 : DCPY_EXISTING);
    copied = result == NO_ERROR || (keep && result == ERROR_ACCESS_DENIED);
    if (keep && result == ERROR_ACCESS_DENIED) DosDelete(temporary.c_str());
  }
  if (copied) return 1;
  if (target != nullptr) ++qsFileFailures;
  // A worker told to stop shows nothing: setup is closing.
  if (!QsStopRequested()) ShowCopyMessage(name != nullptr ? name : "");
  return 0;
}
