// control: the standard behaviour of buttons, the entry field, the list box
// (owner-drawn), the multi-line text control and the slider, and the
// presentation spaces in which owners draw list lines.
#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pm/internal.h"

// Handles the messages of the standard controls and turns owner-drawn list lines into recorded
// drawing operations that a backend can show as text. ControlProc picks the behaviour by kind and
// changes the PmWindow in place, then tells the backend through Notify and, for a new list
// selection, the owner through NotifyOwner. A list that changes sets needsPaint; PmPaintPending
// later has the owner draw each line into a PmPresSpace, whose operations end up in the item's
// painted list, where PmLineText reads them. Imported text takes another path: its line breaks are
// normalised on import, and PmMultiLineText rejoins its wrapped lines on reading.
struct PmPresSpace {
  HWND window;
  std::vector<PmDrawOp> ops;
};

struct PmBitmap {
  ULONG id;
};

using namespace pm_internal;

namespace {

// Line breaks of imported text: CR LF CR (the form the setup writes), CR LF,
// LF and a lone CR each end one line.
std::string NormaliseLineBreaks(const char *text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') {
      out += '\n';
    } else if (text[i] == '\r') {
      if (i + 1 < length && text[i + 1] == '\n') {
        // Two breaks in a row stay two: in CR LF CR LF the second CR is followed by a LF, so it is
        // left for the next round. In CR LF CR CR LF the first three bytes make one break and the
        // last two another.
        ++i;
        // The CR of CR LF CR belongs to the same break unless a LF follows it.
        if (i + 1 < length && text[i + 1] == '\r' && !(i + 2 < length && text[i + 2] == '\n')) ++i;
      }
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

MRESULT ListProc(PmWindow &list, ULONG message, MPARAM mp1, MPARAM mp2) {
  LONG count = static_cast<LONG>(list.items.size());
  switch (message) {
    case LM_QUERYITEMCOUNT:
      return count;
    case LM_INSERTITEM: {
      LONG index = LONGFROMMP(mp1);
      // An index outside 0 to count appends the item; the answer is the index really used.
      if (index < 0 || index > count) index = count;
      PmListItem item;
      item.text = mp2 != 0 ? static_cast<const char *>(PVOIDFROMMP(mp2)) : "";
      list.items.insert(list.items.begin() + index, item);
      list.needsPaint = true;
      Notify(&list, PM_CHANGE_STATE);
      return index;
    }
    case LM_SETITEMHANDLE:
      if (LONGFROMMP(mp1) < 0 || LONGFROMMP(mp1) >= count) return 0;
      list.items[static_cast<size_t>(LONGFROMMP(mp1))].handle = static_cast<uintptr_t>(mp2);
      return 1;
    // 0 stands both for an index out of range and for an item whose handle is 0.
    case LM_QUERYITEMHANDLE:
      if (LONGFROMMP(mp1) < 0 || LONGFROMMP(mp1) >= count) return 0;
      return static_cast<MRESULT>(list.items[static_cast<size_t>(LONGFROMMP(mp1))].handle);
    case LM_QUERYSELECTION:
      return list.selection;
    case LM_SELECTITEM: {
      LONG index = LONGFROMMP(mp1);
      // An index out of range, or a zero mp2, clears the selection.
      LONG selected = (index >= 0 && index < count && mp2 != 0) ? index : LIT_NONE;
      // The owner hears of real changes only, so selecting the current line again from its
      // LN_SELECT handler does not loop. The owner is called last, since its procedure may change
      // or destroy the list.
      if (selected != list.selection) {
        list.selection = selected;
        list.needsPaint = true;
        Notify(&list, PM_CHANGE_STATE);
        NotifyOwner(&list, LN_SELECT);
      }
      return 1;
    }
    case LM_SETITEMHEIGHT:
      list.itemHeight = std::max<LONG>(LONGFROMMP(mp1), 1);
      list.needsPaint = true;
      return 1;
    case WM_BUTTON1DOWN: {
      // Selects the line under the pointer; 1 when the press hit a line.
      LONG y = static_cast<int16_t>(SHORT2FROMMP(mp1));
      LONG fromTop = list.position.cy - 1 - y;
      LONG index = fromTop >= 0 ? fromTop / std::max<LONG>(list.itemHeight, 1) : -1;
      if (index < 0 || index >= count) return 0;
      ListProc(list, LM_SELECTITEM, MPFROMLONG(index), MPFROMLONG(1));
      return 1;
    }
    default:
      return 0;
  }
}

MRESULT MleProc(PmWindow &mle, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case MLM_SETIMPORTEXPORT:
      // Only the pointer is kept, so the caller's buffer must stay valid until its last
      // MLM_IMPORT.
      mle.importBuffer = static_cast<char *>(PVOIDFROMMP(mp1));
      mle.importSize = LONGFROMMP(mp2);
      return 1;
    case MLM_IMPORT: {
      LONG length = LONGFROMMP(mp2);
      if (mle.importBuffer == nullptr || length < 0 || length > mle.importSize) return 0;
      // Imports append, so a long text can come in several pieces through the same buffer.
      mle.text += NormaliseLineBreaks(mle.importBuffer, static_cast<size_t>(length));
      mle.imported = true;
      // The insertion point counts the stored text, the answer the bytes taken from the buffer:
      // importing just CR LF CR into an empty control gives point 1 and returns 3.
      if (auto *point = static_cast<LONG *>(PVOIDFROMMP(mp1))) *point = static_cast<LONG>(mle.text.size());
      Notify(&mle, PM_CHANGE_TEXT);
      return length;
    }
    case MLM_SETREADONLY:
      if (mp1 != 0) mle.style |= PM_READONLY; else mle.style &= ~PM_READONLY;
      return 1;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Paragraphs of hard-wrapped text
// ---------------------------------------------------------------------------
constexpr size_t NARROWEST_WRAP = 40;  // columns: narrower texts are not taken as wrapped

// Display columns: a UTF-8 sequence counts as one.
size_t Columns(const std::string &text) {
  size_t columns = 0;
  // Bytes of the form 10xxxxxx continue a sequence, so only its first byte adds a column.
  for (unsigned char c : text) columns += (c & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

bool IsBlank(const std::string &line) { return line.find_first_not_of(" \t") == std::string::npos; }

std::string WithoutLeadingBlanks(const std::string &line) {
  size_t begin = line.find_first_not_of(" \t");
  return begin == std::string::npos ? "" : line.substr(begin);
}

// Gives an empty string for a blank line, and the whole rest when no blank follows the word.
std::string FirstWord(const std::string &line) {
  std::string rest = WithoutLeadingBlanks(line);
  return rest.substr(0, rest.find_first_of(" \t"));
}

// A list item's start: a bullet, or a number (up to three digits) or one
// letter before "." or ")", or in parentheses.
bool BeginsListItem(const std::string &line) {
  std::string word = FirstWord(line);
  if (word.empty()) return false;
  if (word == "-" || word == "*" || word == "+" || word == "\xE2\x80\xA2") return true;
  size_t begin = word[0] == '(' ? 1 : 0;
  size_t end = word.size() - 1;
  // "(a)", "a)" and "12." pass; "(a." does not, as an opening parenthesis needs its closing one.
  // "()" fails too, so the mark below is never empty.
  if (end <= begin || (word[end] != ')' && !(begin == 0 && word[end] == '.'))) return false;
  std::string mark = word.substr(begin, end - begin);
  if (mark.size() == 1 && isalpha(static_cast<unsigned char>(mark[0]))) return true;
  return mark.size() <= 3 && std::all_of(mark.begin(), mark.end(), [](char c) { return isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The width the text was wrapped to: the length that its longer lines reach,
// passing over the longest tenth (a stray long line, such as an address).
size_t WrapWidth(const std::vector<std::string> &lines) {
  std::vector<size_t> lengths;
  for (const std::string &line : lines)
    if (!IsBlank(line)) lengths.push_back(Columns(line));
  if (lengths.empty()) return 0;
  std::sort(lengths.begin(), lengths.end(), std::greater<size_t>());
  // With 25 lines that are not blank this is the third longest; with fewer than ten it is the
  // longest.
  return lengths[lengths.size() / 10];
}

// A final "\n" yields no empty last line; PmParagraphs puts that break back itself.
std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Undoes hard wrapping: a break goes when the next line's first word would not have fitted on the
// line before, since then the wrapping made it. At width 72, a line of 68 columns followed by a
// word of 5 needs 74 and is joined; with a word of 3 it needs exactly 72, would have fitted, and
// the break stays. Breaks at blank lines and before list items stay too.
std::string PmParagraphs(const std::string &text) {
  std::vector<std::string> lines = SplitLines(text);
  size_t width = WrapWidth(lines);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    bool joined = false;
    if (i > 0 && width >= NARROWEST_WRAP) {
      // Measured on the source line, not on the growing paragraph in out, which would soon pass
      // the width and join everything.
      const std::string &before = lines[i - 1];
      joined = !IsBlank(before) && !IsBlank(line) && !BeginsListItem(line) &&
               Columns(before) + 1 + Columns(FirstWord(line)) > width;
    }
    if (joined) {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      out += " " + WithoutLeadingBlanks(line);
    } else {
      if (i > 0) out += '\n';
      out += line;
    }
  }
  if (!text.empty() && text.back() == '\n') out += '\n';
  return out;
}

// Only text that came through MLM_IMPORT is reflowed; other text keeps its breaks as given.
std::string PmMultiLineText(const PmWindow &mle) { return mle.imported ? PmParagraphs(mle.text) : mle.text; }

namespace pm_internal {

// Answers 0 for a message the kind does not handle.
MRESULT ControlProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
  PmWindow &control = *window;
  switch (control.kind) {
    case PM_RADIO:
    case PM_CHECKBOX:
      if (message == BM_QUERYCHECK) return control.checked ? 1 : 0;
      // Returns the state before the change. The owner is not told, and the other radio buttons of
      // a group are left as they are.
      if (message == BM_SETCHECK) {
        bool old = control.checked;
        control.checked = mp1 != 0;
        Notify(&control, PM_CHANGE_STATE);
        return old ? 1 : 0;
      }
      return 0;
    case PM_ENTRY:
      if (message == EM_SETTEXTLIMIT) {
        // A negative limit counts as 0, which empties the field.
        control.textLimit = std::max<LONG>(LONGFROMMP(mp1), 0);
        if (control.text.size() > static_cast<size_t>(control.textLimit))
          control.text.resize(static_cast<size_t>(control.textLimit));
        return 1;
      }
      return 0;
    case PM_LISTBOX:
      return ListProc(control, message, mp1, mp2);
    case PM_MLE:
      return MleProc(control, message, mp1, mp2);
    case PM_SLIDER:
      if (message == SLM_SETSLIDERINFO && SHORT1FROMMP(mp1) == SMA_SLIDERARMPOSITION) {
        control.sliderPosition = LONGFROMMP(mp2);
        Notify(&control, PM_CHANGE_STATE);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

// Calls the owner directly, so its handler has run by the time this returns. The id and the code
// travel as 16 bits each in mp1, the control itself in mp2.
void NotifyOwner(HWND control, ULONG code) {
  HWND owner = control->owner;
  if (Live(owner) == nullptr || owner->procedure == nullptr) return;
  owner->procedure(owner, WM_CONTROL, MPFROM2SHORT(static_cast<uint16_t>(control->id), static_cast<uint16_t>(code)),
                   MPFROMP(control));
}

}  // namespace pm_internal

// ---------------------------------------------------------------------------
// Painting of owner-drawn lists
// ---------------------------------------------------------------------------
namespace {

void PaintList(PmWindow &list) {
  // Cleared before drawing, so that a request made by the owner while it draws survives for the
  // next round.
  list.needsPaint = false;
  LONG height = std::max<LONG>(list.itemHeight, 1);
  for (size_t index = 0; index < list.items.size(); ++index) {
    if (Live(&list) == nullptr || index >= list.items.size()) return;
    // Lives on the stack for one line: the owner may draw into it but must neither keep it nor
    // pass it to WinReleasePS, which would delete it.
    PmPresSpace space{&list, {}};
    OWNERITEM item{};
    item.hwnd = &list;
    item.hps = &space;
    item.fsState = static_cast<LONG>(index) == list.selection ? 1 : 0;
    item.fsStateOld = item.fsState;
    LONG top = list.position.cy - static_cast<LONG>(index) * height;
    item.rclItem = RECTL{0, top - height, list.position.cx, top};
    item.idItem = static_cast<LONG>(index);
    item.hItem = list.items[index].handle;
    MRESULT drawn = 0;
    if (Live(list.owner) != nullptr && list.owner->procedure != nullptr)
      drawn = list.owner->procedure(list.owner, WM_DRAWITEM, MPFROMLONG(static_cast<LONG>(list.id)), MPFROMP(&item));
    // The owner's procedure may have destroyed the list or removed items, so both are checked
    // again before the item is touched.
    if (Live(&list) == nullptr || index >= list.items.size()) return;
    // An answer of 0 means the owner did not draw the line, and its plain text is recorded
    // instead.
    if (drawn == 0) {
      RECTL rect = item.rclItem;
      WinDrawText(&space, -1, list.items[index].text.c_str(), &rect, SYSCLR_WINDOWTEXT, 0, DT_LEFT);
    }
    list.items[index].painted = std::move(space.ops);
  }
  Notify(&list, PM_CHANGE_PAINTED);
}

}  // namespace

void PmPaintPending() {
  // Painting may make other lists ask for paint: repeat until calm, bounded.
  for (int round = 0; round < 4; ++round) {
    // Collected first, because painting runs owner code that may create or destroy windows; Live
    // then skips those gone meanwhile. A list still asking after the last round keeps needsPaint
    // for the next call.
    std::vector<HWND> pending;
    for (HWND window : AllWindows())
      if (window->kind == PM_LISTBOX && window->needsPaint) pending.push_back(window);
    if (pending.empty()) return;
    for (HWND list : pending)
      if (Live(list) != nullptr) PaintList(*list);
  }
}

// The caller owns the space and gives it back with WinReleasePS, which drops whatever was recorded
// in it.
HPS WinGetPS(HWND window) { return new PmPresSpace{window, {}}; }

bool WinReleasePS(HPS hps) {
  delete hps;
  return true;
}

// Each id is loaded once and kept until the program ends, so callers share the handle and must not
// delete it. The unique_ptr keeps its address steady while the vector grows.
HBITMAP GpiLoadBitmap(HPS, ULONG, ULONG id, LONG, LONG) {
  static std::vector<std::unique_ptr<PmBitmap>> loaded;
  for (const auto &bitmap : loaded)
    if (bitmap->id == id) return bitmap.get();
  if (PmFindBitmap(id) == nullptr) return nullptr;
  loaded.push_back(std::make_unique<PmBitmap>(PmBitmap{id}));
  return loaded.back().get();
}

bool WinFillRect(HPS hps, const RECTL *rectangle, LONG color) {
  if (hps == nullptr || rectangle == nullptr) return false;
  hps->ops.push_back(PmDrawOp{PmDrawOp::FILL, *rectangle, color, 0, {}});
  return true;
}

bool WinDrawBitmap(HPS hps, HBITMAP bitmap, const RECTL *, const POINTL *destination, LONG, LONG, ULONG) {
  if (hps == nullptr || bitmap == nullptr || destination == nullptr) return false;
  const PmBitmapResource *resource = PmFindBitmap(bitmap->id);
  LONG width = resource != nullptr ? resource->width : 0, height = resource != nullptr ? resource->height : 0;
  // The destination is the lower left corner and the size comes from the resource; nothing is
  // stretched or cut out.
  RECTL at{destination->x, destination->y, destination->x + width, destination->y + height};
  hps->ops.push_back(PmDrawOp{PmDrawOp::BITMAP, at, 0, bitmap->id, {}});
  return true;
}

LONG WinDrawText(HPS hps, LONG length, const char *text, RECTL *rectangle, LONG fore, LONG, ULONG) {
  if (hps == nullptr || text == nullptr || rectangle == nullptr) return 0;
  size_t size = length < 0 ? strlen(text) : static_cast<size_t>(length);
  // The text is copied, so the caller's buffer may go after the call.
  hps->ops.push_back(PmDrawOp{PmDrawOp::TEXT, *rectangle, fore, 0, std::string(text, size)});
  return static_cast<LONG>(size);
}

// The handle is just a number, PM_POINTER_BASE plus the id, with nothing to free; 0 means no such
// picture.
HPOINTER WinLoadPointer(HWND, ULONG, ULONG id) {
  return PmFindBitmap(PM_POINTER_BASE + id) != nullptr ? PM_POINTER_BASE + id : 0;
}

bool WinMapDlgPoints(HWND, POINTL *points, ULONG count, bool toPixels) {
  if (points == nullptr) return false;
  LONG width = 8, height = 16;
  Backend().CharacterSize(&width, &height);
  for (ULONG i = 0; i < count; ++i) {
    // Multiplying first keeps the precision: 3 units at a character width of 6 give 18 / 4 = 4,
    // while dividing first would give 0.
    points[i].x = toPixels ? points[i].x * width / 4 : points[i].x * 4 / width;
    points[i].y = toPixels ? points[i].y * height / 8 : points[i].y * 8 / height;
  }
  return true;
}

std::string PmLineText(const PmListItem &item) {
  if (item.painted.empty()) return item.text;
  // Pictures and texts from left to right, as they were drawn.
  std::vector<const PmDrawOp *> shown;
  for (const PmDrawOp &op : item.painted)
    if (op.kind != PmDrawOp::FILL) shown.push_back(&op);
  // The stable sort keeps the drawing order of operations that start at the same left edge.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const PmDrawOp *a, const PmDrawOp *b) { return a->rect.xLeft < b->rect.xLeft; });
  std::string line;
  for (const PmDrawOp *op : shown) {
    if (op->kind == PmDrawOp::TEXT) {
      line += op->text;
      continue;
    }
    const PmBitmapResource *bitmap = PmFindBitmap(op->bitmap);
    // A picture is read as its alternative text and a blank; one without such text adds nothing.
    if (bitmap != nullptr && bitmap->alt != nullptr && *bitmap->alt) line += std::string(bitmap->alt) + " ";
  }
  return line;
}
