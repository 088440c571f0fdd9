// window: the windows of the core, their owning thread and the queue through
// which other threads have work carried out there (WinSendMsg from a worker
// waits until the main thread has run it).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "pm/internal.h"

namespace pm_internal {
namespace {

// Keeps the windows and has operations on them carried out on one thread, the first to call
// WinCreateMsgQueue. They mostly go through OnWindow, which hands a query to RunOnMainThread,
// checks the handle with Live there and passes the result back. Other threads put their work in
// this queue and wake the backend; DispatchPending takes it out in order. Changes such as text,
// visibility and position reach the backend through Notify. PmShutdown destroys the windows while
// the backend is still there to be told.
struct MainQueue {
  std::mutex lock;
  std::deque<std::function<void()>> work;
  bool exists = false;
  std::thread::id owner;
};

MainQueue &Queue() {
  static MainQueue queue;
  return queue;
}

// Holds the windows made by NewWindow until WinDestroyWindow. The set has no lock of its own, so
// use it on the main thread.
std::unordered_set<PmWindow *> &LiveWindows() {
  static std::unordered_set<PmWindow *> live;
  return live;
}

std::unique_ptr<PmBackend> &BackendSlot() {
  static std::unique_ptr<PmBackend> backend;
  return backend;
}

// The backend is set and cleared on the main thread but woken from any
// thread (the copy worker, the signal thread): changes of the slot and the
// wake-up hold this lock, so that a wake never meets a backend that is being
// replaced or destroyed.
std::mutex &BackendLock() {
  static std::mutex lock;
  return lock;
}

// Puts backend in the slot; the one it held is destroyed outside the lock.
void ReplaceBackend(std::unique_ptr<PmBackend> backend) {
  {
    std::lock_guard<std::mutex> hold(BackendLock());
    // The old backend leaves in the parameter and dies after the block has released the lock. A
    // destructor that called PmWakeMainThread would otherwise lock the same mutex twice.
    BackendSlot().swap(backend);
  }
}

// Not in LiveWindows, so Live tests for it separately and PmShutdown never picks it for
// destruction.
PmWindow &Desktop() {
  static PmWindow desktop = [] {
    PmWindow window;
    window.kind = PM_DESKTOP;
    window.id = HWND_DESKTOP_ID;
    return window;
  }();
  return desktop;
}

// A backend for a run that has none: shows nothing, answers every box with
// its default button and gives up when nothing else can happen.
class SilentBackend : public PmBackend {
 public:
  const char *Name() const override { return "none"; }
  void WindowChanged(HWND, PmChange) override {}
  void WaitForInput(HWND modal) override {
    if (!PmInputEnter(modal)) PmQuitAll();
  }
  // Nothing to wake, since WaitForInput does not block on a signal of its own here.
  void WakeUp() override {}
  SWP DesktopSize() override { return SWP{0, 0, 1024, 768}; }
  void CharacterSize(LONG *width, LONG *height) override {
    *width = 8;
    *height = 16;
  }
};

}  // namespace

// While no queue exists, every thread counts as the main one and runs its work directly, because
// nobody would take it from the queue.
bool OnMainThread() {
  MainQueue &queue = Queue();
  std::lock_guard<std::mutex> hold(queue.lock);
  return !queue.exists || queue.owner == std::this_thread::get_id();
}

void PostToMainThread(std::function<void()> work) {
  MainQueue &queue = Queue();
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.work.push_back(std::move(work));
  }
  // The wake comes after the work is queued, so the woken thread finds it, and outside the queue
  // lock, which DispatchPending needs.
  PmWakeMainThread();
}

