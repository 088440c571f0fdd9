// The terminal front end as a person meets it over ssh: tmux runs the
// sample's setup with --ui tui in an 80 by 24 terminal, send-keys types what
// a person would, and capture-pane reads the screen: the panel names, the
// summary and the finish text, then the installed files. The terminal is
// resized while the files are copied, and a terminal too small to start in
// falls back with a one-line reason. (The order of front ends is tested
// with the setup's front-end choice.)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "built_programs.h"
#include "frontend_harness.h"
#include "pm/backends/tui/tui.h"

using testing_support::Exists;
using testing_support::ReadFile;

namespace {

class Tui : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    if (!HaveProgram("tmux")) GTEST_SKIP() << "needs tmux (./dev deps installs it)";
    socket_ = scratch_ / "tmux.socket";
  }

  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
    FrontEndTest::TearDown();
  }

  std::string Tmux(const std::string &arguments) { return Shell("tmux -S '" + socket_ + "' " + arguments + " 2>&1"); }

  // Starts the setup in a detached terminal of the given size; its exit status lands in a file.
  void Launch(const std::string &setup, int cols, int rows, const std::string &arguments = "--ui tui") {
    std::string environment;
    for (const std::string &variable : SetupEnvironment({"TERM=tmux-256color", "LANG=C.UTF-8"}))
      environment += " '" + variable + "'";
    std::string command = "env -i" + environment + " '" + setup + "' " + arguments + " 2>'" + (scratch_ / "err.txt") +
                          "'; echo \\$? > '" + (scratch_ / "status.txt") + "'; sleep 600";
    Tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " \"" + command + "\"");
  }

  std::string Screen() { return Tmux("capture-pane -p"); }

  // Waits until the screen shows the text.
  bool Shows(const std::string &text, double seconds = 20) {
    bool shown = WaitUntil([&] { return Screen().find(text) != std::string::npos; }, seconds);
    EXPECT_TRUE(shown) << "the screen never showed \"" << text << "\":\n" << Screen();
    return shown;
  }

  // The setup running in the terminal (the child of the pane's shell), 0 when none.
  pid_t SetupProcess() {
    std::string shell = Tmux("display-message -p '#{pane_pid}'");
    std::string children = ReadFile("/proc/" + std::to_string(std::atoi(shell.c_str())) + "/task/" +
                                    std::to_string(std::atoi(shell.c_str())) + "/children");
    return static_cast<pid_t>(std::atoi(children.c_str()));
  }

  // Lets a stopped setup run a few milliseconds at a time until the screen shows the text.
  bool StepsTo(pid_t setup, const std::string &text) {
    bool shown = false;
    for (int step = 0; step < 4000 && !shown; ++step) {
      shown = Screen().find(text) != std::string::npos;
      if (!shown) RunFor(setup, 5);
    }
    EXPECT_TRUE(shown) << "the screen never showed \"" << text << "\":\n" << Screen();
    return shown;
  }

  void Keys(const std::string &keys) { Tmux("send-keys " + keys); }
  // Types text as it is (no key names).
  void Type(const std::string &text) { Tmux("send-keys -l '" + text + "'"); }

  // The row of the screen that shows the text, -1 when none does.
  int Row(const std::string &text) {
    std::string screen = Screen();
    size_t at = screen.find(text);
    if (at == std::string::npos) return -1;
    return static_cast<int>(std::count(screen.begin(), screen.begin() + static_cast<long>(at), '\n'));
  }

  // The last row: the keys and the buttons Enter and Escape press now.
  std::string KeyLine() {
    std::string screen = Screen();
    while (!screen.empty() && screen.back() == '\n') screen.pop_back();
    return screen.substr(screen.rfind('\n') + 1);
  }

  // Presses Enter on each of these panels in turn, then waits for the next one.
  void PassPanels(const std::vector<const char *> &panels, const char *then) {
    ASSERT_TRUE(Shows("Do you want"));
    Keys("Enter");
    for (const char *panel : panels) {
      ASSERT_TRUE(Shows(panel)) << panel;
      Keys("Enter");
    }
    ASSERT_TRUE(Shows(then));
  }

  int ExitStatus() {
    std::string status;
    WaitUntil([&] { return !(status = ReadFile(scratch_ / "status.txt")).empty(); }, 30);
    return status.empty() ? -1 : std::stoi(status);
  }

  std::string socket_;
};

