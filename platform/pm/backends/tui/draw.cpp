// draw: paints the window tree of the core on the terminal: each running
// modal dialog as a box in the middle of the screen, its controls at their
// template places (4 by 8 dialog units a cell), pictures as half blocks when
// the terminal has the colours for them. Texts come from the setup script and
// are drawn as text only, cut to their places.
#include <curses.h>

#include <algorithm>
#include <map>

#include "pm/backends/tui/screen.h"
#include "pm/backends/tui/tui.h"

namespace pm_tui {
namespace {

enum Pair : short {
  P_SCREEN = 1,  // the screen behind the windows, and the key line
  P_WINDOW,      // a window's face and its texts
  P_TITLE,       // a window's title on its border
  P_BUTTON,      // a push button
  P_FOCUS,       // the control with the focus, a selected line
  P_FIELD,       // entry fields, lists and texts
  P_EDITING,     // the entry field with the focus
  P_BAR,         // the filled part of the progress bar
  P_SHADOW,      // the shadow of a window
  P_PICTURE,     // a picture where none can be drawn
  P_FIRST_FREE   // pairs from here serve the pictures
};

std::map<std::pair<short, short>, short> picturePairs;
short nextPair = P_FIRST_FREE;

void Use(short pair, attr_t extra = A_NORMAL) { attr_set(extra, pair, nullptr); }

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Display columns of a text: one per character (a UTF-8 sequence is one).
int Columns(const std::string &text) {
  int columns = 0;
  for (unsigned char c : text) columns += Continuation(c) ? 0 : 1;
  return columns;
}

// The bytes of text that fill at most columns columns.
size_t BytesFor(const std::string &text, int columns) {
  size_t at = 0;
  int used = 0;
  while (at < text.size()) {
    size_t next = at + 1;
    while (next < text.size() && Continuation(static_cast<unsigned char>(text[next]))) ++next;
    if (used + 1 > columns) break;
    ++used;
    at = next;
  }
  return at;
}

// Control characters never reach the terminal.
std::string Printable(const std::string &text) {
  std::string out;
  for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
  return out;
}

void Put(int row, int col, const std::string &text, int maxColumns) {
  if (maxColumns <= 0 || row < 0 || row >= LINES || col >= COLS) return;
  std::string shown = Printable(text);
  mvaddnstr(row, col, shown.c_str(), static_cast<int>(BytesFor(shown, std::min(maxColumns, COLS - col))));
}

void Fill(const Area &area, short pair) {
  Use(pair);
  std::string blanks(static_cast<size_t>(std::max(area.cols, 0)), ' ');
  for (int row = area.row; row < area.row + area.rows; ++row) Put(row, area.col, blanks, area.cols);
}

void Border(const Area &area, short pair, attr_t extra = A_NORMAL) {
  if (area.rows < 2 || area.cols < 2) return;
  Use(pair, extra);
  int bottom = area.row + area.rows - 1, right = area.col + area.cols - 1;
  mvhline(area.row, area.col + 1, ACS_HLINE, area.cols - 2);
  mvhline(bottom, area.col + 1, ACS_HLINE, area.cols - 2);
  mvvline(area.row + 1, area.col, ACS_VLINE, area.rows - 2);
  mvvline(area.row + 1, right, ACS_VLINE, area.rows - 2);
  mvaddch(area.row, area.col, ACS_ULCORNER);
  mvaddch(area.row, right, ACS_URCORNER);
  mvaddch(bottom, area.col, ACS_LLCORNER);
  mvaddch(bottom, right, ACS_LRCORNER);
}

void Shadow(const Area &area) {
  Use(P_SHADOW);
  for (int row = area.row + 1; row <= area.row + area.rows && row < LINES - 1; ++row)
    for (int col = area.col + area.cols; col < area.col + area.cols + 2 && col < COLS; ++col) mvaddch(row, col, ' ');
  if (area.row + area.rows < LINES - 1)
    for (int col = area.col + 2; col < area.col + area.cols + 2 && col < COLS; ++col)
      mvaddch(area.row + area.rows, col, ' ');
}

// ---------------------------------------------------------------------------
// The side picture as half blocks: a terminal cannot draw the picture, so it
// shows its gradient, from the colour of its top to that of its bottom, in
// even bands of the 256 colours' blues and teals.
// ---------------------------------------------------------------------------
struct Rgb {
  double r, g, b;
};

// Where a colour stands between two others, 0 to 1.
double Between(const Rgb &colour, const Rgb &from, const Rgb &to) {
  double dr = to.r - from.r, dg = to.g - from.g, db = to.b - from.b;
  double length = dr * dr + dg * dg + db * db;
  if (length == 0) return 0;
  double t = ((colour.r - from.r) * dr + (colour.g - from.g) * dg + (colour.b - from.b) * db) / length;
  return std::clamp(t, 0.0, 1.0);
}

short Band(double position) {
  static const short bands[] = {17, 18, 24, 25, 31, 30, 37};
  constexpr int count = sizeof bands / sizeof bands[0];
  return bands[std::min(count - 1, static_cast<int>(position * count))];
}

// A pair for these two colours; 0 when the terminal has no more.
short PicturePair(short fore, short back) {
  auto key = std::make_pair(fore, back);
  auto found = picturePairs.find(key);
  if (found != picturePairs.end()) return found->second;
  if (nextPair >= COLOR_PAIRS || nextPair >= 32767) return 0;
  init_pair(nextPair, fore, back);
  picturePairs[key] = nextPair;
  return nextPair++;
}

// The average colour of the picture's rows from top to bottom (pixels).
Rgb RowAverage(const PmBitmapResource &picture, int top, int bottom) {
  long sum[3] = {0, 0, 0}, count = 0;
  for (int y = std::max(0, top); y < std::min(bottom, picture.height); ++y)
    for (int x = 0; x < picture.width; ++x) {
      uint32_t pixel = picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)];
      sum[0] += pixel >> 24;
      sum[1] += (pixel >> 16) & 0xFF;
      sum[2] += (pixel >> 8) & 0xFF;
      ++count;
    }
  if (count == 0) return Rgb{0, 0, 0};
  return Rgb{static_cast<double>(sum[0]) / count, static_cast<double>(sum[1]) / count, static_cast<double>(sum[2]) / count};
}

