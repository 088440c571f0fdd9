// dialog: dialogs made from templates, the modal loop, message boxes and the
// input operations through which a backend delivers what a person does.
#include <ctype.h>
#include <errno.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "pm/internal.h"

using namespace pm_internal;

namespace {

// Built on first use, so a registration made by another file's static initialiser finds the map
// ready. It holds plain pointers: a registered template must outlive its use.
std::map<ULONG, const DlgTemplate *> &Dialogs() {
  static std::map<ULONG, const DlgTemplate *> dialogs;
  return dialogs;
}

std::map<ULONG, const PmBitmapResource *> &Bitmaps() {
  static std::map<ULONG, const PmBitmapResource *> bitmaps;
  return bitmaps;
}

// Running modal dialogs, innermost last. RunModal adds and removes entries; the last one alone
// decides which windows may take input.
std::vector<HWND> &ModalStack() {
  static std::vector<HWND> stack;
  return stack;
}

// While set, RunModal's loops end, PmAcceptsInput refuses everything, and new modal dialogs and
// message boxes return cancel at once. It stays set until PmResetQuit.
std::atomic<bool> quitAll{false};
// An atomic built on a lock could deadlock if the signal interrupted the thread holding that lock.
static_assert(std::atomic<bool>::is_always_lock_free, "PmQuitFromSignal sets it in a signal handler");

std::string &ApplicationName() {
  static std::string name = program_invocation_short_name;
  return name;
}

// A child control made from one template item.
void CreateItem(HWND dialog, const DlgItem &item) {
  HWND control = NewWindow(item.kind, dialog, dialog);
  control->id = item.id;
  control->style = item.style;
  control->resource = item.resource;
  control->text = item.text != nullptr ? item.text : "";
  control->visible = (item.style & PM_HIDDEN) == 0;
  control->position = SWP{UnitsToPixelsX(item.x), UnitsToPixelsY(item.y), UnitsToPixelsX(item.cx),
                          UnitsToPixelsY(item.cy)};
  // Eight vertical dialog units are one character height, so a row starts out one text line high.
  if (item.kind == PM_LISTBOX) control->itemHeight = UnitsToPixelsY(8);
  // The first item styled PM_DEFAULT gets the initial focus; later ones do not displace it.
  if ((item.style & PM_DEFAULT) && dialog->focus == nullptr) dialog->focus = control;
}

HWND CreateDialog(HWND parent, HWND owner, PFNWP procedure, const DlgTemplate &layout) {
  HWND dialog = NewWindow(PM_DIALOG, parent, owner);
  dialog->id = layout.id;
  dialog->style = layout.style;
  // The window keeps a pointer to the template, not a copy. PmEscapeButton relies on this field to
  // tell template dialogs from message boxes, which leave it unset.
  dialog->dialog = &layout;
  dialog->text = layout.title != nullptr ? layout.title : "";
  // With the default filled in here, callers can send WM_INITDLG through the procedure without a
  // null check.
  dialog->procedure = procedure != nullptr ? procedure : WinDefDlgProc;
  dialog->position = SWP{0, 0, UnitsToPixelsX(layout.cx), UnitsToPixelsY(layout.cy)};
  for (const DlgItem &item : layout.items) CreateItem(dialog, item);
  return dialog;
}

// Walks up the parents looking for the innermost modal dialog. If dialog A has opened dialog B, a
// control in A is outside until B ends. With no modal dialog running, every window counts as
// inside.
bool InsideModal(PmWindow *window) {
  if (ModalStack().empty()) return true;
  for (PmWindow *at = window; at != nullptr; at = at->parent)
    if (at == ModalStack().back()) return true;
  return false;
}

// The dialog that a control's commands go to: its nearest dialog.
HWND DialogOf(HWND control) {
  // The search starts at the parent, so a button on a panel nested in a dialog reports to the
  // panel, not to the outer dialog.
  HWND at = control->parent;
  while (at != nullptr && at->kind != PM_DIALOG) at = at->parent;
  return at;
}

bool IsPushable(const PmWindow &window) {
  return window.kind == PM_PUSHBUTTON || window.kind == PM_RADIO || window.kind == PM_CHECKBOX;
}

// A press, carried out by the main loop; checked again then, so a button that
// was hidden meanwhile (the wizard moved on) does nothing.
void PostPress(HWND control) {
  // Queued rather than run here, so the backend's input call returns before the command's handler
  // runs; that handler may itself open a modal loop.
  PostToMainThread([control] {
    PmWindow *live = Live(control);
    if (live == nullptr || !PmAcceptsInput(live)) return;
    if (live->kind == PM_PUSHBUTTON) {
      // A push button holds no state: its dialog gets WM_COMMAND with the identifier. Radio
      // buttons and checkboxes change state below and then send BN_CLICKED to their owner.
      if (HWND dialog = DialogOf(live)) WinSendMsg(dialog, WM_COMMAND, MPFROMLONG(static_cast<LONG>(live->id)), 0);
      return;
    }
    if (live->kind == PM_RADIO) {
      // Radio buttons under one parent exclude each other. The old choice is cleared and reported
      // before the new one is set, so a backend never sees two checked by this press.
      for (HWND sibling : live->parent->children)
        if (sibling->kind == PM_RADIO && sibling != live && sibling->checked) {
          sibling->checked = false;
          Notify(sibling, PM_CHANGE_STATE);
        }
      live->checked = true;
    } else {
      live->checked = !live->checked;
    }
    Notify(live, PM_CHANGE_STATE);
    NotifyOwner(live, BN_CLICKED);
  });
}

// Looks at direct children only; buttons on nested panels are not found.
HWND FindButton(HWND dialog, ULONG id) {
  for (HWND child : dialog->children)
    if (child->kind == PM_PUSHBUTTON && child->id == id) return child;
  return nullptr;
}

}  // namespace

