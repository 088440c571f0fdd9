// options: the Options panel. Its first four options become check boxes; on
// leaving, in either direction, the ticked ones are carried out and the
// installation is recorded in the user profile (journaled, as everything
// the install changes).
#include <vector>

#include "setup/automation.h"
#include "setup/bridge.h"
#include "setup/placement.h"
#include "setup/transaction.h"
#include "setup/utils.h"
#include "setup/resources.h"
#include "setup/wizard.h"

namespace {


void InitOptions(HWND panel) {
  QsFillWindowText(WinWindowFromID(panel, QS_ID_OPTIONS_INTRO), {prodname});
  OptRecord *option = opt;
  for (ULONG id = QS_ID_OPTION_FIRST; id <= QS_ID_OPTION_LAST; ++id) {
    HWND box = WinWindowFromID(panel, id);
    if (option == nullptr) {
      WinShowWindow(box, false);
      continue;
    }
    WinSetWindowText(box, option->name);
    WinSendMsg(box, BM_SETCHECK, MPFROMLONG(1), 0);
    WinSetWindowPtr(box, QWL_USER, option);
    option = option->next;
  }
}

// Carries out the ticked options: first their directories and files, then
// their objects and programs. False when a file failed (the install is then
// undone, and the wizard ends).
bool CarryOutOptions(HWND panel) {
  std::vector<OptRecord *> ticked;
  for (ULONG id = QS_ID_OPTION_FIRST; id <= QS_ID_OPTION_LAST; ++id) {
    HWND box = WinWindowFromID(panel, id);
    if (!WinIsWindowVisible(box) || WinSendMsg(box, BM_QUERYCHECK, 0, 0) == 0) continue;
    if (auto *option = static_cast<OptRecord *>(WinQueryWindowPtr(box, QWL_USER))) ticked.push_back(option);
  }
  QsOpenPayload();
  bool placed = true;
  for (OptRecord *option : ticked) placed = placed && QsPlaceFiles(*option, option->name, nullptr);
  QsClosePayload();
  QsPlacementWait();
  QsPlacementClose();
  std::string failed;
  if (placed && QsPlacementFailed(&failed)) {
    ++qsFileFailures;
    QsShowCopyMessage(failed.c_str());
    placed = false;
  }
  for (OptRecord *option : ticked)
    if (placed) QsMakeObjects(*option, nullptr, nullptr);
  return placed;
}

// Leaving, in either direction: the options, then the profile record. After a
// failed file the wizard ends instead (the move is vetoed; the end follows).
int LeaveOptions(HWND panel) {
  if (!CarryOutOptions(panel)) {
    WinPostMsg(Main, WM_COMMAND, MPFROMLONG(static_cast<LONG>(QS_ID_ABORT)), 0);
    return 1;
  }
  QsRecordInstallation();
  return 0;
}

}  // namespace

// The results of the profile writes are not examined: a record that could not
// be written only means a later run offers no upgrade.
void QsRecordInstallation() {
  if (qsDryRun) return;
  (void)QsWriteProfileString("InstallRoot", dest);
  (void)QsWriteProfileString("InstallVersion", prodversion);
  (void)QsWriteProfileString("InstallType", std::to_string(static_cast<uint32_t>(itype)).c_str());
}

MRESULT QsOptionsDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case WM_INITDLG:
      InitOptions(panel);
      return 0;
    case QS_ACTIVATE:
      QsMainSetButtons(QS_BUT_BACK | QS_BUT_NEXT);
      return 0;
    case QS_LEAVE:
      return LeaveOptions(panel);
    default:
      return WinDefDlgProc(panel, message, mp1, mp2);
  }
}
