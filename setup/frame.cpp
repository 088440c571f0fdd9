// frame: the wizard's frame window, its three buttons and the moves between
// panels, with the leave notice that lets a panel veto a move.
#include <string.h>

#include "setup/automation.h"
#include "setup/resources.h"
#include "setup/utils.h"
#include "setup/wizard.h"

namespace {

// Runs the wizard as a stack of panel dialogs that are all loaded when the frame starts and stay
// loaded; a move raises the target panel and sends it QS_ACTIVATE. The shared cur indexes both
// panelTable and Panels, so table order is wizard order. Panels choose the buttons through
// QsMainSetButtons, which stores the set in buts; a press is then judged against buts, put to the
// current panel as QS_LEAVE, and only then changes cur.
struct PanelEntry {
  ULONG dialog;
  PFNWP procedure;
};

const PanelEntry panelTable[QS_PANEL_COUNT] = {
    {QS_DLG_WELCOME, QsWelcomeDlgProc},         {QS_DLG_LICENSE, QsLegalDlgProc},
    {QS_DLG_README, QsReadmeDlgProc},           {QS_DLG_DESTINATION, QsDestinationDlgProc},
    {QS_DLG_INSTALLTYPE, QsInstalltypeDlgProc}, {QS_DLG_COMPONENTS, QsComponentsDlgProc},
    {QS_DLG_SUMMARY, QsSummaryDlgProc},         {QS_DLG_COPYING, QsCopyingDlgProc},
    {QS_DLG_OPTIONS, QsOptionsDlgProc},         {QS_DLG_FINISH, QsFinishDlgProc},
};

// Where the frame puts its panels, in dialog units from its bottom left.
constexpr LONG PANEL_X_UNITS = 70, PANEL_Y_UNITS = 24;

// Needs Main set, since the dialog units are mapped against the frame. The zero width and height
// are ignored because SWP_SIZE is not given.
void BringToTop(HWND panel) {
  POINTL at{PANEL_X_UNITS, PANEL_Y_UNITS};
  WinMapDlgPoints(Main, &at, 1, true);
  WinSetWindowPos(panel, HWND_TOP, at.x, at.y, 0, 0, SWP_MOVE | SWP_ZORDER | SWP_ACTIVATE);
}

void ShowPanel(int32_t index) {
  BringToTop(Panels[index]);
  QsReportPanel(index);
  WinSendMsg(Panels[index], QS_ACTIVATE, 0, 0);
}

// A nonzero reply keeps the wizard on the panel. The send is synchronous, so the answer is known
// before cur changes.
bool Vetoed(int forward) { return WinSendMsg(Panels[cur], QS_LEAVE, 0, MPFROMLONG(forward)) != 0; }

void InitFrame(HWND frame) {
  Main = frame;
  QsFillWindowText(frame, {prodname});
  HWND version = WinWindowFromID(frame, QS_ID_VERSION);
  QsFillWindowText(version, {prodname, prodversion});
  PmSetIcon(frame, WinLoadPointer(HWND_DESKTOP, 0, QS_PTR_ICON));
  CenterDialog(frame);
  SWCNTRL entry{};
  entry.hwnd = frame;
  entry.idProcess = WinQueryWindowProcess(frame);
  entry.uchVisibility = SWL_VISIBLE;
  entry.fbJump = SWL_JUMPABLE;
  QsCopyCut(entry.szSwtitle, sizeof entry.szSwtitle, PmWindowText(version).c_str());
  hswitch = WinAddSwitchEntry(&entry);
  // Loading from last to first leaves the welcome panel on top, as each new panel is raised over
  // the earlier ones.
  for (int32_t index = QS_PANEL_COUNT - 1; index >= 0; --index) {
    Panels[index] = WinLoadDlg(frame, frame, panelTable[index].procedure, 0, panelTable[index].dialog, nullptr);
    BringToTop(Panels[index]);
  }
  cur = QS_PANEL_WELCOME;
  QsReportPanel(cur);
  WinSendMsg(Panels[cur], QS_ACTIVATE, 0, 0);
}

void ShowButton(ULONG id, const char *label) {
  HWND button = WinWindowFromID(Main, id);
  if (label != nullptr) WinSetWindowText(button, label);
  WinShowWindow(button, label != nullptr);
}

}  // namespace

void QsMainSetButtons(uint32_t set) {
  buts = set;
  ShowButton(QS_ID_BACK, (set & QS_BUT_BACK) ? "< ~Back" : nullptr);
  const char *forward = nullptr;
  const char *cancel = "~Cancel";
  // Finish outranks Yes/No, which outranks Next; with none of them the forward button is hidden
  // and focus falls to Cancel.
  if (set & QS_BUT_FINISH) {
    forward = "Finish";
    cancel = nullptr;
  } else if (set & QS_BUT_YESNO) {
    forward = "~Yes";
    cancel = "~No";
  } else if (set & QS_BUT_NEXT) {
    forward = "~Next >";
  }
  ShowButton(QS_ID_FORWARD, forward);
  ShowButton(QS_ID_CANCEL, cancel);
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(Main, forward != nullptr ? QS_ID_FORWARD : QS_ID_CANCEL));
}

void QsMainHandleButtonPress(ULONG id) {
  // Recorded before the move, while cur and buts still describe the panel the press was made on.
  QsRecordFrameButton(cur, id, buts);
  bool noOptions = opt == nullptr;
  if (id == QS_ID_BACK && (buts & QS_BUT_BACK)) {
    if (Vetoed(0)) return;
    // One extra step back skips the components panel unless the install is custom, and the copying
    // panel from options: 8 becomes 7 here, then 6, the summary.
    if ((cur == QS_PANEL_SUMMARY && itype != QS_CUSTOM) || cur == QS_PANEL_OPTIONS) --cur;
    // Without options, finish at 9 drops to 7 and then 6, passing both options and copying.
    if (cur == QS_PANEL_FINISH && noOptions) cur -= 2;
    --cur;
    ShowPanel(cur);
  } else if (id == QS_ID_FORWARD && !(buts & QS_BUT_FINISH)) {
    if (Vetoed(1)) return;
    if (cur == QS_PANEL_INSTALLTYPE && itype != QS_CUSTOM) ++cur;
    if (cur == QS_PANEL_COPYING && noOptions) ++cur;
    ++cur;
    ShowPanel(cur);
  } else if (id == QS_ID_CANCEL || (id == QS_ID_FORWARD && (buts & QS_BUT_FINISH))) {
    // Set before WM_CLOSE is sent, so that its handler skips the exit question.
    if (id == QS_ID_FORWARD) finished = 1;
    WinSendMsg(Main, WM_CLOSE, 0, 0);
  }
}

MRESULT QsMainDlgProc(HWND frame, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case WM_INITDLG:
      InitFrame(frame);
      return 0;
    case WM_COMMAND:
      // A failed install ends the wizard without the exit question: it is undone.
      if (SHORT1FROMMP(mp1) == QS_ID_ABORT) WinDismissDlg(frame, QS_ID_ABORT);
      else QsMainHandleButtonPress(SHORT1FROMMP(mp1));
      return 0;
    case WM_CLOSE:
      // Returning without the default processing leaves the wizard open when the user declines to
      // exit.
      if (!finished && UtilsConfirmExit() == 0) return 0;
      return WinDefDlgProc(frame, message, mp1, mp2);
    default:
      return WinDefDlgProc(frame, message, mp1, mp2);
  }
}