void RunOnMainThread(const std::function<void()> &work) {
  // Queued from the main thread itself, the work would never run, as that thread would be waiting
  // for it.
  if (OnMainThread()) {
    work();
    return;
  }
  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool done = false;
  PostToMainThread([&] {
    work();
    // The flag is set and signalled under the lock. Otherwise the waiting caller could return and
    // destroy doneSignal while notify_one still uses it.
    std::lock_guard<std::mutex> hold(doneLock);
    done = true;
    doneSignal.notify_one();
  });
  std::unique_lock<std::mutex> hold(doneLock);
  doneSignal.wait(hold, [&] { return done; });
}

// Returns without waiting while fewer than 64 pieces of work are queued. When the queue is full it
// falls back to RunOnMainThread and waits, so a fast worker cannot make the queue grow without
// bound.
void RunOnMainThreadSoon(std::function<void()> work) {
  constexpr size_t MOST_WAITING = 64;
  if (OnMainThread()) {
    work();
    return;
  }
  MainQueue &queue = Queue();
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.work.size() < MOST_WAITING) {
      queue.work.push_back(std::move(work));
      // Marks the work as handed over. A moved-from std::function need not be empty, so the test
      // below relies on this assignment.
      work = nullptr;
    }
  }
  if (work == nullptr)
    PmWakeMainThread();
  else
    RunOnMainThread(work);
}

// Runs work until the queue is empty, including work added meanwhile, and tells whether any ran.
bool DispatchPending() {
  MainQueue &queue = Queue();
  bool any = false;
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard<std::mutex> hold(queue.lock);
      if (queue.work.empty()) return any;
      // Taken out under the lock but run after it is released, so the work may itself post more or
      // call DispatchPending.
      next = std::move(queue.work.front());
      queue.work.pop_front();
    }
    next();
    any = true;
  }
}

// Looks the pointer up without dereferencing it, so a handle whose window has been deleted can
// still be asked about.
PmWindow *Live(HWND window) {
  if (window == &Desktop()) return window;
  return LiveWindows().count(window) != 0 ? window : nullptr;
}

std::vector<HWND> AllWindows() { return std::vector<HWND>(LiveWindows().begin(), LiveWindows().end()); }

// The window belongs to LiveWindows until WinDestroyWindow deletes it. A child of the desktop is
// not entered in the desktop's children; its parent field alone records the link.
HWND NewWindow(PmKind kind, HWND parent, HWND owner) {
  auto *window = new PmWindow;
  window->kind = kind;
  window->parent = parent;
  window->owner = owner;
  window->procedure = ControlProc;
  LiveWindows().insert(window);
  if (PmWindow *up = Live(parent); up != nullptr && up != &Desktop()) up->children.push_back(window);
  return window;
}

void Notify(HWND window, PmChange change) { Backend().WindowChanged(window, change); }

// Installs the silent backend on first use, so callers always get one, even after PmSetBackend was
// given null.
PmBackend &Backend() {
  if (!BackendSlot()) ReplaceBackend(std::make_unique<SilentBackend>());
  return *BackendSlot();
}

LONG UnitsToPixelsX(LONG units) {
  LONG width = 8, height = 16;
  Backend().CharacterSize(&width, &height);
  // Multiplies before dividing to keep the fraction: 3 units at width 7 give 21 / 4 = 5, where 7 /
  // 4 first would give 3.
  return units * width / 4;
}

LONG UnitsToPixelsY(LONG units) {
  LONG width = 8, height = 16;
  Backend().CharacterSize(&width, &height);
  // With the height of 16, 10 units give 160 / 8 = 20 pixels.
  return units * height / 8;
}

}  // namespace pm_internal

using namespace pm_internal;

void PmSetBackend(std::unique_ptr<PmBackend> backend) { ReplaceBackend(std::move(backend)); }

void PmWakeMainThread() {
  std::lock_guard<std::mutex> hold(BackendLock());
  // Tests the slot instead of calling Backend(), which would lock BackendLock again to install a
  // silent one.
  if (BackendSlot()) BackendSlot()->WakeUp();
}

