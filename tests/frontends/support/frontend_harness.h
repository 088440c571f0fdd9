// Test base for the front ends: a scratch home with its own profile, data and
// temporary directories, the sample product packed with mksetup (and a
// variant whose copy lasts a few seconds), programs started in the
// background, shell commands whose output the test reads, and waiting for a
// condition with a time limit instead of fixed sleeps.
#ifndef TESTS_FRONTENDS_HARNESS_H
#define TESTS_FRONTENDS_HARNESS_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tempdir.h"

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Home() const { return scratch_ / "home"; }
  std::string Installed(const std::string &name) const { return Home() + "/Veltrane/Alpha/" + name; }
  // The sample product's setup file.
  std::string SampleSetup();
  // The sample with a third component of many small files, so copying takes a while.
  std::string SlowSetup();
  // The sample's files packed with another script text.
  std::string SampleWithScript(const std::string &name, const std::string &script);
  static std::string SampleScript();
  // The environment of a setup run: the scratch home, XDG directories, TMP, and extra.
  std::vector<std::string> SetupEnvironment(const std::vector<std::string> &extra) const;
  // Starts a program in the background with exactly this environment; its id.
  pid_t Start(const std::vector<std::string> &command, const std::vector<std::string> &environment,
              const std::string &output);
  // Waits for a started program to end, at most seconds; its exit status, -1 on time-out.
  int Finish(pid_t child, int seconds);
  // Runs a shell command; its standard output (the test's own commands only).
  static std::string Shell(const std::string &command, int *status = nullptr);
  // Polls until ready() holds, at most seconds; true when it did.
  static bool WaitUntil(const std::function<bool()> &ready, double seconds);
  static bool HaveProgram(const std::string &name);
  // Lets a stopped setup run for this many milliseconds, then stops it
  // again: tests step a fast copy this way, so that it cannot end unseen.
  static void RunFor(pid_t setup, int milliseconds);

  testing_support::TempDir scratch_;

 private:
  std::string Pack(const std::string &name, const std::string &script, const std::string &files);
  std::vector<pid_t> started_;
};

#endif  // TESTS_FRONTENDS_HARNESS_H
