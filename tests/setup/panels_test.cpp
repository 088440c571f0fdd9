// Tests of the panels' own rules, each panel made on its own: the destination
// checks, the install-type preselection and space check, the component list
// with its ticks, the summary text and the texts filled with the product name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pm/backends/headless/headless.h"
#include "setup/resources.h"
#include "setup/wizard.h"
#include "wizard_harness.h"

namespace {

// Fixture that loads one small product, Alpha Writer, and keeps a capture running from SetUp to
// TearDown. A test makes a panel with Make, sets its controls or the setup's globals (dest, itype,
// comp, disktotal), often asks it to let go through Leave, and then reads the globals, the
// controls' text or the captured boxes. A test that stops the capture to read the boxes starts
// another one, which TearDown stops.
class Panels : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    // After the leading number come the type mask, the size in bytes, the name and the
    // description. The tests reckon with these values: masks 7, 5 and 2 make Typical pick the
    // first two components (3000 + 2000 = 5000 bytes) and Compact the first and third (3000 + 1000
    // = 4000 bytes).
    ASSERT_EQ(LoadScript("Alpha Writer\n1.0\n"
                         "COMPONENT;1;7;3000;Program Files;The program.\n"
                         "COMPONENT;2;5;2000;Samples;Sample documents.\n"
                         "COMPONENT;3;2;1000;Tiny;Compact only.\n"
                         "---\n"),
              0);
    StartCapture({});
  }
  void TearDown() override {
    StopCapture();
    WizardTest::TearDown();
  }
  // The panel is loaded straight under the desktop with no wizard around it, so a test that needs
  // QS_ACTIVATE or QS_LEAVE sends it itself. The caller owns the handle and destroys it.
  HWND Make(ULONG dialog, PFNWP procedure) { return WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, procedure, 0, dialog, nullptr); }
  // The second parameter carries the direction, 1 for Next and 0 for Back. A result other than 0
  // is the panel's veto: the wizard has to stay on it.
  LONG Leave(HWND panel, bool forward) { return LONGFROMMR(WinSendMsg(panel, QS_LEAVE, 0, MPFROMLONG(forward ? 1 : 0))); }
};

// Leaving copies the entry into dest even when the panel then vetoes. An accepted path loses its
// trailing separator ("D:\\APPS\\X\\" becomes "D:\\APPS\\X"), while a refused one stays in dest as
// it was typed. Both kinds of slash count as separators.
TEST_F(Panels, DestinationChecks) {
  struct Case {
    const char *typed;
    bool vetoed;
    const char *dest;
  };
  const Case cases[] = {
      {"D:\\APPS\\X\\", false, "D:\\APPS\\X"},
      {"C:/apps/x/", false, "C:/apps/x"},
      {"D:\\", true, "D:\\"},
      {"D:", true, "D:"},       // a bare drive is its root too
      {"Z:/", true, "Z:/"},
      {"C:\\\\", true, "C:\\\\"},
      {"APPS\\X", true, "APPS\\X"},
      {"", true, ""},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.typed);
    HWND panel = Make(QS_DLG_DESTINATION, QsDestinationDlgProc);
    // The text goes in after the panel is made, replacing what the panel put in its entry, so dest
    // afterwards can only come from this row.
    WinSetWindowText(WinWindowFromID(panel, QS_ID_DEST_ENTRY), row.typed);
    EXPECT_EQ(Leave(panel, false) != 0, row.vetoed);  // Back is checked the same way
    EXPECT_STREQ(dest, row.dest);
    WinDestroyWindow(panel);
  }
  // One capture spans all the rows, so the boxes are counted together: "APPS\\X" and the empty
  // entry lack a drive letter (2), and "D:\\", "D:", "Z:/" and "C:\\\\" are roots (4).
  std::vector<std::string> boxes = Matching(StopCapture(), "box: Alpha Writer Setup: ");
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "The destination directory must include a drive letter."), 2);
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "You may not perform an install to the root directory of a drive."),
            4);
  StartCapture({});
}

