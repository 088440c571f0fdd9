// Fuzz target: the setup script parser. The input is a setup.ins as the
// archive would deliver it; the loader reads it into the component and
// option lists (the extraction is replaced by writing the input where the
// script is expected), and every record is then expanded as the copy worker
// would expand it. An expanded path either fits whole or stays empty.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "setup/bridge.h"
#include "setup/script.h"
#include "setup/state.h"
#include "setup/utils.h"

namespace {

const uint8_t *input = nullptr;
size_t inputSize = 0;

void Expand(const char *text, char *out) {
  if (!UtilsCompletePaths(text, out)) fuzz::Require(out[0] == '\0', "a path that does not fit was kept");
}

void ExpandActions(ActionLists &lists) {
  char expanded[QS_PATH_SIZE];
  for (DirRecord *dir = lists.dirs; dir != nullptr; dir = dir->next) Expand(dir->path.c_str(), expanded);
  for (FileRecord *file = lists.files; file != nullptr; file = file->next) {
    (void)QsSafeEntryName(file->name);  // run on every name; either answer will do
    Expand(file->target.c_str(), expanded);
  }
  for (ObjectRecord *object = lists.objects; object != nullptr; object = object->next)
    Expand(object->setupstr, object->fullsetupstr);
  for (ExecRecord *exec = lists.executes; exec != nullptr; exec = exec->next) Expand(exec->params, exec->fullparams);
}

// Stands in for the bridge: "extracting" the script writes the input to insfile.
int WriteInputAsScript(const char *name, const char *target, int) {
  fuzz::Require(strcmp(name, "setup.ins") == 0 && target == nullptr, "the loader asked for another file");
  fuzz::WriteBytes(insfile, input, inputSize);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool prepared = [] {
    setenv("HOME", fuzz::Scratch().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (fuzz::Scratch() + "/config").c_str(), 1);
    QsInstallBridge(WriteInputAsScript);
    return true;
  }();
  (void)prepared;
  QsResetState();
  input = data;
  inputSize = size;
  snprintf(tempdir, sizeof tempdir, "%s", fuzz::Scratch().c_str());
  snprintf(insfile, sizeof insfile, "%s/setup.ins", fuzz::Scratch().c_str());
  if (QsLoadData() == QS_LOAD_OK) {
    for (CompRecord *component = comp; component != nullptr; component = component->next) ExpandActions(*component);
    for (OptRecord *option = opt; option != nullptr; option = option->next) ExpandActions(*option);
    (void)QsCompareVersions(prodversion, "1.10");  // run on every version; any order will do
  }
  QsResetState();
  return 0;
}
