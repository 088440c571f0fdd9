// Tests of the window core: dialogs from templates, modal loops, WinSendMsg
// from another thread carried out on the main thread, input refused where a
// person could not give it, subclassing, owner-drawn lists, text import.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pm/backends/headless/headless.h"

namespace {

// Drives the window core through one small dialog and checks what messages, input and threads do
// to it. The fixture registers this template and the bitmap before each test; TestProc answers the
// dialog's messages and notes what it saw in the global seen, which the tests read. Presses and
// calls from other threads are queued and take effect when the main thread enters a wait loop, so
// a test must run such a loop before it looks at the result. The backend is exchangeable: a
// scripted headless one, one that probes input under a box, and one that records texts.
const DlgTemplate testDialog{900, "Test", "Caption", 200, 100, "8.Helv", PM_TITLEBAR,
                             {
                                 {PM_STATIC, 10, "Hello", 4, 80, 100, 8, 0, 0},
                                 {PM_LISTBOX, 11, "", 4, 20, 100, 50, 0, 0},
                                 {PM_MLE, 12, "", 110, 20, 80, 50, 0, 0},
                                 {PM_PUSHBUTTON, 1, "~Yes", 4, 4, 40, 12, PM_DEFAULT, 0},
                                 {PM_PUSHBUTTON, 2, "~No", 50, 4, 40, 12, 0, 0},
                                 {PM_PUSHBUTTON, 3, "Hidden", 100, 4, 40, 12, PM_HIDDEN, 0},
                             }};
// The identifier 77 and the size 11 by 11 are repeated in TestProc, which loads this bitmap for
// every list row. The text "[x]" is what the headless backend shows in its place.
const PmBitmapResource tick{77, 11, 11, "[x]", nullptr};

// Kept in a global because a window procedure is a plain function and cannot carry a test's state.
// commands also counts a Yes that keepOpen swallows.
struct Seen {
  std::thread::id initThread, sendThread;
  void *parameter = nullptr;
  int commands = 0;
  bool keepOpen = false;  // Yes does not end the dialog
};
Seen seen;

MRESULT TestProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case WM_INITDLG:
      seen.initThread = std::this_thread::get_id();
      seen.parameter = PVOIDFROMMP(mp2);
      return 0;
    // The doubled value proves that the procedure really ran and that its reply travelled back: 21
    // comes back as 42.
    case WM_USER + 5:
      seen.sendThread = std::this_thread::get_id();
      return LONGFROMMP(mp1) * 2;
    case WM_COMMAND:
      ++seen.commands;
      // Returning here bypasses WinDefDlgProc, which would end the dialog with the button's
      // identifier as the result.
      if (SHORT1FROMMP(mp1) == 1 && seen.keepOpen) return 0;
      break;
    case WM_DRAWITEM: {
      auto *item = static_cast<OWNERITEM *>(PVOIDFROMMP(mp2));
      POINTL at{2, item->rclItem.yBottom};
      WinDrawBitmap(item->hps, GpiLoadBitmap(item->hps, 0, 77, 11, 11), nullptr, &at, 0, 0, 0);
      RECTL text = item->rclItem;
      // The bitmap starts at 2 and is 11 wide, so it ends at 13. In a row that begins at 0 the
      // text starts at 16 and leaves a gap of 3.
      text.xLeft += 16;
      WinDrawText(item->hps, -1, ("line " + std::to_string(item->idItem)).c_str(), &text, 0, 0, 0);
      return 1;
    }
    default:
      break;
  }
  return WinDefDlgProc(dialog, message, mp1, mp2);
}

class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what an earlier test noted, since seen outlives the fixture object.
    seen = Seen{};
    PmRegisterDialog(&testDialog);
    PmRegisterBitmap(&tick);
    ASSERT_NE(WinCreateMsgQueue(WinInitialize(0), 0), 0u);
  }
  void TearDown() override { PmShutdown(); }
  // Installs a new headless backend with its own script. A test may call it again to begin a fresh
  // script, as the modal dialog test does.
  void Headless(std::vector<std::string> actions) {
    HeadlessOptions options;
    options.responses = std::move(actions);
    options.out = nullptr;
    options.idleSeconds = 10;
    PmSetBackend(PmMakeHeadless(options));
  }
};

