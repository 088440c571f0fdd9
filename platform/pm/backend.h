// backend.h: what a backend of the window core sees and may do. A backend shows
// the window tree the core keeps and turns a person's (or a script's) input into
// the core's input operations below; it never calls window procedures itself.
// Every call here happens on the main thread, except PmBackend::WakeUp.
#ifndef PLATFORM_PM_BACKEND_H
#define PLATFORM_PM_BACKEND_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pm/pm.h"

// One line of an owner-drawn list as last painted.
struct PmListItem {
  std::string text;
  uintptr_t handle = 0;
  std::vector<PmDrawOp> painted;  // empty until the owner drew it
};

// A window as the core keeps it. Backends read it; only the core writes it.
struct PmWindow {
  PmKind kind = PM_STATIC;
  ULONG id = 0;
  ULONG style = 0;
  ULONG resource = 0;
  std::string text;
  bool visible = true;
  bool enabled = true;
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::vector<HWND> children;  // in z-order: the last one is on top
  PFNWP procedure = nullptr;
  uintptr_t user = 0;
  SWP position{};              // pixels, relative to the parent, y upwards
  const DlgTemplate *dialog = nullptr;
  HPOINTER icon = 0;
  LONG background = 0;         // a SYSCLR_ colour set by WinSetPresParam, or 0
  // controls
  bool checked = false;
  LONG textLimit = 32;
  std::vector<PmListItem> items;
  LONG selection = LIT_NONE;
  LONG itemHeight = 0;
  LONG sliderPosition = 0;
  char *importBuffer = nullptr;
  LONG importSize = 0;
  bool imported = false;       // a multi-line text's lines came from a file (MLM_IMPORT)
  // dialogs
  bool modal = false;
  bool dismissed = false;
  ULONG result = 0;
  HWND focus = nullptr;
  // Counts the program's WinSetFocus calls in this dialog, so that a backend
  // sees the focus set again to the control that had it (a new panel's
  // button) after a person moved it elsewhere.
  unsigned focusSets = 0;
  bool needsPaint = false;
};

// What changed, for PmBackend::WindowChanged.
enum PmChange {
  PM_CHANGE_CREATED,
  PM_CHANGE_SHOWN,       // made visible, or a dialog started to run modally
  PM_CHANGE_HIDDEN,
  PM_CHANGE_TOP,         // brought to the top among its siblings
  PM_CHANGE_TEXT,
  PM_CHANGE_STATE,       // check, selection, slider, list lines, focus
  PM_CHANGE_PAINTED,     // an owner-drawn list was drawn anew
  PM_CHANGE_DESTROYED
};

class PmBackend {
 public:
  virtual ~PmBackend() = default;
  [[nodiscard]] virtual const char *Name() const = 0;
  virtual void WindowChanged(HWND window, PmChange change) = 0;
  // The modal dialog on top waits for input: deliver input through the
  // operations below, or return when WakeUp was called (messages arrived).
  // Called again as long as the dialog runs.
  virtual void WaitForInput(HWND modal) = 0;
  // From any thread: the main thread has messages to carry out.
  virtual void WakeUp() = 0;
  // The desktop's size in pixels.
  [[nodiscard]] virtual SWP DesktopSize() = 0;
  // Pixels per dialog unit, times 4 (x) and times 8 (y): the average
  // character width and height of the dialog font.
  virtual void CharacterSize(LONG *width, LONG *height) = 0;
};

// The backend in use; the core owns it. Without one, a headless backend that
// answers every box with its default is put in place at the first need.
void PmSetBackend(std::unique_ptr<PmBackend> backend);