// Registering an identifier again replaces the earlier entry.
void PmRegisterDialog(const DlgTemplate *dialog) { Dialogs()[dialog->id] = dialog; }
void PmRegisterBitmap(const PmBitmapResource *bitmap) { Bitmaps()[bitmap->id] = bitmap; }

const DlgTemplate *PmFindDialog(ULONG id) {
  auto found = Dialogs().find(id);
  return found != Dialogs().end() ? found->second : nullptr;
}

const PmBitmapResource *PmFindBitmap(ULONG id) {
  auto found = Bitmaps().find(id);
  return found != Bitmaps().end() ? found->second : nullptr;
}

std::vector<const DlgTemplate *> PmRegisteredDialogs() {
  std::vector<const DlgTemplate *> dialogs;
  // The map is ordered by key, so the templates come out in ascending identifier order, whatever
  // the order of registration.
  for (const auto &[id, dialog] : Dialogs()) dialogs.push_back(dialog);
  return dialogs;
}

void PmSetApplicationName(const std::string &name) { ApplicationName() = name; }
std::string PmApplicationName() { return ApplicationName(); }

namespace pm_internal {

ULONG RunModal(HWND dialog) {
  // From here on WinDismissDlg only marks the dialog and leaves the rest to this loop.
  dialog->modal = true;
  dialog->visible = true;
  // Pushed before the notification, so a backend told that the dialog is shown already finds it on
  // top of PmModalStack.
  ModalStack().push_back(dialog);
  Notify(dialog, PM_CHANGE_SHOWN);
  // If the WM_INITDLG handler has already dismissed the dialog, the body never runs and that
  // result is returned.
  while (!dialog->dismissed && !quitAll) {
    // Queued work is drained before painting, so one paint covers a whole batch of changes.
    if (DispatchPending()) continue;
    PmPaintPending();
    // Painting takes time and work may arrive meanwhile; the loop blocks for input only after
    // finding the queue empty again.
    if (DispatchPending()) continue;
    Backend().WaitForInput(dialog);
  }
  // Removed by value, so it need not be the last entry.
  ModalStack().erase(std::remove(ModalStack().begin(), ModalStack().end(), dialog), ModalStack().end());
  // A real dismissal wins over a quit request that came at the same time. The result must be read
  // before the window is destroyed.
  ULONG result = dialog->dismissed ? dialog->result : DID_CANCEL;
  WinDestroyWindow(dialog);
  return result;
}

}  // namespace pm_internal

