// Tests of the wizard: navigation through the panel table, the button sets,
// the exit confirmation, the copy worker's order and progress, and the
// Options panel with the profile record, run headless over a fake archive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pm/backends/headless/headless.h"
#include "setup/script.h"
#include "setup/transaction.h"
#include "setup/wizard.h"
#include "wizard_harness.h"

using testing_support::Exists;
using testing_support::ReadFile;

namespace {

// Runs the wizard over a small fake archive and follows its course in the printed lines. Load puts
// the entries and a script built from the three text constants in place, RunWizard feeds the
// button presses, and the tests compare the printed panel, text and progress lines, the entries
// asked for in fakeRequests and the files left under the scratch home. When the given presses run
// out, the backend goes on through the panels by itself, so an empty list is a whole typical
// installation. Two tests load the main dialog without running it and set its buttons directly.
const char kComponents[] =
    "Alpha Writer\n"
    "1.0\n"
    "# Components\n"
    "COMPONENT;1;7;12;Program Files;The program and its help file.\n"
    "DIRECTORY;<INSTALLDEST>\n"
    "FILE;0;ALPHA.EXE;<INSTALLDEST>\\ALPHA.EXE;8\n"
    "FILE;1;ALPHA.INI;<INSTALLDEST>\\ALPHA.INI;4\n"
    "COMPONENT;2;5;6;Samples;Sample documents.\n"
    "DIRECTORY;<INSTALLDEST>\\SAMPLES\n"
    "FILE;0;SAMPLE1.DOC;<INSTALLDEST>\\SAMPLES\\SAMPLE1.DOC;6\n";

// Joined in after the components and before the --- line of kTail, which closes the records.
const char kOption[] =
    "OPTION;Yes, make the notes folder.\n"
    "DIRECTORY;<INSTALLDEST>\\NOTES\n";

const char kTail[] =
    "---\n"
    "BEGINLEGALAGREEMENT\n"
    "License line one.\n"
    "\n"
    "License line three.\n"
    "ENDLEGALAGREEMENT\n"
    "BEGINREADME\n"
    "Read me.\n"
    "ENDREADME\n";

class Wizard : public WizardTest {
 protected:
  // The entries are as long as the script says, 8, 4 and 6 bytes, and the components' 12 and 6
  // make the total of 18 that the progress test counts on. A failed ASSERT in here leaves only
  // this helper, not the test that called it.
  void Load(bool withOption) {
    AddEntry("ALPHA.EXE", "12345678");
    AddEntry("ALPHA.INI", "new\n");
    AddEntry("SAMPLE1.DOC", "sample");
    std::string script = std::string(kComponents) + (withOption ? kOption : "") + kTail;
    ASSERT_EQ(LoadScript(script), 0);
    ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, "C:\\Apps\\Alpha"));
  }
  std::string Installed(const std::string &name) { return Home() + "/Apps/Alpha/" + name; }
};

using Lines = std::vector<std::string>;

TEST_F(Wizard, TypicalWithoutOptionsSkipsComponentsAndOptions) {
  Load(false);
  Lines lines = RunWizard({});
  EXPECT_EQ(Matching(lines, "panel: "), (Lines{"Welcome", "License", "Readme", "Destination", "Install type",
                                               "Summary", "Copying", "Finish"}));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(ReadFile(Installed("ALPHA.EXE")), "12345678");
  EXPECT_EQ(ReadFile(Installed("SAMPLES/SAMPLE1.DOC")), "sample");
  // No options: nothing records the installation.
  EXPECT_FALSE(Exists(Home() + "/.config/veltrane/user.ini"));
}

TEST_F(Wizard, CustomWithOptionsVisitsEveryPanelAndInstallsOnlyTicked) {
  Load(true);
  // The first four presses pass Welcome, License, Readme and Destination; Custom then opens the
  // way to Components, which the typical run skips. The presses end there and the option is left
  // ticked, so NOTES is made.
  Lines lines = RunWizard({"press Next", "press Yes", "press Next", "press Next", "press Custom", "press Next",
                           "untick Samples", "press Next"});
  EXPECT_EQ(Matching(lines, "panel: "), (Lines{"Welcome", "License", "Readme", "Destination", "Install type",
                                               "Components", "Summary", "Copying", "Options", "Finish"}));
  EXPECT_TRUE(Exists(Installed("ALPHA.EXE")));
  EXPECT_FALSE(Exists(Installed("SAMPLES/SAMPLE1.DOC")));
  EXPECT_TRUE(Exists(Installed("NOTES")));
  std::string profile = ReadFile(Home() + "/.config/veltrane/user.ini");
  EXPECT_NE(profile.find("InstallType=4"), std::string::npos) << profile;
  EXPECT_NE(profile.find("InstallVersion=1.0"), std::string::npos) << profile;
}

