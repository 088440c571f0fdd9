// automation: the dry run's report, the JSON progress lines and the answers
// recorded for --save-response. Texts in the JSON lines come from the setup
// script and the file system: they are escaped as JSON strings.
#include "setup/automation.h"

#include <mutex>
#include <vector>

#include "setup/state.h"
#include "setup/resources.h"
#include "setup/wizard.h"
#include "shell/files.h"

// Reports an install's progress as JSON lines, prints what a dry run would do, and collects the
// user's answers as lines of a response file. The JSON reports all pass through Emit, which drops
// them while no stream is set and writes each line whole under the lock. Answers take a separate
// path: QsRecordFrameButton stores the state of the panel and then the button pressed, and
// QsSaveAnswers writes the list out.
bool qsDryRun = false;

namespace {

std::mutex lock;  // the copy worker reports as well as the main thread
// Borrowed from the caller and not closed here; null turns the JSON lines off.
FILE *json = nullptr;
bool recording = false;
std::vector<std::string> answers;

// Indexed by panel number, so the order must follow the QS_PANEL_ values. A new panel without a
// name here would leave a null pointer that Quoted cannot take.
const char *const PANEL_NAMES[QS_PANEL_COUNT] = {"Welcome",      "License",    "Readme",  "Destination",
                                                 "Install type", "Components", "Summary", "Copying",
                                                 "Options",      "Finish"};

std::string Quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One object of string fields (and numbers given as already formatted text).
void Emit(const char *event, std::initializer_list<std::pair<const char *, std::string>> fields) {
  // Values go out as they are, so callers must pass text through Quoted and numbers bare: 40
  // percent gives {"event":"progress","percent":40}.
  std::lock_guard<std::mutex> hold(lock);
  if (json == nullptr) return;
  std::string line = std::string("{\"event\":") + Quoted(event);
  for (const auto &[name, value] : fields) line += std::string(",") + Quoted(name) + ":" + value;
  line += "}\n";
  fputs(line.c_str(), json);
  fflush(json);
}

void Record(const std::string &line) {
  if (recording) answers.push_back(line);
}

// A control's text as a response file names it: without the mnemonic marks.
std::string TextOf(HWND window) {
  std::string text = PmWindowText(window), plain;
  for (char c : text)
    if (c != '~') plain += c;
  return plain;
}

// What the panel on top holds that a response file sets before pressing a button.
void RecordPanelState(int32_t index) {
  HWND panel = Panels[index];
  if (index == QS_PANEL_DESTINATION) {
    Record("type " + PmWindowText(WinWindowFromID(panel, QS_ID_DEST_ENTRY)));
  } else if (index == QS_PANEL_INSTALLTYPE) {
    for (ULONG id : {QS_ID_TYPE_TYPICAL, QS_ID_TYPE_COMPACT, QS_ID_TYPE_CUSTOM})
      if (WinSendDlgItemMsg(panel, id, BM_QUERYCHECK, 0, 0) != 0) Record("press " + TextOf(WinWindowFromID(panel, id)));
  } else if (index == QS_PANEL_COMPONENTS) {
    // Both states are recorded for each component, so a replay does not depend on which ones are
    // selected by default.
    for (CompRecord *component = comp; component != nullptr; component = component->next)
      Record(std::string(component->selected ? "tick " : "untick ") + component->name);
  } else if (index == QS_PANEL_OPTIONS) {
    for (ULONG id = QS_ID_OPTION_FIRST; id <= QS_ID_OPTION_LAST; ++id) {
      HWND box = WinWindowFromID(panel, id);
      if (WinIsWindowVisible(box))
        Record(std::string(WinSendMsg(box, BM_QUERYCHECK, 0, 0) != 0 ? "tick " : "untick ") + TextOf(box));
    }
  }
}

}  // namespace

void QsSetProgressJson(FILE *out) { json = out; }

void QsReportPanel(int32_t index) {
  // The range check keeps a bad index out of PANEL_NAMES.
  if (index >= 0 && index < QS_PANEL_COUNT)
    Emit("panel", {{"index", std::to_string(index)}, {"name", Quoted(PANEL_NAMES[index])}});
}

void QsReportFile(const char *component, const char *name, const char *target) {
  // Saves the path mapping when no JSON is wanted; Emit tests the stream again under the lock.
  if (json == nullptr) return;
  char host[QS_PATH_SIZE];
  // If the target cannot be mapped to a host path, it is reported as given.
  const char *shown = dos_HostPath(target, host, sizeof host, DOS_RESOLVE_PARENT) == 0 ? host : target;
  Emit("file", {{"component", Quoted(component)}, {"name", Quoted(name)}, {"target", Quoted(shown)}});
}

void QsReportPercent(long percent) { Emit("progress", {{"percent", std::to_string(percent)}}); }

void QsReportMessage(const char *caption, const char *text) {
  Emit("message", {{"caption", Quoted(caption != nullptr ? caption : "")}, {"text", Quoted(text != nullptr ? text : "")}});
}

void QsReportEnd(int status) { Emit("end", {{"status", std::to_string(status)}}); }

void QsReportDryRun(const char *action, const std::string &what) {
  if (json != nullptr) {
    // Emit takes the same lock, which is not recursive, so this branch must come before the lock
    // below.
    Emit("dry-run", {{"action", Quoted(action)}, {"what", Quoted(what)}});
    return;
  }
  std::lock_guard<std::mutex> hold(lock);
  printf("would %s %s\n", action, what.c_str());
  fflush(stdout);
}

void QsRecordAnswers(bool on) {
  recording = on;
  // The list is emptied when recording is switched off as well as on, so QsSaveAnswers has to be
  // called before QsRecordAnswers(false).
  answers.clear();
}

void QsRecordPress(const char *label) { Record(std::string("press ") + label); }

void QsRecordFrameButton(int32_t index, ULONG id, uint32_t buttons) {
  if (!recording || index < 0 || index >= QS_PANEL_COUNT || index == QS_PANEL_COPYING) return;
  const char *label = nullptr;
  if (id == QS_ID_BACK && (buttons & QS_BUT_BACK)) label = "Back";
  else if (id == QS_ID_FORWARD)
    label = (buttons & QS_BUT_FINISH) ? "Finish" : (buttons & QS_BUT_YESNO) ? "Yes" : "Next";
  else if (id == QS_ID_CANCEL) label = (buttons & QS_BUT_YESNO) ? "No" : "Cancel";
  // A Back press while the panel does not offer Back, or an unknown id, ends here and records
  // nothing.
  if (label == nullptr) return;
  // The panel's state goes first because a replay must set the controls before the press leaves
  // the panel.
  RecordPanelState(index);
  QsRecordPress(label);
}

bool QsSaveAnswers(const std::string &path) {
  std::string text = "# The answers of an install, for --response.\n";
  for (const std::string &line : answers) text += line + "\n";
  return ShellPlaceFile(path, text, 0644, true);
}