HWND WinLoadDlg(HWND parent, HWND owner, PFNWP procedure, ULONG, ULONG id, void *parameters) {
  HWND made = nullptr;
  // Capturing locals by reference is sound because RunOnMainThread returns only once the work is
  // done.
  RunOnMainThread([&] {
    const DlgTemplate *layout = PmFindDialog(id);
    if (layout == nullptr) return;
    made = CreateDialog(parent, owner, procedure, *layout);
    // The backend hears of the dialog before WM_INITDLG, whose handler may already change its
    // controls.
    Notify(made, PM_CHANGE_CREATED);
    made->procedure(made, WM_INITDLG, 0, MPFROMP(parameters));
  });
  return made;
}

ULONG WinDlgBox(HWND parent, HWND owner, PFNWP procedure, ULONG module, ULONG id, void *parameters) {
  // This value stands when a quit is pending, the template is unknown, or the dialog does not
  // survive WM_INITDLG.
  ULONG result = DID_CANCEL;
  RunOnMainThread([&] {
    if (quitAll) return;
    HWND dialog = nullptr;
    const DlgTemplate *layout = PmFindDialog(id);
    if (layout == nullptr) return;
    dialog = CreateDialog(parent, owner, procedure, *layout);
    dialog->visible = false;
    Notify(dialog, PM_CHANGE_CREATED);
    dialog->procedure(dialog, WM_INITDLG, 0, MPFROMP(parameters));
    (void)module;
    // The WM_INITDLG handler may have destroyed the dialog, so the handle is checked before the
    // loop uses it.
    if (Live(dialog) != nullptr) result = RunModal(dialog);
  });
  return result;
}

// A modal dialog is only marked, and RunModal destroys it after its loop ends; a modeless one is
// hidden and stays alive. Dismissing again before the loop ends overwrites the result.
bool WinDismissDlg(HWND dialog, ULONG result) {
  bool done = false;
  RunOnMainThread([&] {
    if (PmWindow *live = Live(dialog)) {
      live->dismissed = true;
      live->result = result;
      if (!live->modal) {
        live->visible = false;
        Notify(live, PM_CHANGE_HIDDEN);
      }
      done = true;
    }
  });
  return done;
}

MRESULT WinDefWindowProc(HWND, ULONG, MPARAM, MPARAM) { return 0; }

MRESULT WinDefDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case WM_COMMAND:
      // Takes the low 16 bits, the button's identifier. Esc in a dialog with a cancel button thus
      // queues a press, which sends WM_COMMAND with 2, and the dialog ends with DID_CANCEL.
      WinDismissDlg(dialog, SHORT1FROMMP(mp1));
      return 0;
    case WM_CLOSE:
      WinDismissDlg(dialog, DID_CANCEL);
      return 0;
    case WM_CHAR:
      // The key is taken either way; with no button to press it does nothing.
      if (SHORT1FROMMP(mp1) == VK_ENTER) (void)PmInputEnter(dialog);
      if (SHORT1FROMMP(mp1) == VK_ESC) (void)PmInputEscape(dialog);
      return 0;
    default:
      return WinDefWindowProc(dialog, message, mp1, mp2);
  }
}

