// state: the setup state's storage and its start values, and the extraction
// bridge installed at start-up.
#include "setup/state.h"

#include <string.h>

#include "setup/bridge.h"

// Keeps the run's shared state in plain globals and routes extraction through three replaceable
// function pointers. QsRun resets the state first, then installs the procs and sets the flags of
// the run, because a reset also clears qsUnattended. It resets again as its last step. The
// installed procs are not part of the reset and stay in place across runs.
char prodname[QS_NAME_SIZE];
char prodversion[QS_VERSION_SIZE];
char title[QS_NAME_SIZE];
char dest[QS_PATH_SIZE];
char tempdir[QS_PATH_SIZE];
const char *holdtemp;
char srcfile[QS_PATH_SIZE];
char insfile[QS_PATH_SIZE];
int32_t itype;
int32_t upgrade;
int32_t older;
CompRecord *comp;
OptRecord *opt;
uint64_t disktotal;
int32_t cur;
uint32_t buts;
int32_t finished;
HWND Main;
HWND Panels[QS_PANEL_COUNT];
HSWITCH hswitch;
HAB Hab;
HMQ Hmq;
HBITMAP check;
HBITMAP nocheck;
PFNWP OldCompListProc;
std::atomic<int> qsFileFailures{0};
bool qsUnattended;
std::string qsUninstaller;

void QsResetState() {
  // Both list heads go in by address and are not assigned again below, so this call has to deal
  // with the heads as well as the records.
  QsFreeRecords(&comp, &opt);
  prodname[0] = prodversion[0] = srcfile[0] = insfile[0] = '\0';
  QsCopyCut(title, sizeof title, "Veltrane Setup");
  QsCopyCut(dest, sizeof dest, "C:\\Veltrane\\");
  QsCopyCut(tempdir, sizeof tempdir, ".");
  holdtemp = nullptr;
  itype = QS_TYPICAL;
  upgrade = older = 0;
  disktotal = 0;
  cur = 0;
  buts = 0;
  finished = 0;
  // Handles from here on are only forgotten, not destroyed. QsRun therefore destroys its queue and
  // ends its PM session before the last reset.
  Main = nullptr;
  for (HWND &panel : Panels) panel = nullptr;
  hswitch = 0;
  Hab = 0;
  Hmq = 0;
  check = nocheck = nullptr;
  OldCompListProc = nullptr;
  qsFileFailures = 0;
  qsUnattended = false;
  qsUninstaller.clear();
}

namespace {
QsExtractProc installedBridge = nullptr;
QsPayloadProc installedPayload = nullptr;
QsUninstallerProc installedUninstaller = nullptr;
}  // namespace

void QsInstallBridge(QsExtractProc bridge) { installedBridge = bridge; }

// Forwards to the bridge and passes its result through; 0 when none is installed.
int QsExtractFile(const char *name, const char *target, int keep) {
  return installedBridge != nullptr ? installedBridge(name, target, keep) : 0;
}

void QsInstallPayloadProcs(QsPayloadProc payload, QsUninstallerProc uninstaller) {
  installedPayload = payload;
  installedUninstaller = uninstaller;
}

// Opening and closing share one proc: true opens, false closes. Without a proc both do nothing.
void QsOpenPayload() {
  if (installedPayload != nullptr) installedPayload(true);
}

void QsClosePayload() {
  if (installedPayload != nullptr) installedPayload(false);
}

bool QsPlaceUninstaller(const char *target) {
  return installedUninstaller != nullptr && installedUninstaller(target);
}