// The order matters: windows go first, while the backend can still be notified. Pending work is
// then run rather than just dropped, because a thread waiting in RunOnMainThread is released only
// when its work has run. After that no thread owns the queue, and the backend goes.
void PmShutdown() {
  while (!LiveWindows().empty()) {
    // Climbs to the outermost window, whose destruction takes its children along. The set is read
    // afresh each round because destroying changes it.
    HWND any = *LiveWindows().begin();
    while (Live(any->parent) != nullptr && any->parent != &Desktop()) any = any->parent;
    WinDestroyWindow(any);
  }
  // Whether anything was pending does not matter: the windows are gone either way.
  (void)DispatchPending();
  MainQueue &queue = Queue();
  {
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.exists = false;
    queue.work.clear();
  }
  ReplaceBackend(nullptr);
  PmResetQuit();
}

// ---------------------------------------------------------------------------
// Anchor blocks and queues
// ---------------------------------------------------------------------------
HAB WinInitialize(ULONG) {
  static std::atomic<HAB> next{1};
  return next++;
}

bool WinTerminate(HAB) { return true; }

HMQ WinCreateMsgQueue(HAB hab, LONG) {
  MainQueue &queue = Queue();
  std::lock_guard<std::mutex> hold(queue.lock);
  // The first caller becomes the main thread. Later calls, from whichever thread, change nothing
  // and return their own hab.
  if (!queue.exists) {
    queue.exists = true;
    queue.owner = std::this_thread::get_id();
  }
  return hab;
}

// Leaves the queue and its owner in place; PmShutdown ends them.
bool WinDestroyMsgQueue(HMQ) { return true; }

HWND WinQueryDesktopWindow(HAB, ULONG) { return &Desktop(); }

// ---------------------------------------------------------------------------
// Windows. Each operation runs on the main thread.
// ---------------------------------------------------------------------------
namespace {

// Runs query on the main thread against a live window; fallback when there is none.
template <typename Result, typename Query>
Result OnWindow(HWND window, Result fallback, Query query) {
  Result result = fallback;
  // Capturing by reference works because RunOnMainThread returns only after the work has run.
  // Checking and querying in one piece of work leaves no gap in which another piece could destroy
  // the window.
  RunOnMainThread([&] {
    if (PmWindow *live = Live(window)) result = query(*live);
  });
  return result;
}

}  // namespace

HWND WinWindowFromID(HWND parent, ULONG id) {
  return OnWindow<HWND>(parent, nullptr, [id](PmWindow &window) -> HWND {
    // Searches direct children only; with duplicate ids the first in the list wins, and
    // WinSetWindowPos can reorder that list.
    for (HWND child : window.children)
      if (child->id == id) return child;
    return nullptr;
  });
}

HWND WinQueryWindow(HWND window, ULONG which) {
  return OnWindow<HWND>(window, nullptr, [which](PmWindow &live) {
    return which == QW_OWNER ? live.owner : which == QW_PARENT ? live.parent : nullptr;
  });
}

bool WinIsWindow(HAB, HWND window) {
  return OnWindow<bool>(window, false, [](PmWindow &) { return true; });
}

bool WinIsWindowVisible(HWND window) {
  return OnWindow<bool>(window, false, [](PmWindow &live) {
    // A window counts as visible only if it and all its ancestors below the desktop are.
    for (PmWindow *at = &live; at != nullptr && at->kind != PM_DESKTOP; at = at->parent)
      if (!at->visible) return false;
    return true;
  });
}

std::string PmWindowText(HWND window) {
  return OnWindow<std::string>(window, "", [](PmWindow &live) { return live.text; });
}

LONG WinQueryWindowText(HWND window, LONG size, char *text) {
  if (text == nullptr || size <= 0) return 0;
  std::string value = PmWindowText(window);
  // The size includes the terminator: "Setup" with size 4 yields "Set" and returns 3.
  size_t length = std::min(value.size(), static_cast<size_t>(size - 1));
  value.copy(text, length);
  text[length] = '\0';
  return static_cast<LONG>(length);
}