// Builds a dialog without a template and runs it through RunModal. WinDefDlgProc turns the pressed
// button's identifier into the result.
ULONG WinMessageBox(HWND parent, HWND owner, const char *text, const char *caption, ULONG id,
                    ULONG style) {
  ULONG result = MBID_CANCEL;
  RunOnMainThread([&] {
    if (quitAll) return;
    HWND box = NewWindow(PM_DIALOG, parent, owner);
    box->id = id;
    box->style = style | PM_TITLEBAR;
    box->text = caption != nullptr ? caption : "";
    box->procedure = WinDefDlgProc;
    box->visible = false;
    HWND message = NewWindow(PM_STATIC, box, box);
    message->text = text != nullptr ? text : "";
    message->style = PM_WORDWRAP;
    auto addButton = [box](ULONG buttonId, const char *label, bool isDefault) {
      HWND button = NewWindow(PM_PUSHBUTTON, box, box);
      button->id = buttonId;
      button->text = label;
      if (isDefault) {
        button->style = PM_DEFAULT;
        box->focus = button;
      }
    };
    // The low four bits choose the button set. MB_YESNO | MB_DEFBUTTON2 is 0x0104: the low bits
    // give 4, so Yes and No are made, and bit 0x0100 gives No the default style and the focus.
    // Other sets get a single OK.
    if ((style & 0x000F) == MB_YESNO) {
      addButton(MBID_YES, "~Yes", (style & MB_DEFBUTTON2) == 0);
      addButton(MBID_NO, "~No", (style & MB_DEFBUTTON2) != 0);
    } else {
      addButton(MBID_OK, "OK", true);
    }
    LONG width = UnitsToPixelsX(200), height = UnitsToPixelsY(80);
    SWP desktop = Backend().DesktopSize();
    // Centred on the desktop: a box 400 pixels wide on a desktop of 1920 starts at x = 760.
    box->position = SWP{(desktop.cx - width) / 2, (desktop.cy - height) / 2, width, height};
    Notify(box, PM_CHANGE_CREATED);
    result = RunModal(box);
  });
  return result;
}

// ---------------------------------------------------------------------------
// What backends read
// ---------------------------------------------------------------------------
const std::vector<HWND> &PmModalStack() { return ModalStack(); }

HWND PmTopChildDialog(HWND dialog) {
  PmWindow *live = Live(dialog);
  if (live == nullptr) return nullptr;
  // Later children lie on top, so the search runs backwards and the first visible panel found
  // covers the others.
  for (auto child = live->children.rbegin(); child != live->children.rend(); ++child)
    if ((*child)->kind == PM_DIALOG && (*child)->visible) return *child;
  return nullptr;
}

std::string PmPlainLabel(const std::string &text) {
  std::string plain;
  for (char c : text)
    if (c != '~') plain += c;
  return plain;
}

std::string PmButtonName(const std::string &label) {
  std::string plain;
  for (char c : PmPlainLabel(label))
    if (c != '<' && c != '>') plain += c;
  // Trims the spaces left beside removed arrows: "< ~Back" becomes " Back", then "Back". A label
  // of nothing but marks and spaces gives an empty name.
  size_t begin = plain.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return plain.substr(begin, plain.find_last_not_of(' ') - begin + 1);
}

void PmQuitAll() {
  // Set before the wake-up, so the woken loop sees it.
  quitAll = true;
  PmWakeMainThread();
}
void PmQuitFromSignal() { quitAll = true; }
bool PmQuitRequested() { return quitAll; }
void PmResetQuit() { quitAll = false; }

