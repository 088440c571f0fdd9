// panels: the wizard panels that show texts and take the user's choices:
// Welcome, License, Readme, Finish, Destination, Install type, Components and
// Summary. Each answers the frame's activate notice with its button set and
// the leave notice with its checks (non-zero vetoes the move).
#include <ctype.h>
#include <string.h>

#include "setup/destination.h"
#include "setup/resources.h"
#include "setup/utils.h"
#include "setup/wizard.h"

namespace {

// Handles the messages of the wizard's panels and passes the user's choices from one to the next
// through shared variables. Leaving Destination sets dest and disktotal, leaving Install type sets
// itype and preselects components from it, and Components lets the user change those ticks.
// QsSelectedSize adds up the ticked components for the space checks, the component list and the
// summary. The space checks rely on disktotal, so Destination has to be left before them. Most
// panels pass what they do not handle to CommonPanelProc, which also allows the move on a leave
// notice.
constexpr size_t SUMMARY_LIMIT = 8191;  // characters the summary text holds
// Used both for drawing the names and for deciding whether a mouse press hit the tick, so the two
// stay in step.
constexpr LONG BOX_COLUMN = 16;         // pixels of the component list's tick column
constexpr LONG COMPONENT_LINE_HEIGHT = 17;

void FillItems(HWND panel, std::initializer_list<ULONG> ids) {
  for (ULONG id : ids) QsFillWindowText(WinWindowFromID(panel, id), {prodname});
}

// The handling every panel shares: its button set on activation, no veto by default.
MRESULT CommonPanelProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2, uint32_t buttons) {
  if (message == QS_ACTIVATE) {
    QsMainSetButtons(buttons);
    return 0;
  }
  // A panel with checks of its own must handle QS_LEAVE before calling this function, or the move
  // goes through unchecked.
  if (message == QS_LEAVE) return 0;
  return WinDefDlgProc(panel, message, mp1, mp2);
}

// Returns the veto value, so a check can show its message and refuse the move in one return
// statement.
int Veto(const char *text) {
  Inform(title, text);
  return 1;
}

// ---------------------------------------------------------------------------
// Destination
// ---------------------------------------------------------------------------
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Asks whether to install into a directory that holds another product's
// files; true for Yes. No is the default, so a run without a person stops.
bool ConfirmShared(const std::string &other) {
  std::string shown = QsShownPath(dest);
  std::string text = QsFillText("The directory %s already holds the files of %s.  Do you want to install %s there as well?",
                                {shown.c_str(), other.c_str(), prodname});
  // Any answer other than Yes counts as a refusal, including a message box that could not be
  // shown.
  return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), title, 301,
                       MB_YESNO | MB_DEFBUTTON2 | MB_INFORMATION | MB_MOVEABLE) == MBID_YES;
}

// Checks the destination the user typed and measures its free space; non-zero
// vetoes. The user types a drive form or a host path; `dest` keeps the drive form.
int LeaveDestination(HWND panel, bool forward) {
  // The form of the path is checked and disktotal measured in both directions; the checks on the
  // directory itself run only when moving forward.
  char typed[QS_PATH_SIZE];
  WinQueryWindowText(WinWindowFromID(panel, QS_ID_DEST_ENTRY), sizeof typed, typed);
  if (!QsLocalDestination(typed, dest, sizeof dest)) {
    QsCopyCut(dest, sizeof dest, typed);  // kept as typed, as the veto leaves it
    return Veto("The destination directory must include a drive letter.");
  }
  size_t length = strlen(dest);
  // Starts behind the drive letter and colon. "C:" and "C:\" both count as the root, since no
  // character other than a separator follows.
  bool onlyRoot = true;
  for (size_t i = 2; i < length; ++i) onlyRoot = onlyRoot && IsSeparator(dest[i]);
  if (onlyRoot) return Veto("You may not perform an install to the root directory of a drive.");
  // At least one character other than a separator follows the colon here, so the cut cannot reach
  // the drive part. "C:\APP\" becomes "C:\APP".
  if (IsSeparator(dest[length - 1])) dest[length - 1] = '\0';
  // Only a letter names a drive; anything else has no free space.
  int64_t free = isalpha(static_cast<unsigned char>(dest[0])) && static_cast<unsigned char>(dest[0]) < 128
                     ? dos_FreeSpaceForName(dest)
                     : -1;
  // A failed query gives a negative number, which as an unsigned value would be huge and let any
  // selection fit. As 0 it makes the later space checks refuse instead.
  disktotal = free > 0 ? static_cast<uint64_t>(free) : 0;
  // Going back needs no usable directory, so the user is not held here by a problem with it.
  if (!forward) return 0;
  if (std::string problem = QsDestinationProblem(dest); !problem.empty()) return Veto(problem.c_str());
  // Asked only once the directory has passed the check above. A No vetoes without a further
  // message, as the user has just decided it.
  if (std::string other = QsOtherProductIn(dest); !other.empty() && !ConfirmShared(other)) return 1;
  return 0;
}