void DrawPicture(const View &view, const Area &area, ULONG id) {
  const PmBitmapResource *picture = PmFindBitmap(id);
  if (picture == nullptr || picture->pixels == nullptr || !view.utf8 || !view.richColours || area.rows <= 0) {
    Fill(area, P_PICTURE);
    return;
  }
  Rgb first = RowAverage(*picture, 0, 1), last = RowAverage(*picture, picture->height - 1, picture->height);
  for (int r = 0; r < area.rows; ++r) {
    auto band = [&](int half) {
      int top = half * picture->height / (area.rows * 2), bottom = (half + 1) * picture->height / (area.rows * 2);
      return Band(Between(RowAverage(*picture, top, std::max(bottom, top + 1)), first, last));
    };
    short pair = PicturePair(band(2 * r), band(2 * r + 1));
    if (pair == 0) {
      Fill(Area{area.row + r, area.col, 1, area.cols}, P_PICTURE);
      continue;
    }
    Use(pair);
    for (int c = 0; c < area.cols; ++c) mvaddstr(area.row + r, area.col + c, "\xE2\x96\x80");
  }
}

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------
// The cells of a control from its place in pixels (one pixel a dialog unit),
// in a window of the given height whose content starts at origin.
Area Cells(const Area &origin, LONG windowHeight, LONG x, LONG y, LONG cx, LONG cy) {
  LONG top = windowHeight - (y + cy), bottom = windowHeight - y;
  Area area;
  area.col = origin.col + x / UNITS_PER_COLUMN;
  area.cols = std::max<int>(1, (x + cx) / UNITS_PER_COLUMN - x / UNITS_PER_COLUMN);
  area.row = origin.row + (top + UNITS_PER_ROW / 2) / UNITS_PER_ROW;
  area.rows = std::max<int>(1, (bottom + UNITS_PER_ROW / 2) / UNITS_PER_ROW - (top + UNITS_PER_ROW / 2) / UNITS_PER_ROW);
  return area;
}