TEST_F(Core, DialogFromTemplateIsInitialisedBeforeTheCallReturns) {
  int parameter = 0;
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, 900, &parameter);
  ASSERT_NE(dialog, nullptr);
  // The pointer reaches seen through WM_INITDLG, so finding it here shows that the message was
  // handled before WinLoadDlg returned.
  EXPECT_EQ(seen.parameter, &parameter);
  EXPECT_EQ(PmWindowText(dialog), "Caption");
  EXPECT_EQ(PmWindowText(WinWindowFromID(dialog, 10)), "Hello");
  EXPECT_FALSE(WinIsWindowVisible(WinWindowFromID(dialog, 3)));
  EXPECT_EQ(WinWindowFromID(dialog, 99), nullptr);
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, 12345, nullptr), nullptr);
  WinDestroyWindow(dialog);
  EXPECT_FALSE(WinIsWindow(0, dialog));
  // If the procedure were still called, the answer would be 2, twice the 1 passed in.
  EXPECT_EQ(WinSendMsg(dialog, WM_USER + 5, 1, 0), 0);  // gone: nothing is called
}

TEST_F(Core, ModalDialogReturnsTheButtonPressedAndIsDestroyed) {
  Headless({"press No"});
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, 900, nullptr), 2u);
  EXPECT_EQ(seen.commands, 1);
  // With no scripted action left, the dialog is answered by its default button, Yes, whose
  // identifier is 1.
  Headless({});
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, 900, nullptr), 1u);  // default button
  EXPECT_TRUE(PmModalStack().empty());
}

TEST_F(Core, SendFromAnotherThreadRunsOnTheMainThreadAndWaits) {
  Headless({});
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, 900, nullptr);
  std::atomic<bool> done{false};
  MRESULT reply = 0;
  std::thread worker([&] {
    ASSERT_NE(WinCreateMsgQueue(WinInitialize(0), 0), 0u);
    reply = WinSendMsg(dialog, WM_USER + 5, 21, 0);
    done = true;
    // Setting done does not wake the main thread by itself. The flag must be set before the
    // wake-up, so that the loop finds it when it tests its condition again.
    PmWakeMainThread();
  });
  // The main thread must keep carrying out messages here. Joining at once would deadlock, because
  // the worker waits in WinSendMsg for this very thread.
  PmWaitWhile([&] { return !done.load(); });
  worker.join();
  // reply is a plain variable; the join before this line orders the worker's write before this
  // read.
  EXPECT_EQ(reply, 42);
  EXPECT_EQ(seen.sendThread, std::this_thread::get_id());
  EXPECT_EQ(seen.initThread, std::this_thread::get_id());
  WinDestroyWindow(dialog);
}

TEST_F(Core, BoxFromAWorkerIsShownByTheMainThreadWhileTheWorkerWaits) {
  Headless({});
  std::atomic<bool> done{false};
  ULONG answer = 0;
  std::thread worker([&] {
    answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "text", "caption", 300, MB_OK | MB_INFORMATION);
    done = true;
    PmWakeMainThread();
  });
  PmWaitWhile([&] { return !done.load(); });
  worker.join();
  EXPECT_EQ(answer, static_cast<ULONG>(MBID_OK));
}

// A backend that looks at one window while a modal loop waits, then presses Enter.
class Probe : public PmBackend {
 public:
  explicit Probe(HWND probe) : probe_(probe) {}
  const char *Name() const override { return "probe"; }
  void WindowChanged(HWND, PmChange) override {}
  // Looks at the window before pressing Enter, because Enter ends the box and with it the state to
  // be observed.
  void WaitForInput(HWND modal) override {
    acceptedUnderBox = PmAcceptsInput(probe_);
    (void)PmInputEnter(modal);  // the loop ends either way
  }
  void WakeUp() override {}
  SWP DesktopSize() override { return SWP{0, 0, 800, 600}; }
  void CharacterSize(LONG *width, LONG *height) override { *width = 8, *height = 16; }
  // Static because the backend object is handed over to the core, while the test still needs the
  // result after the box has closed.
  static bool acceptedUnderBox;

 private:
  HWND probe_;
};
// Starts as true, the opposite of what the test expects, so the test also fails if WaitForInput is
// never reached.
bool Probe::acceptedUnderBox = true;

// Carries out what is queued for the main thread.
void DispatchOnce() {
  // The condition holds once and then fails: the first test sees 1 and leaves 0, the second sees 0
  // and ends the wait.
  int rounds = 1;
  PmWaitWhile([&] { return rounds-- > 0; });
}