void InitDestination(HWND panel) {
  // The upgrade texts contain "%s" themselves, so they must be set before FillItems puts in the
  // product name.
  if (upgrade) {
    WinSetDlgItemText(panel, QS_ID_DEST_INTRO, "Setup has detected a previous installation of %s in the following directory.");
    WinSetDlgItemText(panel, QS_ID_DEST_CONTINUE, "To upgrade the installation in this directory, click Next.");
  }
  FillItems(panel, {QS_ID_DEST_INTRO, QS_ID_DEST_CONTINUE, QS_ID_DEST_CANCEL});
  HWND entry = WinWindowFromID(panel, QS_ID_DEST_ENTRY);
  // One less than the buffer in LeaveDestination, which leaves room for the terminating zero.
  WinSendMsg(entry, EM_SETTEXTLIMIT, MPFROMLONG(static_cast<LONG>(QS_PATH_SIZE - 1)), 0);
  WinSetWindowText(entry, QsShownPath(dest).c_str());
}

// ---------------------------------------------------------------------------
// Install type
// ---------------------------------------------------------------------------
struct TypeButton {
  // Compared with itype as a whole, and tested by SelectByType as a bit in each component's types.
  int32_t type;
  ULONG id;
};
// Read in both directions: to check the button of the current type and to find the type of the
// checked button. A new type also needs its branch in QsSummaryText.
constexpr TypeButton typeButtons[] = {{QS_TYPICAL, QS_ID_TYPE_TYPICAL}, {QS_COMPACT, QS_ID_TYPE_COMPACT}, {QS_CUSTOM, QS_ID_TYPE_CUSTOM}};

// Sets every component anew, so ticks the user changed by hand are lost. A component whose types
// hold the bits of QS_TYPICAL and QS_CUSTOM, but not that of QS_COMPACT, is ticked for the first
// two and cleared for the third.
void SelectByType() {
  for (CompRecord *component = comp; component != nullptr; component = component->next)
    component->selected = (component->types & static_cast<uint32_t>(itype)) != 0 ? 1 : 0;
}

int LeaveInstallType(HWND panel, bool forward) {
  // If no button is checked, itype keeps its former value.
  for (const TypeButton &button : typeButtons)
    if (WinSendDlgItemMsg(panel, button.id, BM_QUERYCHECK, 0, 0) != 0) {
      itype = button.type;
      break;
    }
  SelectByType();
  // For a custom install the selection is not final yet; LeaveComponents checks its size after the
  // user has chosen.
  if (forward && itype != QS_CUSTOM && QsSelectedSize() > disktotal) return Veto(QS_NO_SPACE_TEXT);
  return 0;
}

// ---------------------------------------------------------------------------
// Components
// ---------------------------------------------------------------------------
void InitComponents(HWND panel) {
  HWND list = WinWindowFromID(panel, QS_ID_COMP_LIST);
  // The presentation space is needed only to load the two bitmaps and is released right after; the
  // bitmaps stay in use for drawing.
  HPS space = WinGetPS(list);
  nocheck = GpiLoadBitmap(space, 0, QS_BMP_NOCHECK, 11, 11);
  check = GpiLoadBitmap(space, 0, QS_BMP_CHECK, 11, 11);
  WinReleasePS(space);
  WinSendMsg(list, LM_SETITEMHEIGHT, MPFROMLONG(COMPONENT_LINE_HEIGHT), 0);
  for (CompRecord *component = comp; component != nullptr; component = component->next) {
    LONG index = LONGFROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(component->name)));
    // The item's handle is the record's address, which drawing, flipping and the description cast
    // back. The component records must therefore outlive the list's items.
    WinSendMsg(list, LM_SETITEMHANDLE, MPFROMLONG(index), MPFROMP(component));
  }
  // Keeps the list's former procedure, to which CompListProc hands the messages it does not deal
  // with.
  OldCompListProc = WinSubclassWindow(list, CompListProc);
}

