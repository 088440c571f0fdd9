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

#include <algorithm>
#include <cstdlib>
#include <map>

#include "frontend_harness.h"

using testing_support::Exists;
using testing_support::MakeDirs;
using testing_support::ReadFile;

namespace {

const std::string kShots = ARQ_BINARY_DIR "/screenshots";
// The slow sample's copy of 5,000 files may take half a minute and more in a
// sanitizer build on a loaded machine.
constexpr double COPY_SECONDS = 180;
// A capture of fewer colours is blank (a window not painted yet).
constexpr int MIN_COLOURS = 50;
// A sanitizer build of the setup must not count the font libraries' caches as leaks.
const std::string kLeakRules = "LSAN_OPTIONS=suppressions=" ARQ_SOURCE_DIR "/tests/frontends/lsan.supp";

// A virtual X server of one screen size, started once per test program.
struct Server {
  std::string display;  // ":N", or "" when none could start
  pid_t pid = 0;
};

class Gui : public FrontEndTest {
 protected:
  static bool HaveTools() { return HaveProgram("Xvfb") && HaveProgram("xdotool") && HaveProgram("import"); }

  // -displayfd: the server picks a free display and writes its number once
  // it listens; -noreset keeps it up when a test's setup disconnects. Each
  // test program has its own servers (ctest runs them side by side).
  static Server StartServer(const std::string &size) {
    Server server;
    std::string base = std::string(ARQ_BINARY_DIR) + "/xvfb." + std::to_string(getpid()) + "." + size;
    Shell("rm -f '" + base + ".display'; Xvfb -displayfd 3 -noreset -screen 0 " + size + "x24 -nolisten tcp 3>'" +
          base + ".display' >/dev/null 2>&1 & echo $! > '" + base + ".pid'");
    std::string number;
    WaitUntil([&] {
      number = ReadFile(base + ".display");
      return number.find('\n') != std::string::npos;
    }, 20);
    while (!number.empty() && number.back() == '\n') number.pop_back();
    if (!number.empty()) server.display = ":" + number;
    std::string pid = ReadFile(base + ".pid");
    server.pid = pid.empty() ? 0 : static_cast<pid_t>(std::stol(pid));
    unlink((base + ".display").c_str());
    unlink((base + ".pid").c_str());
    return server;
  }

  // The display of a screen of this size ("1280x800"), started at the first need.
  static std::string Screen(const std::string &size) {
    auto found = servers_.find(size);
    if (found == servers_.end()) found = servers_.emplace(size, StartServer(size)).first;
    return found->second.display;
  }

  static void TearDownTestSuite() {
    for (const auto &[size, server] : servers_)
      if (server.pid > 0) kill(server.pid, SIGTERM);
    servers_.clear();
  }

  void SetUp() override {
    FrontEndTest::SetUp();
    // A large screen unless a test asks for another.
    display_ = HaveTools() ? Screen("2560x1600") : "";
    if (display_.empty()) GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick (./dev deps installs them)";
    MakeDirs(kShots);
  }

  std::string X(const std::string &command) { return Shell("DISPLAY=" + display_ + " " + command + " 2>/dev/null"); }

  // Starts a setup on the display now in use; the environment adds extra.
  pid_t Run(const std::string &setup, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> environment{"DISPLAY=" + display_, kLeakRules};
    environment.insert(environment.end(), extra.begin(), extra.end());
    pid_t run = Start({setup}, SetupEnvironment(environment), scratch_ / "out.txt");
    EXPECT_GT(run, 0);
    return run;
  }

  // The windows whose title is exactly this.
  int WindowsNamed(const std::string &title) {
    std::string ids = X("xdotool search --name '^" + title + "$'");
    return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
  }


  std::string Panel(const std::string &window) {
    std::string line = X("xprop -id " + window + " _VELTRANE_PANEL");
    size_t quote = line.find('"');
    return quote == std::string::npos ? "" : line.substr(quote + 1, line.rfind('"') - quote - 1);
  }