// Records the texts the main thread sets; waits for a wake-up between rounds.
class TextRecorder : public PmBackend {
 public:
  const char *Name() const override { return "recorder"; }
  void WindowChanged(HWND window, PmChange change) override {
    if (change == PM_CHANGE_TEXT) texts.push_back(PmWindowText(window));
  }
  void WaitForInput(HWND) override {
    std::unique_lock<std::mutex> hold(lock_);
    // The flag keeps a wake-up that arrives before the wait begins. The limit of 10 milliseconds
    // lets the loop test its condition again even without one.
    woken_.wait_for(hold, std::chrono::milliseconds(10), [this] { return awake_; });
    awake_ = false;
  }
  void WakeUp() override {
    std::lock_guard<std::mutex> hold(lock_);
    awake_ = true;
    woken_.notify_one();
  }
  SWP DesktopSize() override { return SWP{0, 0, 800, 600}; }
  void CharacterSize(LONG *width, LONG *height) override { *width = 8, *height = 16; }
  std::vector<std::string> texts;

 private:
  std::mutex lock_;
  std::condition_variable woken_;
  bool awake_ = false;
};

// A worker's text changes do not wait for the main thread, arrive there in
// the order they were made, and pile up no further than a few before the
// worker is held.
TEST_F(Core, TextsFromAnotherThreadArriveInOrderWithoutWaiting) {
  auto recorder = std::make_unique<TextRecorder>();
  // Ownership moves to the core in the next line. This pointer can be used as long as the recorder
  // stays installed, which it does to the end of the test.
  TextRecorder *seenTexts = recorder.get();
  PmSetBackend(std::move(recorder));
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, 900, nullptr);
  HWND label = WinWindowFromID(dialog, 10);
  // Drops texts reported while the dialog was being built, so that the final comparison sees the
  // worker's alone.
  seenTexts->texts.clear();
  constexpr int TEXTS = 200;
  std::atomic<int> set{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < TEXTS; ++i) {
      WinSetWindowText(label, ("text " + std::to_string(i)).c_str());
      // Counted after the call returns, so set tells how many texts were handed over, not how many
      // were carried out.
      ++set;
    }
    done = true;
    PmWakeMainThread();
  });
  // The loop below merely yields and carries out no queued work. The five seconds keep a worker
  // that is stuck too early from hanging the test.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (set.load() < 10 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  EXPECT_GE(set.load(), 10) << "texts are handed over without waiting";
  EXPECT_EQ(PmWindowText(label), "Hello") << "nothing was carried out yet";
  // Gives the worker time to reach the limit. Without a limit it could finish all 200 texts in
  // this pause, and the next check would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LT(set.load(), TEXTS) << "the worker is held while the main thread does not take its work";
  PmWaitWhile([&] { return !done.load(); });
  worker.join();
  // done may turn true while the last texts are still queued, so one more round takes them before
  // the comparison.
  DispatchOnce();
  std::vector<std::string> expected;
  for (int i = 0; i < TEXTS; ++i) expected.push_back("text " + std::to_string(i));
  // Comparing the whole list catches lost, merged and reordered texts, where the label's final
  // text would show just the last one.
  EXPECT_EQ(seenTexts->texts, expected);
  EXPECT_EQ(PmWindowText(label), expected.back());
  WinDestroyWindow(dialog);
}

TEST_F(Core, InputIsRefusedForHiddenButtonsAndWindowsUnderABox) {
  // Keeps the dialog alive when Yes is pressed, so the same button can be tested again afterwards.
  seen.keepOpen = true;
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, 900, nullptr);
  EXPECT_FALSE(PmInputPress(WinWindowFromID(dialog, 3)));
  HWND yes = WinWindowFromID(dialog, 1);
  // True means that the press was accepted and queued. Whether the button may be pressed is tested
  // again when the press is carried out.
  EXPECT_TRUE(PmInputPress(yes));
  // A press whose button is hidden before the loop carries it out does nothing.
  WinShowWindow(yes, false);
  DispatchOnce();
  EXPECT_EQ(seen.commands, 0);
  WinShowWindow(yes, true);
  EXPECT_TRUE(PmInputPress(yes));
  DispatchOnce();
  EXPECT_EQ(seen.commands, 1);
  // While a box runs, nothing outside it takes input.
  PmSetBackend(std::make_unique<Probe>(yes));
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "t", "c", 1, MB_OK), static_cast<ULONG>(MBID_OK));
  EXPECT_FALSE(Probe::acceptedUnderBox);
  EXPECT_TRUE(PmAcceptsInput(yes));
  WinDestroyWindow(dialog);
}

