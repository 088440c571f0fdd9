// Shared base of the engine's unit tests: every test starts from the engine's
// process-start state with no file open, inside a scratch directory that is
// also the current directory, with drive X: mapped to that directory.
#ifndef TESTS_ENGINE_FIXTURE_H
#define TESTS_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common.h"
#include "stream.h"
#include "scratch_fixture.h"

class EngineTest : public ScratchDriveTest {
 protected:
  void SetUp() override {
    cx_CloseAllFiles();
    cx_ResetState();
    cxInit();
  }
  void TearDown() override {
    cx_CloseAllFiles();
    cxCleanup();
    cx_ResetState();
  }
};

#endif  // TESTS_ENGINE_FIXTURE_H
