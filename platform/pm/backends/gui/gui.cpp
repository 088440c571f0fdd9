// gui: the window backend of the window core (FLTK 1.3), built as a plugin
// (plugin.h). Before each wait it brings FLTK's widgets in line with the
// core's window tree: a window per running modal dialog, the wizard's top
// panel shown, texts, states and the focus as the core has them. What a
// person does goes to the core's input operations, which refuse what the
// screen does not offer. The core's pixels are scaled by the display's factor
// (FLTK_SCALING_FACTOR, else Xft.dpi / 96), so the wizard keeps its layout at
// 100% and 200%.
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>

#include "pm/backends/gui/plugin.h"
#include "pm/backends/gui/widgets.h"

namespace {

using pm_gui::CurrentTheme;
using pm_gui::TopWindow;
using pm_gui::WindowOf;

constexpr int BASE_FONT = 14;  // the dialog font at 100%, in core pixels
// Room the window manager takes around a window (borders, title bar), in
// screen pixels, so that a window that fits the screen's work area with it
// shows whole.
constexpr int DECORATION_WIDTH = 16, DECORATION_HEIGHT = 48;
// The smallest scale a window is shrunk to, to fit the screen; a screen
// smaller still gets the window at this scale, scrolled.
constexpr double SMALLEST_FITTING_SCALE = 0.75;

// What a widget last showed, so that only changes are carried over.
struct Shown {
  Fl_Widget *widget = nullptr;
  std::string text;
  bool visible = true, checked = false, enabled = true;
  LONG position = -1;
};

// The information icon of a message box: an "i" in a circle.
class InformationMark : public Fl_Widget {
 public:
  InformationMark(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  void draw() override {
    const pm_gui::Theme &theme = CurrentTheme();
    fl_color(theme.accent);
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(theme.field);
    fl_font(FL_TIMES_BOLD, h() * 3 / 4);
    fl_draw("i", x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
  }
};

double ScaleFactor(Display *display) {
  if (const char *factor = getenv("FLTK_SCALING_FACTOR")) {
    double value = atof(factor);
    if (value >= 0.5 && value <= 4) return value;
  }
  if (const char *dpi = XGetDefault(display, "Xft", "dpi")) {
    double value = atof(dpi) / 96.0;
    if (value >= 1 && value <= 4) return value;
  }
  return 1.0;
}

pm_gui::Theme MakeTheme(double scale) {
  pm_gui::Theme theme;
  theme.scale = scale;
  theme.fontSize = BASE_FONT;
  theme.face = fl_rgb_color(247, 248, 250);
  theme.text = fl_rgb_color(33, 37, 41);
  theme.muted = fl_rgb_color(110, 118, 129);
  theme.accent = fl_rgb_color(32, 108, 204);
  theme.accentDark = fl_rgb_color(22, 78, 160);
  theme.border = fl_rgb_color(200, 205, 212);
  theme.field = fl_rgb_color(255, 255, 255);
  theme.highlight = fl_rgb_color(219, 232, 252);
  theme.highlightText = fl_rgb_color(20, 30, 45);
  return theme;
}

// Input the core refuses (a control hidden or disabled meanwhile) does nothing, as on
// such a control: the answers are not needed here.
void Callback(Fl_Widget *widget, void *) {
  HWND window = WindowOf(widget);
  switch (window->kind) {
    case PM_PUSHBUTTON:
    case PM_RADIO:
    case PM_CHECKBOX:
      (void)PmInputPress(window);
      break;
    case PM_ENTRY:
      (void)PmInputSetText(window, static_cast<Fl_Input *>(widget)->value());
      break;
    default:
      break;
  }
}

// The title bar's close box and Escape; refused under a box on top, so nothing to answer.
void WindowCallback(Fl_Widget *widget, void *) {
  HWND dialog = WindowOf(widget);
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) (void)PmInputEscape(dialog);
  else (void)PmInputClose(dialog);
}

class Gui : public PmBackend {
 public:
  Gui(LONG charWidth, LONG charHeight) : charWidth_(charWidth), charHeight_(charHeight) {}

