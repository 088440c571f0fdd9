// tui: the terminal backend of the window core (ncurses). It draws the modal
// dialogs in the middle of the terminal, one character cell for 4 by 8 dialog
// units, so the 315 by 166 unit wizard takes 80 by 23 cells; the last line
// names the keys. Tab and the arrows move, Space ticks or presses, Enter
// presses the focused or the default button, Esc is Cancel, Page Up and Page
// Down scroll the texts, Ctrl-C asks to close. Resizing the terminal redraws;
// a terminal smaller than the wizard shows a request to enlarge it meanwhile.
#ifndef PLATFORM_PM_TUI_H
#define PLATFORM_PM_TUI_H

#include <memory>
#include <string>
#include <vector>

#include "pm/backend.h"

// The smallest terminal the wizard fits in.
constexpr int PM_TUI_MIN_COLUMNS = 80, PM_TUI_MIN_ROWS = 24;

// Opens the terminal on standard input and output. Null, with the reason in
// one line in *why, when they are not a terminal, the terminal is unknown or
// smaller than PM_TUI_MIN_COLUMNS by PM_TUI_MIN_ROWS.
[[nodiscard]] std::unique_ptr<PmBackend> PmMakeTui(std::string *why);

// Breaks a text into lines of at most width columns: at blanks where it can,
// inside a word longer than a line; every "\n" ends a line. UTF-8 sequences
// count as one column and are never split.
[[nodiscard]] std::vector<std::string> PmTuiWrap(const std::string &text, int width);

#endif  // PLATFORM_PM_TUI_H