TEST_F(Wizard, BackFromFinishAndOptionsRerunsTheCopy) {
  Load(true);
  // Six presses lead to the copy, which moves on to Options by itself. The seventh reaches Finish,
  // two times Back goes to Options and then to Summary, past Copying, and the next press starts
  // the copy again.
  Lines lines = RunWizard({"press Next", "press Yes", "press Next", "press Next", "press Next", "press Next",
                           "press Next", "press Back", "press Back", "press Next", "press Next", "press Finish"});
  EXPECT_EQ(Matching(lines, "panel: "),
            (Lines{"Welcome", "License", "Readme", "Destination", "Install type", "Summary", "Copying", "Options",
                   "Finish", "Options", "Summary", "Copying", "Options", "Finish"}));
  // Every pass through Copying asks for every file again.
  EXPECT_EQ(std::count(fakeRequests.begin(), fakeRequests.end(), "ALPHA.EXE"), 2);
}

TEST_F(Wizard, BackFromFinishWithoutOptionsLandsOnSummary) {
  Load(false);
  // Three times Back leads from Finish over Summary and Install type to Destination; from there
  // the run goes forward again without presses.
  Lines lines = RunWizard({"press Next", "press Yes", "press Next", "press Next", "press Next", "press Next",
                           "press Back", "press Back", "press Back"});
  EXPECT_EQ(Matching(lines, "panel: "),
            (Lines{"Welcome", "License", "Readme", "Destination", "Install type", "Summary", "Copying", "Finish",
                   "Summary", "Install type", "Destination", "Install type", "Summary", "Copying", "Finish"}));
}

TEST_F(Wizard, LicenseNoAsksAndResumeKeepsThePanel) {
  Load(false);
  // The first No is taken back with Resume, and License is not printed a second time because the
  // panel did not change.
  Lines lines = RunWizard({"press Next", "press No", "press Resume", "press No", "press Exit Setup"});
  EXPECT_EQ(Matching(lines, "panel: "), (Lines{"Welcome", "License"}));
  EXPECT_EQ(Matching(lines, "box: Exit Setup").size(), 2u);
  EXPECT_EQ(finished, 0);
  EXPECT_FALSE(Exists(Installed("ALPHA.EXE")));
}

TEST_F(Wizard, AResponseThatFitsNothingEndsTheRunAtOnce) {
  Load(false);
  auto started = std::chrono::steady_clock::now();
  Lines lines = RunWizard({"press Next", "press Nxt"});
  // Five seconds is well under the harness's idle limit of 20, so a pass shows that the run ended
  // at the wrong response and not by waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(PmQuitRequested());
  EXPECT_EQ(Matching(lines, "panel: "), (Lines{"Welcome", "License"}));
  // The quit request outlives the run, as the check above shows, so it is cleared before another
  // test starts.
  PmResetQuit();
}

TEST_F(Wizard, ButtonSetsFollowThePanelTable) {
  Load(true);
  StartCapture({});
  // Loaded without a modal loop, so the test can set the buttons and look at them itself.
  ASSERT_NE(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, QsMainDlgProc, 0, 1, nullptr), nullptr);
  struct Row {
    uint32_t set;
    bool back;
    const char *forward;  // null: hidden
    const char *cancel;
  };
  for (const Row &row : {Row{0, false, nullptr, "~Cancel"}, Row{2, false, "~Next >", "~Cancel"},
                         Row{3, true, "~Next >", "~Cancel"}, Row{5, true, "~Yes", "~No"},
                         Row{9, true, "Finish", nullptr}}) {
    QsMainSetButtons(row.set);
    SCOPED_TRACE(row.set);
    EXPECT_EQ(buts, row.set);
    EXPECT_EQ(WinIsWindowVisible(WinWindowFromID(Main, QS_ID_BACK)), row.back);
    HWND forward = WinWindowFromID(Main, QS_ID_FORWARD), cancel = WinWindowFromID(Main, QS_ID_CANCEL);
    EXPECT_EQ(WinIsWindowVisible(forward), row.forward != nullptr);
    if (row.forward != nullptr) {
      EXPECT_EQ(PmWindowText(forward), row.forward);
    }
    EXPECT_EQ(WinIsWindowVisible(cancel), row.cancel != nullptr);
    if (row.cancel != nullptr) {
      EXPECT_EQ(PmWindowText(cancel), row.cancel);
    }
  }
  StopCapture();
}

