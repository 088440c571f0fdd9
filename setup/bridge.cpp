// bridge: the setup's reading of the archive its own executable carries. The
// script is extracted into the private temporary directory by a processing
// run; an installed file is decoded by the engine entry by entry, in one
// forward pass while the copy worker holds the archive open, straight into
// its place (placement.h). The entry name comes from the setup script, so it
// is checked before it names a file: an entry below folders is extracted
// below the private directory with its folders. A bare base name that no
// entry has as its whole name stands for the one entry below some folder
// with that base name, found in the archive's list of names (read once per
// run).
#include "setup/archive_bridge.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "cx.h"
#include "setup/bridge.h"
#include "setup/parser/entries.h"
#include "setup/placement.h"
#include "setup/state.h"
#include "setup/utils.h"
#include "setup/wizard.h"

namespace {

bool payloadOpen = false;  // the copy worker holds the archive open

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
    (void)cxCloseArchive();  // read-only: closing changes no file
    return false;
  }
  // The run's outcome is not looked at: the extracted file's presence is
  // what the caller judges by. Closing a read-only job changes no file.
  (void)cxProcessArchive();
  (void)cxCloseArchive();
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
    // A run that extracts nothing: its notices are the names; a run that
    // stops early lists fewer, and a name not listed is then not found.
    if (cxExtract("*", "") == CX_OK) (void)cxProcessArchive();
    (void)cxCloseArchive();  // read-only: closing changes no file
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

struct Output {
  QsPlacing *placing;
  uint64_t written;
};

int16_t ToPlacing(void *context, const uint8_t *bytes, uint32_t count) {
  auto *output = static_cast<Output *>(context);
  if (!QsPlaceWrite(output->placing, bytes, count)) return 1;
  output->written += count;
  QsFileProgress(output->written);
  return 0;
}

// Finds the entry a FILE record names in the open job. A bare base name
// that is no entry's whole name is looked up in the list of names, which a
// run of its own reads (the job is opened again behind it).
int16_t FindNamed(const char *name, std::string *entryName, CX_ENTRY *entry) {
  *entryName = name;
  int16_t found = cxFindEntry(name, entry);
  if (found != CX_ERR_FILE_NOT_FOUND || QsEntryBaseName(name) != name) return found;
  (void)cxCloseArchive();  // read-only: closing changes no file
  *entryName = EntryOf(name);
  if (cxOpenArchive(srcfile, CX_MODE_READ_ONLY) != CX_OK) {
    payloadOpen = false;
    return CX_ERR_NOT_ARCHIVE;
  }
  return *entryName == name ? found : cxFindEntry(entryName->c_str(), entry);
}

// Decodes the entry into its target. True when it is in place or kept.
bool InstallEntry(const char *name, const char *target, bool keep) {
  CX_ENTRY entry{};
  std::string entryName;
  if (FindNamed(name, &entryName, &entry) != CX_OK || !QsSafeEntryName(entryName.c_str())) return false;
  QsPlacing *placing = nullptr;
  switch (QsPlaceBegin(target, name, keep, entry.lOriginal_Size, cxEntryPermission(&entry),
                       static_cast<time_t>(entry.lTime), &placing)) {
    case QS_PLACE_KEPT: return true;
    case QS_PLACE_FAILED: return false;
    case QS_PLACE_WRITE: break;
  }
  Output output{placing, 0};
  bool expanded = cxExpandEntry(&entry, ToPlacing, &output) == CX_OK && output.written == entry.lOriginal_Size;
  return QsPlaceEnd(placing, expanded) && expanded;
}

bool Install(const char *name, const char *target, bool keep) {
  if (payloadOpen) return InstallEntry(name, target, keep);
  if (cxOpenArchive(srcfile, CX_MODE_READ_ONLY) != CX_OK) return false;
  bool installed = InstallEntry(name, target, keep);
  (void)cxCloseArchive();  // read-only: closing changes no file
  return installed;
}

}  // namespace

int QsArchiveExtractFile(const char *name, const char *target, int keep) {
  bool wanted = target == nullptr || target[0] != '\0';
  if (wanted && name != nullptr && target == nullptr) {
    std::string entry = name;
    if (QsSafeEntryName(entry.c_str()) && ExtractToTemporary(entry)) return 1;
  } else if (wanted && name != nullptr && Install(name, target, keep != 0)) {
    return 1;
  }
  if (target != nullptr) ++qsFileFailures;
  // A worker told to stop shows nothing: setup is closing.
  if (!QsStopRequested()) QsShowCopyMessage(name != nullptr ? name : "");
  return 0;
}

void QsArchivePayload(bool open) {
  if (open && !payloadOpen) payloadOpen = cxOpenArchive(srcfile, CX_MODE_READ_ONLY) == CX_OK;
  if (!open && payloadOpen) (void)cxCloseArchive();  // read-only: closing changes no file
  if (!open) payloadOpen = false;
}

bool QsArchivePlaceUninstaller(const char *target) {
  int32_t length = cxArchiveStart(srcfile);
  int fd = length > 0 ? open(srcfile, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return false;
  QsPlacing *placing = nullptr;
  bool whole = false;
  if (QsPlaceBegin(target, "uninstall", false, static_cast<uint64_t>(length), 0755, time(nullptr), &placing) ==
      QS_PLACE_WRITE) {
    uint8_t buffer[65536];
    int32_t left = length;
    for (ssize_t got = 1; left > 0 && got > 0;) {
      got = read(fd, buffer, static_cast<size_t>(std::min<int32_t>(left, sizeof buffer)));
      if (got > 0 && !QsPlaceWrite(placing, buffer, static_cast<size_t>(got))) break;
      if (got > 0) left -= static_cast<int32_t>(got);
    }
    whole = left == 0;
    whole = QsPlaceEnd(placing, whole) && whole;
  }
  close(fd);
  return whole;
}