// People type host paths; `dest` holds the drive form the rules and the
// profile use: the drive whose root is the longest prefix (C: is the home
// here, X: the scratch directory, Z: "/").
TEST_F(Panels, DestinationTakesHostPathsInDriveForm) {
  struct Case {
    std::string typed;
    bool vetoed;
    std::string dest;
    const char *message;  // the box shown, when vetoed
  };
  const Case cases[] = {
      {Home() + "/apps/alpha", false, "C:\\apps\\alpha", nullptr},
      {Home() + "/apps/alpha/", false, "C:\\apps\\alpha", nullptr},
      {"~/apps/alpha", false, "C:\\apps\\alpha", nullptr},
      {scratch_ / "other/place", false, "X:\\other\\place", nullptr},
      {"/opt/alpha", false, "Z:\\opt\\alpha", nullptr},
      {"~", true, "C:\\", "You may not perform an install to the root directory of a drive."},
      {"~/", true, "C:\\", "You may not perform an install to the root directory of a drive."},
      {"/", true, "Z:\\", "You may not perform an install to the root directory of a drive."},
      {"apps/alpha", true, "apps/alpha", "The destination directory must include a drive letter."},
      {"~other/alpha", true, "~other/alpha", "The destination directory must include a drive letter."},
      {"./alpha", true, "./alpha", "The destination directory must include a drive letter."},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.typed);
    // A capture of its own for each row lets the whole list of boxes be compared: exactly the one
    // message when vetoed, none when accepted.
    StopCapture();
    StartCapture({});
    HWND panel = Make(QS_DLG_DESTINATION, QsDestinationDlgProc);
    WinSetWindowText(WinWindowFromID(panel, QS_ID_DEST_ENTRY), row.typed.c_str());
    EXPECT_EQ(Leave(panel, false) != 0, row.vetoed);
    EXPECT_EQ(std::string(dest), row.dest);
    WinDestroyWindow(panel);
    std::vector<std::string> boxes = Matching(StopCapture(), "box: Alpha Writer Setup: ");
    EXPECT_EQ(boxes, row.message == nullptr ? std::vector<std::string>{} : std::vector<std::string>{row.message});
    StartCapture({});
  }
}

// The opposite direction of the conversion: dest keeps the drive form, and the entry field and the
// summary turn it into a host path only for showing.
TEST_F(Panels, DestinationAndSummaryShowHostPaths) {
  ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, "C:\\Veltrane\\Alpha"));
  HWND panel = Make(QS_DLG_DESTINATION, QsDestinationDlgProc);
  EXPECT_NE(PmHeadlessSnapshot(panel).find("> " + Home() + "/Veltrane/Alpha\n"), std::string::npos)
      << PmHeadlessSnapshot(panel);
  WinDestroyWindow(panel);
  EXPECT_NE(QsSummaryText().find("Install directory: " + Home() + "/Veltrane/Alpha\n"), std::string::npos);
  ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, "Q:\\UNMAPPED"));  // a drive without a root shows as it is
  EXPECT_NE(QsSummaryText().find("Install directory: Q:\\UNMAPPED\n"), std::string::npos);
}

// These checks run only on the way forward, since they concern writing to the directory. A message
// names both the typed path and the obstacle: for locked/app/sub, where app does not exist either,
// that is locked, the nearest directory that does.
TEST_F(Panels, DestinationThatCannotBeWrittenIsRefusedWithTheReason) {
  testing_support::WriteFile(scratch_ / "file.txt", "in the way");
  testing_support::MakeDirs(scratch_ / "locked");
  // Mode 0555 leaves the directory readable and searchable but takes away writing, so looking
  // inside works and creating an entry fails with "Permission denied".
  chmod((scratch_ / "locked").c_str(), 0555);
  struct Case {
    std::string typed;
    std::string message;
    bool asRootToo;  // root may write anywhere the permission bits forbid
  };
  const Case cases[] = {
      {scratch_ / "file.txt/app", "Setup cannot install into " + scratch_ / "file.txt/app" + ": " + scratch_ / "file.txt" +
                                      " is a file, not a directory.", true},
      {scratch_ / "locked/app/sub", "Setup cannot create the directory " + scratch_ / "locked/app/sub" + ": " +
                                        scratch_ / "locked" + " may not be written to (Permission denied).", false},
      {scratch_ / "locked", "Setup cannot write to the directory " + scratch_ / "locked" + ": Permission denied.", false},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.typed);
    if (!row.asRootToo && geteuid() == 0) continue;
    StopCapture();
    StartCapture({});
    HWND panel = Make(QS_DLG_DESTINATION, QsDestinationDlgProc);
    WinSetWindowText(WinWindowFromID(panel, QS_ID_DEST_ENTRY), row.typed.c_str());
    EXPECT_EQ(Leave(panel, false), 0) << "Back is not stopped by it";
    EXPECT_NE(Leave(panel, true), 0);
    WinDestroyWindow(panel);
    // The capture covers both calls of Leave, so a single box also proves that Back showed none.
    EXPECT_EQ(Matching(StopCapture(), "box: Alpha Writer Setup: "), std::vector<std::string>{row.message});
    StartCapture({});
  }
  // Gives the owner write permission again before the scratch directory is handed to the teardown.
  chmod((scratch_ / "locked").c_str(), 0755);
}