TEST_F(Core, QuitEndsNestedModalLoops) {
  struct Nest {
    // A static member of a local struct serves as an ordinary function pointer, which WinDlgBox
    // needs.
    static MRESULT Proc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
      if (message == WM_COMMAND) {
        PmQuitAll();
        return 0;
      }
      return WinDefDlgProc(dialog, message, mp1, mp2);
    }
  };
  Headless({"press Yes"});
  // Yes has identifier 1, but quitting takes precedence and the dialog returns DID_CANCEL.
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, Nest::Proc, 0, 900, nullptr), static_cast<ULONG>(DID_CANCEL));
  EXPECT_TRUE(PmQuitRequested());
  // Later boxes return at once.
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "t", "c", 1, MB_OK), static_cast<ULONG>(MBID_CANCEL));
}

MRESULT (*oldProc)(HWND, ULONG, MPARAM, MPARAM);
int subclassCalls = 0;
MRESULT Subclass(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
  ++subclassCalls;
  return oldProc(window, message, mp1, mp2);
}

TEST_F(Core, SubclassCallsOnTheOldProcedureAndListsAreOwnerDrawn) {
  Headless({});
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, 900, nullptr);
  HWND list = WinWindowFromID(dialog, 11);
  oldProc = WinSubclassWindow(list, Subclass);
  ASSERT_NE(oldProc, nullptr);
  for (const char *text : {"a", "b"}) WinSendMsg(list, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(text));
  EXPECT_EQ(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0), 2);
  // Two insertions and one count query make three calls. The check has to come before painting and
  // further queries, which may send the list more messages.
  EXPECT_EQ(subclassCalls, 3);
  // Painting is deferred, so the rows have no drawn content to compare until this call has
  // TestProc draw them through WM_DRAWITEM.
  PmPaintPending();
  EXPECT_EQ(PmHeadlessLine(list->items[1]), "[x] line 1");
  EXPECT_EQ(WinSendMsg(list, LM_QUERYSELECTION, 0, 0), LIT_NONE);
  EXPECT_TRUE(PmInputPoint(list, 1, 50));
  EXPECT_EQ(WinSendMsg(list, LM_QUERYSELECTION, 0, 0), 1);
  WinDestroyWindow(dialog);
}

TEST_F(Core, MultiLineImportKeepsOneLinePerLine) {
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, 900, nullptr);
  HWND mle = WinWindowFromID(dialog, 12);
  char buffer[64];
  WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(sizeof buffer));
  // Starting at -1 appends to the text. The import moves point forward, so the same variable
  // serves for the next line.
  LONG point = -1;
  // Three kinds of line end are fed in, and each becomes a single line feed. The second entry is
  // an empty line and must not vanish.
  for (const char *line : {"one\r\n\r", "\r\n\r", "three\r\n\r", "crlf\r\n", "lf\n"}) {
    snprintf(buffer, sizeof buffer, "%s", line);
    WinSendMsg(mle, MLM_IMPORT, MPFROMP(&point), MPFROMLONG(static_cast<LONG>(strlen(line))));
  }
  EXPECT_EQ(PmWindowText(mle), "one\n\nthree\ncrlf\nlf\n");
  // After the last import point stands at the end of the text: 4 + 1 + 6 + 5 + 3 = 19 characters.
  EXPECT_EQ(point, static_cast<LONG>(PmWindowText(mle).size()));
  EXPECT_EQ(WinSendMsg(mle, MLM_IMPORT, MPFROMP(&point), MPFROMLONG(1000)), 0);  // longer than the buffer
  WinDestroyWindow(dialog);
}

TEST_F(Core, DialogUnitsFollowTheFont) {
  Headless({});
  POINTL point{4, 8};
  // A horizontal unit is a quarter of the character width and a vertical one an eighth of its
  // height: 4 * 8 / 4 = 8 and 8 * 16 / 8 = 16.
  WinMapDlgPoints(HWND_DESKTOP, &point, 1, true);
  EXPECT_EQ(point.x, 8);   // the headless font: 8 by 16 pixels
  EXPECT_EQ(point.y, 16);
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, 900, nullptr);
  SWP size{};
  ASSERT_TRUE(WinQueryWindowPos(dialog, &size));
  // The template's 200 by 100 units become 200 * 8 / 4 = 400 and 100 * 16 / 8 = 200 pixels.
  EXPECT_EQ(size.cx, 400);
  EXPECT_EQ(size.cy, 200);
  WinDestroyWindow(dialog);
}

}  // namespace