// The row in the middle of an area, for controls one line high.
Area OneRow(Area area) {
  area.row += (area.rows - 1) / 2;
  area.rows = 1;
  return area;
}

// The label's mnemonic (the letter after "~"), underlined where it is drawn.
void PutLabel(int row, int col, const std::string &text, int maxColumns, short pair, attr_t extra) {
  size_t mark = text.find('~');
  std::string plain = PmPlainLabel(text);
  Use(pair, extra);
  Put(row, col, plain, maxColumns);
  if (mark != std::string::npos && mark + 1 < text.size() && static_cast<int>(mark) < maxColumns) {
    Use(pair, extra | A_UNDERLINE);
    Put(row, col + Columns(text.substr(0, mark)), text.substr(mark + 1, 1), 1);
  }
}

void DrawStatic(HWND control, const Area &area) {
  std::vector<std::string> lines = PmTuiWrap(PmPlainLabel(control->text), area.cols);
  for (int i = 0; i < area.rows && i < static_cast<int>(lines.size()); ++i) {
    const std::string &line = lines[static_cast<size_t>(i)];
    int free = area.cols - Columns(line);
    int shift = (control->style & PM_TEXT_RIGHT) ? free : (control->style & PM_TEXT_CENTER) ? free / 2 : 0;
    int col = area.col + std::max(0, shift);
    // A label that marks a mnemonic (the one above a list) shows it on its first line.
    if (i == 0) {
      PutLabel(area.row, col, control->text, Columns(line), P_WINDOW, A_NORMAL);
      continue;
    }
    Use(P_WINDOW);
    Put(area.row + i, col, line, area.cols);
  }
}

void DrawGroupBox(HWND control, Area area) {
  Border(area, P_WINDOW);
  Use(P_WINDOW, A_BOLD);
  Put(area.row, area.col + 2, " " + PmPlainLabel(control->text) + " ", area.cols - 4);
}

void DrawButton(const View &view, HWND control, Area area) {
  area = OneRow(area);
  // A blank column after each button keeps neighbours apart.
  if (area.cols > 6) --area.cols;
  bool focused = view.focus == control;
  std::string label = PmPlainLabel(control->text);
  int inner = std::max(0, area.cols - 4);
  int pad = std::max(0, (inner - Columns(label)) / 2);
  Use(focused ? P_FOCUS : P_BUTTON, focused ? A_BOLD : A_NORMAL);
  Put(area.row, area.col, "[" + std::string(static_cast<size_t>(area.cols - 2), ' ') + "]", area.cols);
  PutLabel(area.row, area.col + 2 + pad, control->text, inner, focused ? P_FOCUS : P_BUTTON, focused ? A_BOLD : A_NORMAL);
}

// A radio button or check box: its mark and label on the first row of its
// place (laid out to its template's middle row); a label too long for its
// row goes on in the rows below that its place holds.
void DrawChoice(const View &view, HWND control, const Area &area) {
  Area first = area;
  first.rows = 1;
  const char *mark = control->kind == PM_RADIO ? (control->checked ? "(*) " : "( ) ") : (control->checked ? "[x] " : "[ ] ");
  bool focused = view.focus == control;
  Use(P_WINDOW, focused ? A_BOLD : A_NORMAL);
  Put(first.row, first.col, mark, first.cols);
  std::vector<std::string> lines = PmTuiWrap(PmPlainLabel(control->text), first.cols - 4);
  short pair = focused ? P_FOCUS : P_WINDOW;
  int shown = std::max(1, area.row + area.rows - first.row);
  if (lines.size() > static_cast<size_t>(shown)) lines.resize(static_cast<size_t>(shown));
  if (lines.size() <= 1) {
    PutLabel(first.row, first.col + 4, control->text, first.cols - 4, pair, A_NORMAL);
    return;
  }
  PutLabel(first.row, first.col + 4, control->text, Columns(lines[0]), pair, A_NORMAL);
  Use(pair);
  for (size_t i = 1; i < lines.size(); ++i) Put(first.row + static_cast<int>(i), first.col + 4, lines[i], first.cols - 4);
}

