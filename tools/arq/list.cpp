// list: the reading verbs that look at every entry without keeping it:
// "arq l" prints a table of the entries (or JSON for scripts), "arq t"
// expands each one into a sink that keeps nothing, to check its CRC and
// password.
#include <stdio.h>
#include <time.h>
#include <unistd.h>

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

struct Row {
  std::string name;
  uint32_t original = 0;
  uint32_t packed = 0;
  uint32_t ratio = 0;
  int32_t method = 0;
  int32_t flags = 0;
  uint32_t time = 0;
  bool unsafe = false;  // a name that would leave the destination
};

Row RowOf(const CX_ENTRY *entry, const std::string &name) {
  return Row{name, entry->lOriginal_Size, entry->lCompressed_Size, cxRatio(entry), entry->nMethod, entry->nFlags,
             entry->lTime, false};
}

std::string MethodText(int32_t method) {
  if (method == CX_METHOD_STORED) return "stored";
  if (method == CX_METHOD_COMPRESSED) return "packed";
  return "m" + std::to_string(method);
}

// t text, b binary, e enciphered, v continues on the next volume, ! unsafe name.
std::string FlagText(const Row &row) {
  std::string text;
  text += (row.flags & CX_FLAG_TEXT) ? 't' : (row.flags & CX_FLAG_BINARY) ? 'b' : '-';
  if (row.flags & CX_FLAG_ENCRYPTED) text += 'e';
  if (row.flags & CX_FLAG_CONTINUED) text += 'v';
  if (row.unsafe) text += '!';
  return text;
}

std::string TimeText(uint32_t seconds) {
  time_t when = static_cast<time_t>(seconds);
  struct tm local;
  char text[32];
  if (localtime_r(&when, &local) == nullptr || strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0)
    return "-";
  return text;
}