  const char *Name() const override { return "gui"; }

  void WindowChanged(HWND window, PmChange change) override {
    if (change != PM_CHANGE_DESTROYED) return;
    auto found = shown_.find(window);
    if (found == shown_.end()) return;
    Fl_Widget *widget = found->second.widget;
    shown_.erase(found);
    widget->user_data(nullptr);
    widget->callback(static_cast<Fl_Callback *>(nullptr));
    if (widget->parent() != nullptr) widget->parent()->remove(widget);
    if (widget->as_window() != nullptr) widget->hide();
    Fl::delete_widget(widget);
    if (focusSynced_ == window) focusSynced_ = nullptr;
    if (panelSynced_ == window) panelSynced_ = nullptr;
    if (modalSynced_ == window) modalSynced_ = nullptr;
    kept_.erase(window);
    scrolls_.erase(window);
  }

  void WaitForInput(HWND modal) override {
    if (modal != nullptr) Sync();
    Fl::wait(1e20);  // until an event, or the core's WakeUp
  }

  void WakeUp() override { Fl::awake(); }

  SWP DesktopSize() override {
    FitScale();
    const pm_gui::Theme &theme = CurrentTheme();
    return SWP{0, 0, static_cast<LONG>(Fl::w() / theme.scale), static_cast<LONG>(Fl::h() / theme.scale)};
  }

  void CharacterSize(LONG *width, LONG *height) override {
    *width = charWidth_;
    *height = charHeight_;
  }

 private:
  // ---- geometry: core pixels (y upwards) to screen pixels in the window ----
  struct Placement {
    LONG x, y, height;  // the origin of the window holding the control, and that window's height
  };

  static int Px(double corePixels) { return CurrentTheme().Px(corePixels); }

  // The room a window may take on the screen: its work area less the decorations.
  static void Room(int *width, int *height) {
    int x = 0, y = 0;
    Fl::screen_work_area(x, y, *width, *height, 0);
    *width -= DECORATION_WIDTH;
    *height -= DECORATION_HEIGHT;
  }

  // Shrinks the scale, once the program's dialogs are known, so that the
  // largest of them fits the screen (a 200% wizard on a 1280-pixel screen).
  void FitScale() {
    if (fitted_) return;
    LONG widest = 0, tallest = 0;
    for (const DlgTemplate *dialog : PmRegisteredDialogs()) {
      widest = std::max<LONG>(widest, dialog->cx * charWidth_ / 4);
      tallest = std::max<LONG>(tallest, dialog->cy * charHeight_ / 8);
    }
    if (widest == 0 || tallest == 0) return;
    fitted_ = true;
    int width = 0, height = 0;
    Room(&width, &height);
    pm_gui::Theme theme = CurrentTheme();
    double asked = theme.scale;
    double fits = std::min(static_cast<double>(width) / widest, static_cast<double>(height) / tallest);
    theme.scale = std::max(std::min(asked, fits), std::min(asked, SMALLEST_FITTING_SCALE));
    pm_gui::SetTheme(theme);
  }

  static void Place(HWND control, const Placement &at, int *x, int *y, int *w, int *h) {
    *x = Px(at.x + control->position.x);
    *y = Px(at.height - (at.y + control->position.y + control->position.cy));
    *w = Px(control->position.cx);
    *h = Px(control->position.cy);
  }

