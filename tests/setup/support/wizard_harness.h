// Test base for the setup logic: a scratch home (C:) with its own profile and
// data directories, a temporary directory, a directory that plays the archive,
// and headless runs of the wizard whose printed lines the test reads.
#ifndef TESTS_SETUP_WIZARD_HARNESS_H
#define TESTS_SETUP_WIZARD_HARNESS_H

#include <stdio.h>

#include <string>
#include <vector>

#include "fake_bridge.h"
#include "scratch_fixture.h"
#include "setup/state.h"

class WizardTest : public ScratchDriveTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Home() const { return scratch_ / "home"; }
  // Puts a file into the fake archive.
  void AddEntry(const std::string &name, const std::string &content);
  // Writes setup.ins into the fake archive and loads it; QsLoadData's result.
  int LoadScript(const std::string &text);
  // Runs the wizard (dialog 1) headless with these actions; the lines printed.
  std::vector<std::string> RunWizard(const std::vector<std::string> &actions);
  // Runs a modal dialog (by template and procedure) the same way; its result and lines.
  ULONG RunDialog(ULONG id, PFNWP procedure, const std::vector<std::string> &actions,
                  std::vector<std::string> *lines);
  // Puts a headless backend with these actions in place, printing into a buffer;
  // StopCapture removes it and gives the lines printed since.
  void StartCapture(const std::vector<std::string> &actions);
  std::vector<std::string> StopCapture();
  // The lines that begin with prefix, with the prefix removed.
  static std::vector<std::string> Matching(const std::vector<std::string> &lines, const std::string &prefix);

 private:
  FILE *capture_ = nullptr;
  char *buffer_ = nullptr;
  size_t size_ = 0;
  testing_support::ScopedEnv home_{"HOME", scratch_ / "home"};
  // C: is the home, also when the tests run as root (whose C: is /opt).
  testing_support::ScopedEnv driveC_{"ARQ_DRIVE_C", scratch_ / "home"};
  testing_support::ScopedEnv config_{"XDG_CONFIG_HOME", scratch_ / "home/.config"};
  testing_support::ScopedEnv data_{"XDG_DATA_HOME", scratch_ / "home/.local/share"};
  testing_support::ScopedEnv desktop_{"XDG_DESKTOP_DIR", scratch_ / "home/Desktop"};
};

#endif  // TESTS_SETUP_WIZARD_HARNESS_H