  // Waits for a window with this title to show this panel (a box shows
  // "Message"; the wizard and its boxes share a title), at most seconds; its id.
  std::string AwaitPanel(const std::string &title, const std::string &panel, double seconds = 20) {
    std::string window;
    bool shown = WaitUntil([&] {
      std::string ids = X("xdotool search --name '^" + title + "$'");
      for (size_t start = 0, end; (end = ids.find('\n', start)) != std::string::npos; start = end + 1) {
        window = ids.substr(start, end - start);
        if (Panel(window) == panel) return true;
      }
      return false;
    }, seconds);
    EXPECT_TRUE(shown) << "no window \"" << title << "\" showing " << panel << " (last: " << Panel(window)
                       << "); the setup said: " << ReadFile(scratch_ / "out.txt") << X("xdotool search --name Alpha");
    return shown ? window : "";
  }

  // Presses keys in a window, once it is on the screen (a window just made
  // may not be mapped yet, and keys sent before would go elsewhere).
  void Key(const std::string &window, const std::string &keys) {
    WaitUntil([&] { return X("xwininfo -id " + window).find("IsViewable") != std::string::npos; }, 10);
    X("xdotool windowfocus --sync " + window);
    X("xdotool key --delay 30 " + keys);
  }

  // Presses Return on the Summary panel with the setup stopped, then lets it
  // run a few milliseconds at a time until the window shows Copying, and
  // leaves it stopped there: however fast the machine, the copy cannot be
  // over before the panel is seen. The frame, or empty when it was not.
  std::string StartCopying(pid_t run, const std::string &frame) {
    kill(run, SIGSTOP);
    Key(frame, "Return");
    for (int step = 0; step < 5000 && Panel(frame) == "Summary"; ++step) RunFor(run, 2);
    if (Panel(frame) == "Copying") return frame;
    kill(run, SIGCONT);
    ADD_FAILURE() << "the Copying panel was not seen (last: " << Panel(frame) << ")";
    return "";
  }

  // Presses keys in the wizard's window and waits for the panel they lead to.
  bool KeysLeadTo(const std::string &frame, const std::string &keys, const std::string &panel) {
    Key(frame, keys);
    return !AwaitPanel("Alpha Writer Setup", panel).empty();
  }

  // Captures the window and checks the picture.
  // Captures the window once it is drawn: a window whose panel has just
  // been named may not be painted yet on a busy machine, so a blank capture
  // is taken again (a stopped setup is let run a few milliseconds between).
  void Capture(const std::string &window, const std::string &name, pid_t stopped = 0) {
    std::string file = kShots + "/" + name + ".png";
    for (int attempt = 0; attempt < 100; ++attempt) {
      X("import -window " + window + " '" + file + "'");
      if (Colours(file) > MIN_COLOURS) break;
      if (stopped > 0) RunFor(stopped, 5);
      else usleep(50000);
    }
    ExpectPicture(file);
  }

  // The colours of a picture, 0 when it cannot be read.
  int Colours(const std::string &file) {
    std::string count = Shell("identify -format '%k' '" + file + "' 2>/dev/null");
    return std::atoi(count.c_str());
  }

  // A capture of a window: its size, and many colours (not blank).
  void ExpectPicture(const std::string &file) {
    ASSERT_TRUE(Exists(file)) << file;
    std::string facts = Shell("identify -format '%w %h %k' '" + file + "'");
    int width = 0, height = 0, colours = 0;
    ASSERT_EQ(sscanf(facts.c_str(), "%d %d %d", &width, &height, &colours), 3) << facts;
    EXPECT_GT(width, 200) << file;
    EXPECT_GT(height, 100) << file;
    EXPECT_GT(colours, MIN_COLOURS) << file << ": the capture looks blank";
  }

  // The window's width in screen pixels.
  int Width(const std::string &window) {
    std::string info = X("xwininfo -id " + window);
    size_t at = info.find("Width:");
    return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
  }

  // Where a window is on the screen and how large, in screen pixels.
  struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
  };
  Geometry Place(const std::string &window) {
    std::string info = X("xwininfo -id " + window);
    auto value = [&](const std::string &name) {
      size_t at = info.find(name);
      return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size()));
    };
    return Geometry{value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
  }

  // The window's WM_CLASS as xprop prints it.
  std::string WindowClass(const std::string &window) {
    std::string line = X("xprop -id " + window + " WM_CLASS");
    size_t equals = line.find("= ");
    return equals == std::string::npos ? line : line.substr(equals + 2, line.find('\n') - equals - 2);
  }

  // Goes through every panel of a Custom install with the keys a person
  // would press, captures each panel as NAME plus suffix, and checks that
  // the window stays whole on a screen of the given size.
  void EveryPanel(const std::string &scale, int screenWidth, int screenHeight, const std::string &suffix);

  static std::string display_;
  static std::map<std::string, Server> servers_;
};