TEST_F(Tui, ACustomInstallInTheTerminal) {
  Launch(SampleSetup(), 80, 24);
  ASSERT_TRUE(Shows("This will install Alpha Writer.  Do you want"));
  Keys("Enter");
  ASSERT_TRUE(Shows("Welcome to the Alpha Writer Setup program."));
  EXPECT_NE(Screen().find("Alpha Writer Setup"), std::string::npos);
  EXPECT_NE(Screen().find(" Welcome "), std::string::npos);
  Keys("Enter");
  ASSERT_TRUE(Shows(" License "));
  EXPECT_TRUE(Shows("Alpha Writer sample license"));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Readme "));
  EXPECT_TRUE(Shows("This sample shows what the setup program"));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Destination "));
  EXPECT_TRUE(Shows("home/Veltrane/Alpha")) << "the destination as a host path";
  Keys("Enter");
  ASSERT_TRUE(Shows(" Install type "));
  Keys("u");  // C~ustom
  ASSERT_TRUE(Shows("(*) Custom"));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Components "));
  // Back-tab from Next to the list, select the first line and clear its tick with Space.
  EXPECT_TRUE(Shows("[x] Program Files"));
  Keys("BTab BTab");
  Keys("Down");
  EXPECT_TRUE(Shows("The program, its"));
  Keys("Space");
  ASSERT_TRUE(Shows("[ ] Program Files"));
  EXPECT_NE(Screen().find("[x] Samples"), std::string::npos);
  Keys("Enter");
  ASSERT_TRUE(Shows(" Summary "));
  EXPECT_TRUE(Shows("Install type: Custom"));
  EXPECT_NE(Screen().find("       -Samples"), std::string::npos);
  EXPECT_EQ(Screen().find("-Program Files"), std::string::npos);
  Keys("Enter");
  ASSERT_TRUE(Shows(" Options "));
  EXPECT_TRUE(Shows("[x] Yes, run Alpha Writer once"));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Finish "));
  EXPECT_TRUE(Shows("Setup has finished installing Alpha Writer on"));
  // No Cancel on the Finish panel: Escape presses nothing, and the key line says so.
  EXPECT_EQ(KeyLine(), " Tab/arrows: move   Space: tick or press   Enter: Finish");
  Keys("Enter");
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(scratch_ / "err.txt");
  EXPECT_TRUE(Exists(Installed("samples/letter.txt")));
  EXPECT_TRUE(Exists(Installed("samples/report.txt")));
  EXPECT_FALSE(Exists(Installed("alpha-writer")));
  EXPECT_NE(ReadFile(Home() + "/.config/veltrane/user.ini").find("InstallType=4"), std::string::npos);
}

