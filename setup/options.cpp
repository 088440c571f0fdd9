// options: the Options panel. Its first four options become check boxes; on
// leaving, in either direction, the ticked ones are carried out and the
// installation is recorded in the user profile.
#include "setup/utils.h"
#include "setup/wizard.h"

namespace {

constexpr ULONG FIRST_BOX = 102, LAST_BOX = 105;

void InitOptions(HWND panel) {
  QsFillWindowText(WinWindowFromID(panel, 101), {prodname});
  OptRecord *option = opt;
  for (ULONG id = FIRST_BOX; id <= LAST_BOX; ++id) {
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

void RecordInstallation() {
  PrfWriteProfileString(HINI_USERPROFILE, prodname, "InstallRoot", dest);
  PrfWriteProfileString(HINI_USERPROFILE, prodname, "InstallVersion", prodversion);
  uint32_t type = static_cast<uint32_t>(itype);
  unsigned char bytes[4] = {static_cast<unsigned char>(type), static_cast<unsigned char>(type >> 8),
                            static_cast<unsigned char>(type >> 16), static_cast<unsigned char>(type >> 24)};
  PrfWriteProfileData(HINI_USERPROFILE, prodname, "InstallType", bytes, sizeof bytes);
}

void LeaveOptions(HWND panel) {
  for (ULONG id = FIRST_BOX; id <= LAST_BOX; ++id) {
    HWND box = WinWindowFromID(panel, id);
    if (!WinIsWindowVisible(box) || WinSendMsg(box, BM_QUERYCHECK, 0, 0) == 0) continue;
    if (auto *option = static_cast<OptRecord *>(WinQueryWindowPtr(box, QWL_USER)))
      QsCarryOut(*option, option->name, nullptr);
  }
  RecordInstallation();
}

}  // namespace

MRESULT QsOptionsDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case WM_INITDLG:
      InitOptions(panel);
      return 0;
    case QS_ACTIVATE:
      QsMainSetButtons(QS_BUT_BACK | QS_BUT_NEXT);
      return 0;
    case QS_LEAVE:
      LeaveOptions(panel);
      return 0;
    default:
      return WinDefDlgProc(panel, message, mp1, mp2);
  }
}
