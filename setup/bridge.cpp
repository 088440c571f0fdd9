// bridge: the setup's reading of the archive its own executable carries. The
// script is extracted into the private temporary directory by a processing
// run; an installed file is decoded by the engine entry by entry, in one
// forward pass while the copy worker holds the archive open, straight into
// its place (placement.h). The entry name comes from the setup script, so
// it is checked before it names anything.
#include "setup/bridge.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "cx.h"
#include "setup/placement.h"
#include "setup/state.h"
#include "setup/utils.h"
#include "setup/wizard.h"

namespace {

bool payloadOpen = false;  // the copy worker holds the archive open

// Has the engine put the entry into the temporary directory.
bool ExtractToTemporary(const char *name) {
  if (cxOpenArchive(srcfile, CX_MODE_READ_ONLY) != CX_OK) return false;
  if (cxExtract(name, tempdir) != CX_OK) {
    cxCloseArchive();
    return false;
  }
  cxProcessArchive();
  cxCloseArchive();
  return true;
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

// Decodes the entry into its target. True when it is in place or kept.
bool InstallEntry(const char *name, const char *target, bool keep) {
  CX_ENTRY entry{};
  if (cxFindEntry(name, &entry) != CX_OK) return false;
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
  cxCloseArchive();
  return installed;
}

}  // namespace

void QsShowCopyMessage(const char *name) {
  std::string text = QsFillText(
      "Could not copy the file %s from the archive.  One possible reason for this failure may be the the drive with "
      "your TMP directory does not have enough space.",
      {name});
  Inform(title, text.c_str());
}

void QsOpenPayload() { payloadOpen = !payloadOpen && cxOpenArchive(srcfile, CX_MODE_READ_ONLY) == CX_OK; }

void QsClosePayload() {
  if (payloadOpen) cxCloseArchive();
  payloadOpen = false;
}

int QsExtractFile(const char *name, const char *target, int keep) {
  bool wanted = target == nullptr || target[0] != '\0';
  bool safe = wanted && QsSafeEntryName(name);
  if (safe && target == nullptr && ExtractToTemporary(name)) return 1;
  if (safe && target != nullptr && Install(name, target, keep != 0)) return 1;
  if (target != nullptr) ++qsFileFailures;
  // A worker told to stop shows nothing: setup is closing.
  if (!QsStopRequested()) QsShowCopyMessage(name != nullptr ? name : "");
  return 0;
}

int QsPlaceUninstaller(const char *target) {
  int32_t length = cxArchiveStart(srcfile);
  int fd = length > 0 ? open(srcfile, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return 0;
  QsPlacing *placing = nullptr;
  bool placed = false;
  if (QsPlaceBegin(target, "uninstall", false, static_cast<uint64_t>(length), 0755, time(nullptr), &placing) ==
      QS_PLACE_WRITE) {
    uint8_t buffer[65536];
    int32_t left = length;
    bool read = true;
    while (read && left > 0) {
      ssize_t got = ::read(fd, buffer, static_cast<size_t>(std::min<int32_t>(left, sizeof buffer)));
      read = got > 0 && QsPlaceWrite(placing, buffer, static_cast<size_t>(got));
      left -= static_cast<int32_t>(got);
    }
    placed = QsPlaceEnd(placing, read && left == 0) && read && left == 0;
  }
  close(fd);
  return placed ? 1 : 0;
}