  // ---- building ----
  void MakeControl(HWND control, int x, int y, int w, int h) {
    const pm_gui::Theme &theme = CurrentTheme();
    Fl_Widget *widget = nullptr;
    switch (control->kind) {
      case PM_PUSHBUTTON: widget = new pm_gui::PushButton(control, x, y, w, h); break;
      case PM_RADIO:
      case PM_CHECKBOX: widget = new pm_gui::Choice(control, x, y, w, h); break;
      case PM_LISTBOX: widget = new pm_gui::OwnerList(control, x, y, w, h); break;
      case PM_SLIDER: widget = new pm_gui::Progress(control, x, y, w, h); break;
      case PM_ENTRY: {
        auto *entry = new pm_gui::EntryField(control, x, y + (h - Px(24)) / 2, w, Px(24));
        entry->box(FL_BORDER_BOX);
        entry->color(theme.field);
        entry->selection_color(theme.highlight);
        entry->textsize(theme.Font());
        entry->textfont(FL_HELVETICA);
        entry->when(FL_WHEN_CHANGED);
        widget = entry;
        break;
      }
      case PM_MLE: {
        auto *text = new pm_gui::TextView(control, x, y, w, h);
        text->box(FL_BORDER_BOX);
        text->textsize(theme.Font());
        text->textfont(FL_HELVETICA);
        text->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
        text->scrollbar_width(Px(12));
        text->selection_color(theme.highlight);
        text->color(control->background == SYSCLR_DIALOGBACKGROUND || (control->style & PM_DIALOG_BACKGROUND) ? theme.face
                                                                                                          : theme.field);
        text->FitWholeLines();
        widget = text;
        break;
      }
      default: widget = new pm_gui::Face(control, x, y, w, h); break;
    }
    widget->callback(Callback);
    if (control->kind == PM_PUSHBUTTON || control->kind == PM_RADIO || control->kind == PM_CHECKBOX)
      widget->copy_label(pm_gui::FltkLabel(control->text).c_str());
    shown_[control].widget = widget;
  }

  void Build(HWND window, const Placement &at) {
    for (HWND child : window->children) {
      if (child->kind == PM_DIALOG) {
        auto *group = new Fl_Group(Px(at.x + child->position.x), Px(at.height - (at.y + child->position.y + child->position.cy)),
                                   Px(child->position.cx), Px(child->position.cy));
        group->user_data(child);
        shown_[child].widget = group;
        Build(child, Placement{at.x + child->position.x, at.y + child->position.y, at.height});
        group->end();
        continue;
      }
      int x, y, w, h;
      Place(child, at, &x, &y, &w, &h);
      MakeControl(child, x, y, w, h);
    }
  }

  // A box without a template: its text wrapped beside an information mark, its buttons below.
  TopWindow *BuildMessageBox(HWND box) {
    std::string text;
    std::vector<HWND> buttons;
    for (HWND child : box->children) {
      if (child->kind == PM_STATIC && text.empty()) text = child->text;
      if (child->kind == PM_PUSHBUTTON) buttons.push_back(child);
    }
    fl_font(FL_HELVETICA, CurrentTheme().Font());
    int textWidth = Px(420), textHeight = 0;
    fl_measure(text.c_str(), textWidth, textHeight, 0);
    textWidth = std::max(textWidth, Px(200));
    int margin = Px(18), mark = Px(32), buttonHeight = Px(28), buttonWidth = Px(88);
    int width = margin + mark + margin + textWidth + margin;
    int height = margin + std::max(textHeight, mark) + margin + buttonHeight + margin;
    auto *window = new TopWindow(box, width, height);
    new InformationMark(margin, margin, mark, mark);
    for (HWND child : box->children)
      if (child->kind == PM_STATIC) MakeControl(child, margin + mark + margin, margin, textWidth, std::max(textHeight, mark));
    int x = width - margin - static_cast<int>(buttons.size()) * (buttonWidth + Px(8)) + Px(8);
    for (HWND button : buttons) {
      MakeControl(button, x, height - margin - buttonHeight, buttonWidth, buttonHeight);
      x += buttonWidth + Px(8);
    }
    window->end();
    return window;
  }

