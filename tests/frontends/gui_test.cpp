// The window front end as a person meets it: under a virtual X server (Xvfb)
// the sample's setup runs in its window, xdotool presses the keys a person
// would, and every panel is captured (ImageMagick's import) and checked: the
// window is there with its title, the panel named on the window is the one
// expected, and the picture is not blank. The captures are kept under
// screenshots/ in the build directory (./dev screenshots copies them to docs/).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frontend_harness.h"

using testing_support::Exists;
using testing_support::MakeDirs;
using testing_support::ReadFile;

namespace {

const std::string kShots = ARQ_BINARY_DIR "/screenshots";
// A sanitizer build of the setup must not count the font libraries' caches as leaks.
const std::string kLeakRules = "LSAN_OPTIONS=suppressions=" ARQ_SOURCE_DIR "/tests/frontends/lsan.supp";

class Gui : public FrontEndTest {
 protected:
  static void SetUpTestSuite() {
    if (!HaveProgram("Xvfb") || !HaveProgram("xdotool") || !HaveProgram("import")) return;
    // -displayfd: the server picks a free display and writes its number once
    // it listens; -noreset keeps it up when a test's setup disconnects.
    // Each test program has its own server (ctest runs them side by side).
    std::string base = std::string(ARQ_BINARY_DIR) + "/xvfb." + std::to_string(getpid());
    Shell("rm -f '" + base + ".display'; Xvfb -displayfd 3 -noreset -screen 0 2560x1600x24 -nolisten tcp 3>'" + base +
          ".display' >/dev/null 2>&1 & echo $! > '" + base + ".pid'");
    std::string number;
    WaitUntil([&] {
      number = ReadFile(base + ".display");
      return number.find('\n') != std::string::npos;
    }, 20);
    while (!number.empty() && number.back() == '\n') number.pop_back();
    if (!number.empty()) display_ = ":" + number;
    std::string pid = ReadFile(base + ".pid");
    server_ = pid.empty() ? 0 : static_cast<pid_t>(std::stol(pid));
    unlink((base + ".display").c_str());
    unlink((base + ".pid").c_str());
  }

  static void TearDownTestSuite() {
    if (server_ > 0) kill(server_, SIGTERM);
  }

