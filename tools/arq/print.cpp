// print: "arq p", the entries that the names select written to standard
// output one after another, in the order they are stored. A walk of the
// headers finds the stored names; each entry is then taken by its exact
// name (letter case counts: README is not readme) and its bytes go to the
// output as they are decoded, so that no file is written. Archives on a
// diskette drive, whose entries may go on over volumes, are printed by
// extraction into a scratch directory.
#include <errno.h>

#include <memory>
#include <string>
#include <vector>

#include "arq.h"
#include "console.h"
#include "cx.h"
#include "job.h"
#include "session.h"

namespace arq {

namespace {

// Where the bytes go: standard output, and why it refused them.
struct Output {
  int error = 0;
};

int16_t ToOutput(void *context, const uint8_t *bytes, uint32_t count) {
  return WriteOutput(bytes, count, &static_cast<Output *>(context)->error) ? 0 : 1;
}

// The stored names of the entries that the selection takes, in the order
// they are stored: a walk that reads headers only.
std::vector<std::string> SelectedNames(Session &session, Selection &selection, int16_t *opened) {
  std::vector<std::string> names;
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *result) {
    // A name that extraction refuses (one that would leave its directory)
    // is no danger on standard output.
    if (code != CX_MSG_EXTRACTING && code != CX_ERR_BAD_HEADER && code != CX_ERR_BAD_ARGUMENT) return false;
    if (selection.Selects(entry->szName)) names.push_back(entry->szName);
    *result = 1;  // only looked at
    return true;
  };
  RunReading(session, "", CX_MODE_SUBDIRS, opened);
  session.onNotice = nullptr;
  return names;
}

// Writes the entry stored under name to the output. False when the run must
// end there (the output refused the bytes, or the run was cancelled).
bool PrintEntry(Session &session, const std::string &name, Output *output) {
  auto entry = std::make_unique<CX_ENTRY>();
  size_t failuresBefore = session.failures().size();
  int16_t result = cxFindEntry(name.c_str(), entry.get());
  if (result == CX_OK) {
    session.StartEntry(*entry);
    session.progress().Start("Extracting", session.Subject(entry->szName), entry->lOriginal_Size);
    result = cxExpandEntry(entry.get(), ToOutput, output);
    session.progress().Done();
  }
  if (output->error != 0) {
    // A reader that went away (arq p ... | head) is no failure to report.
    if (output->error != EPIPE) session.Fail("standard output", SystemErrorText(output->error));
    return false;
  }
  // Failures the engine notified are reported already; the others here.
  if (result != CX_OK && result != CX_ABORTED && session.failures().size() == failuresBefore)
    session.Fail(ShownPath(name), cxResultText(result));
  return result != CX_ABORTED;
}

}  // namespace

int Print(const Options &options) {
  if (OnDiskette(options.archive)) return Extract(options);
  Session session(options);
  if (!session.Prepare(false)) return EXIT_USAGE;
  Selection selection(options.names);
  int16_t opened = CX_OK;
  std::vector<std::string> names = SelectedNames(session, selection, &opened);
  if (opened != CX_OK) return session.Unreadable(opened);
  std::string damage = WalkEndText(session, session.walkEnd());

  opened = cxOpenArchive(EngineArchiveName(options.archive).c_str(), CX_MODE_READ_ONLY | CX_MODE_EXACT_NAMES);
  if (opened != CX_OK) return session.Unreadable(opened);
  // The output's refusal is reported once, by PrintEntry.
  session.onNotice = [](CX_ENTRY *, int32_t code, int32_t, int16_t *) { return code == CX_ERR_WRITE; };
  Output output;
  bool goOn = true;
  for (size_t i = 0; goOn && i < names.size(); ++i) goOn = PrintEntry(session, names[i], &output);
  session.onNotice = nullptr;
  (void)cxCloseArchive();  // read-only: closing changes no file
  if (!damage.empty()) session.Fail("", damage);
  if (goOn && damage.empty()) selection.ReportUnmatched(session);
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

}  // namespace arq
