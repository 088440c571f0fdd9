// widgets: the window backend's own widgets (see widgets.h). Texts come from
// the setup script: they are drawn with FLTK's symbol and shortcut markup
// switched off, so no text can turn into markup.
#include "pm/backends/gui/widgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <ctype.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace pm_gui {
namespace {

// Draws the core's windows with FLTK and turns clicks and keys into the core's PmInput calls. A
// widget finds its core window through user_data, and the drawn controls read text and state from
// there at draw time, so a change in the core shows at the next redraw. Keys go to the focused
// widget first; what it refuses climbs to TopWindow, which handles Enter, mnemonics and paging.
// All drawing shares this one theme, so SetTheme has to run before windows are made and drawn.
// Pictures come from a cache that grows with each new size.
Theme theme;

// Translates the system colours that a list's owner draws with into the theme. A colour not listed
// here, an unknown one included, comes out as the text colour.
Fl_Color CoreColour(LONG colour) {
  switch (colour) {
    case SYSCLR_HILITEBACKGROUND: return theme.highlight;
    case SYSCLR_HILITEFOREGROUND: return theme.highlightText;
    case SYSCLR_ENTRYFIELD: return theme.field;
    case SYSCLR_DIALOGBACKGROUND: return theme.face;
    default: return theme.text;
  }
}

void RoundedBox(int x, int y, int w, int h, int radius, Fl_Color fill, Fl_Color edge) {
  // A radius above half the shorter side would make the corners overlap: a box of 20 by 10 asked
  // for radius 8 gets 5.
  radius = std::min({radius, w / 2, h / 2});
  fl_color(fill);
  fl_pie(x, y, 2 * radius, 2 * radius, 90, 180);
  fl_pie(x + w - 2 * radius - 1, y, 2 * radius, 2 * radius, 0, 90);
  fl_pie(x, y + h - 2 * radius - 1, 2 * radius, 2 * radius, 180, 270);
  fl_pie(x + w - 2 * radius - 1, y + h - 2 * radius - 1, 2 * radius, 2 * radius, 270, 360);
  // These two rectangles cross and cover everything but the four corners, which the quarter pies
  // above have filled.
  fl_rectf(x + radius, y, w - 2 * radius, h);
  fl_rectf(x, y + radius, w, h - 2 * radius);
  // Passing the same colour twice asks for a shape without an outline, as Progress does for its
  // bar.
  if (edge == fill) return;
  fl_color(edge);
  fl_arc(x, y, 2 * radius, 2 * radius, 90, 180);
  fl_arc(x + w - 2 * radius - 1, y, 2 * radius, 2 * radius, 0, 90);
  fl_arc(x, y + h - 2 * radius - 1, 2 * radius, 2 * radius, 180, 270);
  fl_arc(x + w - 2 * radius - 1, y + h - 2 * radius - 1, 2 * radius, 2 * radius, 270, 360);
  fl_xyline(x + radius, y, x + w - radius - 1);
  fl_xyline(x + radius, y + h - 1, x + w - radius - 1);
  fl_yxline(x, y + radius, y + h - radius - 1);
  fl_yxline(x + w - 1, y + radius, y + h - radius - 1);
}

// Draws a label with its mnemonic ("~") underlined; plain text otherwise.
void DrawLabel(const std::string &text, int x, int y, int w, int h, Fl_Align align, Fl_Color colour, bool bold) {
  std::string plain = PmPlainLabel(text);
  fl_font(bold ? FL_HELVETICA_BOLD : FL_HELVETICA, theme.Font());
  fl_color(colour);
  fl_draw(plain.c_str(), x, y, w, h, align | FL_ALIGN_CLIP, nullptr, 0);
  // The marker's offset in the marked text is also the letter's offset in the plain text, since
  // the marker is gone there: "E~xit" has it at 1, and "Exit" has its "x" at 1.
  size_t mark = text.find('~');
  // Without a marker, or with one as the last character, there is no letter to underline.
  if (mark == std::string::npos || mark + 1 >= text.size()) return;
  // Underline the mnemonic: measure where the plain text starts.
  int textWidth = 0, textHeight = 0;
  // The width goes in as 0, which tells fl_measure not to wrap, so the result is the full width of
  // the text.
  fl_measure(plain.c_str(), textWidth, textHeight, 0);
  // The start follows from the alignment: a text 40 wide, centred in a width of 100, starts 30 to
  // the right of x.
  int left = (align & FL_ALIGN_LEFT) ? x : (align & FL_ALIGN_RIGHT) ? x + w - textWidth : x + (w - textWidth) / 2;
  int before = static_cast<int>(fl_width(plain.c_str(), static_cast<int>(mark)));
  int letter = static_cast<int>(fl_width(plain.c_str() + mark, 1));
  // Reckoned for one line centred in h: with h 30, a font height of 16 and a descent of 4, the
  // baseline is 7 + 16 - 4 = 19 below y, and the underline goes just under it.
  int baseline = y + (h - fl_height()) / 2 + fl_height() - fl_descent() + theme.Px(1.5);
  fl_xyline(left + before, baseline, left + before + letter - 1);
}

}  // namespace