// The UTC time in ISO 8601 form.
std::string IsoTime(uint32_t seconds) {
  time_t when = static_cast<time_t>(seconds);
  struct tm utc;
  char text[32];
  if (gmtime_r(&when, &utc) == nullptr || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return "";
  return text;
}

// A JSON string: the printable form of the name (bytes that are not UTF-8
// as \xHH), with quotes, backslashes and controls escaped.
std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (char c : PrintableName(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void PrintJson(const std::vector<Row> &rows) {
  printf("[");
  const char *separator = "\n";
  for (const Row &row : rows) {
    const char *type = (row.flags & CX_FLAG_TEXT) ? "\"text\"" : (row.flags & CX_FLAG_BINARY) ? "\"binary\"" : "null";
    printf("%s{\"name\": %s, \"size\": %u, \"packed\": %u, \"ratio\": %u, \"method\": \"%s\", "
           "\"modified\": \"%s\", \"type\": %s, \"enciphered\": %s, \"continued\": %s, \"unsafe\": %s}",
           separator, JsonString(row.name).c_str(), row.original, row.packed, row.ratio, MethodText(row.method).c_str(),
           IsoTime(row.time).c_str(), type, (row.flags & CX_FLAG_ENCRYPTED) ? "true" : "false",
           (row.flags & CX_FLAG_CONTINUED) ? "true" : "false", row.unsafe ? "true" : "false");
    separator = ",\n";
  }
  printf("%s]\n", rows.empty() ? "" : "\n");
}

void PrintTable(const std::vector<Row> &rows) {
  printf("%13s %13s %5s %-6s %-16s %-5s %s\n", "Size", "Packed", "Ratio", "Method", "Modified", "Flags", "Name");
  uint64_t original = 0;
  uint64_t packed = 0;
  for (const Row &row : rows) {
    printf("%13s %13s %4u%% %-6s %-16s %-5s %s\n", Grouped(row.original).c_str(), Grouped(row.packed).c_str(),
           row.ratio, MethodText(row.method).c_str(), TimeText(row.time).c_str(), FlagText(row).c_str(),
           PrintableName(row.name).c_str());
    original += row.original;
    packed += row.packed;
  }
  unsigned ratio = original == 0 ? 100 : static_cast<unsigned>(packed * 100 / original);
  printf("%13s %13s %4u%% %s %s\n", Grouped(original).c_str(), Grouped(packed).c_str(), ratio, Grouped(rows.size()).c_str(),
         rows.size() == 1 ? "entry" : "entries");
}

// The walk ended before the end record: no entry at all is an unreadable
// archive; otherwise the rest is reported as damage.
int WalkVerdict(Session &session, size_t entries) {
  std::string damage = WalkEndText(session, session.walkEnd());
  if (damage.empty()) return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
  if (entries == 0 && session.walkEnd() != CX_ABORTED) return session.Unreadable(static_cast<int16_t>(session.walkEnd()));
  session.Fail("", damage);
  return EXIT_SOME_FAILED;
}

}  // namespace

int List(const Options &options) {
  Session session(options);
  if (!session.Prepare(false)) return EXIT_USAGE;
  std::vector<Row> rows;
  size_t entries = 0;
  Selection selection(options.names);
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *result) {
    bool refused = code == CX_ERR_BAD_HEADER || code == CX_ERR_BAD_ARGUMENT;
    if (code != CX_MSG_EXTRACTING && !refused) return false;
    ++entries;
    if (selection.Selects(entry->szName)) {
      rows.push_back(RowOf(entry, entry->szName));
      rows.back().unsafe = code == CX_ERR_BAD_HEADER;
    }
    *result = 1;  // listed, not extracted
    return true;
  };
  int16_t opened = CX_OK;
  // What the walk found came by notification; opened tells of a walk not made.
  (void)RunReading(session, "", CX_MODE_SUBDIRS, &opened);
  if (opened != CX_OK) return session.Unreadable(opened);
  if (entries > 0 || WalkEndText(session, session.walkEnd()).empty()) {
    if (options.json)
      PrintJson(rows);
    else
      PrintTable(rows);
  }
  if (WalkVerdict(session, entries) == EXIT_USAGE) return EXIT_USAGE;
  selection.ReportUnmatched(session);
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

int Test(const Options &options) {
  Session session(options);
  if (!session.Prepare(false)) return EXIT_USAGE;
  size_t entries = 0;  // entries met
  size_t tested = 0;
  size_t failuresBefore = 0;
  Selection selection(options.names);
  std::string lastTested;
  auto settleLast = [&]() {
    if (!lastTested.empty() && session.failures().size() == failuresBefore)
      SayVerbose("tested " + PrintableName(lastTested) + ": OK");
    lastTested.clear();
    failuresBefore = session.failures().size();
  };
  session.onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t, int16_t *result) {
    if (code == CX_MSG_EXTRACTING || code == CX_ERR_BAD_HEADER || code == CX_ERR_BAD_ARGUMENT) {
      ++entries;
      bool skip = !selection.Selects(session.Subject(entry->szName));
      if (code != CX_MSG_EXTRACTING) return skip;  // a refused name is reported when selected
      settleLast();
      *result = skip ? 1 : 0;
      if (!skip) {
        ++tested;
        lastTested = session.Subject(entry->szName);
        session.progress().Start("Testing", lastTested, entry->lOriginal_Size);
      }
      return true;
    }
    return false;
  };
  // One walk: each entry is expanded into a sink (nothing is written, no
  // room is needed), and one that fails is reported and passed over.
  int16_t opened = CX_OK;
  // What the walk found came by notification; opened tells of a walk not made.
  (void)RunReading(session, "", CX_MODE_SUBDIRS | CX_MODE_TEST | CX_MODE_GO_ON, &opened);
  settleLast();
  session.progress().Done();
  if (opened != CX_OK) return session.Unreadable(opened);
  int verdict = WalkVerdict(session, entries);
  if (verdict == EXIT_USAGE) return verdict;
  size_t failed = session.failures().size();
  Say(Grouped(tested) + (tested == 1 ? " entry" : " entries") + " tested, " +
      (failed == 0 ? "all OK" : Grouped(failed) + " failed"));
  selection.ReportUnmatched(session);
  return session.failures().empty() ? EXIT_DONE : EXIT_SOME_FAILED;
}

}  // namespace arq