// A directory that another product's installation lies in is not shared
// without a question; No (the default) stays on the panel.
TEST_F(Panels, DestinationHoldingAnotherProductAsksFirst) {
  // The question rests on the InstallRoot that other products recorded in the user profile. Alpha
  // Writer's own record covers the parent C:\Shared, and the box for that directory must still
  // name Beta Tool.
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Beta Tool", "InstallRoot", "C:\\Shared\\Beta"));
  // This product's own record.
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Alpha Writer", "InstallRoot", "C:\\Shared"));
  struct Case {
    std::string typed;
    // What the capture answers to the question; empty where no box may appear.
    std::vector<std::string> answers;
    bool vetoed;
    // Kept apart from vetoed because answering Yes shows the question and still lets the panel go.
    bool asked;
  };
  // The question comes when the recorded root is the destination itself or lies below it. The
  // reverse does not count: for Shared/Beta/plugins the destination lies below Beta's root, so
  // nothing is asked.
  const Case cases[] = {
      {Home() + "/Shared/Beta", {"press No"}, true, true},
      {"C:\\shared\\beta\\", {"press Yes"}, false, true},  // the same directory, any case, a trailing "\\"
      {Home() + "/Shared", {"press No"}, true, true},           // it holds Beta's directory
      {Home() + "/Shared/Beta/plugins", {}, false, false},      // inside it: Beta's files are not there
      {Home() + "/Shared2", {}, false, false},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.typed);
    StopCapture();
    StartCapture(row.answers);
    HWND panel = Make(QS_DLG_DESTINATION, QsDestinationDlgProc);
    WinSetWindowText(WinWindowFromID(panel, QS_ID_DEST_ENTRY), row.typed.c_str());
    EXPECT_EQ(Leave(panel, true) != 0, row.vetoed);
    WinDestroyWindow(panel);
    std::vector<std::string> boxes = Matching(StopCapture(), "box: Alpha Writer Setup: ");
    if (row.asked) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find("already holds the files of Beta Tool.  Do you want to install Alpha Writer there as well?"),
                std::string::npos)
          << boxes[0];
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{});
    }
    StartCapture({});
  }
}

// The directory need not exist for its drive to be measured: C:\Not\Yet\There still gives a total
// above 0. That leave comes first on purpose, because the 0 expected after "1:\\digit" then shows
// that the second leave overwrote the earlier figure.
TEST_F(Panels, DestinationMeasuresTheFileSystemOfTheDestination) {
  HWND panel = Make(QS_DLG_DESTINATION, QsDestinationDlgProc);
  WinSetWindowText(WinWindowFromID(panel, QS_ID_DEST_ENTRY), "C:\\Not\\Yet\\There");
  EXPECT_EQ(Leave(panel, true), 0);
  EXPECT_GT(disktotal, 0u);
  WinSetWindowText(WinWindowFromID(panel, QS_ID_DEST_ENTRY), "1:\\digit");
  EXPECT_EQ(Leave(panel, true), 0);
  EXPECT_EQ(disktotal, 0u);  // not a drive letter: no free space
  WinDestroyWindow(panel);
}

