// worker: the Copying panel and the copy worker. The worker runs on its own
// thread and installs every selected component: after measuring once each
// file system the files go to (not each file), first the directories and
// files of each (with the archive held open, read once, forward), then the
// uninstall program, then the objects and programs of each, so that a file
// that fails leaves no menu entry and no started program behind. It reaches
// the wizard's windows only by messages, which the main thread carries out,
// and stops after its current file when setup is told to close.
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <string>

#include "setup/automation.h"
#include "setup/bridge.h"
#include "setup/placement.h"
#include "setup/transaction.h"
#include "setup/utils.h"
#include "setup/resources.h"
#include "setup/wizard.h"

struct QsProgress {
  HWND slider;
  HWND status;
  uint64_t total;
  uint64_t done;  // the sizes of the files handled so far
  uint64_t size;  // the size the current file's record gives
  LONG shown;     // the bar's position last sent, -1 before the first
};

namespace {

constexpr size_t WORKER_STACK_SIZE = 262144;
constexpr LONG LAST_INCREMENT = 99;  // the bar's scale has 100 increments, 0 to 99

std::atomic<bool> stopRequested{false};
std::atomic<bool> workerRunning{false};
pthread_t workerThread;
bool workerJoinable = false;
// The progress of the file being copied, for QsFileProgress; only the worker's thread uses it.
QsProgress *copying = nullptr;

bool Stopped(const QsProgress *progress) { return progress != nullptr && stopRequested; }

void SetStatus(QsProgress *progress, const std::string &text) {
  if (progress != nullptr && !stopRequested) WinSetWindowText(progress->status, text.c_str());
}

// The bar's position for the bytes done; 0 while nothing is to be copied.
LONG BarPosition(const QsProgress &progress, uint64_t done) {
  if (progress.total == 0) return 0;
  uint64_t position = done * 100 / progress.total;
  return position > LAST_INCREMENT ? LAST_INCREMENT : static_cast<LONG>(position);
}

void MoveBar(QsProgress *progress, LONG position) {
  if (progress == nullptr || stopRequested) return;
  progress->shown = position;
  WinSendMsg(progress->slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
             MPFROMLONG(position));
  QsReportPercent(position);
}

// Many small files move the bar by less than an increment each: it is told
// only when its position changes.
void FollowBytes(QsProgress *progress, uint64_t done) {
  LONG position = BarPosition(*progress, done);
  if (position != progress->shown) MoveBar(progress, position);
}

// The class as the status line names it: without its first two characters.
const char *ShownClass(const char *classname) { return strlen(classname) >= 2 ? classname + 2 : ""; }

void *WorkerMain(void *panel) {
  QsDoSetup(static_cast<HWND>(panel));
  workerRunning = false;
  PmWakeMainThread();
  return nullptr;
}

void WaitForWorker() {
  PmWaitWhile([] { return workerRunning.load(); });
  if (workerJoinable) pthread_join(workerThread, nullptr);
  workerJoinable = false;
}

void StartWorker(HWND panel) {
  WaitForWorker();
  stopRequested = false;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, WORKER_STACK_SIZE);
  workerRunning = true;
  if (pthread_create(&workerThread, &attributes, WorkerMain, panel) == 0) {
    workerJoinable = true;
  } else {
    workerRunning = false;
    Inform(title, "Setup could not start copying the files.");
  }
  pthread_attr_destroy(&attributes);
}

// The host path of a local name, for what a dry run tells.
std::string Shown(const char *name) {
  char host[QS_PATH_SIZE];
  return dos_HostPath(name, host, sizeof host, DOS_RESOLVE_PARENT) == 0 ? host : name;
}

// A dry run's file: what the copy would do with its target.
void TellFile(const FileRecord &file) {
  char host[QS_PATH_SIZE];
  bool exists = dos_HostPath(file.fulltarget.c_str(), host, sizeof host, DOS_RESOLVE_EXISTING) == 0 &&
                dos_NameExists(host);
  const char *action = !exists ? "install" : (file.flags & 1) ? "keep" : "replace";
  QsReportDryRun(action, exists ? std::string(host) : Shown(file.fulltarget.c_str()));
}

// The command a program record starts, as a dry run tells it: the
// parameters split into arguments, then each filled in and made a host path.
std::string StartedCommand(const char *program, const char *params) {
  std::string line = ShellHostName(program);
  for (const std::string &argument : ShellSplitParameters(params)) {
    std::string filled;
    // Each argument fits: the whole parameter text was expanded whole before.
    (void)QsExpandDestination(argument, &filled);
    line += " " + ShellHostName(filled);
  }
  return line;
}

