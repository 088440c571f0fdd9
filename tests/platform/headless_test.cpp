// Tests of the headless backend: response files, snapshots, the printed
// lines and its defaults.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "pm/backends/headless/headless.h"
#include "scratch_fixture.h"

namespace {

// Runs a small dialog on the headless backend, where a list of text actions takes the place of the
// user and a memory stream collects the printed lines. SetUp registers this template and makes the
// message queue before a dialog is shown. Run then installs a backend with the actions, opens
// dialog 901 and returns the printed text, with the result and, if asked, a snapshot of the
// controls. The response file tests check PmReadResponseFile, which turns a file into such a list
// of actions or gives a reason for refusing it.
const DlgTemplate askDialog{901, "Ask", "Question", 200, 100, "8.Helv", PM_TITLEBAR,
                            {
                                {PM_STATIC, 10, "Pick one", 4, 80, 100, 8, 0, 0},
                                {PM_RADIO, 11, "~First", 4, 60, 100, 8, PM_GROUPSTART, 0},
                                {PM_RADIO, 12, "~Second", 4, 50, 100, 8, 0, 0},
                                {PM_CHECKBOX, 13, "Also this", 4, 40, 100, 8, 0, 0},
                                {PM_ENTRY, 14, "start", 4, 30, 100, 8, 0, 0},
                                {PM_PUSHBUTTON, 1, "~OK", 4, 4, 40, 12, PM_DEFAULT, 0},
                                {PM_PUSHBUTTON, 2, "~Cancel", 50, 4, 40, 12, 0, 0},
                            }};

class Headless : public ScratchDriveTest {
 protected:
  void SetUp() override {
    PmRegisterDialog(&askDialog);
    // A handle of 0 means that the queue was not made. A fatal failure in SetUp keeps the test
    // body from running without one.
    ASSERT_NE(WinCreateMsgQueue(WinInitialize(0), 0), 0u);
  }
  void TearDown() override { PmShutdown(); }

  // Runs the dialog with the actions; the lines printed.
  std::string Run(const std::vector<std::string> &actions, ULONG *result, std::string *snapshot = nullptr) {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    HeadlessOptions options;
    options.responses = actions;
    options.out = out;
    options.idleSeconds = 5;
    PmSetBackend(PmMakeHeadless(options));
    // The dialog procedure is passed as a plain function and cannot capture anything from this
    // call, so it is a static member of a local struct and leaves its snapshot in the static
    // member last.
    struct Keep {
      static MRESULT Proc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
        // Command 1 comes from the OK button. The snapshot is taken before WinDefDlgProc handles
        // the command, because that ends the dialog.
        if (message == WM_COMMAND && SHORT1FROMMP(mp1) == 1) last = PmHeadlessSnapshot(dialog);
        return WinDefDlgProc(dialog, message, mp1, mp2);
      }
    };
    *result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, Keep::Proc, 0, 901, nullptr);
    // last is written only when OK is pressed and is not cleared between runs, so ask for a
    // snapshot only from a run that presses OK.
    if (snapshot != nullptr) *snapshot = last;
    // The order matters: the backend was given the stream, so it is removed before the stream is
    // closed. Closing then brings buffer and size up to date for the copy into text, and the
    // buffer is left for the caller to free.
    PmSetBackend(nullptr);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
  }
  static std::string last;
};
std::string Headless::last;

TEST_F(Headless, ActionsChangeTheControlsAndPrintOneLineEach) {
  ULONG result = 0;
  std::string snapshot;
  // An action names a control by its text without the ~ mark, so Second finds ~Second. The type
  // action names no control and its text may contain blanks.
  std::string lines = Run({"press Second", "tick Also this", "type C:\\Some where", "press OK"}, &result, &snapshot);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(lines,
            "box: Question: Pick one\npress: Second\ntick: Also this\ntype: C:\\Some where\npress: OK\n");
  // Choosing Second leaves First unmarked, and the typed text replaces the initial text start
  // instead of being added to it.
  EXPECT_EQ(snapshot,
            "[Question]\nPick one\n( ) First\n(*) Second\n[x] Also this\n> C:\\Some where\n[OK] [Cancel]\n");
}