// A text set from another thread (the setup's copy worker telling what it
// copies) is handed to the main thread without waiting for it to be shown:
// the caller learns nothing it would act on, and the round trip per file
// would cost more than copying a small file.
bool WinSetWindowText(HWND window, const char *text) {
  std::string value = text != nullptr ? text : "";
  // Captures a copy of the text, since the caller's buffer may be gone when the work runs. It is
  // mutable so that an entry field's text can be cut to its limit: "abcdef" with limit 4 becomes
  // "abcd".
  auto set = [window, value]() mutable {
    PmWindow *live = Live(window);
    if (live == nullptr) return false;
    if (live->kind == PM_ENTRY && value.size() > static_cast<size_t>(live->textLimit))
      value.resize(static_cast<size_t>(live->textLimit));
    live->text = value;
    live->imported = false;
    Notify(live, PM_CHANGE_TEXT);
    return true;
  };
  if (OnMainThread()) return set();
  RunOnMainThreadSoon(set);
  // Off the main thread, true does not say that the window still existed.
  return true;
}

bool WinSetDlgItemText(HWND dialog, ULONG id, const char *text) {
  // Off the main thread the lookup of the id waits for an answer, even though the text is then
  // handed over without waiting.
  return WinSetWindowText(WinWindowFromID(dialog, id), text);
}

bool WinShowWindow(HWND window, bool show) {
  return OnWindow<bool>(window, false, [show](PmWindow &live) {
    // Showing what is already shown notifies nobody.
    if (live.visible != show) {
      live.visible = show;
      if (live.kind == PM_LISTBOX) live.needsPaint = true;
      Notify(&live, show ? PM_CHANGE_SHOWN : PM_CHANGE_HIDDEN);
    }
    return true;
  });
}

namespace {
// The first loop stops at the nearest dialog or below the desktop; the second climbs on through
// enclosing dialogs. A button on a panel inside a dialog thus leads first to the panel, then to
// the dialog.
PmWindow *TopLevel(PmWindow *window) {
  while (window->parent != nullptr && window->parent->kind != PM_DESKTOP && window->kind != PM_DIALOG)
    window = window->parent;
  // Panels are dialogs inside a dialog: the focus belongs to the outermost one.
  while (window->parent != nullptr && window->parent->kind == PM_DIALOG) window = window->parent;
  return window;
}
}  // namespace

bool WinSetFocus(HWND, HWND window) {
  return OnWindow<bool>(window, false, [](PmWindow &live) {
    PmWindow *top = TopLevel(&live);
    // The focus is recorded in the outermost window, not in the focused one. The counter rises
    // even when the same window is set again.
    top->focus = &live;
    ++top->focusSets;
    Notify(top, PM_CHANGE_STATE);
    return true;
  });
}

bool WinSetWindowPos(HWND window, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags) {
  return OnWindow<bool>(window, false, [=](PmWindow &live) {
    if (flags & SWP_MOVE) {
      live.position.x = x;
      live.position.y = y;
    }
    if (flags & SWP_SIZE) {
      live.position.cx = cx;
      live.position.cy = cy;
    }
    // With both flags given, SWP_SHOW wins.
    if (flags & (SWP_SHOW | SWP_HIDE)) live.visible = (flags & SWP_SHOW) != 0;
    if ((flags & SWP_ZORDER) && behind == HWND_TOP && Live(live.parent) != nullptr) {
      std::vector<HWND> &siblings = live.parent->children;
      // The last sibling is the topmost. Erasing first keeps the window from being listed twice.
      // Values of behind other than HWND_TOP leave the order alone.
      siblings.erase(std::remove(siblings.begin(), siblings.end(), &live), siblings.end());
      siblings.push_back(&live);
      for (HWND child : live.children)
        if (child->kind == PM_LISTBOX) child->needsPaint = true;
      Notify(&live, PM_CHANGE_TOP);
    } else {
      Notify(&live, PM_CHANGE_STATE);
    }
    return true;
  });
}