// Takes turns as RunModal does, but ends only when busy() turns false; a quit request does not
// stop it.
void PmWaitWhile(const std::function<bool()> &busy) {
  while (busy()) {
    if (DispatchPending()) continue;
    PmPaintPending();
    // The work may have ended during painting; without this check the loop could go on to wait for
    // input with nothing left to wait for.
    if (!busy()) break;
    HWND top = ModalStack().empty() ? nullptr : ModalStack().back();
    Backend().WaitForInput(top);
  }
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------
bool PmAcceptsInput(HWND window) {
  PmWindow *live = Live(window);
  if (live == nullptr || quitAll) return false;
  // One hidden or disabled ancestor is enough to refuse input. The desktop ends the walk and is
  // not itself tested.
  for (PmWindow *at = live; at != nullptr && at->kind != PM_DESKTOP; at = at->parent)
    if (!at->visible || !at->enabled) return false;
  // A panel under another panel of the same dialog is covered.
  for (PmWindow *at = live; at->parent != nullptr; at = at->parent)
    if (at->kind == PM_DIALOG && at->parent->kind == PM_DIALOG && PmTopChildDialog(at->parent) != at)
      return false;
  return InsideModal(live);
}

bool PmInputPress(HWND control) {
  // PmAcceptsInput must come first: it rejects dead handles before the control is dereferenced.
  if (!PmAcceptsInput(control) || !IsPushable(*control)) return false;
  PostPress(control);
  // True means the press was queued, not that it has taken effect.
  return true;
}

bool PmInputSetText(HWND entry, const std::string &text) {
  if (!PmAcceptsInput(entry) || entry->kind != PM_ENTRY) return false;
  WinSetWindowText(entry, text.c_str());
  return true;
}

bool PmInputSelect(HWND list, LONG index) {
  if (!PmAcceptsInput(list) || list->kind != PM_LISTBOX) return false;
  // Valid indexes run from 0 to the item count less one, so an empty list refuses every index, and
  // LIT_NONE cannot clear the selection this way.
  if (index < 0 || index >= static_cast<LONG>(list->items.size())) return false;
  WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(index), MPFROMLONG(1));
  return true;
}

bool PmInputPoint(HWND list, LONG index, LONG x) {
  if (!PmAcceptsInput(list) || list->kind != PM_LISTBOX) return false;
  LONG height = std::max<LONG>(list->itemHeight, 1);
  // y grows upwards: line 0 is at the top of the list.
  LONG y = list->position.cy - index * height - height / 2;
  // A y below the list is negative; passing through int16_t keeps its sign bits, so -10 travels as
  // 0xFFF6.
  WinSendMsg(list, WM_BUTTON1DOWN, MPFROM2SHORT(static_cast<uint16_t>(x), static_cast<uint16_t>(static_cast<int16_t>(y))), 0);
  return true;
}

bool PmInputKey(HWND window, ULONG key) {
  if (!PmAcceptsInput(window)) return false;
  WinSendMsg(window, WM_CHAR, MPFROMLONG(static_cast<LONG>(key)), 0);
  return true;
}

bool PmInputEnter(HWND dialog) {
  PmWindow *live = Live(dialog);
  HWND button = live != nullptr ? PmEnterButton(live, live->focus) : nullptr;
  return button != nullptr && PmInputPress(button);
}

bool PmInputEscape(HWND dialog) {
  HWND button = PmEscapeButton(dialog);
  return button != nullptr && PmInputPress(button);
}

namespace {

// The letter a label marks with "~", in lower case; 0 when it marks none.
int MnemonicOf(const std::string &label) {
  // Only the first "~" counts: "~Yes" gives 'y', and a "~" at the very end gives 0. The cast
  // matters because tolower is undefined for negative char values.
  size_t mark = label.find('~');
  if (mark == std::string::npos || mark + 1 >= label.size()) return 0;
  return tolower(static_cast<unsigned char>(label[mark + 1]));
}

bool TakesFocus(HWND control) {
  switch (control->kind) {
    case PM_PUSHBUTTON: case PM_RADIO: case PM_CHECKBOX: case PM_ENTRY: case PM_LISTBOX: case PM_MLE:
      return PmAcceptsInput(control);
    default:
      return false;
  }
}

// The control among siblings that a mnemonic letter reaches, or null.
HWND MnemonicAmong(const std::vector<HWND> &siblings, int letter) {
  for (size_t i = 0; i < siblings.size(); ++i) {
    HWND control = siblings[i];
    if (MnemonicOf(control->text) != letter || !PmAcceptsInput(control)) continue;
    if (control->kind != PM_STATIC) {
      if (TakesFocus(control)) return control;
      continue;
    }
    // A static text cannot take the focus, so its letter goes to the next sibling that can, such
    // as the entry field after its label.
    for (size_t next = i + 1; next < siblings.size(); ++next)
      if (TakesFocus(siblings[next])) return siblings[next];
  }
  return nullptr;
}

}  // namespace

