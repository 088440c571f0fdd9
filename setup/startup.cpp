// startup: the setup program's start-up and shutdown around the wizard: the
// temporary directory, the check of the archive the program carries, the
// script, the destination, the confirmation and the exit status.
#include "setup/startup.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "cx.h"
#include "setup/archive_bridge.h"
#include "setup/automation.h"
#include "setup/bridge.h"
#include "setup/destination.h"
#include "setup/environment.h"
#include "setup/placement.h"
#include "setup/resources.h"
#include "setup/script.h"
#include "setup/signals.h"
#include "setup/transaction.h"
#include "setup/uninstall.h"
#include "setup/utils.h"
#include "setup/wizard.h"

namespace {

bool FindOwnFile() { return !QsOwnFile().empty() && QsCopyWhole(srcfile, sizeof srcfile, QsOwnFile().c_str()); }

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
  ULONG ended = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, QsMainDlgProc, 0, QS_DLG_FRAME, nullptr);
  if (ended == QS_ID_ABORT) return QS_ABORTED;
  return finished ? QS_FINISHED : QS_DECLINED;
}

// Undoes an install that a killed run left half done, before anything else.
// False when another setup of the product is running now.
bool Recover() {
  int recovered = QsRecover(prodname);
  if (recovered < 0) {
    Inform(title, QsFillText("Another Setup program for %s is running.  Setup will abort.", {prodname}).c_str());
    return false;
  }
  if (recovered > 0) {
    Inform(title, QsFillText("An earlier installation of %s was interrupted.  Setup has undone the changes it had made.",
                             {prodname})
                      .c_str());
    // The profile is as it was before that run: read it again.
    QsCopyCut(dest, sizeof dest, "C:\\Veltrane\\");
    itype = QS_TYPICAL;
    upgrade = older = 0;
    QsReadProfile();
  }
  return true;
}

// Keeps or undoes what the install changed, as the run ended; the outcome.
int EndTransaction(int outcome) {
  if (!QsInTransaction()) return outcome;
  if (outcome == QS_FINISHED) {
    QsManifest earlier;
    bool hadEarlier = QsReadManifest(prodname, &earlier);
    // Recorded also when the script has no options, so a later run knows it.
    if (opt == nullptr) QsRecordInstallation();
    QsCommit(qsUninstaller);
    if (hadEarlier) QsOfferToRemoveEarlier(earlier);
    return outcome;
  }
  QsRollBack();
  const char *text = outcome == QS_DECLINED
                         ? "The installation of %s has been undone: the files Setup copied have been removed and the "
                           "files it replaced are back."
                         : "Setup could not install %s.  The changes it had made have been undone.";
  std::string message = QsFillText(text, {prodname});
  if (QsCaughtSignal() != 0) fprintf(stderr, "setup: %s\n", message.c_str());
  Inform(title, message.c_str());
  return outcome;
}

// From here on the desktop groups the setup's windows (boxes included) under
// the product's name, for docks and window rules.
void NameWindowsAfterProduct() { PmSetApplicationName(std::string(prodname) + " Setup"); }

}  // namespace

const std::string &QsOwnFile() {
  static const std::string own = [] {
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
  }();
  return own;
}

int QsRun(const QsRunOptions &options) {
  QsResetState();
  QsInstallBridge(QsArchiveExtractFile);
  QsInstallPayloadProcs(QsArchivePayload, QsArchivePlaceUninstaller);
  qsUnattended = options.unattended;
  QsRecordAnswers(!options.saveResponse.empty());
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
    } else if (NameWindowsAfterProduct(); Recover()) {
      QsApplyDefaultDestination();
      if (options.uninstall)
        outcome = QsUninstallProduct(prodname);
      else if (!options.target.empty() && !ApplyTarget(options.target))
        Inform(title, "The destination directory must include a drive letter.");
      else
        outcome = RunWizard();
    }
  }
  QsStopWorker();
  QsPlacementClose();
  if ((PmQuitRequested() || QsCaughtSignal() != 0) && outcome != QS_FINISHED) outcome = QS_ABORTED;
  outcome = EndTransaction(outcome);
  if (hswitch != 0) WinRemoveSwitchEntry(hswitch);
  hswitch = 0;
  (void)DosDelete(insfile);  // the private directory and all in it go next
  cxCleanup();
  QsRemoveTempdir();
  if (!options.saveResponse.empty() && !QsSaveAnswers(options.saveResponse))
    fprintf(stderr, "setup: cannot write %s\n", options.saveResponse.c_str());
  QsReportEnd(outcome);
  PmShutdown();
  WinDestroyMsgQueue(Hmq);
  WinTerminate(Hab);
  QsResetState();
  return outcome;
}
