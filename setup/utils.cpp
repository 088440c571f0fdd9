// utils: services shared by the start-up, the panels and the copy worker. The
// texts they handle come from the setup script (untrusted): they are copied
// with bounds, never used as formats, and a path that does not fit fails.
#include "setup/utils.h"

#include <inttypes.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "dos/dos.h"
#include "setup/automation.h"
#include "setup/bridge.h"
#include "setup/resources.h"
#include "setup/transaction.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Index of the separator that ends the parent of path, or -1.
long ParentSeparator(const char *path, size_t length) {
  if (length > 0 && IsSeparator(path[length - 1])) return static_cast<long>(length - 1);
  for (size_t i = length; i-- > 0;)
    if (IsSeparator(path[i])) return static_cast<long>(i);
  return -1;
}

// A drive's root always exists where setup scripts come from; here a drive is
// a mapped directory (C: the home directory) that may not exist yet. It is
// made, with what is missing above it, before the first directory on it.
void CreateMissingDriveRoot(const char *path) {
  char root[QS_PATH_SIZE];
  struct stat status;
  if (dos_DriveRoot(dos_DriveOfName(path), root, sizeof root) != 0 || root[0] != '/' || stat(root, &status) == 0)
    return;
  UtilsCreateDirectory(root);
}

constexpr size_t IMPORT_SIZE = 8192;  // the transfer buffer of the text import

}  // namespace

uint32_t UtilsCreateDirectory(char *path) {
  size_t length = strlen(path);
  long i = ParentSeparator(path, length);
  if (i == 2 && path[1] == ':') CreateMissingDriveRoot(path);
  if (i < 0 || i == 0 || (i == 2 && path[1] == ':')) return QsCreateDirectory(path);
  char separator = path[i];
  path[i] = '\0';
  UtilsCreateDirectory(path);
  path[i] = separator;
  return QsCreateDirectory(path);
}

uint32_t UtilsLaunch(const char *program, const char *params, int pmsession, int foreground) {
  STARTDATA start{};
  start.Length = 60;
  start.Related = foreground ? SSF_RELATED_INDEPENDENT : SSF_RELATED_CHILD;
  start.FgBg = foreground ? SSF_FGBG_FORE : SSF_FGBG_BACK;
  start.PgmName = program;
  start.PgmInputs = params;
  start.SessionType = pmsession ? SSF_TYPE_PM : SSF_TYPE_WINDOWABLEVIO;
  start.PgmControl = foreground ? SSF_CONTROL_VISIBLE : SSF_CONTROL_INVISIBLE;
  ULONG session = 0;
  pid_t process = 0;
  return ShellStartExpanding(&start, QsExpandDestination, &session, &process);
}

bool QsExpandDestination(const std::string &source, std::string *out) {
  static const char token[] = "<INSTALLDEST>";
  out->clear();
  const char *at = source.c_str();
  for (const char *open; (open = strchr(at, '<')) != nullptr;) {
    out->append(at, static_cast<size_t>(open - at));
    if (strncmp(open, token, sizeof token - 1) == 0) {
      *out += dest;
      at = open + sizeof token - 1;
    } else {
      *out += '<';
      at = open + 1;
    }
  }
  *out += at;
  return out->size() < QS_PATH_SIZE;
}

bool UtilsCompletePaths(const char *source, char *out) {
  std::string result;
  bool fits = QsExpandDestination(source != nullptr ? source : "", &result);
  // A result too long for out is refused by the copy too, which empties out.
  return QsCopyWhole(out, QS_PATH_SIZE, result.c_str()) && fits;
}

void CenterDialog(HWND window) {
  HWND desktop = HWND_DESKTOP;
  HWND owner = WinQueryWindow(window, QW_OWNER);
  HWND reference = (owner != nullptr && owner != desktop && WinIsWindow(Hab, owner) && WinIsWindowVisible(owner))
                       ? owner
                       : desktop;
  SWP area{}, self{}, screen{};
  // A window that is gone is left alone.
  if (!WinQueryWindowPos(reference, &area) || !WinQueryWindowPos(window, &self) || !WinQueryWindowPos(desktop, &screen))
    return;
  LONG x = area.x + (area.cx - self.cx) / 2;
  LONG y = area.y + (area.cy - self.cy) / 2;
  // Desktop coordinates: y grows upwards, so the upper bound keeps the title bar on the screen.
  if (y + self.cy > screen.cy) y = screen.cy - self.cy;
  else if (y < 0) y = 0;
  if (x + self.cx > screen.cx) x = screen.cx - self.cx;
  else if (x < 0) x = 0;
  WinSetWindowPos(window, nullptr, x, y, 0, 0, SWP_MOVE);
}

