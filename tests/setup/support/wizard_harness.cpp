// wizard_harness: set-up and headless runs for the setup logic's tests.
#include "wizard_harness.h"

#include <stdio.h>
#include <stdlib.h>

#include <sstream>

#include "pm/backends/headless/headless.h"
#include "setup/resources.h"
#include "setup/placement.h"
#include "setup/script.h"
#include "setup/transaction.h"
#include "setup/wizard.h"

// Builds a fresh scratch set-up around a test and runs dialogs against a headless backend that
// prints into memory. The setup code keeps its state in globals, so SetUp and TearDown both reset
// it, and the message queue is made before a dialog can run. RunWizard is RunDialog on dialog 1,
// and RunDialog puts StartCapture and StopCapture around a modal call.
void WizardTest::SetUp() {
  QsResetState();
  testing_support::MakeDirs(Home());
  testing_support::MakeDirs(scratch_ / "tmp");
  testing_support::MakeDirs(scratch_ / "archive");
  fakeArchiveDirectory = scratch_ / "archive";
  fakeRequests.clear();
  fakeHoldUntilStop.clear();
  Hab = WinInitialize(0);
  Hmq = WinCreateMsgQueue(Hab, 0);
  QsRegisterResources();
  ASSERT_TRUE(QsCopyWhole(tempdir, sizeof tempdir, (scratch_ / "tmp").c_str()));
  ASSERT_TRUE(QsCopyWhole(insfile, sizeof insfile, (scratch_ / "tmp/setup.ins").c_str()));
}

void WizardTest::TearDown() {
  // A failed ASSERT leaves a test before its StopCapture, so a capture still open is closed here.
  if (capture_ != nullptr) StopCapture();
  // The worker ends before the rollback, since a copy still running could add files while they are
  // undone.
  QsStopWorker();
  // A copy that a test left in a transaction is undone, so the next test starts without one.
  QsPlacementClose();
  QsRollBack();
  PmShutdown();
  QsResetState();
}

void WizardTest::AddEntry(const std::string &name, const std::string &content) {
  testing_support::WriteFile(scratch_ / ("archive/" + name), content);
}

int WizardTest::LoadScript(const std::string &text) {
  AddEntry("setup.ins", text);
  return QsLoadData();
}

void WizardTest::StartCapture(const std::vector<std::string> &actions) {
  capture_ = open_memstream(&buffer_, &size_);
  HeadlessOptions options;
  options.responses = actions;
  options.out = capture_;
  options.idleSeconds = 20;
  PmSetBackend(PmMakeHeadless(options));
}

std::vector<std::string> WizardTest::StopCapture() {
  QsStopWorker();
  PmSetBackend(nullptr);
  // The worker has ended and the backend is gone by now, so neither prints into a closed stream.
  // fclose also brings buffer_ and size_ up to date, and the buffer is then the caller's to free.
  fclose(capture_);
  std::istringstream text(std::string(buffer_, size_));
  free(buffer_);
  capture_ = nullptr;
  buffer_ = nullptr;
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

ULONG WizardTest::RunDialog(ULONG id, PFNWP procedure, const std::vector<std::string> &actions,
                            std::vector<std::string> *lines) {
  StartCapture(actions);
  ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, procedure, 0, id, nullptr);
  *lines = StopCapture();
  return result;
}

std::vector<std::string> WizardTest::RunWizard(const std::vector<std::string> &actions) {
  std::vector<std::string> lines;
  RunDialog(1, QsMainDlgProc, actions, &lines);
  return lines;
}

std::vector<std::string> WizardTest::Matching(const std::vector<std::string> &lines, const std::string &prefix) {
  std::vector<std::string> found;
  for (const std::string &line : lines)
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}
