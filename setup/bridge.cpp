// bridge: extraction of one entry of the setup's own archive into the private
// temporary directory, and its move (a copy across file systems) to the
// target. The entry name comes from the setup script, so it is checked
// before it names a file.
#include "setup/archive_bridge.h"

#include <string.h>

#include <string>

#include "cx.h"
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

}  // namespace

int QsArchiveExtractFile(const char *name, const char *target, int keep) {
  bool copied = false;
  bool wanted = target == nullptr || target[0] != '\0';
  if (wanted && QsSafeEntryName(name) && ExtractToTemporary(name)) {
    if (target == nullptr) return 1;
    std::string temporary = std::string(tempdir) + "\\" + name;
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