// An entry field: its text on an underlined strip. With the focus the strip
// takes another colour, a mark stands in the column before it, and the cursor
// is at the insertion point.
void DrawEntry(View *view, HWND control, Area area) {
  area = OneRow(area);
  const std::string &text = control->text;
  bool focused = view->focus == control;
  size_t cursor = focused ? std::min(view->cursor, text.size()) : text.size();
  // Scroll so the insertion point stays in view.
  int before = Columns(text.substr(0, cursor));
  int first = std::max(0, before - area.cols + 1);
  std::string shown = text.substr(BytesFor(text, first));
  if (focused && area.col > 0) {
    Use(P_WINDOW, A_BOLD);
    Put(area.row, area.col - 1, view->utf8 ? "\xE2\x96\xB8" : ">", 1);
  }
  Use(focused ? P_EDITING : P_FIELD, A_UNDERLINE);
  Put(area.row, area.col, std::string(static_cast<size_t>(area.cols), ' '), area.cols);
  Put(area.row, area.col, shown, area.cols);
  if (focused) move(area.row, area.col + before - first);
}

int DrawList(View *view, HWND control, const Area &area) {
  Area inside{area.row + 1, area.col + 1, area.rows - 2, area.cols - 2};
  Border(area, P_WINDOW, view->focus == control ? A_BOLD : A_NORMAL);
  Fill(inside, P_FIELD);
  int count = static_cast<int>(control->items.size());
  int &first = view->scroll[control];
  if (control->selection != LIT_NONE) {
    if (control->selection < first) first = control->selection;
    if (control->selection >= first + inside.rows) first = control->selection - inside.rows + 1;
  }
  first = std::clamp(first, 0, std::max(0, count - inside.rows));
  for (int i = 0; i < inside.rows && first + i < count; ++i) {
    const PmListItem &item = control->items[static_cast<size_t>(first + i)];
    bool selected = first + i == control->selection;
    Area line{inside.row + i, inside.col, 1, inside.cols};
    if (selected) Fill(line, P_FOCUS);
    Use(selected ? P_FOCUS : P_FIELD, selected && view->focus == control ? A_BOLD : A_NORMAL);
    Put(line.row, line.col + 1, PmLineText(item), line.cols - 1);
  }
  return count;
}

int DrawText(View *view, HWND control, const Area &area) {
  bool framed = (control->style & PM_BORDER) != 0;
  Area inside = framed ? Area{area.row + 1, area.col + 1, area.rows - 2, area.cols - 2} : area;
  if (framed) Border(area, P_WINDOW, view->focus == control ? A_BOLD : A_NORMAL);
  bool plain = control->background == SYSCLR_DIALOGBACKGROUND || (control->style & PM_DIALOG_BACKGROUND);
  Fill(inside, plain ? P_WINDOW : P_FIELD);
  // A blank column on either side of the text.
  std::vector<std::string> lines = PmTuiWrap(PmMultiLineText(*control), inside.cols - 2);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  int count = static_cast<int>(lines.size());
  int &first = view->scroll[control];
  first = std::clamp(first, 0, std::max(0, count - inside.rows));
  Use(plain ? P_WINDOW : P_FIELD);
  for (int i = 0; i < inside.rows && first + i < count; ++i)
    Put(inside.row + i, inside.col + 1, lines[static_cast<size_t>(first + i)], inside.cols - 1);
  if (framed && count > inside.rows && inside.rows > 0) {
    // Where the shown lines stand in the whole text, on the right border.
    int thumb = first * (inside.rows - 1) / std::max(1, count - inside.rows);
    Use(P_WINDOW, A_BOLD);
    mvaddch(inside.row + thumb, area.col + area.cols - 1, view->utf8 ? ACS_BLOCK : '#');
  }
  return count;
}