TEST_F(Wizard, HiddenButtonsTakeNoInput) {
  Load(false);
  StartCapture({});
  ASSERT_NE(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, QsMainDlgProc, 0, 1, nullptr), nullptr);
  QsMainSetButtons(0);
  EXPECT_FALSE(PmInputPress(WinWindowFromID(Main, QS_ID_FORWARD)));
  EXPECT_FALSE(PmInputPress(WinWindowFromID(Main, QS_ID_BACK)));
  QsMainSetButtons(9);
  EXPECT_FALSE(PmInputEscape(Main));  // Finish offers no Cancel
  StopCapture();
}

TEST_F(Wizard, WorkerReportsEveryFileInOrderAndClampsTheBar) {
  Load(false);
  Lines lines = RunWizard({});
  Lines texts = Matching(lines, "text: ");
  Lines copying;
  for (const std::string &text : texts)
    if (text.rfind("Copying ", 0) == 0) copying.push_back(text);
  EXPECT_EQ(copying, (Lines{"Copying ALPHA.EXE from Program Files...", "Copying ALPHA.INI from Program Files...",
                            "Copying SAMPLE1.DOC from Samples..."}));
  // 8/18, 12/18, then 18/18 clamped to the last increment (the move back to 0
  // comes after the wizard has left the panel).
  EXPECT_EQ(Matching(lines, "progress: "), (Lines{"44", "66", "99"}));
}

TEST_F(Wizard, ComponentsOfSizeZeroKeepTheBarAtZero) {
  AddEntry("A.TXT", "abc");
  // The component and its file both have size 0, so there is no total to take a share of, and the
  // bar must stay at 0 without dividing by it. The file itself is still copied.
  ASSERT_EQ(LoadScript("P\n1\nCOMPONENT;1;7;0;Zero;none\nDIRECTORY;<INSTALLDEST>\nFILE;0;A.TXT;<INSTALLDEST>\\A.TXT;0\n---\n"), 0);
  ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, "C:\\Z"));
  Lines lines = RunWizard({});
  EXPECT_EQ(Matching(lines, "progress: "), (Lines{"0"}));
  EXPECT_EQ(ReadFile(Home() + "/Z/A.TXT"), "abc");
}

// Files too small to move the bar an increment each: the bar is told only
// when its position changes.
TEST_F(Wizard, TheBarIsToldOnlyWhenItMoves) {
  std::string script = "P\n1\nCOMPONENT;1;7;1000;Many;small\nDIRECTORY;<INSTALLDEST>\n";
  for (int i = 0; i < 30; ++i) {
    std::string name = "F" + std::to_string(i) + ".TXT";
    AddEntry(name, "x");
    // The last record claims 500 though its entry holds one byte. The 29 files before it give 29
    // of 1,000, so the bar shows 1 after ten and 2 after twenty; the last byte makes 30, or 3, and
    // the record's size makes 529, or 52.
    script += "FILE;0;" + name + ";<INSTALLDEST>\\" + name + ";" + (i < 29 ? "1" : "500") + "\n";
  }
  ASSERT_EQ(LoadScript(script + "---\n"), 0);
  ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, "C:\\Z"));
  Lines lines = RunWizard({});
  // The last file's byte moves the bar as it is written (30 of 1000), its record's size once it is done.
  EXPECT_EQ(Matching(lines, "progress: "), (Lines{"0", "1", "2", "3", "52"}));
  EXPECT_EQ(ReadFile(Home() + "/Z/F29.TXT"), "x");
}

