// startup: the setup program's start-up and shutdown around the wizard: the
// temporary directory (a private one inside TMP, TEMP, TMPDIR or /tmp), the
// check of the archive the program carries, the script, the default
// destination, the confirmation and the exit status.
#include "setup/startup.h"

#include <ctype.h>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cx.h"
#include "pm/backends/headless/headless.h"
#include "setup/resources.h"
#include "setup/script.h"
#include "setup/utils.h"
#include "setup/wizard.h"

namespace {

// The value of TMP, else TEMP; an empty value counts as unset.
const char *TemporaryVariable() {
  for (const char *name : {"TMP", "TEMP"}) {
    const char *value = getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

}  // namespace

void QsRemoveDirectory(const std::string &path) {
  DIR *directory = opendir(path.c_str());
  if (directory == nullptr) return;
  while (dirent *entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string full = path + "/" + name;
    struct stat status;
    if (lstat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) QsRemoveDirectory(full);
    else unlink(full.c_str());
  }
  closedir(directory);
  rmdir(path.c_str());
}

namespace {

std::string privateDirectory;

// The program's own file.
bool FindOwnFile() {
  char path[QS_PATH_SIZE];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return QsCopyWhole(srcfile, sizeof srcfile, path);
}

void ApplyDefaultDestination() {
  if (strcasecmp(dest, "C:\\Veltrane\\") != 0) return;
  size_t letters = 0;
  while (prodname[letters] != '\0' && static_cast<unsigned char>(prodname[letters]) < 128 &&
         isalpha(static_cast<unsigned char>(prodname[letters])))
    ++letters;
  std::string value = std::string(dest) + std::string(prodname, letters);
  QsCopyWhole(dest, sizeof dest, value.c_str());
}

// --target: a host directory given in local form, so the panels' drive rules hold.
bool ApplyTarget(const std::string &target) {
  char absolute[QS_PATH_SIZE];
  if (dos_DriveOfName(target.c_str()) >= 0) return QsCopyWhole(dest, sizeof dest, target.c_str());
  std::string host = target;
  if (host.empty()) return false;
  if (host[0] != '/') {
    if (getcwd(absolute, sizeof absolute) == nullptr) return false;
    host = std::string(absolute) + "/" + host;
  }
  return dos_LocalName(host.c_str(), dest, sizeof dest) == 0;
}

int RunWizard() {
  int answer = older ? UtilsConfirmOlder() : UtilsConfirmInstall();
  if (answer != 1) return QS_DECLINED;
  WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, QsMainDlgProc, 0, QS_DLG_FRAME, nullptr);
  return finished ? QS_FINISHED : QS_DECLINED;
}

}  // namespace

void QsTrimTempdir() {
  size_t length = strlen(tempdir);
  if (length > 0 && tempdir[length - 1] == ';') tempdir[--length] = '\0';
  if (length > 0 && (tempdir[length - 1] == '\\' || tempdir[length - 1] == '/')) tempdir[--length] = '\0';
  if (length > 0 && tempdir[length - 1] == ':') QsCopyCut(tempdir, sizeof tempdir, ".");
}

bool QsResolveTempdir() {
  holdtemp = TemporaryVariable();
  const char *fallback = getenv("TMPDIR");
  const char *found = holdtemp != nullptr ? holdtemp : (fallback != nullptr && *fallback ? fallback : "/tmp");
  if (!QsCopyWhole(tempdir, sizeof tempdir, found)) return false;
  QsTrimTempdir();
  char base[QS_PATH_SIZE];
  if (dos_HostPath(tempdir, base, sizeof base, DOS_RESOLVE_EXISTING) != 0) return false;
  std::string pattern = std::string(base) + "/veltrane-setup.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  privateDirectory = pattern;
  return QsCopyWhole(tempdir, sizeof tempdir, pattern.c_str()) &&
         QsCopyWhole(insfile, sizeof insfile, (pattern + "/setup.ins").c_str());
}

void QsRemoveTempdir() {
  if (!privateDirectory.empty()) QsRemoveDirectory(privateDirectory);
  privateDirectory.clear();
}

int QsRun(const QsRunOptions &options) {
  QsResetState();
  qsUnattended = options.unattended;
  Hab = WinInitialize(0);
  Hmq = WinCreateMsgQueue(Hab, 0);
  QsRegisterResources();
  int outcome = QS_ABORTED;
  if (!QsResolveTempdir()) {
    Inform(title, "Setup could not create its temporary directory.  Setup will abort.");
  } else {
    cxInit();
    if (!FindOwnFile() || cxIsArchive(srcfile) != CX_OK) {
      Inform(title, "This setup file has been damaged or is corrupted.  Setup will abort.");
    } else if (int error = QsLoadData(); error != QS_LOAD_OK) {
      Inform(title, QsFillText("Setup could not load the installation instructions (%s) due to error ", {insfile})
                        .append(std::to_string(error))
                        .append(".  Setup will abort.")
                        .c_str());
    } else {
      ApplyDefaultDestination();
      if (!options.target.empty() && !ApplyTarget(options.target))
        Inform(title, "The destination directory must include a drive letter.");
      else
        outcome = RunWizard();
    }
  }
  QsStopWorker();
  if (hswitch != 0) WinRemoveSwitchEntry(hswitch);
  hswitch = 0;
  DosDelete(insfile);
  cxCleanup();
  QsRemoveTempdir();
  if (PmQuitRequested()) outcome = QS_ABORTED;
  if (outcome == QS_FINISHED && qsUnattended && qsFileFailures > 0) outcome = QS_ABORTED;
  PmShutdown();
  WinDestroyMsgQueue(Hmq);
  WinTerminate(Hab);
  QsResetState();
  return outcome;
}