const Theme &CurrentTheme() { return theme; }
void SetTheme(const Theme &value) { theme = value; }

// The cast holds only for widgets whose user data is a core window, as the constructors here set
// it. A widget that stores something else there must not be passed.
HWND WindowOf(const Fl_Widget *widget) { return static_cast<HWND>(widget->user_data()); }

// Looks up the finished size first, then builds it from an original that is unpacked once per id.
// The static maps own the images, so callers must not delete them, and a pointer stays good for
// later draws.
Fl_RGB_Image *Picture(ULONG id, int width, int height) {
  static std::map<std::tuple<ULONG, int, int>, std::unique_ptr<Fl_RGB_Image>> scaled;
  static std::map<ULONG, std::pair<std::vector<unsigned char>, std::unique_ptr<Fl_RGB_Image>>> originals;
  auto key = std::make_tuple(id, width, height);
  if (auto found = scaled.find(key); found != scaled.end()) return found->second.get();
  const PmBitmapResource *picture = PmFindBitmap(id);
  if (picture == nullptr || picture->pixels == nullptr || width <= 0 || height <= 0) return nullptr;
  // The pixel bytes are kept next to the image because Fl_RGB_Image only points at them. Both live
  // in a map node, which does not move when other pictures are added.
  auto &original = originals[id];
  if (!original.second) {
    size_t count = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    original.first.resize(count * 4);
    // FLTK wants the bytes in the order red, green, blue, alpha, and the highest byte of the pixel
    // goes first: 0x11223344 becomes 11, 22, 33, 44, whatever the machine's byte order.
    for (size_t i = 0; i < count; ++i)
      for (int byte = 0; byte < 4; ++byte)
        original.first[i * 4 + static_cast<size_t>(byte)] = static_cast<unsigned char>(picture->pixels[i] >> (24 - 8 * byte));
    original.second = std::make_unique<Fl_RGB_Image>(original.first.data(), picture->width, picture->height, 4);
  }
  // Whole multiples keep small pictures crisp; other sizes are smoothed.
  bool whole = width % picture->width == 0 && height % picture->height == 0;
  // The scaling method is a setting for all of FLTK, so it is set again before every copy. A
  // picture 32 wide is a whole multiple at 64, but is smoothed at 48.
  Fl_Image::RGB_scaling(whole ? FL_RGB_SCALING_NEAREST : FL_RGB_SCALING_BILINEAR);
  Fl_Image *copy = original.second->copy(width, height);
  // copy() hands over a new image that the caller owns; the map takes it here.
  scaled[key].reset(static_cast<Fl_RGB_Image *>(copy));
  return scaled[key].get();
}

std::string FltkLabel(const std::string &text) {
  std::string out;
  // "~Save & exit" becomes "Save && exit", which FLTK shows with a single "&".
  for (char c : PmPlainLabel(text)) out += c == '&' ? std::string("&&") : std::string(1, c);
  return out;
}

HWND FocusedButton() {
  // Radio buttons and check boxes are of class Choice, so the cast gives null for them, as it does
  // when nothing has the focus.
  auto *button = dynamic_cast<PushButton *>(Fl::focus());
  return button != nullptr ? WindowOf(button) : nullptr;
}

namespace {

// The widget that shows a core window, among a group's descendants.
Fl_Widget *WidgetShowing(Fl_Group *group, HWND window) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget *child = group->child(i);
    // The child itself is compared before its descendants, so a group that shows the window is
    // found ahead of anything inside it.
    if (child->user_data() == window) return child;
    if (Fl_Group *inner = child->as_group())
      if (Fl_Widget *found = WidgetShowing(inner, window)) return found;
  }
  return nullptr;
}

