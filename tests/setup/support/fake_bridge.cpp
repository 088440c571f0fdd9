// fake_bridge: an extraction bridge over a directory that plays the archive,
// installed before any test runs.
#include "fake_bridge.h"

#include <chrono>
#include <thread>

#include "setup/bridge.h"
#include "setup/state.h"
#include "setup/utils.h"
#include "setup/wizard.h"

std::string fakeArchiveDirectory;
std::vector<std::string> fakeRequests;
std::string fakeHoldUntilStop;

namespace {

int FakeExtractFile(const char *name, const char *target, int keep) {
  fakeRequests.push_back(name);
  if (fakeHoldUntilStop == name)
    while (!QsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::string entry = fakeArchiveDirectory + "/" + name;
  std::string temporary = std::string(tempdir) + "/" + name;
  bool extracted = DosCopy(entry.c_str(), temporary.c_str(), DCPY_EXISTING) == NO_ERROR;
  if (extracted && target == nullptr) return 1;
  if (extracted && target[0] != '\0') {
    uint32_t result = DosCopy(temporary.c_str(), target, keep ? 0 : DCPY_EXISTING);
    if (result == NO_ERROR || (keep && result == ERROR_ACCESS_DENIED)) {
      DosDelete(temporary.c_str());
      return 1;
    }
  }
  if (target != nullptr) ++qsFileFailures;
  if (!QsStopRequested())
    Inform(title, QsFillText("Could not copy the file %s from the archive.", {name}).c_str());
  return 0;
}

const bool installed = [] {
  QsInstallBridge(FakeExtractFile);
  return true;
}();

}  // namespace