  void SetUp() override {
    FrontEndTest::SetUp();
    if (display_.empty()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (./dev deps installs them)";
    MakeDirs(kShots);
  }

  std::string X(const std::string &command) { return Shell("DISPLAY=" + display_ + " " + command + " 2>/dev/null"); }

  // The window whose title is exactly this, or "".
  std::string WindowNamed(const std::string &title) {
    std::string ids = X("xdotool search --name '^" + title + "$'");
    return ids.substr(0, ids.find('\n'));
  }

  std::string Panel(const std::string &window) {
    std::string line = X("xprop -id " + window + " _VELTRANE_PANEL");
    size_t quote = line.find('"');
    return quote == std::string::npos ? "" : line.substr(quote + 1, line.rfind('"') - quote - 1);
  }

  // Waits for the window with this title to show this panel; its id.
  std::string AwaitPanel(const std::string &title, const std::string &panel) {
    std::string window;
    bool shown = WaitUntil([&] {
      window = WindowNamed(title);
      return !window.empty() && Panel(window) == panel;
    }, 20);
    EXPECT_TRUE(shown) << "no window \"" << title << "\" showing " << panel << " (last: " << Panel(window)
                       << "); the setup said: " << ReadFile(scratch_ / "out.txt") << X("xdotool search --name Alpha");
    return shown ? window : "";
  }

  void Key(const std::string &window, const std::string &keys) {
    X("xdotool windowfocus --sync " + window);
    X("xdotool key --delay 30 " + keys);
  }

  // Captures the window and checks the picture.
  void Capture(const std::string &window, const std::string &name) {
    std::string file = kShots + "/" + name + ".png";
    X("import -window " + window + " '" + file + "'");
    ExpectPicture(file);
  }

  // A capture of a window: its size, and many colours (not blank).
  void ExpectPicture(const std::string &file) {
    ASSERT_TRUE(Exists(file)) << file;
    std::string facts = Shell("identify -format '%w %h %k' '" + file + "'");
    int width = 0, height = 0, colours = 0;
    ASSERT_EQ(sscanf(facts.c_str(), "%d %d %d", &width, &height, &colours), 3) << facts;
    EXPECT_GT(width, 200) << file;
    EXPECT_GT(height, 100) << file;
    EXPECT_GT(colours, 50) << file << ": the capture looks blank";
  }

  // The window's width in screen pixels.
  int Width(const std::string &window) {
    std::string info = X("xwininfo -id " + window);
    size_t at = info.find("Width:");
    return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
  }

  static std::string display_;
  static pid_t server_;
};

std::string Gui::display_;
pid_t Gui::server_ = 0;

TEST_F(Gui, EveryPanelOfACustomInstallShowsAndTheProductIsInstalled) {
  std::string setup = SlowSetup();
  pid_t run = Start({setup}, SetupEnvironment({"DISPLAY=" + display_, kLeakRules}), scratch_ / "out.txt");
  ASSERT_GT(run, 0);
  std::string box = AwaitPanel("Alpha Writer", "Install");
  ASSERT_FALSE(box.empty()) << ReadFile(scratch_ / "out.txt");
  Capture(box, "00-confirm");
  Key(box, "Return");
  struct Step {
    const char *panel, *shot, *keys;
  };
  const Step steps[] = {
      {"Welcome", "01-welcome", "Return"},      {"License", "02-license", "Next Return"},
      {"Readme", "03-readme", "Return"},        {"Destination", "04-destination", "Return"},
      {"Install type", "05-install-type", ""},  {"Components", "06-components", "Return"},
      {"Summary", "07-summary", "Return"},
  };
  for (const Step &step : steps) {
    std::string frame = AwaitPanel("Alpha Writer Setup", step.panel);
    ASSERT_FALSE(frame.empty()) << step.panel;
    if (std::string(step.panel) == "Install type") {
      Key(frame, "alt+u");  // C~ustom
      Capture(frame, step.shot);
      Key(frame, "Return");
      continue;
    }
    Capture(frame, step.shot);
    // Page Down scrolls the license (the panel asks for it); Return accepts.
    Key(frame, std::string(step.shot) == "02-license" ? "Next Return" : step.keys);
  }
  std::string frame = AwaitPanel("Alpha Writer Setup", "Copying");
  ASSERT_FALSE(frame.empty());
  // The progress reaches the screen while the worker copies: keep the last
  // capture taken while the panel was still on (at least the first).
  Capture(frame, "08-copying");
  std::string first = ReadFile(kShots + "/08-copying.png");
  std::string later = kShots + "/08-copying-later.png";
  for (int i = 0; i < 100; ++i) {
    X("import -window " + frame + " '" + later + "'");
    if (Panel(frame) != "Copying") break;
    Shell("mv '" + later + "' '" + kShots + "/08-copying.png'");
  }
  unlink(later.c_str());
  ExpectPicture(kShots + "/08-copying.png");
  // The bar and the status line moved on the screen while the worker copied.
  EXPECT_NE(ReadFile(kShots + "/08-copying.png"), first);
  frame = AwaitPanel("Alpha Writer Setup", "Options");
  Capture(frame, "09-options");
  Key(frame, "Return");
  frame = AwaitPanel("Alpha Writer Setup", "Finish");
  Capture(frame, "10-finish");
  Key(frame, "Return");
  EXPECT_EQ(Finish(run, 30), 0) << ReadFile(scratch_ / "out.txt");
  EXPECT_TRUE(Exists(Installed("alpha-writer")));
  EXPECT_TRUE(Exists(Installed("samples/report.txt")));
  EXPECT_TRUE(Exists(Installed("examples/ex1999.txt")));
}

TEST_F(Gui, TwiceTheScaleGivesTwiceTheWindow) {
  std::string setup = SampleSetup();
  std::vector<int> widths;
  for (const char *scale : {"1", "2"}) {
    pid_t run = Start({setup}, SetupEnvironment({"DISPLAY=" + display_, kLeakRules, std::string("FLTK_SCALING_FACTOR=") + scale}),
                      scratch_ / "out.txt");
    std::string box = AwaitPanel("Alpha Writer", "Install");
    ASSERT_FALSE(box.empty()) << ReadFile(scratch_ / "out.txt");
    Key(box, "Return");
    std::string frame = AwaitPanel("Alpha Writer Setup", "Welcome");
    ASSERT_FALSE(frame.empty());
    widths.push_back(Width(frame));
    if (std::string(scale) == "2") Capture(frame, "11-welcome-200");
    // Escape is Cancel: the exit question, and its Exit Setup button ends the run.
    Key(frame, "Escape");
    std::string question = AwaitPanel("Exit Setup", "Exit");
    ASSERT_FALSE(question.empty());
    Key(question, "alt+x");
    EXPECT_EQ(Finish(run, 20), 1) << ReadFile(scratch_ / "out.txt");
  }
  ASSERT_EQ(widths.size(), 2u);
  EXPECT_GT(widths[0], 400);
  EXPECT_NEAR(widths[1], 2 * widths[0], 4);
}

TEST_F(Gui, ResizingTheWindowWhileCopyingDoesNotBreakTheRun) {
  std::string setup = SlowSetup();
  pid_t run = Start({setup}, SetupEnvironment({"DISPLAY=" + display_, kLeakRules}), scratch_ / "out.txt");
  std::string box = AwaitPanel("Alpha Writer", "Install");
  ASSERT_FALSE(box.empty());
  Key(box, "Return");
  for (const char *panel : {"Welcome", "License", "Readme", "Destination", "Install type", "Summary"}) {
    std::string frame = AwaitPanel("Alpha Writer Setup", panel);
    ASSERT_FALSE(frame.empty()) << panel;
    Key(frame, "Return");
  }
  std::string frame = AwaitPanel("Alpha Writer Setup", "Copying");
  ASSERT_FALSE(frame.empty());
  for (const char *size : {"400 300", "1000 700", "300 200"}) X(std::string("xdotool windowsize ") + frame + " " + size);
  // Cancel while copying asks first; Resume lets the copy go on.
  Key(frame, "Escape");
  std::string question = AwaitPanel("Exit Setup", "Exit");
  ASSERT_FALSE(question.empty());
  Key(question, "alt+r");
  frame = AwaitPanel("Alpha Writer Setup", "Options");
  ASSERT_FALSE(frame.empty()) << ReadFile(scratch_ / "out.txt");
  Key(frame, "Return");
  frame = AwaitPanel("Alpha Writer Setup", "Finish");
  Key(frame, "Return");
  EXPECT_EQ(Finish(run, 30), 0) << ReadFile(scratch_ / "out.txt");
  for (int i = 0; i < 1000; i += 111)
    EXPECT_TRUE(Exists(Installed("examples/ex" + std::to_string(1000 + i) + ".txt"))) << i;
  EXPECT_TRUE(Exists(Installed("alpha-writer")));
}

}  // namespace

namespace {

class NoDisplay : public FrontEndTest {};

TEST_F(NoDisplay, AWindowThatCannotOpenSaysSoInOneLineAndTheNextIsTried) {
  pid_t run = Start({SampleSetup()}, SetupEnvironment({"DISPLAY=:987"}), scratch_ / "out.txt");
  ASSERT_GT(run, 0);
  EXPECT_EQ(Finish(run, 30), 2);
  // Neither a terminal (the input is /dev/null) nor an answerer for headless: nothing installed.
  EXPECT_EQ(ReadFile(scratch_ / "out.txt"),
            "setup: the window front end cannot start: cannot open the X display :987\n"
            "setup: headless needs --unattended or --response FILE\n");
  EXPECT_FALSE(Exists(Home() + "/Veltrane"));
}

}  // namespace