MRESULT DrawComponentLine(HWND panel, OWNERITEM &item) {
  auto *component = reinterpret_cast<CompRecord *>(item.hItem);
  const char *name = component != nullptr ? component->name : "";
  RECTL text = item.rclItem;
  // Makes room for the tick. In Presentation Manager y grows upward, so lowering yTop moves the
  // text down by two pixels.
  text.xLeft += BOX_COLUMN;
  text.yTop -= 2;
  bool highlighted = item.fsState != 0;
  WinFillRect(item.hps, &item.rclItem, highlighted ? SYSCLR_HILITEBACKGROUND : SYSCLR_ENTRYFIELD);
  WinDrawText(item.hps, -1, name, &text, highlighted ? SYSCLR_HILITEFOREGROUND : SYSCLR_WINDOWTEXT, 0,
              DT_LEFT | DT_TOP);
  POINTL corner{4, item.rclItem.yBottom + 3};
  WinDrawBitmap(item.hps, component != nullptr && component->selected ? check : nocheck, nullptr, &corner, 0, 0,
                DBM_NORMAL | DBM_STRETCH);
  // Clearing both states tells the list box that the highlight is already drawn; otherwise it
  // would add its own on top.
  item.fsState = item.fsStateOld = 0;
  // The required space is refreshed as part of drawing, so whoever changes a tick only has to
  // cause a repaint.
  WinSetDlgItemText(panel, QS_ID_COMP_REQUIRED, QsKilobytes(QsSelectedSize()).c_str());
  return 1;
}

// Flips the tick of the selected line, if one is selected.
void FlipSelected(HWND list) {
  LONG index = LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, 0, 0));
  // Without a selection there is no item whose handle could be asked for.
  if (index == LIT_NONE) return;
  auto *component = reinterpret_cast<CompRecord *>(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMLONG(index), 0));
  if (component == nullptr) return;
  component->selected = !component->selected;
  // Repaints the whole list; DrawComponentLine then shows the new tick and the new total.
  WinInvalidateRect(list, nullptr, true);
}

void ShowDescription(HWND panel, HWND list) {
  LONG index = LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, 0, 0));
  // With no line selected the record is null and the description is emptied, so no old text
  // remains.
  auto *component = index == LIT_NONE
                        ? nullptr
                        : reinterpret_cast<CompRecord *>(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMLONG(index), 0));
  WinSetDlgItemText(panel, QS_ID_COMP_DESCRIPTION, component != nullptr ? component->desc : "");
}

// An empty selection is refused in both directions, the lack of space only when moving forward.
int LeaveComponents(bool forward) {
  bool any = false;
  for (CompRecord *component = comp; component != nullptr; component = component->next)
    any = any || component->selected;
  if (!any) return Veto("You must select a component to proceed.");
  if (forward && QsSelectedSize() > disktotal) return Veto(QS_NO_SPACE_TEXT);
  return 0;
}

}  // namespace

// Added up afresh on every call, so it follows each change of a tick; 0 when nothing is ticked.
// The result is compared directly with disktotal and must stay in the same unit.
uint64_t QsSelectedSize() {
  uint64_t total = 0;
  for (CompRecord *component = comp; component != nullptr; component = component->next)
    if (component->selected) total += component->size;
  return total;
}

std::string QsSummaryText() {
  std::string shown = QsShownPath(dest);
  std::string text = QsFillText("Product: %s\nVersion: %s\n\nInstall directory: %s\n\nInstall type: ",
                                {prodname, prodversion, shown.c_str()});
  // Only a custom install lists its components; for the other types the name of the type stands
  // for the selection.
  if (itype == QS_CUSTOM) {
    text += "Custom\n";
    for (CompRecord *component = comp; component != nullptr; component = component->next)
      if (component->selected) text += std::string("       -") + component->name + "\n";
    text += "\n";
  } else if (itype == QS_COMPACT) {
    text += "Compact\n\n";
  } else if (itype == QS_TYPICAL) {
    text += "Typical\n\n";
  }
  text += "Disk space required by install: " + QsKilobytes(QsSelectedSize()) + "\n";
  text += "Free space on install drive: " + QsKilobytes(disktotal) + "\n";
  // The cut takes the end of the text, so with a very long component list the space figures go
  // first.
  if (text.size() > SUMMARY_LIMIT) text.resize(SUMMARY_LIMIT);
  return text;
}

MRESULT QsWelcomeDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    FillItems(panel, {QS_ID_WELCOME_GREETING, QS_ID_WELCOME_RUNNING, QS_ID_WELCOME_CONTINUE});
    return 0;
  }
  return CommonPanelProc(panel, message, mp1, mp2, QS_BUT_NEXT);
}