// The multi-line text in view among a group's descendants (one per panel).
TextView *TextInView(Fl_Group *group) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget *child = group->child(i);
    // A hidden group is skipped with all it holds, so the text of a panel out of view is not
    // found.
    if (!child->visible()) continue;
    if (auto *text = dynamic_cast<TextView *>(child)) return text;
    if (Fl_Group *inner = child->as_group())
      if (TextView *found = TextInView(inner)) return found;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
TopWindow::TopWindow(HWND dialog, int width, int height) : Fl_Double_Window(width, height) {
  user_data(dialog);
  // The colour is copied here, so a theme set later does not reach the background of a window that
  // exists already.
  color(theme.face);
}

int TopWindow::handle(int event) {
  HWND dialog = WindowOf(this);
  if (event == FL_FOCUS && keepsFocus != nullptr) {
    Fl_Widget *kept = WidgetShowing(this, keepsFocus);
    // visible_r also looks at the parents, so a control on a hidden panel is passed over. If the
    // control cannot take the focus, FLTK's usual choice further down applies.
    if (kept != nullptr && kept->visible_r() && kept->take_focus()) return 1;
  }
  // A key press that nobody takes as FL_KEYBOARD comes again as FL_SHORTCUT. Returning 1 the first
  // time keeps one Enter from pressing twice.
  if ((event == FL_KEYBOARD || event == FL_SHORTCUT) &&
      (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
    // Enter is taken whether or not the button took the press (disabled buttons do nothing).
    if (HWND button = PmEnterButton(dialog, FocusedButton())) (void)PmInputPress(button);
    return 1;
  }
  // A letter no focused widget took (with Alt, or where no text field has the focus).
  int key = Fl::event_key();
  // The range test must come before isalnum, which is defined only for character values, while
  // special keys such as the arrows have far larger codes. Combinations with Ctrl or Meta are left
  // to FLTK.
  if (event == FL_SHORTCUT && key < 0x80 && isalnum(key) && !Fl::event_state(FL_CTRL | FL_META)) {
    HWND reached = PmInputMnemonic(dialog, key);
    if (reached == nullptr) return 0;
    // The core has already acted on the letter; only the FLTK focus has to follow. When no widget
    // shows the window reached, the letter still counts as taken.
    if (Fl_Widget *widget = WidgetShowing(this, reached)) widget->take_focus();
    return 1;
  }
  // Paging works from any focused control that leaves these keys alone, a button for example.
  if (event == FL_KEYBOARD && (key == FL_Page_Down || key == FL_Page_Up)) {
    if (TextView *text = TextInView(this)) {
      text->Page(key == FL_Page_Down ? 1 : -1);
      return 1;
    }
  }
  return Fl_Double_Window::handle(event);
}

void TopWindow::draw() {
  // The base class paints the background and the children, so the border has to come after it or
  // it would be painted over.
  Fl_Double_Window::draw();
  fl_color(theme.border);
  fl_rect(0, 0, w(), h());
}

// ---------------------------------------------------------------------------
Face::Face(HWND window, int x, int y, int w, int h) : Fl_Widget(x, y, w, h) { user_data(window); }

void Face::draw() {
  HWND window = WindowOf(this);
  // Nothing behind a face is drawn again: its whole place is painted here.
  if (window->kind != PM_GROUPBOX) {
    fl_color(theme.face);
    fl_rectf(x(), y(), w(), h());
  }
  switch (window->kind) {
    case PM_STATIC: {
      Fl_Align align = FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
      // FLTK has no bit for the centre: leaving out both left and right means centred, hence the
      // 0. With both styles set, right wins.
      align |= (window->style & PM_TEXT_RIGHT) ? FL_ALIGN_RIGHT : (window->style & PM_TEXT_CENTER) ? 0 : FL_ALIGN_LEFT;
      // The frame's version label (the frame is the dialog that holds panels) is set back.
      bool muted = window->id == 104 && window->parent != nullptr && PmTopChildDialog(window->parent) != nullptr;
      DrawLabel(window->text, x(), y(), w(), h(), align, muted ? theme.muted : theme.text, false);
      break;
    }
    case PM_GROUPBOX: {
      fl_font(FL_HELVETICA, theme.Font());
      // The frame starts half a text line down so that the title sits across its upper edge, while
      // the bottom stays in place: with a font height of 16 and h 60, the frame is 8 lower and 52
      // high.
      int top = y() + fl_height() / 2;
      RoundedBox(x(), top, w(), h() - (top - y()), theme.Px(4), theme.face, theme.border);
      std::string label = PmPlainLabel(window->text);
      // The title is drawn bold, so it has to be measured bold too, or the gap cut into the edge
      // would not fit it.
      fl_font(FL_HELVETICA_BOLD, theme.Font());
      int width = static_cast<int>(fl_width(label.c_str())) + theme.Px(8);
      fl_color(theme.face);
      fl_rectf(x() + theme.Px(8), y(), width, fl_height());
      DrawLabel(window->text, x() + theme.Px(12), y(), width - theme.Px(4), fl_height(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE,
                theme.text, true);
      break;
    }
    case PM_SEPARATOR:
      fl_color(theme.border);
      fl_xyline(x(), y() + h() / 2, x() + w() - 1);
      break;
    case PM_ICON:
    case PM_BITMAP: {
      // Icons and bitmaps share one set of picture ids; the base keeps an icon and a bitmap with
      // the same resource number apart.
      ULONG id = window->kind == PM_ICON ? PM_POINTER_BASE + window->resource : window->resource;
      const PmBitmapResource *picture = PmFindBitmap(id);
      if (picture == nullptr) break;
      int width = theme.Px(picture->width), height = theme.Px(picture->height);
      if (window->kind == PM_BITMAP) {
        // The side picture fills its place, cut to keep its shape.
        double fit = std::max(static_cast<double>(w()) / width, static_cast<double>(h()) / height);
        // The larger of the two ratios is used so that no part stays empty: a 50 by 50 picture in
        // a place of 100 by 200 gets a factor of 4 and becomes 200 by 200.
        width = static_cast<int>(width * fit + 0.5);
        height = static_cast<int>(height * fit + 0.5);
      }
      if (Fl_RGB_Image *image = Picture(id, width, height)) {
        // The enlarged picture can reach past its place. In that example it starts 50 to the left,
        // and the clip cuts 50 off each side.
        fl_push_clip(x(), y(), w(), h());
        image->draw(x() + (w() - width) / 2, window->kind == PM_ICON ? y() : y() + (h() - height) / 2);
        fl_pop_clip();
      }
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
PushButton::PushButton(HWND window, int x, int y, int w, int h) : Fl_Button(x, y, w, h) {
  user_data(window);
  // draw() paints the whole button, so FLTK's own box is turned off.
  box(FL_NO_BOX);
  visible_focus(1);
}

void PushButton::draw() {
  HWND window = WindowOf(this);
  bool pressed = value() != 0;
  Fl_Color fill = primary ? (pressed ? theme.accentDark : theme.accent) : (pressed ? theme.border : theme.field);
  Fl_Color edge = primary ? theme.accentDark : theme.border;
  // The face goes down first because the rounded shape leaves the corners of the rectangle
  // unpainted.
  fl_color(theme.face);
  fl_rectf(x(), y(), w(), h());
  RoundedBox(x(), y(), w(), h(), theme.Px(5), fill, edge);
  DrawLabel(window->text, x(), y(), w(), h(), FL_ALIGN_CENTER | FL_ALIGN_INSIDE, primary ? theme.field : theme.text,
            primary);
  if (Fl::focus() == this) {
    fl_color(primary ? theme.field : theme.accent);
    fl_line_style(FL_DOT);
    int inset = theme.Px(3);
    fl_rect(x() + inset, y() + inset, w() - 2 * inset, h() - 2 * inset);
    // The line style stays in force for whatever is drawn next, so it must go back to solid.
    fl_line_style(0);
  }
}

// ---------------------------------------------------------------------------
Choice::Choice(HWND window, int x, int y, int w, int h) : Fl_Button(x, y, w, h) {
  user_data(window);
  box(FL_NO_BOX);
  visible_focus(1);
}

void Choice::draw() {
  HWND window = WindowOf(this);
  fl_color(theme.face);
  fl_rectf(x(), y(), w(), h());
  int size = theme.Px(13);
  int top = y() + (h() - size) / 2;
  if (window->kind == PM_CHECKBOX) {
    // The program's pictures 3 and 2 (a ticked and an empty box) where it has them, else drawn here.
    int box = theme.Px(11), left = x() + (size - box) / 2, boxTop = y() + (h() - box) / 2;
    // The state comes from the core window and not from the FLTK button's value, so a press the
    // core refused does not show as a tick.
    if (Fl_RGB_Image *image = Picture(window->checked ? 3 : 2, box, box)) {
      image->draw(left, boxTop);
    } else {
      RoundedBox(left, boxTop, box, box, theme.Px(2), window->checked ? theme.accent : theme.field,
                 window->checked ? theme.accentDark : theme.border);
    }
  } else {
    // Two discs make the radio button, and the width of the ring shows the state. At scale 1 the
    // outer disc is 13 wide; a ring of 4 leaves a hole of 5 when checked, a ring of 2 leaves 9
    // otherwise.
    fl_color(window->checked ? theme.accent : theme.border);
    fl_pie(x(), top, size, size, 0, 360);
    fl_color(theme.field);
    int ring = window->checked ? theme.Px(4) : theme.Px(1.5);
    fl_pie(x() + ring, top + ring, size - 2 * ring, size - 2 * ring, 0, 360);
  }
  int gap = size + theme.Px(7);
  DrawLabel(window->text, x() + gap, y(), w() - gap, h(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE, theme.text, false);
  if (Fl::focus() == this) {
    fl_color(theme.accent);
    fl_line_style(FL_DOT);
    fl_rect(x() + gap - theme.Px(3), y() + theme.Px(1), w() - gap + theme.Px(3), h() - theme.Px(2));
    fl_line_style(0);
  }
}

// ---------------------------------------------------------------------------
OwnerList::OwnerList(HWND window, int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
  user_data(window);
  visible_focus(1);
}

void OwnerList::draw() {
  HWND list = WindowOf(this);
  bool focused = Fl::focus() == this;
  RoundedBox(x(), y(), w(), h(), theme.Px(4), theme.field, focused ? theme.accent : theme.border);
  // An item height of zero counts as one core pixel, here and in handle(), which divides by the
  // line height.
  int inset = theme.Px(2), line = theme.Px(std::max<LONG>(list->itemHeight, 1));
  fl_push_clip(x() + inset, y() + inset, w() - 2 * inset, h() - 2 * inset);
  LONG height = list->position.cy;
  // The lines' fills first, then their texts and pictures: at some scales the
  // font is a little taller than a line, and the next line's fill would cut it.
  for (bool fills : {true, false})
    for (size_t index = 0; index < list->items.size(); ++index)
      for (const PmDrawOp &op : list->items[index].painted) {
        if ((op.kind == PmDrawOp::FILL) != fills) continue;
        // The core counts y upwards from the list's bottom and knows nothing of scrolling. At
        // scale 1, in a list 100 high with lines of 16, the second line has yTop 84, so it lies 16
        // down; with first at 1 it moves up 16 and lands at the inset.
        int left = x() + theme.Px(op.rect.xLeft), top = y() + theme.Px(height - op.rect.yTop) - first * line + inset;
        int width = theme.Px(op.rect.xRight - op.rect.xLeft), tall = theme.Px(op.rect.yTop - op.rect.yBottom);
        if (op.kind == PmDrawOp::FILL) {
          fl_color(CoreColour(op.color));
          // The fill is made narrower on both sides so that a highlighted line does not touch the
          // frame.
          fl_rectf(left + inset, top, width - 2 * inset, tall);
        } else if (op.kind == PmDrawOp::TEXT) {
          fl_font(FL_HELVETICA, theme.Font());
          fl_color(CoreColour(op.color));
          fl_draw(op.text.c_str(), left, top, width, tall, FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
        } else if (Fl_RGB_Image *image = Picture(op.bitmap, width, tall)) {
          image->draw(left, top);
        }
      }
  fl_pop_clip();
}

int OwnerList::handle(int event) {
  HWND list = WindowOf(this);
  LONG count = static_cast<LONG>(list->items.size());
  int line = theme.Px(std::max<LONG>(list->itemHeight, 1));
  switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
      // The frame's colour tells whether the list has the focus, so both events need a redraw.
      redraw();
      return 1;
    case FL_PUSH: {
      take_focus();
      LONG index = (Fl::event_y() - y() - theme.Px(2)) / line + first;
      LONG coreX = static_cast<LONG>((Fl::event_x() - x()) / theme.scale);
      (void)PmInputPoint(list, index, coreX);  // a click outside the lines selects none
      return 1;
    }
    case FL_MOUSEWHEEL: {
      int shown = std::max(1, h() / line);
      // The last page stays full: with 20 lines and 8 shown, first ends at 12. A list that fits
      // altogether stays at 0.
      first = std::clamp(first + Fl::event_dy(), 0, std::max(0, static_cast<int>(count) - shown));
      redraw();
      return 1;
    }
    case FL_KEYBOARD: {
      int key = Fl::event_key();
      LONG selection = list->selection;
      if (key == ' ') {
        // The keys are the list's own: what the core refuses simply has no effect.
        if (selection == LIT_NONE && count > 0) (void)PmInputSelect(list, 0);
        (void)PmInputKey(list, VK_SPACE);
        return 1;
      }
      LONG wanted = key == FL_Up ? selection - 1 : key == FL_Down ? selection + 1 : key == FL_Home ? 0
                  : key == FL_End ? count - 1 : -2;
      // Refusing the key lets it climb to TopWindow, which tries Enter, mnemonics and the page
      // keys.
      if (wanted == -2) return 0;
      if (selection == LIT_NONE) wanted = 0;
      if (wanted >= 0 && wanted < count) (void)PmInputSelect(list, wanted);
      int shown = std::max(1, h() / line);
      if (wanted < first) first = static_cast<int>(wanted);
      if (wanted >= first + shown) first = static_cast<int>(wanted) - shown + 1;
      return 1;
    }
    default:
      return Fl_Widget::handle(event);
  }
}

// ---------------------------------------------------------------------------
namespace {
// A thin frame in the theme's colours over a widget's own box; the accent when it has the focus.
void Frame(Fl_Widget *widget) {
  fl_color(Fl::focus() == widget ? theme.accent : theme.border);
  fl_rect(widget->x(), widget->y(), widget->w(), widget->h());
}
}  // namespace

TextView::TextView(HWND window, int x, int y, int w, int h) : Fl_Text_Display(x, y, w, h), text_(new Fl_Text_Buffer) {
  user_data(window);
  buffer(text_);
}

TextView::~TextView() {
  // The base class destructor runs after this one and would still reach for the buffer, so it is
  // detached before it is deleted. The display does not own its buffer.
  buffer(nullptr);
  delete text_;
}

void TextView::FitWholeLines() {
  // fl_height() measures the font set last, so the text's own font must be set first.
  fl_font(textfont(), textsize());
  int line = std::max(1, fl_height());
  // The text display keeps a margin of one pixel above and below its lines.
  int frame = Fl::box_dh(box()) + 2;
  int lines = std::max(1, (h() - frame) / line);
  // With h 100, lines of 16 and a frame of 6, five lines fit and the height becomes 86. A second
  // call changes nothing, and at least one line is kept even if h is too small for it.
  size(w(), lines * line + frame);
}

void TextView::Page(int direction) {
  // One line of the old page stays in view: with 10 lines visible, a step moves by 9. The lower
  // bound stops paging back at the start.
  scroll(std::max(0, mTopLineNum + direction * std::max(1, mNVisibleLines - 1)), 0);
}

void TextView::draw() {
  Fl_Text_Display::draw();
  Frame(this);
}

EntryField::EntryField(HWND window, int x, int y, int w, int h) : Fl_Input(x, y, w, h) { user_data(window); }

void EntryField::draw() {
  Fl_Input::draw();
  Frame(this);
}

// ---------------------------------------------------------------------------
Progress::Progress(HWND window, int x, int y, int w, int h) : Fl_Widget(x, y, w, h) { user_data(window); }

void Progress::draw() {
  HWND slider = WindowOf(this);
  fl_color(theme.face);
  fl_rectf(x(), y(), w(), h());
  // The bar sits a little above the middle to leave room for the marks below it.
  int bar = theme.Px(10), top = y() + (h() - bar) / 2 - theme.Px(3);
  RoundedBox(x(), top, w(), bar, bar / 2, theme.border, theme.border);
  // The arm stands at an increment of 0 to 99: 99 fills the bar.
  LONG position = std::clamp<LONG>(slider->sliderPosition, 0, 99);
  // For a width of 300, position 33 gives 300 * 33 / 99 = 100.
  int filled = static_cast<int>(static_cast<long>(w()) * position / 99);
  // A part shorter than the bar is high has no room for its round ends, so it is left out: at a
  // width of 300 and a bar of 10, position 3 gives 9 and draws nothing, position 4 gives 12.
  if (filled >= bar) RoundedBox(x(), top, filled, bar, bar / 2, theme.accent, theme.accent);
  fl_color(theme.border);
  for (int tenth = 0; tenth <= 10; ++tenth) {
    // The marks run between the centres of the two round ends: for a width of 300 and a bar of 10
    // they go from 5 to 295, with the middle one at 150.
    int at = x() + bar / 2 + (w() - bar) * tenth / 10;
    fl_yxline(at, top + bar + theme.Px(4), top + bar + theme.Px(tenth % 5 == 0 ? 9 : 6));
  }
}

}  // namespace pm_gui
