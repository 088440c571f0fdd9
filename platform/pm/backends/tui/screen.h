// screen.h: what the terminal backend's drawing and its input share; internal
// to the tui backend.
#ifndef PLATFORM_PM_TUI_SCREEN_H
#define PLATFORM_PM_TUI_SCREEN_H

#include <map>
#include <string>
#include <vector>

#include "pm/backend.h"

namespace pm_tui {

// Cells per dialog unit: a cell is 4 units wide and 8 high (a character).
constexpr int UNITS_PER_COLUMN = 4, UNITS_PER_ROW = 8;

// A rectangle of character cells.
struct Area {
  int row = 0, col = 0, rows = 0, cols = 0;
};

// What the drawing needs besides the window tree, kept by the input side.
struct View {
  HWND focus = nullptr;          // the control with the keyboard focus
  std::map<HWND, int> scroll;    // first line shown of a text or a list
  size_t cursor = 0;             // the insertion point (bytes) in the focused entry field
  bool utf8 = false;             // the terminal takes UTF-8 (block characters)
  bool richColours = false;      // 256 colours and enough pairs for pictures
};

// One control as drawn, for the input side (page sizes, lines of a text).
struct Placed {
  HWND window;
  Area area;                 // where it was drawn
  int lines = 0;             // text lines (an MLE) or list lines
};

// Sets up the colour pairs; once, after the terminal is open.
void InitColours(View *view);
// Draws the running modal dialogs, outermost first, and the key line; the
// controls of the dialog on top as placed. Shows a request to enlarge the
// terminal instead when the dialog on top does not fit.
[[nodiscard]] std::vector<Placed> DrawScreen(View *view);

}  // namespace pm_tui

#endif  // PLATFORM_PM_TUI_SCREEN_H