  // A dialog's window: its controls at their places; on a screen too small
  // for it, in a scrolled area the size of the screen.
  TopWindow *BuildDialog(HWND dialog) {
    int width = Px(dialog->position.cx), height = Px(dialog->position.cy);
    int roomWidth = 0, roomHeight = 0;
    Room(&roomWidth, &roomHeight);
    if (width <= roomWidth && height <= roomHeight) {
      auto *window = new TopWindow(dialog, width, height);
      Build(dialog, Placement{0, 0, dialog->position.cy});
      window->end();
      return window;
    }
    // Room for the scroll bars as well, where a side still fits with them.
    int bar = Fl::scrollbar_size();
    int shownWidth = std::min(width + (height > roomHeight ? bar : 0), roomWidth);
    int shownHeight = std::min(height + (width > roomWidth ? bar : 0), roomHeight);
    auto *window = new TopWindow(dialog, shownWidth, shownHeight);
    auto *scroll = new Fl_Scroll(0, 0, window->w(), window->h());
    scroll->box(FL_FLAT_BOX);
    scroll->color(CurrentTheme().face);
    Build(dialog, Placement{0, 0, dialog->position.cy});
    scroll->end();
    window->end();
    scrolls_[dialog] = scroll;
    return window;
  }

  void OpenWindow(HWND dialog) {
    FitScale();
    TopWindow *window = dialog->dialog == nullptr ? BuildMessageBox(dialog) : BuildDialog(dialog);
    shown_[dialog].widget = window;
    window->callback(WindowCallback);
    window->copy_label(dialog->text.c_str());
    window->size_range(window->w(), window->h(), window->w(), window->h());
    // Docks and window rules know the program's windows by this name.
    className_ = PmApplicationName();
    window->xclass(className_.c_str());
    // The core centres in desktop coordinates (y upwards); the screen's y runs down.
    SWP desktop = DesktopSize();
    int x = Px(dialog->position.x), y = Px(desktop.cy - (dialog->position.y + dialog->position.cy));
    if (dialog->dialog == nullptr) {
      x = (Fl::w() - window->w()) / 2;
      y = (Fl::h() - window->h()) / 2;
    }
    // Whole on the screen, title bar included.
    x = std::clamp(x, 0, std::max(0, Fl::w() - window->w() - DECORATION_WIDTH / 2));
    y = std::clamp(y, 0, std::max(0, Fl::h() - window->h() - DECORATION_HEIGHT));
    window->position(x, y);
    if (Fl_RGB_Image *icon = pm_gui::Picture(PM_POINTER_BASE + 3, 32, 32)) window->icon(icon);
    window->set_modal();
    window->show();
  }

  // ---- keeping the widgets in line with the core ----
  bool Visible(HWND window) const {
    for (HWND at = window; at != nullptr && at->kind != PM_DESKTOP; at = at->parent) {
      if (!at->visible) return false;
      if (at->kind == PM_DIALOG && at->parent != nullptr && at->parent->kind == PM_DIALOG &&
          PmTopChildDialog(at->parent) != at)
        return false;
    }
    return true;
  }

  void Update(HWND window, Shown &shown) {
    Fl_Widget *widget = shown.widget;
    bool visible = window->kind == PM_DIALOG && window->parent != nullptr && window->parent->kind == PM_DESKTOP
                       ? true
                       : Visible(window);
    if (visible != shown.visible) {
      shown.visible = visible;
      if (visible) widget->show();
      else widget->hide();
    }
    if (window->enabled != shown.enabled) {
      shown.enabled = window->enabled;
      if (window->enabled) widget->activate();
      else widget->deactivate();
    }
    bool textChanged = window->text != shown.text;
    if (textChanged) {
      shown.text = window->text;
      UpdateText(window, widget);
    }
    if (window->checked != shown.checked || window->sliderPosition != shown.position) {
      shown.checked = window->checked;
      shown.position = window->sliderPosition;
      widget->redraw();
    }
    if (window->kind == PM_LISTBOX) widget->redraw();
  }