// The answers a person gives in the terminal, saved with --save-response,
// replay the same install unattended in a fresh home.
TEST_F(Tui, AnswersSavedInTheTerminalReplayTheSameInstall) {
  const std::string saved = scratch_ / "saved.txt";
  Launch(SampleSetup(), 80, 24, "--ui tui --save-response '" + saved + "'");
  PassPanels({" Welcome ", " License ", " Readme ", " Destination "}, " Install type ");
  Keys("u");  // C~ustom
  ASSERT_TRUE(Shows("(*) Custom"));
  Keys("Enter");
  ASSERT_TRUE(Shows("[x] Program Files"));
  Keys("BTab BTab");
  Keys("Down");
  Keys("Space");
  ASSERT_TRUE(Shows("[ ] Program Files"));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Summary "));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Options ", 60));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Finish "));
  Keys("Enter");
  ASSERT_EQ(ExitStatus(), 0) << ReadFile(scratch_ / "err.txt");
  // What the install left (the option's program writes a log of its own, in its own time).
  auto installed = [&] {
    std::map<std::string, std::string> files = testing_support::FilesBelow(Installed(""));
    files.erase("first-run.log");
    return files;
  };
  const std::map<std::string, std::string> interactive = installed();
  const std::string record = ReadFile(Home() + "/.config/veltrane/user.ini");
  ASSERT_TRUE(interactive.count("samples/letter.txt") && !interactive.count("alpha-writer"));
  ASSERT_NE(ReadFile(saved), "");

  Shell("rm -rf '" + Home() + "' && mkdir '" + Home() + "'");
  std::string environment;
  for (const std::string &variable : SetupEnvironment({})) environment += " '" + variable + "'";
  EXPECT_EQ(Shell("env -i" + environment + " '" + SampleSetup() + "' --response '" + saved + "' >/dev/null 2>&1; echo $?"),
            "0\n")
      << ReadFile(saved);
  EXPECT_EQ(installed(), interactive) << ReadFile(saved);
  EXPECT_EQ(ReadFile(Home() + "/.config/veltrane/user.ini"), record);
}

// The uninstall program in the terminal: the confirmation with its list,
// then the summary; the product is gone.
TEST_F(Tui, TheUninstallProgramInTheTerminal) {
  std::string environment;
  for (const std::string &variable : SetupEnvironment({})) environment += " '" + variable + "'";
  ASSERT_EQ(Shell("env -i" + environment + " '" + SampleSetup() + "' --unattended >/dev/null 2>&1; echo $?"), "0\n");
  Launch(Installed("uninstall"), 80, 24);
  ASSERT_TRUE(Shows("This will remove Alpha Writer from your computer"));
  EXPECT_TRUE(Shows("alpha-writer")) << "the list of what goes";
  Keys("Enter");
  ASSERT_TRUE(Shows("Alpha Writer has been removed from your computer."));
  Keys("Enter");
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(scratch_ / "err.txt");
  EXPECT_FALSE(Exists(Installed("alpha-writer")));
  EXPECT_FALSE(Exists(Installed("uninstall")));
}

TEST_F(Tui, ResizingTheTerminalWhileCopyingDoesNotBreakTheRun) {
  Launch(SlowSetup(), 80, 24);
  ASSERT_TRUE(Shows("Do you want"));
  Keys("Enter");
  for (const char *panel : {" Welcome ", " License ", " Readme ", " Destination ", " Install type "}) {
    ASSERT_TRUE(Shows(panel)) << panel;
    Keys("Enter");
  }
  // Enter on the Summary is pressed with the setup stopped; from there it
  // runs in steps of a few milliseconds between two looks at the screen, so
  // that however fast the machine, the copy cannot end before the test has
  // seen and resized it.
  ASSERT_TRUE(Shows(" Summary "));
  pid_t setup = SetupProcess();
  ASSERT_GT(setup, 0);
  kill(setup, SIGSTOP);
  Keys("Enter");
  ASSERT_TRUE(StepsTo(setup, " Copying "));
  EXPECT_TRUE(StepsTo(setup, "from Examples..."));
  EXPECT_TRUE(StepsTo(setup, "\xE2\x96\x88"));  // the bar's full block: the progress reaches the screen while copying
  // Too small: the wizard asks for room and goes on copying; larger again, it is back.
  Tmux("resize-window -x 60 -y 16");
  EXPECT_TRUE(StepsTo(setup, "Please enlarge the terminal"));
  Tmux("resize-window -x 100 -y 30");
  EXPECT_TRUE(StepsTo(setup, " Copying "));
  kill(setup, SIGCONT);
  ASSERT_TRUE(Shows(" Options ", 60));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Finish "));
  Keys("Enter");
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(scratch_ / "err.txt");
  for (int i = 0; i < 1000; i += 111)
    EXPECT_TRUE(Exists(Installed("examples/ex" + std::to_string(1000 + i) + ".txt"))) << i;
}