// ---------------------------------------------------------------------------
// Input, as a person gives it. Each is refused (false) unless the window is
// visible and enabled, all its parents are visible, and it lies inside the
// modal dialog on top, so no input reaches a hidden button or a window under a box.
// ---------------------------------------------------------------------------
[[nodiscard]] bool PmInputPress(HWND control);                 // push button, radio button, check box
[[nodiscard]] bool PmInputSetText(HWND entry, const std::string &text);
[[nodiscard]] bool PmInputSelect(HWND list, LONG index);       // a line of a list, by pointer
[[nodiscard]] bool PmInputPoint(HWND list, LONG index, LONG x);  // pointer button 1 at x in a line
[[nodiscard]] bool PmInputKey(HWND window, ULONG key);         // a key to the window with the focus
// Enter: the focused push button, else the default one; Escape: the button
// DID_CANCEL. False when there is none that may be pressed.
[[nodiscard]] bool PmInputEnter(HWND dialog);
[[nodiscard]] bool PmInputEscape(HWND dialog);
// A mnemonic letter (case ignored), typed with Alt or where no text field has
// the focus: the first control of the modal dialog on top whose label marks
// the letter with "~", its panel's controls before its own (so a letter that
// a panel's control and a frame button share belongs to the panel's
// control); a static text stands for the next control after it that takes
// the focus. A push button, radio button or check box reached is pressed.
// The control reached, which should take the focus, or null.
[[nodiscard]] HWND PmInputMnemonic(HWND modal, int letter);
// The close box of a window's title bar (or Ctrl-C in a terminal): WM_CLOSE to
// the dialog, which must be the modal dialog on top. False otherwise.
[[nodiscard]] bool PmInputClose(HWND dialog);
[[nodiscard]] bool PmAcceptsInput(HWND window);
// Draws every owner-drawn list that asked to be drawn anew. The modal loops
// call it before they wait; a backend may call it before it reads the tree.
void PmPaintPending();

// ---------------------------------------------------------------------------
// What backends read
// ---------------------------------------------------------------------------
// The modal dialogs now running, outermost first.
[[nodiscard]] const std::vector<HWND> &PmModalStack();
// The visible child dialog on top of a dialog (a wizard's current panel), or null.
[[nodiscard]] HWND PmTopChildDialog(HWND dialog);
// The text of a label without its mnemonic marker "~".
[[nodiscard]] std::string PmPlainLabel(const std::string &text);
// A button's label as a person names it: no "~", "<" or ">", no outer blanks.
[[nodiscard]] std::string PmButtonName(const std::string &label);
// The controls that take the keyboard focus in a modal dialog, in order: its
// top panel's, then its own; only those that accept input now.
[[nodiscard]] std::vector<HWND> PmFocusOrder(HWND modal);
// The push button Enter presses in a dialog while focus has the focus: that
// button when it is one, else the dialog's default button; null when none
// may be pressed. The button Escape presses: DID_CANCEL (in a message box
// without one, OK); null when none may be pressed.
[[nodiscard]] HWND PmEnterButton(HWND dialog, HWND focus);
[[nodiscard]] HWND PmEscapeButton(HWND dialog);
// What a multi-line text shows before it is wrapped to its width: lines
// imported from a file as paragraphs (PmParagraphs), a text set as a whole as
// it is.
[[nodiscard]] std::string PmMultiLineText(const PmWindow &mle);
// Hard-wrapped lines joined into paragraphs, so that a view can wrap them once
// to its own width: a line is joined to the one before it when that one was
// broken only because the next word did not fit (the text's wrap width is
// taken from its longer lines, at least 40 columns). Blank lines, short lines
// (headings, addresses, lines of a list) and lines that begin a list item
// ("-", "*", "1.", "a)", "(2)") keep their line breaks.
[[nodiscard]] std::string PmParagraphs(const std::string &text);
// Every dialog registered, in the order of their identifiers.
[[nodiscard]] std::vector<const DlgTemplate *> PmRegisteredDialogs();
// A list line as last drawn, as text: its pictures' stand-in texts (each with
// a blank after it) and its texts, left to right; its own text while undrawn.
[[nodiscard]] std::string PmLineText(const PmListItem &item);
#endif  // PLATFORM_PM_BACKEND_H