  void UpdateText(HWND window, Fl_Widget *widget) {
    switch (window->kind) {
      case PM_DIALOG:
        if (widget->as_window() != nullptr) widget->copy_label(window->text.c_str());
        break;
      case PM_ENTRY: {
        auto *entry = static_cast<Fl_Input *>(widget);
        if (window->text != entry->value()) entry->value(window->text.c_str());
        break;
      }
      case PM_MLE: {
        // Without its last line break, which would count as one more line to scroll to.
        std::string text = PmMultiLineText(*window);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        static_cast<pm_gui::TextView *>(widget)->buffer()->text(text.c_str());
        break;
      }
      case PM_PUSHBUTTON:
      case PM_RADIO:
      case PM_CHECKBOX:
        widget->copy_label(pm_gui::FltkLabel(window->text).c_str());
        widget->redraw();
        break;
      default:
        widget->redraw();
        break;
    }
  }

  // The button that Enter presses now is drawn as the primary one.
  void MarkPrimary(HWND modal) {
    HWND primary = PmEnterButton(modal, pm_gui::FocusedButton());
    for (auto &[window, shown] : shown_) {
      auto *button = dynamic_cast<pm_gui::PushButton *>(shown.widget);
      if (button == nullptr) continue;
      bool isPrimary = window == primary;
      if (button->primary != isPrimary) {
        button->primary = isPrimary;
        button->redraw();
      }
    }
  }

  static bool WindowIsIn(HWND window, HWND dialog) {
    for (HWND at = window; at != nullptr; at = at->parent)
      if (at == dialog) return true;
    return false;
  }

  // The core window whose widget has the keyboard focus, or null.
  HWND FocusedControl() const {
    Fl_Widget *focus = Fl::focus();
    for (const auto &[window, shown] : shown_)
      if (shown.widget == focus && window->kind != PM_DIALOG) return window;
    return nullptr;
  }

  // Notes where the focus is in the dialog on top, with the core's focus and
  // panel then, so that it can be given back: after a box above the dialog
  // closed, or when the window system took it away and gave the window the
  // focus again.
  void KeepFocus(HWND modal) {
    HWND control = FocusedControl();
    if (control == nullptr || !WindowIsIn(control, modal)) return;
    kept_[modal] = Kept{modal->focus, modal->focusSets, PmTopChildDialog(modal), control};
    if (auto *window = dynamic_cast<TopWindow *>(shown_[modal].widget)) window->keepsFocus = control;
  }

  // The focus follows the core whenever the core moves it, a new panel comes
  // up or the focused widget went out of sight (so Enter never presses a
  // button of another panel). A dialog that a box covered, or whose focus
  // the window system took, gets back the focus it had, unless the core
  // moved it or the panel changed meanwhile.
  void SyncFocus(HWND modal) {
    HWND focus = modal->focus, panel = PmTopChildDialog(modal);
    Fl_Widget *current = Fl::focus();
    bool lost = current == nullptr || !current->visible_r();
    bool same = focus == focusSynced_ && modal->focusSets == focusSetsSynced_;
    if (same && modalSynced_ == modal && panelSynced_ == panel && !lost) return;
    HWND wanted = focus;
    auto kept = kept_.find(modal);
    if (kept != kept_.end() && kept->second.core == focus && kept->second.sets == modal->focusSets &&
        kept->second.panel == panel && PmAcceptsInput(kept->second.control))
      wanted = kept->second.control;
    focusSynced_ = focus;
    focusSetsSynced_ = modal->focusSets;
    modalSynced_ = modal;
    panelSynced_ = panel;
    auto found = shown_.find(wanted);
    if (found == shown_.end() || !found->second.widget->visible_r()) found = shown_.find(focus);
    if (found != shown_.end() && found->second.widget->visible_r()) found->second.widget->take_focus();
  }