TEST_F(Panels, DestinationShowsTheUpgradeTexts) {
  // upgrade and dest are set before the panel is made, since the snapshot is taken right after
  // Make and must already hold the upgrade wording and the old directory. D: has no root here, so
  // the path shows in drive form.
  upgrade = 1;
  ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, "D:\\OLD"));
  HWND panel = Make(QS_DLG_DESTINATION, QsDestinationDlgProc);
  std::string shown = PmHeadlessSnapshot(panel);
  EXPECT_NE(shown.find("Setup has detected a previous installation of Alpha Writer in the following directory.\n"
                       "To upgrade the installation in this directory, click Next.\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("You can choose not to install Alpha Writer by clicking Cancel to exit Setup."), std::string::npos);
  EXPECT_NE(shown.find("> D:\\OLD\n"), std::string::npos);
  WinDestroyWindow(panel);
}

TEST_F(Panels, InstallTypePreselectsAndChecksSpace) {
  // 4000 lies between the two sums: Typical needs 5000 and is refused, Compact needs exactly 4000
  // and passes, so a full fit is enough.
  disktotal = 4000;
  HWND panel = Make(QS_DLG_INSTALLTYPE, QsInstalltypeDlgProc);
  EXPECT_EQ(WinSendDlgItemMsg(panel, QS_ID_TYPE_TYPICAL, BM_QUERYCHECK, 0, 0), 1);  // itype 1 checked
  struct Case {
    ULONG button;
    bool forward;
    int32_t type;
    std::vector<int> selected;
    bool vetoed;
  };
  // The rows share one panel and build on each other. Custom follows Compact, so its {1, 1, 0}
  // shows that the ticks are worked out anew from the type masks and not left over from {1, 0, 1}.
  // A vetoed leave has set itype and the ticks all the same.
  const Case cases[] = {
      {101, true, QS_TYPICAL, {1, 1, 0}, true},    // 5000 > 4000
      {101, false, QS_TYPICAL, {1, 1, 0}, false},  // Back is allowed
      {103, true, QS_COMPACT, {1, 0, 1}, false},
      {104, true, QS_CUSTOM, {1, 1, 0}, false},    // Custom: checked on Components
  };
  for (const Case &row : cases) {
    // Sets all three buttons, so that the one from the previous row is cleared and exactly one is
    // checked.
    for (ULONG id : {101u, 103u, 104u}) WinSendDlgItemMsg(panel, id, BM_SETCHECK, MPFROMLONG(id == row.button), 0);
    EXPECT_EQ(Leave(panel, row.forward) != 0, row.vetoed) << row.button;
    EXPECT_EQ(itype, row.type);
    std::vector<int> selected;
    // The list keeps the order of the script, so the flags line up with Program Files, Samples and
    // Tiny.
    for (CompRecord *component = comp; component != nullptr; component = component->next)
      selected.push_back(component->selected);
    EXPECT_EQ(selected, row.selected) << row.button;
  }
  WinDestroyWindow(panel);
  itype = 3;  // not a known type: no button checked
  panel = Make(QS_DLG_INSTALLTYPE, QsInstalltypeDlgProc);
  for (ULONG id : {101u, 103u, 104u}) EXPECT_EQ(WinSendDlgItemMsg(panel, id, BM_QUERYCHECK, 0, 0), 0);
  WinDestroyWindow(panel);
}

TEST_F(Panels, ComponentListTicksInTheBoxColumnOnly) {
  // All three are ticked whatever their type masks say, which makes the starting sum 6000 bytes.
  for (CompRecord *component = comp; component != nullptr; component = component->next) component->selected = 1;
  disktotal = 1 << 20;
  HWND panel = Make(QS_DLG_COMPONENTS, QsComponentsDlgProc);
  WinSendMsg(panel, QS_ACTIVATE, 0, 0);
  HWND list = WinWindowFromID(panel, QS_ID_COMP_LIST);
  PmPaintPending();
  EXPECT_EQ(PmHeadlessLine(list->items[1]), "[x] Samples");
  // Sizes are shown in whole units of 1024 bytes, rounded down: 6000 / 1024 is 5.86 and shows as 5
  // K, while the 1 << 20 bytes available give exactly 1024 K.
  EXPECT_EQ(PmWindowText(WinWindowFromID(panel, QS_ID_COMP_REQUIRED)), "5 K");
  EXPECT_EQ(PmWindowText(WinWindowFromID(panel, QS_ID_COMP_AVAILABLE)), "1024 K");
  // A press on the name selects and shows the description, without a flip.
  ASSERT_TRUE(PmInputPoint(list, 1, 40));
  PmPaintPending();
  EXPECT_EQ(PmHeadlessLine(list->items[1]), "[x] Samples");
  EXPECT_EQ(PmWindowText(WinWindowFromID(panel, QS_ID_COMP_DESCRIPTION)), "Sample documents.");
  // A press in the box column of another line selects it and flips it at once.
  ASSERT_TRUE(PmInputPoint(list, 2, 8));
  PmPaintPending();
  EXPECT_EQ(PmHeadlessLine(list->items[2]), "[ ] Tiny");
  // Without Tiny 5000 bytes remain, 4.88 units, shown as 4 K: the flip has to bring the sum up to
  // date as well as the box.
  EXPECT_EQ(PmWindowText(WinWindowFromID(panel, QS_ID_COMP_REQUIRED)), "4 K");
  EXPECT_EQ(PmWindowText(WinWindowFromID(panel, QS_ID_COMP_DESCRIPTION)), "Compact only.");
  // Below the last line nothing is hit: no flip of the selected line.
  ASSERT_TRUE(PmInputPoint(list, 7, 8));
  PmPaintPending();
  EXPECT_EQ(PmHeadlessLine(list->items[2]), "[ ] Tiny");
  // The space bar flips the selected line.
  ASSERT_TRUE(PmInputKey(list, VK_SPACE));
  PmPaintPending();
  EXPECT_EQ(PmHeadlessLine(list->items[2]), "[x] Tiny");
  WinDestroyWindow(panel);
}

// An empty selection is refused in both directions, lack of room only on the way forward, so that
// the user can go Back and choose another drive.
TEST_F(Panels, ComponentsLeaveNeedsOneAndRoomForward) {
  HWND panel = Make(QS_DLG_COMPONENTS, QsComponentsDlgProc);
  for (CompRecord *component = comp; component != nullptr; component = component->next) component->selected = 0;
  EXPECT_NE(Leave(panel, false), 0);
  comp->selected = 1;
  disktotal = 100;
  EXPECT_NE(Leave(panel, true), 0);
  EXPECT_EQ(Leave(panel, false), 0);
  // Program Files needs 3000 bytes, and exactly that much free space is enough.
  disktotal = 3000;
  EXPECT_EQ(Leave(panel, true), 0);
  WinDestroyWindow(panel);
  // Four leaves give just two boxes, in this order, so the two that passed showed nothing.
  std::vector<std::string> boxes = Matching(StopCapture(), "box: Alpha Writer Setup: ");
  EXPECT_EQ(boxes, (std::vector<std::string>{"You must select a component to proceed.",
                                             "There is not enough disk space for installation on the selected drive.  "
                                             "Please press Back and select another."}));
  StartCapture({});
}

TEST_F(Panels, SummaryText) {
  ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, "C:\\Apps\\Alpha"));
  disktotal = 10 << 20;
  comp->selected = 1;
  comp->next->selected = 0;
  comp->next->next->selected = 1;
  itype = QS_CUSTOM;
  // Only ticked components are listed, and their sum is 3000 + 1000 = 4000 bytes, shown as 3 K.
  // Samples, being unticked, appears in neither.
  EXPECT_EQ(QsSummaryText(),
            "Product: Alpha Writer\nVersion: 1.0\n\nInstall directory: " + Home() + "/Apps/Alpha\n\nInstall type: Custom\n"
            "       -Program Files\n       -Tiny\n\nDisk space required by install: 3 K\n"
            "Free space on install drive: 10240 K\n");
  // Typical names the type but lists no components, although two are still ticked.
  itype = QS_TYPICAL;
  EXPECT_NE(QsSummaryText().find("Install type: Typical\n\nDisk space"), std::string::npos);
  // For an unknown type nothing is written after the label, not even the line ends, so the disk
  // space line follows on directly.
  itype = 7;
  EXPECT_NE(QsSummaryText().find("Install type: Disk space"), std::string::npos);
  // Many components: the text stops at 8,191 characters.
  for (int i = 0; i < 200; ++i) {
    // Each record is linked in behind the first and adds a line of 69 characters (8 of lead, 60 of
    // name, 1 line end). 200 of them come to 13,800, well past the limit, so the text is cut
    // within the list.
    auto *extra = new CompRecord{};
    snprintf(extra->name, sizeof extra->name, "%s", std::string(60, 'c').c_str());
    extra->selected = 1;
    extra->next = comp->next;
    comp->next = extra;
  }
  // Custom again, because the type has to be one that lists the components for the text to grow
  // this long.
  itype = QS_CUSTOM;
  EXPECT_EQ(QsSummaryText().size(), 8191u);
}

TEST_F(Panels, TextsAreFilledWithTheProductName) {
  HWND welcome = Make(QS_DLG_WELCOME, QsWelcomeDlgProc);
  EXPECT_EQ(PmWindowText(WinWindowFromID(welcome, QS_ID_WELCOME_GREETING)),
            "Welcome to the Alpha Writer Setup program.  This program will install Alpha Writer on your computer.");
  HWND finish = Make(QS_DLG_FINISH, QsFinishDlgProc);
  EXPECT_EQ(PmWindowText(WinWindowFromID(finish, QS_ID_FINISH_TEXT)), "Setup has finished installing Alpha Writer on your computer.");
  HWND copying = Make(QS_DLG_COPYING, QsCopyingDlgProc);
  // rfind with position 0 tests only how the text begins; the rest of it is left open.
  EXPECT_EQ(PmWindowText(WinWindowFromID(copying, QS_ID_COPY_INTRO)).rfind("Alpha Writer Setup is now copying", 0), 0u);
  WinDestroyWindow(welcome);
  WinDestroyWindow(finish);
  WinDestroyWindow(copying);
}

}  // namespace
