// print: "arq p", the entries that the names select written to standard
// output one after another, in the order they are stored. A walk of the
// headers finds the stored names; the entries are then taken one by one in
// that order by their exact names (letter case counts: README is not
// readme), and the bytes of each selected one go to the output as they are
// decoded, so that no file is written. Archives on a diskette drive, whose
// entries may go on over volumes, are printed by extraction into a scratch
// directory.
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

// An entry as the walk of headers met it.
struct Met {
  std::string name;  // as stored
  bool selected;
};

// Every entry in the order it is stored, up to the last one the selection
// takes: a walk that reads headers only.
std::vector<Met> EntriesToSelected(Session &session, Selection &selection, int16_t *opened) {
  std::vector<Met> entries;
  size_t wanted = 0;
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *result) {
    // A name that extraction refuses (one that would leave its directory)
    // is no danger on standard output.
    if (code != CX_MSG_EXTRACTING && code != CX_ERR_BAD_HEADER && code != CX_ERR_BAD_ARGUMENT) return false;
    entries.push_back({entry->szName, selection.Selects(entry->szName)});
    if (entries.back().selected) wanted = entries.size();
    *result = 1;  // only looked at
    return true;
  };
  // What the walk found came by notification; opened tells of a walk not made.
  (void)RunReading(session, "", CX_MODE_SUBDIRS, opened);
  session.onNotice = nullptr;
  entries.resize(wanted);
  return entries;
}

// Takes the next entry, stored under name, and writes it to the output when
// selected. Each entry is asked for in stored order, so that the header at
// the job's cursor is the one taken, also where two stored names differ only
// by a prefix a request skips ("./a" and "a"). False when the run must end
// there (the output refused the bytes, or the run was cancelled).
bool PrintEntry(Session &session, const Met &met, Output *output) {
  auto entry = std::make_unique<CX_ENTRY>();
  size_t failuresBefore = session.failures().size();
  int16_t result = cxFindEntry(met.name.c_str(), entry.get());
  if (!met.selected) return result != CX_ABORTED;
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
    session.Fail(ShownPath(met.name), cxResultText(result));
  return result != CX_ABORTED;
}

}  // namespace

int Print(const Options &options) {
  if (OnDiskette(options.archive)) return Extract(options);
  Session session(options);
  if (!session.Prepare(false)) return EXIT_USAGE;
  Selection selection(options.names);
  int16_t opened = CX_OK;
  std::vector<Met> entries = EntriesToSelected(session, selection, &opened);
  if (opened != CX_OK) return session.Unreadable(opened);
  std::string damage = WalkEndText(session, session.walkEnd());

  opened = cxOpenArchive(EngineArchiveName(options.archive).c_str(), CX_MODE_READ_ONLY | CX_MODE_EXACT_NAMES);
  if (opened != CX_OK) return session.Unreadable(opened);
  // The output's refusal is reported once, by PrintEntry.
  session.onNotice = [](CX_ENTRY *, int32_t code, int32_t, int16_t *) { return code == CX_ERR_WRITE; };
  Output output;
  bool goOn = true;
  for (size_t i = 0; goOn && i < entries.size(); ++i) goOn = PrintEntry(session, entries[i], &output);
  session.onNotice = nullptr;
  (void)cxCloseArchive();  // read-only: closing changes no file
  if (!damage.empty()) session.Fail("", damage);
  if (goOn && damage.empty()) selection.ReportUnmatched(session);
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

}  // namespace arq