// A file that cannot be copied is reported, and the install stops there: no
// later file, no object, the wizard ends (its changes are then undone).
TEST_F(Wizard, AFailedCopyStopsTheInstall) {
  Load(false);
  // Removed after Load, so the script still names it and only the copy finds it missing.
  unlink((scratch_ / "archive/ALPHA.INI").c_str());
  Lines lines;
  EXPECT_EQ(RunDialog(1, QsMainDlgProc, {}, &lines), QS_ID_ABORT);
  EXPECT_EQ(Matching(lines, "box: Alpha Writer Setup: Could not copy the file ALPHA.INI").size(), 1u);
  // setup.ins comes first because loading the script goes through the bridge too; SAMPLE1.DOC is
  // not asked for.
  EXPECT_EQ(fakeRequests, (Lines{"setup.ins", "ALPHA.EXE", "ALPHA.INI"}));
  EXPECT_EQ(Matching(lines, "panel: Finish"), Lines{});
  EXPECT_EQ(qsFileFailures.load(), 1);
  EXPECT_TRUE(Exists(Installed("ALPHA.EXE")));
  // Called by the test itself, as the aborted wizard leaves the copied file in place until the
  // transaction is undone.
  QsRollBack();
  EXPECT_FALSE(Exists(Home() + "/Apps")) << "the directories it made are gone too";
}

TEST_F(Wizard, KeepExistingLeavesTheTargetAlone) {
  Load(false);
  // Both targets exist beforehand with other content, so the flag in their FILE records alone
  // decides which one survives.
  testing_support::MakeDirs(Home() + "/Apps/Alpha");
  testing_support::WriteFile(Installed("ALPHA.INI"), "old\n");
  testing_support::WriteFile(Installed("ALPHA.EXE"), "old exe");
  RunWizard({});
  EXPECT_EQ(ReadFile(Installed("ALPHA.INI")), "old\n");      // flag 1: kept
  EXPECT_EQ(ReadFile(Installed("ALPHA.EXE")), "12345678");  // flag 0: replaced
  EXPECT_EQ(qsFileFailures.load(), 0);
}

// A worker stopped while it copies ends before its next record.
TEST_F(Wizard, CancelDuringCopyingStopsTheWorker) {
  Load(false);
  fakeHoldUntilStop = "ALPHA.EXE";  // the first copy lasts until setup closes
  // Six presses reach Copying, and the held entry keeps the copy from finishing before Cancel is
  // pressed and confirmed.
  Lines lines = RunWizard({"press Next", "press Yes", "press Next", "press Next", "press Next", "press Next",
                           "press Cancel", "press Exit Setup"});
  EXPECT_EQ(Matching(lines, "panel: ").back(), "Copying");
  EXPECT_EQ(finished, 0);
  // The stop may come before the first file or during it, never later.
  EXPECT_LE(fakeRequests.size(), 2u);
  // The two requests allowed above are setup.ins and ALPHA.EXE, so the file after them must not
  // appear.
  EXPECT_EQ(std::count(fakeRequests.begin(), fakeRequests.end(), "ALPHA.INI"), 0);
  EXPECT_FALSE(Exists(Installed("SAMPLES/SAMPLE1.DOC")));
}

TEST_F(Wizard, OptionsShowFourAndRecordEvenWhenAllCleared) {
  std::string script = "Multi\n2.0\nCOMPONENT;1;7;0;Core;c\n";
  for (int i = 1; i <= 6; ++i)
    script += "OPTION;Option number " + std::to_string(i) + "\nDIRECTORY;<INSTALLDEST>\\OPT" + std::to_string(i) + "\n";
  ASSERT_EQ(LoadScript(script + "---\n"), 0);
  ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, "C:\\Multi\\"));
  Lines lines = RunWizard({"press Next", "press Yes", "press Next", "type C:\\Multi\\", "press Next", "press Next",
                           "press Next", "untick Option number 2"});
  // Six options, but the panel shows the first four: 5 and 6 are not made and 2 was unticked, so
  // 1, 3 and 4 remain.
  for (int i = 1; i <= 6; ++i)
    EXPECT_EQ(Exists(Home() + "/Multi/OPT" + std::to_string(i)), i == 1 || i == 3 || i == 4) << i;
  std::string profile = ReadFile(Home() + "/.config/veltrane/user.ini");
  // The destination was set and typed with a backslash at its end; the profile must hold it
  // without one.
  EXPECT_NE(profile.find("InstallRoot=C:\\Multi\n"), std::string::npos) << profile;
}

}  // namespace