void DrawProgress(const View &view, HWND control, Area area) {
  // The arm position is an increment of 0 to 99: 99 is a full bar.
  LONG position = std::clamp<LONG>(control->sliderPosition, 0, 99);
  Area bar = OneRow(area);
  if (area.rows >= 2) bar.row = area.row + area.rows / 2 - 1;
  int eighths = static_cast<int>(position * bar.cols * 8 / 99);
  static const char *const parts[] = {"", "\xE2\x96\x8F", "\xE2\x96\x8E", "\xE2\x96\x8D", "\xE2\x96\x8C",
                                      "\xE2\x96\x8B", "\xE2\x96\x8A", "\xE2\x96\x89"};
  Use(P_FIELD);
  Put(bar.row, bar.col, std::string(static_cast<size_t>(bar.cols), view.utf8 ? ' ' : '.'), bar.cols);
  Use(P_BAR);
  for (int c = 0; c < eighths / 8; ++c) Put(bar.row, bar.col + c, view.utf8 ? "\xE2\x96\x88" : "#", 1);
  if (view.utf8 && eighths % 8 != 0) Put(bar.row, bar.col + eighths / 8, parts[eighths % 8], 1);
  if (area.rows >= 2) {
    // The secondary scale: a mark every tenth.
    Use(P_WINDOW);
    for (int tenth = 0; tenth <= 10; ++tenth)
      Put(bar.row + 1, bar.col + std::min(bar.cols - 1, tenth * bar.cols / 10), view.utf8 ? "\xE2\x95\xB5" : "'", 1);
  }
}

std::vector<Placed> *placedNow = nullptr;

void DrawControl(View *view, HWND control, const Area &area) {
  Placed placed{control, area, 0};
  switch (control->kind) {
    case PM_STATIC: DrawStatic(control, area); break;
    case PM_GROUPBOX: DrawGroupBox(control, area); break;
    case PM_ICON: break;  // too small to show in character cells
    case PM_BITMAP: DrawPicture(*view, area, control->resource); break;
    case PM_SEPARATOR:
      Use(P_WINDOW);
      mvhline(OneRow(area).row, area.col, ACS_HLINE, area.cols);
      break;
    case PM_PUSHBUTTON: DrawButton(*view, control, area); break;
    case PM_RADIO:
    case PM_CHECKBOX: DrawChoice(*view, control, area); break;
    case PM_ENTRY: DrawEntry(view, control, area); break;
    case PM_LISTBOX: placed.lines = DrawList(view, control, area); break;
    case PM_MLE: placed.lines = DrawText(view, control, area); break;
    case PM_SLIDER: DrawProgress(*view, control, area); break;
    default: break;
  }
  if (placedNow != nullptr) placedNow->push_back(placed);
}

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------
struct Box {
  Area outer;    // with the title row and the borders
  Area content;  // where the controls go
};

Box Centre(int contentRows, int contentCols) {
  Box box;
  box.outer.rows = contentRows + 2;
  box.outer.cols = contentCols + 1;
  box.outer.row = std::max(0, (LINES - 1 - box.outer.rows) / 2);
  box.outer.col = std::max(0, (COLS - box.outer.cols) / 2);
  box.content = Area{box.outer.row + 1, box.outer.col, contentRows, contentCols};
  return box;
}

bool IsMessageBox(HWND dialog) { return dialog->dialog == nullptr; }

// A message box is laid out here: its text wrapped, its buttons centred below.
struct MessageLayout {
  Box box;
  std::vector<std::string> lines;
  std::vector<HWND> buttons;
};

MessageLayout LayOutMessage(HWND dialog) {
  MessageLayout layout;
  std::string text;
  for (HWND child : dialog->children) {
    if (child->kind == PM_STATIC && text.empty()) text = child->text;
    if (child->kind == PM_PUSHBUTTON && child->visible) layout.buttons.push_back(child);
  }
  int cols = std::clamp(Columns(text) + 6, 36, std::max(36, std::min(64, COLS - 2)));
  layout.lines = PmTuiWrap(text, cols - 6);
  layout.box = Centre(static_cast<int>(layout.lines.size()) + 4, cols);
  return layout;
}

