// headless: the backend without a screen (see headless.h). The response file
// is outside input: its lines only ever name buttons, texts and lines that the
// window tree already offers; nothing in it is run.
#include "pm/backends/headless/headless.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>

namespace {

// Runs the window core without a screen. Whenever the core waits in a modal dialog, WaitForInput
// performs the next response line, or presses the default button once the lines are used up; both
// search the window tree and act through the PmInput calls. An action that does not fit yet sleeps
// until something changes and is tried again at the next wait, while an impossible one, a stuck
// panel or a long silence stops setup through GiveUp. WindowChanged prints what comes into view,
// and PmReadResponseFile checks the response lines before they are used.
std::string Trim(const std::string &text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

bool SameName(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A dialog that holds a child dialog is taken for the wizard's frame; one without is a plain box.
bool HasPanels(HWND dialog) { return PmTopChildDialog(dialog) != nullptr; }

// The dialog on top with its current panel: the windows a person sees there.
std::vector<HWND> VisibleControls(HWND dialog) {
  std::vector<HWND> controls;
  // The panel's controls come before the dialog's own, so a search by name or kind meets the panel
  // first.
  if (HWND panel = PmTopChildDialog(dialog))
    for (HWND child : panel->children)
      if (child->visible) controls.push_back(child);
  for (HWND child : dialog->children)
    if (child->kind != PM_DIALOG && child->visible) controls.push_back(child);
  return controls;
}

void SplitLines(const std::string &text, const std::string &prefix, std::string *out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // A final newline adds no empty line, but empty lines in between are kept: "a\n" gives one
    // line and "a\n\nb" three. An empty text gives one line with just the prefix.
    if (!(end == text.size() && start == end && start != 0)) *out += prefix + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
}

// Writes a control as text into out, except push buttons, which gather in buttons so that the
// caller can put them on one last line such as "[Next] [Cancel]".
void RenderControl(HWND control, std::string *out, std::string *buttons) {
  std::string label = PmPlainLabel(control->text);
  switch (control->kind) {
    case PM_STATIC:
      if (!label.empty()) SplitLines(label, "", out);
      break;
    case PM_GROUPBOX:
      *out += "-- " + label + " --\n";
      break;
    case PM_PUSHBUTTON:
      *buttons += (buttons->empty() ? "[" : " [") + label + "]";
      break;
    case PM_RADIO:
      *out += std::string(control->checked ? "(*) " : "( ) ") + label + "\n";
      break;
    case PM_CHECKBOX:
      *out += std::string(control->checked ? "[x] " : "[ ] ") + label + "\n";
      break;
    // Uses the raw text and not the label, because a "~" typed into a field is content and not a
    // marker.
    case PM_ENTRY:
      *out += "> " + control->text + "\n";
      break;
    case PM_LISTBOX:
      for (size_t i = 0; i < control->items.size(); ++i)
        *out += std::string(static_cast<LONG>(i) == control->selection ? "* " : "  ") +
                PmHeadlessLine(control->items[i]) + "\n";
      break;
    case PM_MLE:
      if (!control->text.empty()) SplitLines(control->text, "| ", out);
      break;
    case PM_SLIDER:
      *out += "progress " + std::to_string(control->sliderPosition) + "\n";
      break;
    default:
      break;
  }
}

// The texts of a box, joined, for its one line of output.
std::string BoxText(HWND dialog) {
  std::string text;
  for (HWND child : dialog->children)
    if (child->kind == PM_STATIC && child->visible && !child->text.empty())
      text += (text.empty() ? "" : " ") + child->text;
  return text;
}

HWND OutermostDialog(HWND window) {
  HWND top = nullptr;
  // The walk goes on after the first dialog and keeps the last one met, so a control on a panel
  // leads to the frame and not to the panel.
  for (HWND at = window; at != nullptr && at->kind != PM_DESKTOP; at = at->parent)
    if (at->kind == PM_DIALOG) top = at;
  return top;
}

class Headless : public PmBackend {
 public:
  explicit Headless(const HeadlessOptions &options) : options_(options) {}

  const char *Name() const override { return "headless"; }

  void WindowChanged(HWND window, PmChange change) override {
    // Only a panel raised while the frame already runs modally is printed here. The first panel is
    // printed when the frame is shown, so it does not appear twice.
    if (change == PM_CHANGE_TOP && window->kind == PM_DIALOG && window->parent != nullptr &&
        window->parent->kind == PM_DIALOG && window->parent->modal) {
      Print("panel: " + std::string(window->dialog != nullptr ? window->dialog->name : "?"));
    } else if (change == PM_CHANGE_SHOWN && window->kind == PM_DIALOG && window->modal) {
      if (HasPanels(window)) {
        Print("window: " + window->text);
        HWND panel = PmTopChildDialog(window);
        Print("panel: " + std::string(panel->dialog != nullptr ? panel->dialog->name : "?"));
      } else {
        Print("box: " + window->text + ": " + BoxText(window));
      }
    } else if (change == PM_CHANGE_TEXT && window->kind == PM_STATIC && ShownOnTop(window)) {
      Print("text: " + window->text);
    } else if (change == PM_CHANGE_STATE && window->kind == PM_SLIDER && ShownOnTop(window)) {
      Print("progress: " + std::to_string(window->sliderPosition));
    }
    std::lock_guard<std::mutex> hold(lock_);
    // The change is only remembered: the next Sleep returns at once, and the caller looks at the
    // window tree again.
    changed_ = true;
  }

  void WaitForInput(HWND modal) override {
    // Without a modal dialog there is nothing to answer, so only a message or a change can bring
    // things forward.
    if (modal == nullptr) {
      Sleep();
      return;
    }
    if (next_ < options_.responses.size()) {
      Scripted(modal);
      return;
    }
    Defaults(modal);
  }

  void WakeUp() override {
    std::lock_guard<std::mutex> hold(lock_);
    // The flag is set under the lock, so a wake-up that comes just before Sleep starts to wait is
    // not lost.
    woken_ = true;
    signal_.notify_all();
  }

  SWP DesktopSize() override { return SWP{0, 0, 1280, 800}; }
  void CharacterSize(LONG *width, LONG *height) override {
    *width = 8;
    *height = 16;
  }

 private:
  bool ShownOnTop(HWND window) {
    HWND top = OutermostDialog(window);
    if (top == nullptr || !top->modal) return false;
    // A text or slider counts only when it stands directly on the modal dialog or on its top
    // panel; changes on covered panels print nothing.
    HWND panel = window->parent;
    return panel == top || PmTopChildDialog(top) == panel;
  }

  void Print(const std::string &line) {
    if (options_.out == nullptr) return;
    fprintf(options_.out, "%s\n", line.c_str());
    // Flushed line by line, so that a reader at the other end of a pipe can follow along while
    // setup runs.
    fflush(options_.out);
  }

  // Waits for a message or any change; gives up after the idle limit.
  void Sleep() {
    std::unique_lock<std::mutex> hold(lock_);
    bool arrived = signal_.wait_for(hold, std::chrono::seconds(options_.idleSeconds),
                                    [this] { return woken_ || changed_; });
    // One sleep uses up both flags, however many changes or wake-ups came before it.
    woken_ = changed_ = false;
    if (!arrived) {
      // GiveUp calls into the core with the lock released: lock_ is not recursive, so a callback
      // to WakeUp or WindowChanged from there would otherwise block for good.
      hold.unlock();
      GiveUp("nothing happened for " + std::to_string(options_.idleSeconds) + " seconds");
    }
  }

  void GiveUp(const std::string &why) {
    fprintf(stderr, "headless: %s; setup stops\n", why.c_str());
    PmQuitAll();
  }

  void Defaults(HWND modal) {
    HWND panel = PmTopChildDialog(modal);
    // Enter was already tried on this same panel and it is still on top, so pressing again could
    // go on without end.
    if (panel != nullptr && panel == lastForwardPanel_) {
      GiveUp("the panel \"" + std::string(panel->dialog != nullptr ? panel->dialog->name : "?") +
             "\" does not let setup go on");
      return;
    }
    HWND focus = modal->focus;
    bool wizard = HasPanels(modal);
    // In the wizard the default never cancels: while only Cancel is offered, wait.
    if (wizard && (focus == nullptr || focus->id == DID_CANCEL || !PmAcceptsInput(focus))) {
      Sleep();
      return;
    }
    if (wizard) lastForwardPanel_ = panel;
    // The name is taken before the press, since the press can move the focus or close the dialog.
    std::string label = focus != nullptr ? PmButtonName(focus->text) : "";
    if (!PmInputEnter(modal)) {
      Sleep();
      return;
    }
    Print("press: " + label);
  }

  void Scripted(HWND modal) {
    // A scripted action may change what the panel accepts, so the defaults get a fresh try on it
    // afterwards.
    lastForwardPanel_ = nullptr;
    const std::string &line = options_.responses[next_];
    size_t blank = line.find(' ');
    std::string verb = line.substr(0, blank);
    std::string argument = blank == std::string::npos ? "" : Trim(line.substr(blank + 1));
    Outcome outcome = Perform(modal, verb, argument);
    if (outcome == DONE || outcome == SHOWN) {
      ++next_;
      if (outcome == DONE) Print(verb + ": " + argument);
    } else if (outcome == NOT_YET) {
      // next_ stays where it is, so the same line is tried again at the next wait.
      Sleep();
    } else {
      GiveUp("cannot " + line);
    }
  }

  // DONE and SHOWN use up the response line, but only DONE is echoed, as a snapshot has already
  // been printed. NOT_YET keeps the line for another try, and IMPOSSIBLE stops setup.
  enum Outcome { DONE, SHOWN, NOT_YET, IMPOSSIBLE };

  Outcome Perform(HWND modal, const std::string &verb, const std::string &argument) {
    if (verb == "press") return Press(modal, argument);
    if (verb == "type") return Type(modal, argument);
    if (verb == "show") {
      Print("show:");
      Print(PmHeadlessSnapshot(modal) + "show: end");
      return SHOWN;
    }
    if (verb == "select" || verb == "tick" || verb == "untick") return Choose(modal, verb, argument);
    return IMPOSSIBLE;
  }

  Outcome Press(HWND modal, const std::string &name) {
    bool present = false;
    for (HWND control : AllControls(modal)) {
      bool pressable = control->kind == PM_PUSHBUTTON || control->kind == PM_RADIO;
      if (!pressable || !SameName(PmButtonName(control->text), name)) continue;
      // Hidden and disabled controls are searched too: a button that exists but refuses the press
      // makes the action wait instead of fail. The loop goes on, as another control may bear the
      // same name.
      present = true;
      if (PmInputPress(control)) return DONE;
    }
    return present || Busy(modal) ? NOT_YET : IMPOSSIBLE;
  }

  // The dialog offers nothing but Cancel: something is under way (a copy),
  // so an action that does not fit yet waits for what comes next.
  static bool Busy(HWND modal) {
    for (HWND child : modal->children)
      if (child->kind == PM_PUSHBUTTON && child->visible && child->id != DID_CANCEL) return false;
    // A plain box is never busy, so a name it does not have fails at once.
    return HasPanels(modal);
  }

  // Every control of the dialog and of its top panel, hidden ones included.
  std::vector<HWND> AllControls(HWND modal) {
    std::vector<HWND> controls;
    if (HWND panel = PmTopChildDialog(modal))
      controls.insert(controls.end(), panel->children.begin(), panel->children.end());
    for (HWND child : modal->children)
      if (child->kind != PM_DIALOG) controls.push_back(child);
    return controls;
  }

  Outcome Type(HWND modal, const std::string &text) {
    // The text goes to the first visible entry field, with the top panel's fields ahead of the
    // dialog's.
    for (HWND control : VisibleControls(modal))
      if (control->kind == PM_ENTRY) return PmInputSetText(control, text) ? DONE : IMPOSSIBLE;
    return Busy(modal) ? NOT_YET : IMPOSSIBLE;
  }

  Outcome Choose(HWND modal, const std::string &verb, const std::string &name) {
    for (HWND control : VisibleControls(modal)) {
      if (control->kind == PM_CHECKBOX && SameName(PmPlainLabel(control->text), name)) {
        if (verb == "select") return IMPOSSIBLE;
        // A press toggles the box, so a box that is already as wanted must be left alone.
        if (control->checked == (verb == "tick")) return DONE;
        return PmInputPress(control) ? DONE : IMPOSSIBLE;
      }
      if (control->kind != PM_LISTBOX) continue;
      for (size_t i = 0; i < control->items.size(); ++i) {
        if (!SameName(control->items[i].text, name)) continue;
        LONG index = static_cast<LONG>(i);
        // The space key further down acts on the selected line, so the line is selected before it
        // is ticked.
        if (control->selection != index && !PmInputSelect(control, index)) return IMPOSSIBLE;
        if (verb == "select") return DONE;
        // The tick is read from the line's drawn text, so outstanding painting has to be done
        // first, and again after the key.
        PmPaintPending();
        bool ticked = PmHeadlessLine(control->items[i]).rfind("[x]", 0) == 0;
        if (ticked == (verb == "tick")) return DONE;
        if (!PmInputKey(control, VK_SPACE)) return IMPOSSIBLE;
        PmPaintPending();
        ticked = PmHeadlessLine(control->items[i]).rfind("[x]", 0) == 0;
        // The list may take the key and still leave the tick as it was; the second look tells that
        // apart from success.
        return ticked == (verb == "tick") ? DONE : IMPOSSIBLE;
      }
    }
    return Busy(modal) ? NOT_YET : IMPOSSIBLE;
  }

  HeadlessOptions options_;
  // Index of the first response not yet carried out; once it reaches the end, the defaults take
  // over.
  size_t next_ = 0;
  HWND lastForwardPanel_ = nullptr;
  std::mutex lock_;
  std::condition_variable signal_;
  bool woken_ = false;
  bool changed_ = false;
};

}  // namespace

std::unique_ptr<PmBackend> PmMakeHeadless(const HeadlessOptions &options) {
  return std::make_unique<Headless>(options);
}

namespace {

// The whole of a response file: a regular file of at most
// RESPONSE_FILE_LIMIT bytes. A directory, a FIFO, a device or a larger
// file is refused, never read as an empty file or without end.
bool ReadBounded(const std::string &path, std::string *text, std::string *error) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the file type
  // can be checked.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status;
  std::string why;
  // The check is made on the open descriptor, so it concerns the very file that is read
  // afterwards.
  if (fd < 0 || fstat(fd, &status) != 0) why = std::string("cannot be read: ") + strerror(errno);
  else if (!S_ISREG(status.st_mode)) why = "is not a regular file";
  while (why.empty()) {
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any data arrives; that is no error, and the read is
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) why = std::string("cannot be read: ") + strerror(errno);
    if (got <= 0) break;
    text->append(buffer, static_cast<size_t>(got));
    if (text->size() > RESPONSE_FILE_LIMIT) why = "is larger than 1 MB";  // also when it grows while read
  }
  if (fd >= 0) close(fd);
  if (why.empty()) return true;
  *error = "the response file " + path + " " + why;
  return false;
}

// A line less its comment: "#" at the start or after a blank begins one.
std::string WithoutComment(const std::string &line) {
  // "press Next # go on" loses its end, while "type a#b" stays whole because no blank stands
  // before the "#".
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

}  // namespace

bool PmReadResponseFile(const std::string &path, std::vector<std::string> *actions, std::string *error) {
  std::string text;
  if (!ReadBounded(path, &text, error)) return false;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Empty and comment lines are counted as well, so the number in an error message is the line's
    // place in the file.
    ++number;
    line = Trim(WithoutComment(line));
    if (line.empty()) continue;
    // Only a space ends the verb: "press" followed by a tab is not recognised and the line is
    // refused.
    std::string verb = line.substr(0, line.find(' '));
    if (verb != "press" && verb != "type" && verb != "select" && verb != "tick" && verb != "untick" && verb != "show") {
      *error = path + ":" + std::to_string(number) + ": not an action: " + line;
      // Lines accepted before the bad one are already in actions, so the caller must not use the
      // list after a failure.
      return false;
    }
    actions->push_back(line);
  }
  return true;
}

std::string PmHeadlessLine(const PmListItem &item) { return PmLineText(item); }

std::string PmHeadlessSnapshot(HWND dialog) {
  // List lines are rendered from what their owner has drawn, so pending painting is done before
  // anything is read.
  PmPaintPending();
  std::string out, buttons;
  if (!dialog->text.empty()) out += "[" + dialog->text + "]\n";
  if (HWND panel = PmTopChildDialog(dialog)) {
    out += "== " + std::string(panel->dialog != nullptr ? panel->dialog->name : "") + "\n";
    for (HWND child : panel->children)
      if (child->visible) RenderControl(child, &out, &buttons);
    out += "==\n";
  }
  for (HWND child : dialog->children)
    if (child->kind != PM_DIALOG && child->visible) RenderControl(child, &out, &buttons);
  // The buttons of the panel and of the dialog come together in one line at the end, the panel's
  // first.
  if (!buttons.empty()) out += buttons + "\n";
  return out;
}