HWND PmInputMnemonic(HWND modal, int letter) {
  PmWindow *live = Live(modal);
  // The range check precedes isalnum, which accepts only unsigned char values and EOF. Refusing 0
  // also matters: MnemonicOf returns 0 for unmarked labels, which would all match.
  if (live == nullptr || letter <= 0 || letter > 0xFF || !isalnum(letter)) return nullptr;
  letter = tolower(letter);
  HWND reached = nullptr;
  // The top panel is searched before the dialog's own controls, so its labels win when both use
  // the same letter.
  if (HWND panel = PmTopChildDialog(live)) reached = MnemonicAmong(panel->children, letter);
  if (reached == nullptr) reached = MnemonicAmong(live->children, letter);
  // The control reached is the answer even when it refuses the press (it takes the focus).
  if (reached != nullptr && IsPushable(*reached)) (void)PmInputPress(reached);
  return reached;
}

std::vector<HWND> PmFocusOrder(HWND modal) {
  std::vector<HWND> order;
  PmWindow *live = Live(modal);
  if (live == nullptr) return order;
  // The top panel's controls come first, then the dialog's own, each in child order; covered
  // panels contribute nothing.
  if (HWND panel = PmTopChildDialog(live))
    for (HWND child : panel->children)
      if (TakesFocus(child)) order.push_back(child);
  for (HWND child : live->children)
    if (child->kind != PM_DIALOG && TakesFocus(child)) order.push_back(child);
  return order;
}

HWND PmEnterButton(HWND dialog, HWND focus) {
  PmWindow *live = Live(dialog);
  if (live == nullptr) return nullptr;
  PmWindow *focused = Live(focus);
  // A focused push button wins over the default one. With the focus on any other kind of control,
  // Enter goes to the first default button that accepts input.
  if (focused != nullptr && focused->kind == PM_PUSHBUTTON && PmAcceptsInput(focused)) return focused;
  for (HWND child : live->children)
    if (child->kind == PM_PUSHBUTTON && (child->style & PM_DEFAULT) && PmAcceptsInput(child)) return child;
  return nullptr;
}

HWND PmEscapeButton(HWND dialog) {
  PmWindow *live = Live(dialog);
  if (live == nullptr) return nullptr;
  HWND cancel = FindButton(live, DID_CANCEL);
  // A message box with only OK has no cancel button, so Esc presses OK. A Yes/No box has neither
  // identifier, so Esc does nothing there. A cancel button that is hidden or disabled does not
  // fall back to OK.
  if (cancel == nullptr && live->kind == PM_DIALOG && live->modal && live->dialog == nullptr)
    cancel = FindButton(live, MBID_OK);
  return cancel != nullptr && PmAcceptsInput(cancel) ? cancel : nullptr;
}

bool PmInputClose(HWND dialog) {
  PmWindow *live = Live(dialog);
  // Only the innermost modal dialog can be closed; the same test runs again when the queued work
  // does, since another dialog may have opened or this one ended by then.
  if (live == nullptr || quitAll || ModalStack().empty() || ModalStack().back() != live) return false;
  PostToMainThread([dialog] {
    if (Live(dialog) != nullptr && !ModalStack().empty() && ModalStack().back() == dialog)
      WinSendMsg(dialog, WM_CLOSE, 0, 0);
  });
  return true;
}