std::string Gui::display_;
std::map<std::string, Server> Gui::servers_;

void Gui::EveryPanel(const std::string &scale, int screenWidth, int screenHeight, const std::string &suffix) {
  std::string setup = SlowSetup();
  pid_t run = Run(setup, {"FLTK_SCALING_FACTOR=" + scale});
  std::string box = AwaitPanel("Alpha Writer", "Install");
  ASSERT_FALSE(box.empty()) << ReadFile(scratch_ / "out.txt");
  Capture(box, "00-confirm" + suffix);
  Key(box, "Return");
  struct Step {
    const char *panel, *shot, *keys;
  };
  const Step steps[] = {
      {"Welcome", "01-welcome", "Return"},      {"License", "02-license", "Next Return"},
      {"Readme", "03-readme", "Return"},        {"Destination", "04-destination", "Return"},
      {"Install type", "05-install-type", ""},  {"Components", "06-components", "Return"},
      {"Summary", "07-summary", ""},  // Return: StartCopying
  };
  for (const Step &step : steps) {
    std::string frame = AwaitPanel("Alpha Writer Setup", step.panel);
    ASSERT_FALSE(frame.empty()) << step.panel;
    Geometry place = Place(frame);
    EXPECT_GE(place.x, 0) << step.panel;
    EXPECT_GE(place.y, 0) << step.panel;
    EXPECT_LE(place.x + place.width, screenWidth) << step.panel << ": the window runs off the screen";
    EXPECT_LE(place.y + place.height, screenHeight) << step.panel << ": the window runs off the screen";
    if (std::string(step.panel) == "Install type") {
      Key(frame, "alt+u");  // C~ustom
      Capture(frame, step.shot + suffix);
      Key(frame, "Return");
      continue;
    }
    Capture(frame, step.shot + suffix);
    if (std::string(step.panel) == "Summary") {
      // Page Down shows the summary's last lines, whole.
      Key(frame, "Next");
      Capture(frame, std::string("07-summary-end") + suffix);
    }
    // Page Down scrolls the license (the panel asks for it); Return accepts.
    if (*step.keys != '\0') Key(frame, step.keys);
  }
  std::string frame = StartCopying(run, AwaitPanel("Alpha Writer Setup", "Summary"));
  ASSERT_FALSE(frame.empty());
  // The progress reaches the screen while the worker copies. The setup is
  // stopped while each capture is taken and runs a few milliseconds between
  // two, so that however fast the machine, the copy cannot end unseen.
  std::string shot = kShots + "/08-copying" + suffix + ".png";
  std::string later = kShots + "/08-copying-later" + suffix + ".png";
  kill(run, SIGSTOP);
  Capture(frame, "08-copying" + suffix, run);
  const std::string first = ReadFile(shot);
  bool moved = false;
  for (int step = 0; step < 200 && !moved; ++step) {
    RunFor(run, 5);
    if (Panel(frame) != "Copying") break;
    X("import -window " + frame + " '" + later + "'");
    moved = ReadFile(later) != first;
  }
  kill(run, SIGCONT);
  if (moved) Shell("mv '" + later + "' '" + shot + "'");
  unlink(later.c_str());
  ExpectPicture(shot);
  EXPECT_TRUE(moved) << "the bar and the status line did not move on the screen while the worker copied";
  frame = AwaitPanel("Alpha Writer Setup", "Options", COPY_SECONDS);
  Capture(frame, "09-options" + suffix);
  Key(frame, "Return");
  frame = AwaitPanel("Alpha Writer Setup", "Finish");
  Capture(frame, "10-finish" + suffix);
  Key(frame, "Return");
  EXPECT_EQ(Finish(run, 30), 0) << ReadFile(scratch_ / "out.txt");
  EXPECT_TRUE(Exists(Installed("alpha-writer")));
  EXPECT_TRUE(Exists(Installed("samples/report.txt")));
  EXPECT_TRUE(Exists(Installed("examples/ex1999.txt")));
}