TEST_F(Tui, PageDownScrollsALongLicense) {
  std::string script = SampleScript();
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += "Clause " + std::to_string(i) + " of the long license.\n";
  script.replace(script.find("ENDLEGALAGREEMENT"), 0, lines);
  Launch(SampleWithScript("long", script), 80, 24);
  ASSERT_TRUE(Shows("Do you want"));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Welcome "));
  Keys("Enter");
  ASSERT_TRUE(Shows("Alpha Writer sample license"));
  EXPECT_EQ(Screen().find("Clause 9 of"), std::string::npos);
  Keys("PageDown");  // a page less one line: the sample's own six lines and two clauses go by
  ASSERT_TRUE(Shows("Clause 9 of"));
  EXPECT_EQ(Screen().find("Alpha Writer sample license"), std::string::npos);
  Keys("PageDown PageDown PageDown PageDown PageDown");
  ASSERT_TRUE(Shows("Clause 40 of"));
  Keys("PageUp PageUp PageUp PageUp PageUp PageUp");
  ASSERT_TRUE(Shows("Alpha Writer sample license"));
  // Scrolling moved no panel: the License is still on.
  EXPECT_NE(Screen().find(" License "), std::string::npos);
}

TEST_F(Tui, EscapeAndCtrlCAskToExitAndExitSetupEndsTheRun) {
  Launch(SampleSetup(), 80, 24);
  ASSERT_TRUE(Shows("Do you want"));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Welcome "));
  Keys("Escape");
  ASSERT_TRUE(Shows("Setup is not complete."));
  Keys("Escape");  // Escape there is Resume
  ASSERT_TRUE(WaitUntil([&] { return Screen().find("Setup is not complete.") == std::string::npos; }, 10));
  EXPECT_NE(Screen().find(" Welcome "), std::string::npos);
  // Enter presses the focused button: Back-tab to Back on the License panel.
  Keys("Enter");
  ASSERT_TRUE(Shows(" License "));
  Keys("BTab");
  Keys("Enter");
  ASSERT_TRUE(Shows(" Welcome "));
  // Ctrl-C is the close of the window: the same question.
  Keys("C-c");
  ASSERT_TRUE(Shows("Setup is not complete."));
  Keys("x");  // E~xit Setup
  EXPECT_EQ(ExitStatus(), 1) << ReadFile(scratch_ / "err.txt");
  EXPECT_FALSE(Exists(Home() + "/Veltrane"));
}

// A person on the Destination panel: the field shows that it has the focus,
// Ctrl-U clears it, a refused text brings a box whose OK gives the focus back
// to the field, and Enter presses what the key line names.
TEST_F(Tui, TheDestinationFieldKeepsItsFocusAfterABoxAndCtrlUClearsIt) {
  const std::string mark = "\xE2\x96\xB8";  // the focus mark before a field
  Launch(SampleSetup(), 80, 24);
  ASSERT_NO_FATAL_FAILURE(PassPanels({" Welcome ", " License ", " Readme "}, " Destination "));
  // The field's row (the default destination is the only text there naming Veltrane).
  auto field = [&] {
    std::string screen = Screen();
    size_t at = screen.find("Veltrane");
    if (at == std::string::npos) return std::string();
    size_t start = screen.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return screen.substr(start, screen.find('\n', at) - start);
  };
  // Next has the focus: the key line names it and the field has no mark.
  EXPECT_TRUE(Shows("Enter: Next   Esc: Cancel"));
  ASSERT_NE(field(), "") << Screen();
  EXPECT_EQ(field().find(mark), std::string::npos) << field();
  Keys("BTab BTab");  // Back, then the field
  ASSERT_TRUE(WaitUntil([&] { return field().find(mark) != std::string::npos; }, 10)) << Screen();
  EXPECT_EQ(KeyLine(), " Tab/arrows: move   Space: tick or press   Enter: Next   Esc: Cancel");
  Keys("C-u");
  ASSERT_TRUE(WaitUntil([&] { return Screen().find("Veltrane") == std::string::npos; }, 10)) << Screen();
  Type("apps/alpha");
  ASSERT_TRUE(Shows(mark + "apps/alpha"));
  Keys("Enter");
  ASSERT_TRUE(Shows("The destination directory must include a drive letter."));
  Keys("Enter");
  ASSERT_TRUE(WaitUntil([&] { return Screen().find("must include a drive letter") == std::string::npos; }, 10));
  // The focus is back in the field: typing goes on there, not to a button.
  EXPECT_TRUE(Shows(mark + "apps/alpha"));
  Keys("C-u");
  Type("C:\\Veltrane\\Beta");
  ASSERT_TRUE(Shows(mark + "C:\\Veltrane\\Beta"));
  // Ctrl-A goes to the start; Ctrl-K cuts from there: the field is empty again.
  Keys("C-a C-k");
  ASSERT_TRUE(WaitUntil([&] { return Screen().find("Veltrane\\Beta") == std::string::npos; }, 10)) << Screen();
  Type("C:\\Veltrane\\Beta");
  // Tab to Back: Enter presses it, as the key line says.
  Keys("Tab");
  ASSERT_TRUE(Shows("Enter: Back   Esc: Cancel"));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Readme "));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Destination "));
  EXPECT_TRUE(Shows("Beta"));
}