TEST_F(Headless, DefaultsPressTheDefaultButton) {
  ULONG result = 0;
  // With no actions the backend presses the button marked PM_DEFAULT and prints that press like
  // one that was asked for.
  EXPECT_EQ(Run({}, &result), "box: Question: Pick one\npress: OK\n");
  EXPECT_EQ(result, 1u);
}

TEST_F(Headless, AnActionThatCannotBeDoneEndsTheRun) {
  ULONG result = 0;
  std::string lines = Run({"press Nowhere"}, &result);
  EXPECT_EQ(result, static_cast<ULONG>(DID_CANCEL));
  EXPECT_TRUE(PmQuitRequested());
  // The quit request still stands after WinDlgBox has returned; clearing it here keeps it out of
  // later tests.
  PmResetQuit();
}

TEST_F(Headless, ResponseFilesAreCheckedWhenRead) {
  // Five lines give three actions: the comment and the blank line are passed over, and the blanks
  // around the type line are cut off.
  testing_support::WriteFile("good.txt", "# answers\npress Next\n\n  type C:\\X  \ntick Samples\n");
  std::vector<std::string> actions;
  std::string error;
  ASSERT_TRUE(PmReadResponseFile("good.txt", &actions, &error));
  EXPECT_EQ(actions, (std::vector<std::string>{"press Next", "type C:\\X", "tick Samples"}));
  testing_support::WriteFile("bad.txt", "press Next\nrm -rf /\n");
  actions.clear();
  EXPECT_FALSE(PmReadResponseFile("bad.txt", &actions, &error));
  // Lines are counted from 1, and the offending line is quoted in full after the file name and its
  // number.
  EXPECT_EQ(error, "bad.txt:2: not an action: rm -rf /");
  EXPECT_FALSE(PmReadResponseFile("missing.txt", &actions, &error));
}

// Only a regular file of at most 1 MB is a response file: anything else is
// refused with a reason at once (a FIFO without a writer does not block, a
// device without end is not read), never taken as an empty file.
TEST_F(Headless, ResponseFileCommentsAndBlankLinesAreNoActions) {
  struct Case {
    const char *text;
    std::vector<std::string> actions;
  };
  // A # begins a comment at the start of a line or after a blank or tab. The last row also ends in
  // a carriage return, which must go together with the blanks.
  const Case cases[] = {
      {"# a comment\n\n   \npress Yes\n", {"press Yes"}},
      {"press Next   # Welcome\n", {"press Next"}},
      {"press Next\t# a tab before it\n", {"press Next"}},
      {"type C:\\Apps\\No#1\n", {"type C:\\Apps\\No#1"}},  // no blank before it: part of the text
      {"  show  \r\n", {"show"}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.text);
    testing_support::WriteFile("answers.txt", row.text);
    std::vector<std::string> actions;
    std::string error;
    ASSERT_TRUE(PmReadResponseFile("answers.txt", &actions, &error)) << error;
    EXPECT_EQ(actions, row.actions);
  }
}

TEST_F(Headless, ResponseFilesAreRegularFilesOfBoundedSize) {
  testing_support::MakeDirs("directory");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // Fills the limit exactly with one comment line, its last character being the newline. It is
  // therefore accepted without giving an action, and larger.txt is over by a single byte.
  std::string limit(RESPONSE_FILE_LIMIT, '#');
  limit.back() = '\n';
  testing_support::WriteFile("limit.txt", limit);
  testing_support::WriteFile("larger.txt", limit + "\n");
  struct Case {
    const char *path;
    bool read;
    const char *why;
  } cases[] = {
      {"limit.txt", true, ""},
      {"larger.txt", false, "is larger than 1 MB"},
      {"directory", false, "is not a regular file"},
      {"fifo", false, "is not a regular file"},
      {"/dev/zero", false, "is not a regular file"},
      {"missing.txt", false, "cannot be read"},
  };
  for (const Case &row : cases) {
    std::vector<std::string> actions;
    std::string error;
    EXPECT_EQ(PmReadResponseFile(row.path, &actions, &error), row.read) << row.path;
    EXPECT_TRUE(actions.empty()) << row.path;
    if (!row.read) {
      // A search from position 0 backwards can match only at the start, so 0 means that the error
      // begins with this text; what follows it is left open.
      EXPECT_EQ(error.rfind(std::string("the response file ") + row.path + " " + row.why, 0), 0u) << error;
    }
  }
}

}  // namespace
