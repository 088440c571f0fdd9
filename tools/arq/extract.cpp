// extract: "arq x", the entries that match the patterns written into a
// directory, with the overwrite choice, the password asked when an entry
// needs one, and a line for every entry that could not be extracted.
#include <stdio.h>

#include <string>
#include <vector>

#include "arq.h"
#include "common/printable.h"
#include "console.h"
#include "cx.h"
#include "job.h"
#include "session.h"

namespace arq {

namespace {

// The answer for the rest of the run once "all" or "none" was chosen.
Overwrite standing = Overwrite::Ask;
Session *asking = nullptr;

int16_t Confirm(CX_ENTRY *entry, int32_t, int32_t) {
  if (standing == Overwrite::All) return 1;
  if (standing == Overwrite::Never) return 0;
  std::string answer;
  std::string name = PrintableName(entry->szName);
  asking->progress().Done();
  if (!Ask("Replace " + name + "? [y]es, [n]o, [A]ll, [N]one: ", &answer)) {
    asking->Fail(entry->szName, "exists and was kept (-o replaces existing files)");
    return 0;
  }
  if (answer == "A") standing = Overwrite::All;
  if (answer == "N") standing = Overwrite::Never;
  return answer == "y" || answer == "Y" || answer == "A" ? 1 : 0;
}

}  // namespace

int Extract(const Options &options) {
  Session session(options);
  if (!session.Prepare(false)) return EXIT_USAGE;
  standing = options.overwrite;
  asking = &session;
  cxRegisterFunction(CX_PROC_CONFIRM, Confirm);
  // Which patterns an entry offered for extraction has matched (noted as the
  // run goes, so that nothing grows with the number of entries).
  std::vector<bool> matched(options.patterns.size(), false);
  auto note = [&](const char *name) {
    for (size_t i = 0; i < options.patterns.size(); ++i)
      matched[i] = matched[i] || cxMatch(BaseName(options.patterns[i]).c_str(), BaseName(name).c_str()) == 0;
  };
  size_t extracted = 0;
  bool expanded = false;
  size_t failuresBefore = 0;
  auto settle = [&]() {
    if (expanded && session.failures().size() == failuresBefore) ++extracted;
    expanded = false;
    failuresBefore = session.failures().size();
  };
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *) {
    if (code == CX_MSG_EXTRACTING) {
      settle();
      note(entry->szName);
      session.progress().Start("Extracting", entry->szName, entry->lOriginal_Size);
    } else if (code == CX_ERR_BAD_HEADER || code == CX_ERR_BAD_ARGUMENT) {
      settle();
      note(entry->szName);
    } else if (code == CX_MSG_EXPANDED) {
      expanded = true;
    } else if (code == CX_MSG_RUN_END) {
      settle();
    }
    return false;
  };
  std::vector<std::string> patterns = options.patterns.empty() ? std::vector<std::string>{"*"} : options.patterns;
  int16_t opened = CX_OK;
  int16_t run = RunReading(session, patterns, options.directory, options.recurse ? CX_MODE_SUBDIRS : 0, &opened);
  cxRegisterFunction(CX_PROC_CONFIRM, nullptr);
  session.progress().Done();
  if (opened != CX_OK) return session.Unreadable(opened);
  if (run == CX_ERR_GENERAL) session.Fail("", "extraction stopped at the entry that failed");
  std::string damage = WalkEndText(session.walkEnd());
  if (run == CX_OK && !damage.empty()) session.Fail("", damage);
  for (size_t i = 0; i < options.patterns.size(); ++i)
    if (!matched[i] && run == CX_OK) session.Fail(options.patterns[i], "no entry matches");
  printf("%s %s extracted\n", Grouped(extracted).c_str(), extracted == 1 ? "file" : "files");
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

}  // namespace arq
