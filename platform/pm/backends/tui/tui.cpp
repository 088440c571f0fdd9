// tui: the terminal backend (see tui.h): opens the terminal, waits for keys
// and for the core's wake-ups on one poll, and turns keys into the core's
// input operations. Keys are outside input only in the sense that every one
// goes through those operations, which refuse what the screen does not offer.
#include "pm/backends/tui/tui.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "pm/backends/tui/screen.h"

namespace {

using pm_tui::Placed;
using pm_tui::View;

constexpr int KEY_CTRL_A = 1, KEY_CTRL_C = 3, KEY_CTRL_E = 5, KEY_CTRL_H = 8, KEY_CTRL_K = 11, KEY_CTRL_U = 21;
constexpr int KEY_ESCAPE = 27, KEY_DELETE_BACK = 127;
constexpr int ESCAPE_DELAY_MS = 25;

// The wake-up pipe: the core's WakeUp and the signal handlers write a byte.
int wakeRead = -1, wakeWrite = -1;
std::atomic<bool> resized{false};
std::atomic<bool> hungUp{false};

void Poke() {
  if (wakeWrite >= 0) {
    char byte = 1;
    ssize_t ignored = write(wakeWrite, &byte, 1);
    (void)ignored;
  }
}

void OnResize(int) {
  resized = true;
  Poke();
}

void OnHangUp(int) {
  hungUp = true;
  Poke();
}

bool TerminalSize(int *rows, int *cols) {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *cols = size.ws_col;
  return true;
}

bool IsPrintable(int key) { return key >= 0x20 && key < 0x100 && key != KEY_DELETE_BACK; }

// Steps back over a whole UTF-8 sequence.
size_t PreviousCharacter(const std::string &text, size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

size_t NextCharacter(const std::string &text, size_t at) {
  if (at >= text.size()) return text.size();
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

class Tui : public PmBackend {
 public:
  Tui(SCREEN *screen, bool utf8) : screen_(screen) {
    view_.utf8 = utf8;
    pm_tui::InitColours(&view_);
  }

  ~Tui() override {
    endwin();
    delscreen(screen_);
    signal(SIGWINCH, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    close(wakeRead);
    close(wakeWrite);
    wakeRead = wakeWrite = -1;
  }

  const char *Name() const override { return "tui"; }

  void WindowChanged(HWND window, PmChange change) override {
    if (change == PM_CHANGE_DESTROYED) {
      view_.scroll.erase(window);
      remembered_.erase(window);
      if (view_.focus == window) view_.focus = nullptr;
      if (coreFocus_.control == window) coreFocus_.control = nullptr;
      if (modal_ == window) modal_ = nullptr;
    }
    if (change == PM_CHANGE_TEXT && window->kind == PM_MLE) view_.scroll.erase(window);
  }

  void WaitForInput(HWND modal) override {
    if (hungUp) {
      PmQuitAll();
      return;
    }
    if (resized.exchange(false)) Resize();
    if (modal != nullptr) {
      AdoptCoreFocus(modal);
      placed_ = pm_tui::DrawScreen(&view_);
      refresh();
    }
    struct pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) return;  // a signal: the next call looks at it
    if (waits[1].revents & POLLIN) Drain();
    if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      PmQuitAll();  // the terminal is gone
      return;
    }
    if (waits[0].revents & POLLIN) ReadKeys(modal);
  }

  void WakeUp() override { Poke(); }

  SWP DesktopSize() override { return SWP{0, 0, COLS * pm_tui::UNITS_PER_COLUMN, LINES * pm_tui::UNITS_PER_ROW}; }

  // A "pixel" here is a dialog unit: a cell is 4 by 8 of them.
  void CharacterSize(LONG *width, LONG *height) override {
    *width = pm_tui::UNITS_PER_COLUMN;
    *height = pm_tui::UNITS_PER_ROW;
  }

 private:
  void Drain() {
    char bytes[64];
    while (read(wakeRead, bytes, sizeof bytes) > 0) {
    }
  }

  void Resize() {
    int rows = 0, cols = 0;
    if (TerminalSize(&rows, &cols)) resizeterm(rows, cols);
    clearok(curscr, TRUE);
  }

  // Follows the core when it moves the focus (a new panel, a box). A dialog
  // that a box covered gets back the focus it had (the field whose text the
  // box refused), unless the core moved its focus meanwhile.
  void AdoptCoreFocus(HWND modal) {
    CoreFocus core{modal->focus, modal->focusSets};
    std::vector<HWND> order = PmFocusOrder(modal);
    auto offered = [&order](HWND control) { return std::find(order.begin(), order.end(), control) != order.end(); };
    if (modal != modal_) {
      if (modal_ != nullptr) remembered_[modal_] = Remembered{coreFocus_, view_.focus};
      modal_ = modal;
      auto found = remembered_.find(modal);
      bool restore = found != remembered_.end() && found->second.core == core && offered(found->second.focus);
      HWND back = restore ? found->second.focus : nullptr;
      remembered_.erase(modal);
      if (back != nullptr) {
        coreFocus_ = core;
        SetFocus(back);
        return;
      }
    } else if (core == coreFocus_ && offered(view_.focus)) {
      return;
    }
    coreFocus_ = core;
    SetFocus(offered(core.control) ? core.control : (order.empty() ? nullptr : order.front()));
  }

  void SetFocus(HWND control) {
    view_.focus = control;
    view_.cursor = control != nullptr ? control->text.size() : 0;
  }

  void MoveFocus(HWND modal, int step) {
    std::vector<HWND> order = PmFocusOrder(modal);
    if (order.empty()) return;
    auto at = std::find(order.begin(), order.end(), view_.focus);
    long index = at == order.end() ? 0 : (at - order.begin()) + step;
    index = (index % static_cast<long>(order.size()) + static_cast<long>(order.size())) % static_cast<long>(order.size());
    SetFocus(order[static_cast<size_t>(index)]);
  }

  void ReadKeys(HWND modal) {
    for (int key = getch(); key != ERR; key = getch()) {
      if (modal == nullptr || PmQuitRequested()) continue;
      if (key == KEY_RESIZE) {
        clearok(curscr, TRUE);
        continue;
      }
      if (key == KEY_ESCAPE) {
        int next = getch();
        if (next == ERR) {
          (void)PmInputEscape(modal);  // no Cancel button: Escape does nothing
          continue;
        }
        if (Mnemonic(modal, next)) continue;
        key = next;
      }
      HandleKey(modal, key);
    }
  }

  // A key the control refuses does nothing, as on a disabled control: the
  // answers of the core's input operations are not needed here.
  void HandleKey(HWND modal, int key) {
    HWND focus = view_.focus;
    if (key == KEY_CTRL_C) {
      (void)PmInputClose(modal);
    } else if (key == '\t') {
      MoveFocus(modal, 1);
    } else if (key == KEY_BTAB) {
      MoveFocus(modal, -1);
    } else if (key == '\n' || key == '\r' || key == KEY_ENTER) {
      // The focused button, else the default one: the key line names it.
      if (HWND button = PmEnterButton(modal, focus)) (void)PmInputPress(button);
    } else if (key == KEY_NPAGE || key == KEY_PPAGE) {
      Page(modal, key == KEY_NPAGE ? 1 : -1);
    } else if (focus != nullptr && focus->kind == PM_ENTRY && EditEntry(focus, key)) {
    } else if (focus != nullptr && focus->kind == PM_LISTBOX && ListKey(focus, key)) {
    } else if (focus != nullptr && focus->kind == PM_MLE && TextKey(focus, key)) {
    } else if (key == ' ') {
      if (focus != nullptr) (void)PmInputPress(focus);
    } else if (key == KEY_UP || key == KEY_LEFT) {
      Arrow(modal, -1);
    } else if (key == KEY_DOWN || key == KEY_RIGHT) {
      Arrow(modal, 1);
    } else if (IsPrintable(key)) {
      (void)Mnemonic(modal, key);  // a letter no control marks is ignored
    }
  }

  // Arrows move the focus; in a group of radio buttons they also choose.
  void Arrow(HWND modal, int step) {
    HWND before = view_.focus;
    MoveFocus(modal, step);
    if (before != nullptr && before->kind == PM_RADIO && view_.focus != nullptr && view_.focus->kind == PM_RADIO)
      (void)PmInputPress(view_.focus);  // a disabled radio button keeps the choice as it is
  }

  // A letter reaches the control whose label marks it with "~" (the core
  // settles letters that two labels share).
  [[nodiscard]] bool Mnemonic(HWND modal, int key) {
    if (!IsPrintable(key)) return false;
    HWND reached = PmInputMnemonic(modal, key);
    if (reached != nullptr) SetFocus(reached);
    return reached != nullptr;
  }

  const Placed *PlacedOf(HWND window) const {
    for (const Placed &placed : placed_)
      if (placed.window == window) return &placed;
    return nullptr;
  }

  int VisibleRows(HWND window) const {
    const Placed *placed = PlacedOf(window);
    return placed != nullptr ? std::max(1, placed->area.rows - ((window->style & PM_BORDER) ? 2 : 0)) : 1;
  }

  void Scroll(HWND text, int lines) {
    const Placed *placed = PlacedOf(text);
    int count = placed != nullptr ? placed->lines : 0;
    int &first = view_.scroll[text];
    first = std::clamp(first + lines, 0, std::max(0, count - VisibleRows(text)));
  }

  // Page keys scroll the focused text, else the first text of the panel.
  void Page(HWND modal, int direction) {
    HWND text = view_.focus != nullptr && view_.focus->kind == PM_MLE ? view_.focus : nullptr;
    for (const Placed &placed : placed_)
      if (text == nullptr && placed.window->kind == PM_MLE) text = placed.window;
    if (text != nullptr) {
      Scroll(text, direction * std::max(1, VisibleRows(text) - 1));
    } else if (view_.focus != nullptr && view_.focus->kind == PM_LISTBOX) {
      (void)ListKey(view_.focus, direction > 0 ? KEY_END : KEY_HOME);  // always its key
    }
    (void)modal;
  }

  bool TextKey(HWND text, int key) {
    switch (key) {
      case KEY_UP: Scroll(text, -1); return true;
      case KEY_DOWN: Scroll(text, 1); return true;
      case KEY_HOME: Scroll(text, -1 << 20); return true;
      case KEY_END: Scroll(text, 1 << 20); return true;
      default: return false;
    }
  }

  [[nodiscard]] bool ListKey(HWND list, int key) {
    LONG count = static_cast<LONG>(list->items.size());
    LONG selection = list->selection;
    LONG wanted = selection;
    switch (key) {
      case KEY_UP: wanted = selection == LIT_NONE ? 0 : selection - 1; break;
      case KEY_DOWN: wanted = selection == LIT_NONE ? 0 : selection + 1; break;
      case KEY_HOME: wanted = 0; break;
      case KEY_END: wanted = count - 1; break;
      case ' ':
        if (selection == LIT_NONE) (void)PmInputSelect(list, 0);  // refused: nothing changes
        (void)PmInputKey(list, VK_SPACE);
        return true;
      default: return false;
    }
    if (wanted >= 0 && wanted < count && wanted != selection) (void)PmInputSelect(list, wanted);
    return true;
  }

  // The keys of a line editor: arrows, Home and End (Ctrl-A, Ctrl-E),
  // Backspace and Delete, Ctrl-U deletes up to the insertion point (the
  // whole field when it stands at the end, as it does when the field gets
  // the focus), Ctrl-K from it to the end.
  bool EditEntry(HWND entry, int key) {
    std::string text = entry->text;
    size_t &cursor = view_.cursor;
    cursor = std::min(cursor, text.size());
    if (key == KEY_LEFT) {
      cursor = PreviousCharacter(text, cursor);
    } else if (key == KEY_RIGHT) {
      cursor = NextCharacter(text, cursor);
    } else if (key == KEY_HOME || key == KEY_CTRL_A) {
      cursor = 0;
    } else if (key == KEY_END || key == KEY_CTRL_E) {
      cursor = text.size();
    } else if (key == KEY_BACKSPACE || key == KEY_DELETE_BACK || key == KEY_CTRL_H) {
      size_t from = PreviousCharacter(text, cursor);
      text.erase(from, cursor - from);
      cursor = from;
    } else if (key == KEY_DC) {
      text.erase(cursor, NextCharacter(text, cursor) - cursor);
    } else if (key == KEY_CTRL_U) {
      text.erase(0, cursor);
      cursor = 0;
    } else if (key == KEY_CTRL_K) {
      text.erase(cursor);
    } else if (IsPrintable(key)) {
      text.insert(cursor, 1, static_cast<char>(key));
      ++cursor;
    } else {
      return false;
    }
    // A refused edit leaves the entry's text as it was; the cursor follows that text.
    if (text != entry->text) (void)PmInputSetText(entry, text);
    cursor = std::min(cursor, entry->text.size());
    return true;
  }

  // The focus the program gave a dialog, and how many times it gave one.
  struct CoreFocus {
    HWND control = nullptr;
    unsigned sets = 0;
    bool operator==(const CoreFocus &other) const { return control == other.control && sets == other.sets; }
  };

  // Where the focus was in a dialog that a box covers.
  struct Remembered {
    CoreFocus core;  // the core's focus then
    HWND focus;      // the control that had it on the screen
  };

  SCREEN *screen_;
  View view_;
  std::vector<Placed> placed_;
  CoreFocus coreFocus_;
  HWND modal_ = nullptr;
  std::map<HWND, Remembered> remembered_;
};

bool MakeWakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakeRead = ends[0];
  wakeWrite = ends[1];
  return true;
}

void Catch(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

std::unique_ptr<PmBackend> PmMakeTui(std::string *why) {
  const char *term = getenv("TERM");
  int rows = 0, cols = 0;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *why = "standard input and output are not a terminal";
    return nullptr;
  }
  if (term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0) {
    *why = "the terminal type (TERM) is not set";
    return nullptr;
  }
  if (!TerminalSize(&rows, &cols)) {
    *why = "the terminal's size cannot be read";
    return nullptr;
  }
  if (cols < PM_TUI_MIN_COLUMNS || rows < PM_TUI_MIN_ROWS) {
    *why = "the terminal is " + std::to_string(cols) + " x " + std::to_string(rows) + "; the wizard needs " +
           std::to_string(PM_TUI_MIN_COLUMNS) + " x " + std::to_string(PM_TUI_MIN_ROWS);
    return nullptr;
  }
  // Only the character type follows the environment: numbers keep their C form.
  setlocale(LC_CTYPE, "");
  bool utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  SCREEN *screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    *why = std::string("the terminal type \"") + term + "\" is not known here";
    return nullptr;
  }
  if (!MakeWakePipe()) {
    endwin();
    delscreen(screen);
    *why = "no pipe for the terminal's wake-ups";
    return nullptr;
  }
  set_term(screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(ESCAPE_DELAY_MS);
  // Ours replace the library's: a resize or a hang-up wakes the poll from any thread.
  Catch(SIGWINCH, OnResize);
  Catch(SIGHUP, OnHangUp);
  Catch(SIGTERM, OnHangUp);
  return std::make_unique<Tui>(screen, utf8);
}
