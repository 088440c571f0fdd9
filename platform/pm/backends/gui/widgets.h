// widgets.h: the FLTK widgets of the window backend, one per kind of control
// of the window core, drawn in the backend's own look; internal to the plugin.
// Each widget shows one core window (its user data) and hands what a person
// does to the core's input operations; the core's window tree stays the truth.
#ifndef PLATFORM_PM_GUI_WIDGETS_H
#define PLATFORM_PM_GUI_WIDGETS_H

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Widget.H>

#include <string>

#include "pm/backend.h"

namespace pm_gui {

// The look: colours and the scale from the core's pixels to the screen's.
struct Theme {
  double scale = 1.0;      // screen pixels per core pixel
  int fontSize = 14;       // of the dialog font, in core pixels
  Fl_Color face, text, muted, accent, accentDark, border, field, highlight, highlightText;
  [[nodiscard]] int Px(double corePixels) const { return static_cast<int>(corePixels * scale + 0.5); }
  [[nodiscard]] int Font() const { return Px(fontSize); }
};
[[nodiscard]] const Theme &CurrentTheme();
void SetTheme(const Theme &theme);

[[nodiscard]] HWND WindowOf(const Fl_Widget *widget);
// A picture of the program at a size in screen pixels (cached); null when it has no pixels.
[[nodiscard]] Fl_RGB_Image *Picture(ULONG id, int width, int height);
// A label for FLTK: without the mnemonic marker "~", a literal "&" doubled, so
// that FLTK finds no shortcut in it (the core settles mnemonics).
[[nodiscard]] std::string FltkLabel(const std::string &text);
// The core window of the push button that has the keyboard focus, or null.
[[nodiscard]] HWND FocusedButton();

// A top-level window of the core: a dialog, a box or the wizard's frame.
class TopWindow : public Fl_Double_Window {
 public:
  TopWindow(HWND dialog, int width, int height);
  int handle(int event) override;
  void draw() override;  // with a thin border, so a box stands out also without window decorations
  // The control whose widget gets the focus when the window gets it back
  // (after a box above it closed), instead of the window's first widget.
  HWND keepsFocus = nullptr;
};

// Static texts, group boxes, pictures and the separator: drawn, never input.
class Face : public Fl_Widget {
 public:
  Face(HWND window, int x, int y, int w, int h);
  void draw() override;
};

class PushButton : public Fl_Button {
 public:
  PushButton(HWND window, int x, int y, int w, int h);
  void draw() override;
  bool primary = false;  // the button Enter presses
};

// A radio button or a check box (the check box with the program's box pictures).
class Choice : public Fl_Button {
 public:
  Choice(HWND window, int x, int y, int w, int h);
  void draw() override;
};

// The owner-drawn list: shows what its owner drew for each line.
class OwnerList : public Fl_Widget {
 public:
  OwnerList(HWND window, int x, int y, int w, int h);
  void draw() override;
  int handle(int event) override;
  int first = 0;  // the first line in view
};

// A multi-line text, read-only, with word wrap. Its height is cut down to
// whole lines, so that no line is ever shown cut, the last one included.
class TextView : public Fl_Text_Display {
 public:
  TextView(HWND window, int x, int y, int w, int h);
  ~TextView() override;
  void FitWholeLines();
  // Scrolls by a page; the page keys do it also when the text has no focus.
  void Page(int direction);
  void draw() override;

 private:
  Fl_Text_Buffer *text_;
};

class EntryField : public Fl_Input {
 public:
  EntryField(HWND window, int x, int y, int w, int h);
  void draw() override;
};

// The progress bar (a read-only slider of 100 increments).
class Progress : public Fl_Widget {
 public:
  Progress(HWND window, int x, int y, int w, int h);
  void draw() override;
};

}  // namespace pm_gui

#endif  // PLATFORM_PM_GUI_WIDGETS_H