// A file placed by a writing thread that failed: its copy message. True when there was one.
bool LateFailure() {
  std::string name;
  if (!QsPlacementFailed(&name)) return false;
  ++qsFileFailures;
  if (!stopRequested) QsShowCopyMessage(name.c_str());
  return true;
}

// The device of the file system a local directory lies on (of its nearest
// existing directory); false when none can be told.
bool DeviceOf(const char *directory, dev_t *device) {
  char host[QS_PATH_SIZE];
  if (dos_HostPath(directory, host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return false;
  std::string path = host;
  struct stat status;
  while (stat(path.c_str(), &status) != 0) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return false;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  *device = status.st_dev;
  return true;
}

// True when every file system that the selected files go to has room for
// the ones that go there; each is measured once, whatever the number of files.
bool RoomOnEveryFileSystem() {
  struct Need {
    uint64_t bytes = 0;
    std::string directory;  // one of its target directories, to measure it by
  };
  std::map<dev_t, Need> needs;
  std::map<std::string, dev_t> devices;  // target directory -> its device
  char expanded[QS_PATH_SIZE];
  for (CompRecord *component = comp; component != nullptr; component = component->next)
    for (FileRecord *file = component->files; component->selected && file != nullptr; file = file->next) {
      if (!UtilsCompletePaths(file->target.c_str(), expanded)) continue;
      std::string directory = expanded;
      directory.resize(directory.find_last_of("\\/") == std::string::npos ? 0 : directory.find_last_of("\\/"));
      auto known = devices.find(directory);
      dev_t device = 0;
      if (known != devices.end()) device = known->second;
      else if (DeviceOf(directory.c_str(), &device)) devices[directory] = device;
      else continue;
      needs[device].bytes += file->size;
      needs[device].directory = directory;
    }
  for (const auto &[device, need] : needs) {
    int64_t free = dos_FreeSpaceForName(need.directory.c_str());
    if (free >= 0 && static_cast<uint64_t>(free) < need.bytes) return false;
  }
  return true;
}

// The uninstall program beside the product, unless a file of the product stands there.
std::string PlaceUninstaller() {
  std::string target = std::string(dest) + "\\uninstall";
  for (CompRecord *component = comp; component != nullptr; component = component->next)
    for (FileRecord *file = component->files; component->selected && file != nullptr; file = file->next)
      if (strcasecmp(file->fulltarget.c_str(), target.c_str()) == 0) return "";
  if (qsDryRun) {
    QsReportDryRun("install", Shown(target.c_str()));
    return "";
  }
  return QsPlaceUninstaller(target.c_str()) ? "uninstall" : "";
}

// The message of a run whose journal cannot be kept: the install is not made, or is undone.
void TellNotRecorded() {
  Inform(title, QsFillText("Setup could not record the installation of %s.  Setup will abort.", {prodname}).c_str());
}

// The menu entry that starts the uninstall program, beside the product's own.
void CreateUninstallEntry(QsProgress *progress) {
  std::string name = QsFillText("Uninstall %s", {prodname});
  SetStatus(progress, QsFillText("Creating %s object \"%s\"...", {"Program", name.c_str()}));
  // The destination goes in as the token, filled in after the string is split.
  std::string id = std::string(prodname) + " uninstall";
  for (char &c : id)
    if (c == ';' || c == '=' || c == '"') c = ' ';  // the name only makes the entry's file name
  std::string setup = "EXENAME=<INSTALLDEST>\\uninstall;STARTUPDIR=<INSTALLDEST>;OBJECTID=" + id;
  if (qsDryRun) QsReportDryRun("create the menu entry", name);
  else (void)QsCreateObject("WPProgram", name.c_str(), setup.c_str(), "");  // ignored, as for the script's objects
}

}  // namespace

bool QsStopRequested() { return stopRequested; }

void QsStopWorker() {
  stopRequested = true;
  WaitForWorker();
  stopRequested = false;
}

void QsFileProgress(uint64_t bytes) {
  if (copying == nullptr || copying->total == 0 || stopRequested) return;
  FollowBytes(copying, copying->done + std::min(bytes, copying->size));
}

bool QsPlaceFiles(ActionLists &lists, const char *owner, QsProgress *progress) {
  char expanded[QS_PATH_SIZE];
  for (DirRecord *directory = lists.dirs; directory != nullptr && !Stopped(progress); directory = directory->next) {
    bool fits = UtilsCompletePaths(directory->path.c_str(), expanded);
    directory->fullpath = expanded;
    if (fits && qsDryRun && !dos_NameExists(Shown(expanded).c_str())) QsReportDryRun("create the directory", Shown(expanded));
    if (fits && !qsDryRun) UtilsCreateDirectory(directory->fullpath.data());
  }
  for (FileRecord *file = lists.files; file != nullptr && !Stopped(progress); file = file->next) {
    SetStatus(progress, QsFillText("Copying %s from %s...", {file->name, owner}));
    // A target too long to fit comes out empty, which the bridge refuses with its copy message.
    (void)UtilsCompletePaths(file->target.c_str(), expanded);
    file->fulltarget = expanded;
    QsReportFile(owner, file->name, expanded);
    if (progress != nullptr) progress->size = file->size;
    bool copied = true;
    if (qsDryRun) TellFile(*file);
    else copied = QsExtractFile(file->name, file->fulltarget.c_str(), static_cast<int>(file->flags & 1)) != 0;
    if (!copied || LateFailure()) return false;
    if (progress != nullptr) {
      progress->done += file->size;
      FollowBytes(progress, progress->done);
    }
  }
  return true;
}

void QsMakeObjects(ActionLists &lists, QsProgress *progress, bool *uninstallEntry) {
  for (ObjectRecord *object = lists.objects; object != nullptr && !Stopped(progress); object = object->next) {
    SetStatus(progress, QsFillText("Creating %s object \"%s\"...", {ShownClass(object->classname), object->objtitle}));
    if (!UtilsCompletePaths(object->setupstr, object->fullsetupstr)) continue;
    // The setup string goes on unexpanded: it is split into its pairs before
    // the destination is filled in, so a ";" or "=" in it adds no pair.
    if (qsDryRun) QsReportDryRun("create the menu entry", object->objtitle);
    // The result is ignored: an object that cannot be made (one that exists, say) is not reported.
    else (void)QsCreateObject(object->classname, object->objtitle, object->setupstr, object->location);
    bool program = strcasecmp(object->classname, "WPFolder") != 0;
    if (program && uninstallEntry != nullptr && !*uninstallEntry) {
      *uninstallEntry = true;
      CreateUninstallEntry(progress);
    }
  }
  for (ExecRecord *execute = lists.executes; execute != nullptr && !Stopped(progress); execute = execute->next) {
    if (!UtilsCompletePaths(execute->params, execute->fullparams)) continue;
    // Likewise the parameters are split into arguments first (UtilsLaunch).
    if (qsDryRun) QsReportDryRun("start", StartedCommand(execute->program, execute->params));
    else UtilsLaunch(execute->program, execute->params, 1, 1);
  }
}

void QsDoSetup(HWND panel) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  QsProgress progress{WinWindowFromID(panel, QS_ID_COPY_BAR), WinWindowFromID(panel, QS_ID_COPY_STATUS), QsSelectedSize(),
                      0, 0, -1};
  bool placed = RoomOnEveryFileSystem();
  if (!placed) Inform(title, QS_NO_SPACE_TEXT);
  if (placed && !qsDryRun && !QsBeginTransaction()) {
    TellNotRecorded();
    placed = false;
  }
  copying = &progress;
  if (!qsDryRun) QsOpenPayload();
  for (CompRecord *component = comp; placed && component != nullptr && !stopRequested; component = component->next)
    if (component->selected) placed = QsPlaceFiles(*component, component->name, &progress);
  QsClosePayload();
  copying = nullptr;
  QsPlacementWait();
  QsPlacementClose();
  placed = placed && !LateFailure() && !stopRequested;
  if (placed) qsUninstaller = PlaceUninstaller();
  QsJournalCheckpoint();
  if (placed && !QsJournalWritten()) {
    TellNotRecorded();
    placed = false;
  }
  bool uninstallEntry = qsUninstaller.empty() && !qsDryRun;  // none to start: no entry
  for (CompRecord *component = comp; placed && component != nullptr && !stopRequested; component = component->next)
    if (component->selected) QsMakeObjects(*component, &progress, &uninstallEntry);
  if (!stopRequested)
    WinSendMsg(Main, WM_COMMAND, MPFROMLONG(static_cast<LONG>(placed ? QS_ID_FORWARD : QS_ID_ABORT)), 0);
  MoveBar(&progress, 0);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

MRESULT QsCopyingDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case WM_INITDLG:
      QsFillWindowText(WinWindowFromID(panel, QS_ID_COPY_INTRO), {prodname});
      return 0;
    case QS_ACTIVATE:
      QsMainSetButtons(0);
      StartWorker(panel);
      return 0;
    case QS_LEAVE:
      return 0;
    default:
      return WinDefDlgProc(panel, message, mp1, mp2);
  }
}
