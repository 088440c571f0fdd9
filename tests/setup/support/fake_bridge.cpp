// fake_bridge: an extraction bridge over a directory that plays the archive,
// installed before any test runs. Files are put in place through the setup's
// own placement, so the wizard's tests see the journal, the backups and the
// rollback as a real run makes them.
#include "fake_bridge.h"

#include <chrono>
#include <thread>

#include "setup/bridge.h"
#include "setup/placement.h"
#include "setup/state.h"
#include "setup/utils.h"
#include "setup/wizard.h"
#include "tempdir.h"

std::string fakeArchiveDirectory;
std::vector<std::string> fakeRequests;
std::string fakeHoldUntilStop;

namespace {

// Places the bytes of an entry at target; false when that fails.
bool Place(const char *name, const std::string &bytes, const char *target, bool keep) {
  QsPlacing *placing = nullptr;
  switch (QsPlaceBegin(target, name, keep, bytes.size(), 0644, 946684800, &placing)) {
    case QS_PLACE_KEPT: return true;
    case QS_PLACE_FAILED: return false;
    case QS_PLACE_WRITE: break;
  }
  bool written = QsPlaceWrite(placing, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  QsFileProgress(bytes.size());
  return QsPlaceEnd(placing, written) && written;
}

bool FakePlaceUninstaller(const char *target) { return Place("uninstall", "#!/bin/sh\nexit 0\n", target, false); }

int FakeExtractFile(const char *name, const char *target, int keep) {
  fakeRequests.push_back(name);
  if (fakeHoldUntilStop == name)
    while (!QsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::string entry = fakeArchiveDirectory + "/" + name;
  bool found = testing_support::Exists(entry);
  if (found && target == nullptr) {
    std::string temporary = std::string(tempdir) + "/" + name;
    if (DosCopy(entry.c_str(), temporary.c_str(), DCPY_EXISTING) == NO_ERROR) return 1;
  } else if (found && target[0] != '\0' && Place(name, testing_support::ReadFile(entry), target, keep != 0)) {
    return 1;
  }
  if (target != nullptr) ++qsFileFailures;
  if (!QsStopRequested()) QsShowCopyMessage(name);
  return 0;
}

const bool installed = [] {
  QsInstallBridge(FakeExtractFile);
  QsInstallPayloadProcs(nullptr, FakePlaceUninstaller);
  return true;
}();

}  // namespace