void DrawMessageBox(View *view, const MessageLayout &layout, bool onTop) {
  const Area &content = layout.box.content;
  Use(P_WINDOW);
  for (size_t i = 0; i < layout.lines.size(); ++i)
    Put(content.row + 1 + static_cast<int>(i), content.col + 3, layout.lines[i], content.cols - 5);
  const int width = 12, gap = 2;
  int count = static_cast<int>(layout.buttons.size());
  int col = content.col + (content.cols + 1 - (count * width + (count - 1) * gap)) / 2;
  View behind;
  for (HWND button : layout.buttons) {
    Area area{content.row + content.rows - 2, col, 1, width};
    DrawControl(onTop ? view : &behind, button, area);
    col += width + gap;
  }
}

void DrawTitle(const Box &box, HWND dialog) {
  std::string caption = " " + dialog->text + " ";
  Use(P_TITLE, A_BOLD);
  int width = Columns(caption);
  Put(box.outer.row, box.outer.col + std::max(1, (box.outer.cols - width) / 2), caption, box.outer.cols - 2);
  HWND panel = PmTopChildDialog(dialog);
  if (panel != nullptr && panel->dialog != nullptr && panel->dialog->name != nullptr) {
    std::string name = std::string(" ") + panel->dialog->name + " ";
    Use(P_WINDOW);
    Put(box.outer.row, box.outer.col + box.outer.cols - 2 - Columns(name), name, Columns(name));
  }
}

// ---------------------------------------------------------------------------
// Layout. A template places its controls in dialog units, finer than cells;
// rounded to cells, a text may end right above the next one, or a label may
// want a few more columns than its place. So texts are laid out again here:
// static texts keep a blank row between them as the template's gaps meant,
// texts and labels run on into the rows below (and labels into the columns
// to their right) that no other control takes.
// ---------------------------------------------------------------------------
using Placement = std::vector<std::pair<HWND, Area>>;

bool SameColumns(const Area &a, const Area &b) { return a.col < b.col + b.cols && b.col < a.col + a.cols; }
bool SameRows(const Area &a, const Area &b) { return a.row < b.row + b.rows && b.row < a.row + a.rows; }

bool IsChoice(HWND control) { return control->kind == PM_RADIO || control->kind == PM_CHECKBOX; }

// The first row below from that another control (other than skip) takes in the columns of area.
int NextRowBelow(const Placement &controls, const Area &area, int from, HWND skip, int bottom) {
  int limit = bottom;
  for (const auto &[other, place] : controls)
    if (other != skip && SameColumns(place, area) && place.row >= from) limit = std::min(limit, place.row);
  return limit;
}

int TextLines(HWND control, const Area &area) {
  return static_cast<int>(PmTuiWrap(PmPlainLabel(control->text), area.cols).size());
}

bool IsParagraph(HWND control) { return control->kind == PM_STATIC && (control->style & PM_WORDWRAP) != 0; }

// Moves each paragraph (a word-wrapped static text) down to leave a blank row
// under the paragraph above it, when every one still fits above the controls
// below it; else keeps them all where they are.
void SpaceParagraphs(Placement *controls, int bottom) {
  std::vector<size_t> texts;
  for (size_t i = 0; i < controls->size(); ++i)
    if (IsParagraph((*controls)[i].first)) texts.push_back(i);
  std::stable_sort(texts.begin(), texts.end(), [&](size_t a, size_t b) { return (*controls)[a].second.row < (*controls)[b].second.row; });
  std::vector<int> rows(controls->size());
  for (size_t i = 0; i < controls->size(); ++i) rows[i] = (*controls)[i].second.row;
  for (size_t at = 0; at < texts.size(); ++at) {
    const auto &[text, area] = (*controls)[texts[at]];
    int wanted = area.row;
    for (size_t above = 0; above < at; ++above) {
      const auto &[other, place] = (*controls)[texts[above]];
      if (place.row < area.row && SameColumns(place, area))
        wanted = std::max(wanted, rows[texts[above]] + TextLines(other, place) + 1);
    }
    // Only the controls that are not paragraphs hold their places.
    int limit = bottom;
    for (const auto &[other, place] : *controls)
      if (!IsParagraph(other) && SameColumns(place, area) && place.row > area.row) limit = std::min(limit, place.row);
    if (wanted + TextLines(text, area) > limit) return;
    rows[texts[at]] = wanted;
  }
  for (size_t index : texts) (*controls)[index].second.row = rows[index];
}

