// Tests of what the window core decides for the keyboard, for every backend
// alike: which control a mnemonic letter reaches when a panel's label and a
// frame button share it, which button Enter and Escape press, and the order
// in which the focus moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pm/backend.h"
#include "pm/pm.h"

namespace {

enum : ULONG { FRAME = 910, PANEL = 911, BACK = 102, NEXT = 103, LABEL = 201, LIST = 203, CUSTOM = 104, TYPICAL = 101 };

// A frame with the wizard's buttons and a panel whose list has the label
// "~Components" and whose radio buttons are "C~ustom" and "~Typical".
const DlgTemplate frameDialog{FRAME, "Frame", "Frame", 300, 160, "8.Helv", PM_TITLEBAR,
                              {
                                  {PM_PUSHBUTTON, BACK, "< ~Back", 150, 4, 50, 14, 0, 0},
                                  {PM_PUSHBUTTON, NEXT, "~Next >", 200, 4, 50, 14, PM_DEFAULT, 0},
                                  {PM_PUSHBUTTON, DID_CANCEL, "~Cancel", 250, 4, 50, 14, 0, 0},
                              }};
const DlgTemplate panelDialog{PANEL, "Panel", "", 220, 140, "8.Helv", 0,
                              {
                                  {PM_STATIC, LABEL, "~Components", 4, 108, 100, 8, 0, 0},
                                  {PM_STATIC, 202, "Description", 4, 100, 100, 8, 0, 0},
                                  {PM_LISTBOX, LIST, "", 4, 30, 110, 60, 0, 0},
                                  {PM_RADIO, CUSTOM, "C~ustom", 120, 60, 80, 12, 0, 0},
                                  {PM_RADIO, TYPICAL, "~Typical", 120, 40, 80, 12, 0, 0},
                              }};

std::vector<ULONG> commands;

MRESULT FrameProc(HWND frame, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (message == WM_COMMAND) {
    commands.push_back(SHORT1FROMMP(mp1));
    return 0;
  }
  return WinDefDlgProc(frame, message, mp1, mp2);
}

// Carries out what is queued for the main thread (the presses).
void DispatchOnce() {
  int rounds = 1;
  PmWaitWhile([&] { return rounds-- > 0; });
}

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    commands.clear();
    PmRegisterDialog(&frameDialog);
    PmRegisterDialog(&panelDialog);
    ASSERT_NE(WinCreateMsgQueue(WinInitialize(0), 0), 0u);
    frame_ = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, FrameProc, 0, FRAME, nullptr);
    panel_ = WinLoadDlg(frame_, frame_, nullptr, 0, PANEL, nullptr);
    ASSERT_NE(panel_, nullptr);
  }
  void TearDown() override { PmShutdown(); }

  HWND Item(HWND dialog, ULONG id) { return WinWindowFromID(dialog, id); }

  HWND frame_ = nullptr, panel_ = nullptr;
};

TEST_F(Keyboard, AMnemonicReachesThePanelsControlBeforeTheFramesButtons) {
  struct Row {
    int letter;
    ULONG reached;     // the control's identifier, 0 for none
    bool onPanel;      // the control is the panel's (else the frame's)
    ULONG pressed;     // the command it gave, 0 for none
  };
  const Row rows[] = {
      {'c', LIST, true, 0},      // the label before the list, not Cancel: the list takes the focus
      {'C', LIST, true, 0},      // case is ignored
      {'u', CUSTOM, true, 0},    // a radio button is chosen
      {'n', NEXT, false, NEXT},  // a frame button no panel control shares is pressed
      {'b', BACK, false, BACK},
      {'d', 0, false, 0},        // "Description" marks no letter
      {'z', 0, false, 0},
      {'~', 0, false, 0},
  };
  for (const Row &row : rows) {
    commands.clear();
    HWND reached = PmInputMnemonic(frame_, row.letter);
    DispatchOnce();
    HWND expected = row.reached == 0 ? nullptr : Item(row.onPanel ? panel_ : frame_, row.reached);
    EXPECT_EQ(reached, expected) << static_cast<char>(row.letter);
    EXPECT_EQ(commands, row.pressed == 0 ? std::vector<ULONG>{} : std::vector<ULONG>{row.pressed})
        << static_cast<char>(row.letter);
  }
  EXPECT_TRUE(Item(panel_, CUSTOM)->checked);
  EXPECT_FALSE(Item(panel_, TYPICAL)->checked);
}

TEST_F(Keyboard, ALetterThePanelDoesNotOfferGoesToTheFrame) {
  // Without the list's label on the panel "c" is Cancel's.
  WinShowWindow(Item(panel_, LABEL), false);
  EXPECT_EQ(PmInputMnemonic(frame_, 'c'), Item(frame_, DID_CANCEL));
  DispatchOnce();
  EXPECT_EQ(commands, std::vector<ULONG>{DID_CANCEL});
  // A hidden button is never reached: "n" reaches nothing while Next is hidden.
  commands.clear();
  WinShowWindow(Item(frame_, NEXT), false);
  EXPECT_EQ(PmInputMnemonic(frame_, 'n'), nullptr);
  DispatchOnce();
  EXPECT_TRUE(commands.empty());
}

TEST_F(Keyboard, EnterPressesTheFocusedButtonElseTheDefaultAndEscapeIsCancel) {
  HWND back = Item(frame_, BACK), next = Item(frame_, NEXT), cancel = Item(frame_, DID_CANCEL);
  EXPECT_EQ(PmEnterButton(frame_, back), back);
  EXPECT_EQ(PmEnterButton(frame_, Item(panel_, LIST)), next);  // not a button: the default
  EXPECT_EQ(PmEnterButton(frame_, nullptr), next);
  EXPECT_EQ(PmEscapeButton(frame_), cancel);
  WinShowWindow(back, false);
  EXPECT_EQ(PmEnterButton(frame_, back), next);  // a hidden button is not pressed
  WinShowWindow(next, false);
  WinShowWindow(cancel, false);
  EXPECT_EQ(PmEnterButton(frame_, nullptr), nullptr);  // a copy under way: nothing for Enter
  EXPECT_EQ(PmEscapeButton(frame_), nullptr);
}

TEST_F(Keyboard, TheFocusMovesThroughThePanelFirstThenTheFrame) {
  std::vector<HWND> expected{Item(panel_, LIST), Item(panel_, CUSTOM), Item(panel_, TYPICAL), Item(frame_, BACK),
                             Item(frame_, NEXT), Item(frame_, DID_CANCEL)};
  EXPECT_EQ(PmFocusOrder(frame_), expected);
  WinShowWindow(Item(frame_, BACK), false);
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(PmFocusOrder(frame_), expected);
}

TEST(ButtonName, IsTheLabelAPersonReads) {
  EXPECT_EQ(PmButtonName("< ~Back"), "Back");
  EXPECT_EQ(PmButtonName("~Next >"), "Next");
  EXPECT_EQ(PmButtonName("E~xit Setup"), "Exit Setup");
  EXPECT_EQ(PmButtonName("Finish"), "Finish");
  EXPECT_EQ(PmButtonName(" < > "), "");
}

}  // namespace