  // On a scrolled window, the focused widget is brought into view.
  void KeepFocusInView(HWND modal) {
    auto scroll = scrolls_.find(modal);
    Fl_Widget *focus = Fl::focus();
    if (scroll == scrolls_.end() || focus == nullptr || !focus->inside(scroll->second)) return;
    Fl_Scroll *area = scroll->second;
    int left = focus->x() - area->x(), top = focus->y() - area->y();
    int dx = left < 0 ? left : std::max(0, left + focus->w() - area->w());
    int dy = top < 0 ? top : std::max(0, top + focus->h() - area->h());
    if (dx != 0 || dy != 0) area->scroll_to(area->xposition() + dx, area->yposition() + dy);
  }

  void Sync() {
    HWND top = PmModalStack().back();
    for (HWND dialog : PmModalStack())
      if (shown_.count(dialog) == 0) OpenWindow(dialog);
    for (auto &[window, shown] : shown_) Update(window, shown);
    SyncFocus(top);
    KeepFocus(top);
    MarkPrimary(top);
    KeepFocusInView(top);
    PublishPanel(top);
  }

  // The panel on top, as a property of the window: for tests and assistive tools.
  void PublishPanel(HWND modal) {
    auto found = shown_.find(modal);
    if (found == shown_.end() || found->second.widget->as_window() == nullptr) return;
    Fl_Window *window = found->second.widget->as_window();
    if (!window->shown()) return;
    HWND panel = PmTopChildDialog(modal);
    std::string name = panel != nullptr && panel->dialog != nullptr ? panel->dialog->name
                       : modal->dialog != nullptr                   ? modal->dialog->name
                                                                    : "Message";
    if (name == published_[modal]) return;
    published_[modal] = name;
    Atom property = XInternAtom(fl_display, "_VELTRANE_PANEL", False);
    XChangeProperty(fl_display, fl_xid(window), property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(name.data()), static_cast<int>(name.size()));
    XFlush(fl_display);
  }

  // Where the focus was in a dialog.
  struct Kept {
    HWND core;     // the core's focus then
    unsigned sets; // and the count of the program's focus changes
    HWND panel;    // the panel on top then
    HWND control;  // the control whose widget had the focus
  };

  LONG charWidth_, charHeight_;
  bool fitted_ = false;
  std::string className_;
  std::map<HWND, Shown> shown_;
  std::map<HWND, Kept> kept_;
  std::map<HWND, Fl_Scroll *> scrolls_;
  std::map<HWND, std::string> published_;
  HWND focusSynced_ = nullptr;
  unsigned focusSetsSynced_ = 0;
  HWND modalSynced_ = nullptr;
  HWND panelSynced_ = nullptr;
};

int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

}  // namespace

extern "C" __attribute__((visibility("default"))) PmBackend *PmGuiCreate(char *why, size_t size) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char *name = getenv("DISPLAY");
    snprintf(why, size, "cannot open the X display %s", name != nullptr && *name ? name : "(DISPLAY is not set)");
    return nullptr;
  }
  fl_open_display(display);
  XSetErrorHandler(IgnoreXErrors);
  Fl::lock();  // makes Fl::awake work from the copy worker
  Fl::scheme("gleam");
  pm_gui::Theme theme = MakeTheme(ScaleFactor(display));
  pm_gui::SetTheme(theme);
  Fl::background(247, 248, 250);
  Fl::background2(255, 255, 255);
  Fl::foreground(33, 37, 41);
  Fl::set_color(FL_SELECTION_COLOR, theme.accent);
  Fl_Tooltip::disable();
  // Dialog units follow the dialog font at 100%: 4 per average character width, 8 per line.
  fl_font(FL_HELVETICA, BASE_FONT);
  const char *sample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  LONG width = static_cast<LONG>(fl_width(sample) / 52 + 0.5);
  LONG height = static_cast<LONG>(fl_height());
  return new Gui(std::max<LONG>(width, 4), std::max<LONG>(height, 8));
}