bool WinQueryWindowPos(HWND window, SWP *position) {
  if (position == nullptr) return false;
  return OnWindow<bool>(window, false, [position](PmWindow &live) {
    *position = live.kind == PM_DESKTOP ? Backend().DesktopSize() : live.position;
    return true;
  });
}

void *WinQueryWindowPtr(HWND window, LONG) {
  return OnWindow<void *>(window, nullptr, [](PmWindow &live) { return reinterpret_cast<void *>(live.user); });
}

bool WinSetWindowPtr(HWND window, LONG, void *value) {
  return OnWindow<bool>(window, false, [value](PmWindow &live) {
    live.user = reinterpret_cast<uintptr_t>(value);
    return true;
  });
}

PFNWP WinSubclassWindow(HWND window, PFNWP procedure) {
  return OnWindow<PFNWP>(window, nullptr, [procedure](PmWindow &live) {
    // The former procedure is returned so that the new one can pass messages on to it.
    PFNWP old = live.procedure;
    live.procedure = procedure;
    return old;
  });
}

bool WinInvalidateRect(HWND window, const RECTL *, bool) {
  bool posted = OnWindow<bool>(window, false, [](PmWindow &live) {
    live.needsPaint = true;
    return true;
  });
  // Setting needsPaint notifies no backend, so the main thread is woken explicitly to notice it.
  PmWakeMainThread();
  return posted;
}

bool WinSetPresParam(HWND window, ULONG, ULONG length, const void *value) {
  if (value == nullptr || length < sizeof(LONG)) return false;
  // Read before the work is handed over; the buffer must hold at least one LONG.
  LONG colour = *static_cast<const LONG *>(value);
  return OnWindow<bool>(window, false, [colour](PmWindow &live) {
    live.background = colour;
    Notify(&live, PM_CHANGE_STATE);
    return true;
  });
}

bool PmSetIcon(HWND window, HPOINTER icon) {
  return OnWindow<bool>(window, false, [icon](PmWindow &live) {
    live.icon = icon;
    return true;
  });
}

bool WinDestroyWindow(HWND window) {
  // Children go first, and each removes itself from this list, which ends the loop. WM_DESTROY is
  // sent while the window is still live, so its procedure can use the handle. The backend is told
  // before the memory is freed.
  return OnWindow<bool>(window, false, [](PmWindow &live) {
    while (!live.children.empty()) WinDestroyWindow(live.children.back());
    if (live.procedure != nullptr) live.procedure(&live, WM_DESTROY, 0, 0);
    if (PmWindow *up = Live(live.parent)) {
      std::vector<HWND> &siblings = up->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), &live), siblings.end());
    }
    Notify(&live, PM_CHANGE_DESTROYED);
    LiveWindows().erase(&live);
    delete &live;
    return true;
  });
}

ULONG WinQueryWindowProcess(HWND) { return static_cast<ULONG>(getpid()); }

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------
MRESULT WinSendMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
  // A window that is gone, or has no procedure, answers 0.
  return OnWindow<MRESULT>(window, 0, [=](PmWindow &live) {
    return live.procedure != nullptr ? live.procedure(&live, message, mp1, mp2) : 0;
  });
}

MRESULT WinSendDlgItemMsg(HWND dialog, ULONG id, ULONG message, MPARAM mp1, MPARAM mp2) {
  return WinSendMsg(WinWindowFromID(dialog, id), message, mp1, mp2);
}

bool WinPostMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
  // Queued even when called on the main thread, so the procedure never runs inside this call. The
  // window is looked up when the message's turn comes, and a message to one destroyed by then is
  // dropped.
  PostToMainThread([=] {
    if (PmWindow *live = Live(window); live != nullptr && live->procedure != nullptr)
      live->procedure(live, message, mp1, mp2);
  });
  return true;
}

