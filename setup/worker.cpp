// worker: the Copying panel and the copy worker. The worker runs on its own
// thread and installs every selected component; it reaches the wizard's
// windows only by messages, which the main thread carries out, and stops
// before its next record when setup is told to close.
#include <pthread.h>
#include <string.h>

#include <atomic>
#include <string>

#include "setup/bridge.h"
#include "setup/utils.h"
#include "setup/wizard.h"

struct QsProgress {
  HWND slider;
  HWND status;
  uint64_t total;
  uint64_t done;
  LONG shown;  // the bar's position last sent, -1 before the first
};

namespace {

constexpr size_t WORKER_STACK_SIZE = 262144;
constexpr LONG LAST_INCREMENT = 99;  // the bar's scale has 100 increments, 0 to 99

std::atomic<bool> stopRequested{false};
std::atomic<bool> workerRunning{false};
pthread_t workerThread;
bool workerJoinable = false;

bool Stopped(const QsProgress *progress) { return progress != nullptr && stopRequested; }

void SetStatus(QsProgress *progress, const std::string &text) {
  if (progress != nullptr && !stopRequested) WinSetWindowText(progress->status, text.c_str());
}

void MoveBar(QsProgress *progress, LONG position) {
  if (progress == nullptr || stopRequested) return;
  progress->shown = position;
  WinSendMsg(progress->slider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
             MPFROMLONG(position));
}

// The bar's position for the bytes done; 0 while nothing is to be copied.
LONG BarPosition(const QsProgress &progress) {
  if (progress.total == 0) return 0;
  uint64_t position = progress.done * 100 / progress.total;
  return position > LAST_INCREMENT ? LAST_INCREMENT : static_cast<LONG>(position);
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

}  // namespace

bool QsStopRequested() { return stopRequested; }

void QsStopWorker() {
  stopRequested = true;
  WaitForWorker();
  stopRequested = false;
}

void QsCarryOut(ActionLists &lists, const char *owner, QsProgress *progress) {
  char expanded[QS_PATH_SIZE];
  for (DirRecord *directory = lists.dirs; directory != nullptr && !Stopped(progress); directory = directory->next) {
    bool fits = UtilsCompletePaths(directory->path.c_str(), expanded);
    directory->fullpath = expanded;
    if (fits) UtilsCreateDirectory(directory->fullpath.data());
  }
  for (FileRecord *file = lists.files; file != nullptr && !Stopped(progress); file = file->next) {
    SetStatus(progress, QsFillText("Copying %s from %s...", {file->name, owner}));
    UtilsCompletePaths(file->target.c_str(), expanded);
    file->fulltarget = expanded;
    QsExtractFile(file->name, file->fulltarget.c_str(), static_cast<int>(file->flags & 1));
    if (progress != nullptr) {
      // Many small files move the bar by less than an increment each: it is
      // told only when its position changes.
      progress->done += file->size;
      LONG position = BarPosition(*progress);
      if (position != progress->shown) MoveBar(progress, position);
    }
  }
  for (ObjectRecord *object = lists.objects; object != nullptr && !Stopped(progress); object = object->next) {
    SetStatus(progress, QsFillText("Creating %s object \"%s\"...", {ShownClass(object->classname), object->objtitle}));
    // The setup string is split into its pairs before the destination is
    // filled in, so that a ";" or "=" in the destination adds no pair.
    if (UtilsCompletePaths(object->setupstr, object->fullsetupstr))
      ShellCreateObjectExpanding(object->classname, object->objtitle, object->setupstr, object->location,
                                 CO_FAILIFEXISTS, QsExpandDestination);
  }
  // Likewise the parameters are split into arguments first (UtilsLaunch).
  for (ExecRecord *execute = lists.executes; execute != nullptr && !Stopped(progress); execute = execute->next)
    if (UtilsCompletePaths(execute->params, execute->fullparams)) UtilsLaunch(execute->program, execute->params, 1, 1);
}

void QsDoSetup(HWND panel) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  QsProgress progress{WinWindowFromID(panel, 103), WinWindowFromID(panel, 104), QsSelectedSize(), 0, -1};
  for (CompRecord *component = comp; component != nullptr && !stopRequested; component = component->next)
    if (component->selected) QsCarryOut(*component, component->name, &progress);
  if (!stopRequested) WinSendMsg(Main, WM_COMMAND, MPFROMLONG(static_cast<LONG>(QS_ID_FORWARD)), 0);
  MoveBar(&progress, 0);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

MRESULT QsCopyingDlgProc(HWND panel, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case WM_INITDLG:
      QsFillWindowText(WinWindowFromID(panel, 102), {prodname});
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
