// startup: the setup program's start-up and shutdown around the wizard: the
// temporary directory, the check of the archive the program carries, the
// script, the destination, the confirmation and the exit status.
#include "setup/startup.h"

#include <unistd.h>

#include <string>

#include "cx.h"
#include "setup/archive_bridge.h"
#include "setup/bridge.h"
#include "setup/destination.h"
#include "setup/environment.h"
#include "setup/resources.h"
#include "setup/script.h"
#include "setup/utils.h"
#include "setup/wizard.h"

namespace {

// The program's own file.
bool FindOwnFile() {
  char path[QS_PATH_SIZE];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return QsCopyWhole(srcfile, sizeof srcfile, path);
}

// --target: a directory as the Destination field takes it (a drive form, an
// absolute path or one beginning with "~/"), or a path relative to the
// current directory.
bool ApplyTarget(const std::string &target) {
  std::string typed = target;
  bool relative = !typed.empty() && typed[0] != '/' && typed[0] != '~' && (typed.size() < 2 || typed[1] != ':');
  if (relative) {
    char current[QS_PATH_SIZE];
    if (getcwd(current, sizeof current) == nullptr) return false;
    typed = std::string(current) + "/" + typed;
  }
  return QsLocalDestination(typed.c_str(), dest, sizeof dest);
}

// The damage message, or the one for a file not signed with the key asked
// for; none when the file checks. The digest is checked before anything is
// read from the archive.
const char *TrustProblem(const QsRunOptions &options) {
  static constexpr char DAMAGED[] = "This setup file has been damaged or is corrupted.  Setup will abort.";
  if (!FindOwnFile()) return DAMAGED;
  QsTrust trust = QsCheckSetupFile(srcfile, options.verifyKey ? &*options.verifyKey : nullptr);
  if (trust == QS_TRUST_UNSIGNED || trust == QS_TRUST_OTHER_KEY)
    return "This setup file is not signed with the expected key.  Setup will abort.";
  return trust == QS_TRUST_OK && cxIsArchive(srcfile) == CX_OK ? nullptr : DAMAGED;
}

int RunWizard() {
  int answer = older ? UtilsConfirmOlder() : UtilsConfirmInstall();
  if (answer != 1) return QS_DECLINED;
  WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, QsMainDlgProc, 0, QS_DLG_FRAME, nullptr);
  return finished ? QS_FINISHED : QS_DECLINED;
}

}  // namespace

int QsRun(const QsRunOptions &options) {
  QsResetState();
  QsInstallBridge(QsArchiveExtractFile);
  qsUnattended = options.unattended;
  Hab = WinInitialize(0);
  Hmq = WinCreateMsgQueue(Hab, 0);
  QsRegisterResources();
  int outcome = QS_ABORTED;
  if (!QsResolveTempdir()) {
    Inform(title, "Setup could not create its temporary directory.  Setup will abort.");
  } else {
    cxInit();
    if (const char *problem = TrustProblem(options)) {
      Inform(title, problem);
    } else if (int error = QsLoadData(); error != QS_LOAD_OK) {
      Inform(title, QsFillText("Setup could not load the installation instructions (%s) due to error ", {insfile})
                        .append(std::to_string(error))
                        .append(".  Setup will abort.")
                        .c_str());
    } else {
      QsApplyDefaultDestination();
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