TEST_F(Gui, EveryPanelOfACustomInstallShowsAndTheProductIsInstalled) { EveryPanel("1", 2560, 1600, ""); }

// At 200% the wizard is wider than a 1280-pixel screen: it is shrunk to fit,
// so every button stays on the screen.
TEST_F(Gui, EveryPanelAtTwiceTheScaleFitsA1280PixelScreen) {
  display_ = Screen("1280x800");
  ASSERT_FALSE(display_.empty());
  EveryPanel("2", 1280, 800, "-200");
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

// The keyboard as a person uses it: the windows carry the product's class;
// Alt+C on the Install type panel is "~Compact", not the frame's "~Cancel",
// and on the Components panel the list's label; after a box refuses the
// destination typed, the focus is back in its field.
TEST_F(Gui, MnemonicsGoToThePanelFirstAndAFieldKeepsItsFocusAfterABox) {
  pid_t run = Run(SampleSetup());
  std::string box = AwaitPanel("Alpha Writer", "Install");
  ASSERT_FALSE(box.empty()) << ReadFile(scratch_ / "out.txt");
  EXPECT_EQ(WindowClass(box), "\"Alpha Writer Setup\", \"Alpha Writer Setup\"");
  Key(box, "Return");
  std::string frame = AwaitPanel("Alpha Writer Setup", "Welcome");
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(WindowClass(frame), "\"Alpha Writer Setup\", \"Alpha Writer Setup\"");
  for (const char *panel : {"License", "Readme", "Destination"}) ASSERT_TRUE(KeysLeadTo(frame, "Return", panel));
  // Shift+Tab twice: Back, then the field; Ctrl+A selects its text, which the typing replaces.
  Key(frame, "shift+Tab shift+Tab ctrl+a");
  X("xdotool type --delay 30 'apps/alpha'");
  Key(frame, "Return");
  std::string message = AwaitPanel("Alpha Writer Setup", "Message");
  ASSERT_FALSE(message.empty());
  Key(message, "Return");
  ASSERT_TRUE(WaitUntil([&] { return Panel(message).empty(); }, 20)) << "the box stays";
  // Typed into the field: were Next focused, "C" would be Cancel's and ask to exit.
  X("xdotool windowfocus --sync " + frame);
  Key(frame, "ctrl+a");
  X("xdotool type --delay 30 'C:\\Veltrane\\Alpha'");
  ASSERT_TRUE(KeysLeadTo(frame, "Return", "Install type"));
  // Alt+C is Compact's here: Compact skips the Components panel.
  ASSERT_TRUE(KeysLeadTo(frame, "alt+c Return", "Summary"));
  ASSERT_TRUE(KeysLeadTo(frame, "alt+b", "Install type"));
  ASSERT_TRUE(KeysLeadTo(frame, "alt+u Return", "Components"));
  // Alt+C is the list's (its label "~Components"): Down selects the first line, Space clears it.
  ASSERT_TRUE(KeysLeadTo(frame, "alt+c Down space Return", "Summary"));
  EXPECT_EQ(WindowsNamed("Exit Setup"), 0);
  ASSERT_TRUE(KeysLeadTo(frame, "Return", "Options"));
  ASSERT_TRUE(KeysLeadTo(frame, "Return", "Finish"));
  Key(frame, "Return");
  EXPECT_EQ(Finish(run, 30), 0) << ReadFile(scratch_ / "out.txt");
  EXPECT_FALSE(Exists(Installed("alpha-writer")));
  EXPECT_TRUE(Exists(Installed("samples/report.txt")));
  EXPECT_NE(ReadFile(Home() + "/.config/veltrane/user.ini").find("InstallType=4"), std::string::npos);
}

// A screen too small even for the wizard shrunk to three quarters: the
// window takes the screen and scrolls, and the keys still lead through it.
TEST_F(Gui, OnAScreenTooSmallTheWindowFitsAndScrolls) {
  display_ = Screen("480x360");
  ASSERT_FALSE(display_.empty());
  pid_t run = Run(SampleSetup());
  std::string box = AwaitPanel("Alpha Writer", "Install");
  ASSERT_FALSE(box.empty()) << ReadFile(scratch_ / "out.txt");
  Key(box, "Return");
  std::string frame = AwaitPanel("Alpha Writer Setup", "Welcome");
  ASSERT_FALSE(frame.empty());
  Geometry place = Place(frame);
  EXPECT_GE(place.x, 0);
  EXPECT_GE(place.y, 0);
  EXPECT_LE(place.x + place.width, 480);
  EXPECT_LE(place.y + place.height, 360);
  Capture(frame, "12-welcome-small-screen");
  Key(frame, "Return");
  ASSERT_FALSE(AwaitPanel("Alpha Writer Setup", "License").empty());
  Key(frame, "Escape");
  std::string question = AwaitPanel("Exit Setup", "Exit");
  ASSERT_FALSE(question.empty());
  Key(question, "alt+x");
  EXPECT_EQ(Finish(run, 20), 1) << ReadFile(scratch_ / "out.txt");
}

TEST_F(Gui, ResizingTheWindowWhileCopyingDoesNotBreakTheRun) {
  std::string setup = SlowSetup();
  pid_t run = Start({setup}, SetupEnvironment({"DISPLAY=" + display_, kLeakRules}), scratch_ / "out.txt");
  std::string box = AwaitPanel("Alpha Writer", "Install");
  ASSERT_FALSE(box.empty());
  Key(box, "Return");
  for (const char *panel : {"Welcome", "License", "Readme", "Destination", "Install type"}) {
    std::string frame = AwaitPanel("Alpha Writer Setup", panel);
    ASSERT_FALSE(frame.empty()) << panel;
    Key(frame, "Return");
  }
  std::string frame = StartCopying(run, AwaitPanel("Alpha Writer Setup", "Summary"));
  ASSERT_FALSE(frame.empty());
  // The setup runs in short steps while the window is resized, so that the
  // sizes and the Cancel reach it while it copies, however fast the machine.
  kill(run, SIGSTOP);
  for (const char *size : {"400 300", "1000 700", "300 200"}) {
    X(std::string("xdotool windowsize ") + frame + " " + size);
    RunFor(run, 20);
  }
  // Cancel while copying asks first; Resume lets the copy go on.
  Key(frame, "Escape");
  kill(run, SIGCONT);
  std::string question = AwaitPanel("Exit Setup", "Exit");
  ASSERT_FALSE(question.empty());
  Key(question, "alt+r");
  frame = AwaitPanel("Alpha Writer Setup", "Options", COPY_SECONDS);
  ASSERT_FALSE(frame.empty()) << ReadFile(scratch_ / "out.txt");
  Key(frame, "Return");
  frame = AwaitPanel("Alpha Writer Setup", "Finish");
  Key(frame, "Return");
  EXPECT_EQ(Finish(run, 30), 0) << ReadFile(scratch_ / "out.txt");
  for (int i = 0; i < 1000; i += 111)
    EXPECT_TRUE(Exists(Installed("examples/ex" + std::to_string(1000 + i) + ".txt"))) << i;
  EXPECT_TRUE(Exists(Installed("alpha-writer")));
}

// The uninstall program in its window: the confirmation with its list of
// what goes, then the summary; the product is gone.
TEST_F(Gui, TheUninstallProgramInAWindow) {
  std::string environment;
  for (const std::string &variable : SetupEnvironment({})) environment += " '" + variable + "'";
  ASSERT_EQ(Shell("env -i" + environment + " '" + SampleSetup() + "' --unattended >/dev/null 2>&1; echo $?"), "0\n");
  pid_t run = Run(Installed("uninstall"));
  std::string window = AwaitPanel("Alpha Writer", "Uninstall");
  ASSERT_FALSE(window.empty());
  Capture(window, "11-uninstall");
  Key(window, "Return");
  window = AwaitPanel("Alpha Writer", "Removed");
  ASSERT_FALSE(window.empty());
  Capture(window, "12-removed");
  Key(window, "Return");
  EXPECT_EQ(Finish(run, 30), 0) << ReadFile(scratch_ / "out.txt");
  EXPECT_FALSE(Exists(Installed("alpha-writer")));
  EXPECT_FALSE(Exists(Installed("uninstall")));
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