// Alt-C is both "~Compact" (or the list's label "~Components") and the
// frame's "~Cancel": the panel's control has it, and Cancel stays on Escape.
TEST_F(Tui, AltCReachesThePanelsControlNotTheFramesCancel) {
  Launch(SampleSetup(), 80, 24);
  ASSERT_NO_FATAL_FAILURE(PassPanels({" Welcome ", " License ", " Readme ", " Destination "}, " Install type "));
  Keys("M-c");
  ASSERT_TRUE(Shows("(*) Compact"));
  Keys("M-u");
  ASSERT_TRUE(Shows("(*) Custom"));
  EXPECT_EQ(Screen().find("Setup is not complete."), std::string::npos);
  Keys("Enter");
  ASSERT_TRUE(Shows(" Components "));
  Keys("M-c");  // the label of the list: the list takes the focus
  Keys("Down");
  ASSERT_TRUE(Shows("The program, its"));
  Keys("Space");
  ASSERT_TRUE(Shows("[ ] Program Files"));
  EXPECT_EQ(Screen().find("Setup is not complete."), std::string::npos);
  Keys("Escape");
  ASSERT_TRUE(Shows("Setup is not complete."));
  Keys("x");
  EXPECT_EQ(ExitStatus(), 1) << ReadFile(scratch_ / "err.txt");
}

// Laid out to cells, the Welcome texts keep a blank row between them, the
// license shows its paragraphs wrapped once to the box, and an option's
// label shows whole, on two rows when it needs them.
TEST_F(Tui, ParagraphsKeepTheirSpacingAndLabelsShowWhole) {
  const std::string longOption = "Also show the sample letter once the setup has finished, so you see how a document looks";
  std::string script = SampleScript();
  script.insert(script.find("---\n"), "OPTION;" + longOption + "\n");
  Launch(SampleWithScript("options", script), 80, 24);
  ASSERT_NO_FATAL_FAILURE(PassPanels({}, " Welcome "));
  struct Gap {
    const char *above, *below;
  };
  const Gap gaps[] = {{"computer.", "You are required"},
                      {"before running this Setup program.", "Click Cancel to quit Setup"},
                      {"the Setup program.", "Warning: this program"},
                      {"international agreements.", "Copying or distributing"}};
  for (const Gap &gap : gaps) {
    int above = Row(gap.above), below = Row(gap.below);
    ASSERT_GE(above, 0) << gap.above << "\n" << Screen();
    EXPECT_EQ(below, above + 2) << gap.above << " / " << gap.below << "\n" << Screen();
  }
  EXPECT_EQ(KeyLine(), " Tab/arrows: move   Space: tick or press   Enter: Next   Esc: Cancel");
  Keys("Enter");
  ASSERT_TRUE(Shows(" License "));
  // "It comes" no longer stands alone: the two lines are one paragraph.
  EXPECT_TRUE(Shows("of computers. It comes without any warranty. By"));
  EXPECT_EQ(KeyLine(), " Tab/arrows: move   Space: tick or press   Enter: Yes   Esc: No");
  Keys("Enter");
  for (const char *panel : {" Readme ", " Destination ", " Install type ", " Summary "}) {
    ASSERT_TRUE(Shows(panel)) << panel;
    Keys("Enter");
  }
  ASSERT_TRUE(Shows(" Options ", 60));
  EXPECT_TRUE(Shows("[x] Yes, run Alpha Writer once to finish its set-up."));
  int first = Row("[x] Also show the sample letter");
  ASSERT_GE(first, 0) << Screen();
  EXPECT_EQ(Row("document looks"), first + 1) << Screen();
}