// A check box or radio button label that does not fit its place takes the
// columns to its right that no other control in its rows takes, up to right.
void WidenLabels(Placement *controls, int right) {
  for (auto &[control, area] : *controls) {
    if (!IsChoice(control) || Columns(PmPlainLabel(control->text)) + 4 <= area.cols) continue;
    int limit = right;
    for (const auto &[other, place] : *controls)
      if (other != control && SameRows(place, area) && place.col >= area.col + area.cols) limit = std::min(limit, place.col - 1);
    area.cols = std::max(area.cols, limit - area.col);
  }
}

// Texts and labels run on into the rows below them that no other control takes.
void RunOn(Placement *controls, int bottom) {
  for (auto &[control, area] : *controls) {
    if (control->kind != PM_STATIC && !IsChoice(control)) continue;
    int limit = NextRowBelow(*controls, area, area.row + 1, control, bottom);
    area.rows = std::max(1, limit - area.row);
  }
}

void LayOut(Placement *controls, const Area &content) {
  for (auto &[control, area] : *controls)
    if (IsChoice(control)) area = OneRow(area);
  SpaceParagraphs(controls, content.row + content.rows);
  WidenLabels(controls, content.col + content.cols - 1);
  RunOn(controls, content.row + content.rows);
}

// The visible controls of a window and of its top panel, with their cells.
void Collect(HWND window, const Area &origin, LONG height, LONG dx, LONG dy,
             Placement *controls) {
  for (HWND child : window->children) {
    if (!child->visible) continue;
    if (child->kind == PM_DIALOG) {
      if (PmTopChildDialog(window) == child)
        Collect(child, origin, height, dx + child->position.x, dy + child->position.y, controls);
      continue;
    }
    controls->emplace_back(child, Cells(origin, height, dx + child->position.x, dy + child->position.y,
                                        child->position.cx, child->position.cy));
  }
}

void DrawChildren(View *view, HWND window, const Area &origin, bool onTop) {
  Placement controls;
  Collect(window, origin, window->position.cy, 0, 0, &controls);
  LayOut(&controls, origin);
  View behind;
  behind.utf8 = view->utf8;
  behind.richColours = view->richColours;
  behind.scroll = view->scroll;
  for (const auto &[control, area] : controls) DrawControl(onTop ? view : &behind, control, area);
}

Box TemplateBox(HWND dialog) {
  return Centre((dialog->position.cy + UNITS_PER_ROW - 1) / UNITS_PER_ROW,
                (dialog->position.cx + UNITS_PER_COLUMN - 1) / UNITS_PER_COLUMN);
}

bool Fits(const Box &box) { return box.outer.rows <= LINES - 1 && box.outer.cols <= COLS; }

void DrawFace(const Box &box, HWND dialog) {
  Shadow(box.outer);
  Fill(box.outer, P_WINDOW);
  Border(box.outer, P_WINDOW);
  DrawTitle(box, dialog);
}

void DrawWindow(View *view, HWND dialog, bool onTop) {
  if (IsMessageBox(dialog)) {
    MessageLayout layout = LayOutMessage(dialog);
    DrawFace(layout.box, dialog);
    DrawMessageBox(view, layout, onTop);
    return;
  }
  Box box = TemplateBox(dialog);
  DrawFace(box, dialog);
  DrawChildren(view, dialog, box.content, onTop);
}

// The keys, with the buttons that Enter and Escape press now.
void DrawKeyLine(const View &view, HWND top) {
  std::string line = "Tab/arrows: move   Space: tick or press";
  if (HWND enter = top != nullptr ? PmEnterButton(top, view.focus) : nullptr) line += "   Enter: " + PmButtonName(enter->text);
  if (HWND escape = top != nullptr ? PmEscapeButton(top) : nullptr) line += "   Esc: " + PmButtonName(escape->text);
  Use(P_SCREEN);
  Put(LINES - 1, 0, std::string(static_cast<size_t>(COLS), ' '), COLS);
  Put(LINES - 1, 1, line, COLS - 2);
}