void QsShowCopyMessage(const char *name) {
  std::string text = QsFillText(
      "Could not copy the file %s from the archive.  One possible reason for this failure may be the the drive with "
      "your TMP directory does not have enough space.",
      {name});
  Inform(title, text.c_str());
}

ULONG Inform(const char *caption, const char *text) {
  QsReportMessage(caption, text);
  ULONG result = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, caption, 300, MB_OK | MB_INFORMATION | MB_MOVEABLE);
  QsRecordPress("OK");
  return result;
}

MRESULT UtilsConfirmDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_INITDLG) {
    QsFillWindowText(dialog, {prodname});
    QsFillWindowText(WinWindowFromID(dialog, QS_ID_CONFIRM_QUESTION), {prodname});
    CenterDialog(dialog);
    return 0;
  }
  return WinDefDlgProc(dialog, message, mp1, mp2);
}

namespace {
// The dialog's answer, recorded by the label of the button it stands for.
int Confirm(ULONG dialog, const char *yes, const char *no) {
  int answer = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, UtilsConfirmDlgProc, 0, dialog, nullptr) == 1 ? 1 : 0;
  QsRecordPress(answer == 1 ? yes : no);
  return answer;
}
}  // namespace

int UtilsConfirmInstall() { return Confirm(QS_DLG_CONFIRM_INSTALL, "Yes", "No"); }
int UtilsConfirmOlder() { return Confirm(QS_DLG_CONFIRM_OLDER, "Yes", "No"); }
int UtilsConfirmExit() { return Confirm(QS_DLG_CONFIRM_EXIT, "Exit Setup", "Resume"); }

void ImportTextFromSetupCfg(HWND control, const char *begin, const char *end) {
  FILE *script = dos_OpenStream(insfile, "rb", DOS_OPEN_NORMAL);
  if (script == nullptr) return;
  std::vector<char> line(IMPORT_SIZE);
  WinSendMsg(control, MLM_SETIMPORTEXPORT, MPFROMP(line.data()), MPFROMLONG(static_cast<LONG>(IMPORT_SIZE)));
  LONG insertion = -1;
  bool inSection = false;
  while (QsReadLine(script, line.data(), IMPORT_SIZE)) {
    if (!inSection) {
      inSection = strstr(line.data(), begin) != nullptr;
      continue;
    }
    if (strstr(line.data(), end) != nullptr) break;
    if (strlen(line.data()) < IMPORT_SIZE - 2) {
      UtilsCleanLine(line.data());
      // The control's line break, appended as far as the buffer holds it.
      size_t length = strlen(line.data());
      static const char lineBreak[] = "\r\n\r";
      size_t room = IMPORT_SIZE - 1 - length;
      size_t appended = room < 3 ? room : 3;
      memcpy(line.data() + length, lineBreak, appended);
      line[length + appended] = '\0';
    }
    WinSendMsg(control, MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(static_cast<LONG>(strlen(line.data()))));
  }
  fclose(script);
}

std::string QsFillText(const char *format, std::initializer_list<const char *> values) {
  std::string out;
  std::vector<const char *> list(values);
  size_t used = 0;
  for (const char *at = format != nullptr ? format : ""; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's' && !list.empty()) {
      const char *value = list[used < list.size() ? used : list.size() - 1];
      out += value != nullptr ? value : "";
      ++used;
      ++at;
    } else {
      out += *at;
    }
  }
  return out;
}

void QsFillWindowText(HWND window, std::initializer_list<const char *> values) {
  std::string format = PmWindowText(window);
  WinSetWindowText(window, QsFillText(format.c_str(), values).c_str());
}

std::string QsKilobytes(uint64_t bytes) {
  char text[32];
  snprintf(text, sizeof text, "%" PRIu64 " K", bytes >> 10);
  return text;
}