// The files installed come from the file whose digest was checked at
// start-up: another setup file renamed over the program's path while the
// wizard waits (the same entries, other bytes) is never read.
TEST_F(Tui, AFileSwappedInAfterTheCheckIsNeverRead) {
  const std::string sample = ARQ_SOURCE_DIR "/examples/alpha-writer";
  std::string setup = SampleSetup();
  std::string files = scratch_ / "swapped-files";
  testing_support::MakeDirs(files);
  Shell("cp '" + sample + "/files/'* '" + files + "/'");
  std::string original = ReadFile(sample + "/files/alpha.ini");
  std::string swapped(original.size(), 'X');
  testing_support::WriteFile(files + "/alpha.ini", swapped);
  int status = 0;
  std::string log = Shell("'" + testing_support::kMksetup + "' -o '" + (scratch_ / "swapped.run") + "' --script '" +
                              sample + "/setup.ins' '" + files + "' 2>&1",
                          &status);
  ASSERT_EQ(status, 0) << log;

  Launch(setup, 80, 24);
  ASSERT_TRUE(Shows("Do you want"));
  ASSERT_EQ(rename((scratch_ / "swapped.run").c_str(), setup.c_str()), 0);
  Keys("Enter");
  for (const char *panel : {" Welcome ", " License ", " Readme ", " Destination ", " Install type ", " Summary "}) {
    ASSERT_TRUE(Shows(panel)) << panel;
    Keys("Enter");
  }
  ASSERT_TRUE(Shows(" Options ", 60));
  Keys("Enter");
  ASSERT_TRUE(Shows(" Finish "));
  Keys("Enter");
  EXPECT_EQ(ExitStatus(), 0) << ReadFile(scratch_ / "err.txt");
  EXPECT_EQ(ReadFile(Installed("alpha.ini")), original);
}

TEST_F(Tui, ATerminalTooSmallFallsBackWithOneLine) {
  // No display and no --ui: the terminal is tried first, then headless.
  Launch(SampleSetup(), 70, 20, "");
  EXPECT_EQ(ExitStatus(), 2);
  std::string said = ReadFile(scratch_ / "err.txt");
  EXPECT_EQ(said,
            "setup: the terminal front end cannot start: the terminal is 70 x 20; the wizard needs 80 x 24\n"
            "setup: headless needs --unattended or --response FILE\n");
}

TEST(TuiWrap, BreaksAtBlanksAndKeepsCharactersWhole) {
  struct Row {
    const char *text;
    int width;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"Click the type of Setup you prefer", 12, {"Click the", "type of", "Setup you", "prefer"}},
      {"one.  two", 5, {"one.", "two"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"a\n\nb", 10, {"a", "", "b"}},
      {"", 10, {""}},
      {"\xC3\xA9t\xC3\xA9 \xC3\xA9t\xC3\xA9", 3, {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
  };
  for (const Row &row : rows) EXPECT_EQ(PmTuiWrap(row.text, row.width), row.lines) << row.text;
}

}  // namespace