void DrawTooSmall() {
  std::string line = "Please enlarge the terminal to " + std::to_string(PM_TUI_MIN_COLUMNS) + " x " +
                     std::to_string(PM_TUI_MIN_ROWS) + " (now " + std::to_string(COLS) + " x " +
                     std::to_string(LINES) + ").";
  std::vector<std::string> lines = PmTuiWrap(line, std::max(10, COLS - 2));
  Use(P_SCREEN, A_BOLD);
  for (size_t i = 0; i < lines.size(); ++i)
    Put(LINES / 2 - 1 + static_cast<int>(i), std::max(0, (COLS - Columns(lines[i])) / 2), lines[i], COLS);
}

}  // namespace

void InitColours(View *view) {
  if (!has_colors()) return;
  start_color();
  bool rich = COLORS >= 256;
  view->richColours = rich && COLOR_PAIRS >= 256;
  short screen = rich ? 24 : COLOR_BLUE, face = rich ? 254 : COLOR_WHITE, text = rich ? 235 : COLOR_BLACK;
  short accent = rich ? 25 : COLOR_BLUE, field = rich ? 231 : COLOR_WHITE, white = rich ? 231 : COLOR_WHITE;
  init_pair(P_SCREEN, white, screen);
  init_pair(P_WINDOW, text, face);
  init_pair(P_TITLE, accent, face);
  init_pair(P_BUTTON, text, rich ? 250 : COLOR_WHITE);
  init_pair(P_FOCUS, white, accent);
  init_pair(P_FIELD, text, rich ? field : COLOR_CYAN);
  init_pair(P_EDITING, text, rich ? 153 : COLOR_YELLOW);
  init_pair(P_BAR, accent, rich ? field : COLOR_CYAN);
  init_pair(P_SHADOW, COLOR_BLACK, COLOR_BLACK);
  init_pair(P_PICTURE, white, accent);
}

std::vector<Placed> DrawScreen(View *view) {
  std::vector<Placed> placed;
  Use(P_SCREEN);
  bkgdset(' ' | COLOR_PAIR(P_SCREEN));
  erase();
  curs_set(0);
  const std::vector<HWND> &stack = PmModalStack();
  HWND top = stack.empty() ? nullptr : stack.back();
  if (top != nullptr && !IsMessageBox(top) && !Fits(TemplateBox(top))) {
    DrawTooSmall();
    return placed;
  }
  for (HWND dialog : stack) {
    bool onTop = dialog == top;
    placedNow = onTop ? &placed : nullptr;
    DrawWindow(view, dialog, onTop);
  }
  placedNow = nullptr;
  DrawKeyLine(*view, top);
  if (view->focus != nullptr && view->focus->kind == PM_ENTRY)
    for (const Placed &entry : placed)
      if (entry.window == view->focus) {
        DrawEntry(view, entry.window, entry.area);  // again, to leave the cursor there
        curs_set(1);
      }
  return placed;
}

}  // namespace pm_tui

std::vector<std::string> PmTuiWrap(const std::string &text, int width) {
  std::vector<std::string> lines;
  width = std::max(width, 1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string rest = text.substr(start, end - start);
    if (rest.empty()) lines.push_back("");
    while (!rest.empty()) {
      if (pm_tui::Columns(rest) <= width) {
        lines.push_back(rest);
        break;
      }
      size_t fits = pm_tui::BytesFor(rest, width);
      // Break at the last blank that keeps the line within the width.
      size_t blank = rest.rfind(' ', fits);
      size_t cut = (blank != std::string::npos && blank > 0) ? blank : fits;
      std::string line = rest.substr(0, cut);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      rest = rest.substr(cut);
      size_t next = rest.find_first_not_of(' ');
      rest = next == std::string::npos ? "" : rest.substr(next);
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}