MRESULT QsLegalDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    ImportTextFromSetupCfg(WinWindowFromID(panel, QS_ID_LICENSE_TEXT), "BEGINLEGALAGREEMENT", "ENDLEGALAGREEMENT");
    FillItems(panel, {QS_ID_LICENSE_QUESTION});
    return 0;
  }
  // The license panel asks a question, so the Yes and No buttons take the place of Next.
  return CommonPanelProc(panel, message, mp1, mp2, QS_BUT_BACK | QS_BUT_YESNO);
}

MRESULT QsReadmeDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    ImportTextFromSetupCfg(WinWindowFromID(panel, QS_ID_README_TEXT), "BEGINREADME", "ENDREADME");
    return 0;
  }
  return CommonPanelProc(panel, message, mp1, mp2, QS_BUT_BACK | QS_BUT_NEXT);
}

MRESULT QsFinishDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    FillItems(panel, {QS_ID_FINISH_TEXT});
    return 0;
  }
  return CommonPanelProc(panel, message, mp1, mp2, QS_BUT_BACK | QS_BUT_FINISH);
}

MRESULT QsDestinationDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    InitDestination(panel);
    return 0;
  }
  // Handled ahead of CommonPanelProc, which would allow the move. A non-zero mp2 means forward.
  if (message == QS_LEAVE) return LeaveDestination(panel, LONGFROMMP(mp2) != 0);
  return CommonPanelProc(panel, message, mp1, mp2, QS_BUT_BACK | QS_BUT_NEXT);
}

MRESULT QsInstalltypeDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    // Checks the button of the current type, so leaving the panel untouched keeps that type.
    for (const TypeButton &button : typeButtons)
      if (button.type == itype) WinSendDlgItemMsg(panel, button.id, BM_SETCHECK, MPFROMLONG(1), 0);
    return 0;
  }
  if (message == QS_LEAVE) return LeaveInstallType(panel, LONGFROMMP(mp2) != 0);
  return CommonPanelProc(panel, message, mp1, mp2, QS_BUT_BACK | QS_BUT_NEXT);
}

MRESULT QsComponentsDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case WM_INITDLG:
      InitComponents(panel);
      return 0;
    case WM_DRAWITEM:
      // Passed by reference because DrawComponentLine clears state fields that the list box reads
      // afterwards.
      return DrawComponentLine(panel, *static_cast<OWNERITEM *>(PVOIDFROMMP(mp2)));
    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) == QS_ID_COMP_LIST && SHORT2FROMMP(mp1) == LN_SELECT)
        ShowDescription(panel, WinWindowFromID(panel, QS_ID_COMP_LIST));
      return 0;
    case QS_ACTIVATE:
      // Set on each activation, not once at the start: the user may go back and choose another
      // destination, which changes disktotal.
      WinSetDlgItemText(panel, QS_ID_COMP_AVAILABLE, QsKilobytes(disktotal).c_str());
      QsMainSetButtons(QS_BUT_BACK | QS_BUT_NEXT);
      return 0;
    case QS_LEAVE:
      return LeaveComponents(LONGFROMMP(mp2) != 0);
    default:
      return WinDefDlgProc(panel, message, mp1, mp2);
  }
}

MRESULT CompListProc(HWND list, ULONG message, MPARAM mp1, MPARAM mp2) {
  // The position is a signed 16-bit number: -3 arrives as 65533 and would look far to the right
  // without the cast. The former procedure has to run before FlipSelected, because it moves the
  // selection to the line that was pressed.
  if (message == WM_BUTTON1DOWN && static_cast<int16_t>(SHORT1FROMMP(mp1)) <= BOX_COLUMN) {
    // Flip only when the press hit a line; below the last line nothing changes.
    if (OldCompListProc(list, message, mp1, mp2) != 0) FlipSelected(list);
    return 0;
  }
  if (message == WM_CHAR && SHORT1FROMMP(mp1) == VK_SPACE) {
    FlipSelected(list);
    return 0;
  }
  return OldCompListProc(list, message, mp1, mp2);
}

MRESULT QsSummaryDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    LONG background = SYSCLR_DIALOGBACKGROUND;
    WinSetPresParam(WinWindowFromID(panel, QS_ID_SUMMARY_TEXT), PP_BACKGROUNDCOLORINDEX, sizeof background, &background);
    return 0;
  }
  // Built anew on each activation, since the choices may have changed after going back. There is
  // no return here, so CommonPanelProc still sets the buttons.
  if (message == QS_ACTIVATE) WinSetDlgItemText(panel, QS_ID_SUMMARY_TEXT, QsSummaryText().c_str());
  return CommonPanelProc(panel, message, mp1, mp2, QS_BUT_BACK | QS_BUT_NEXT);
}
