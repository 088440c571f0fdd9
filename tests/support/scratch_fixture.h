// Test base for anything that touches files: a scratch directory that is the
// current directory for the test and the root of drive X:.
#ifndef TESTS_SCRATCH_FIXTURE_H
#define TESTS_SCRATCH_FIXTURE_H

#include <gtest/gtest.h>

#include "tempdir.h"

class ScratchDriveTest : public ::testing::Test {
 protected:
  testing_support::TempDir scratch_;
  testing_support::ScopedEnv driveX_{"ARQ_DRIVE_X", scratch_.path()};
  testing_support::ScopedCwd cwd_{scratch_.path()};
};

#endif  // TESTS_SCRATCH_FIXTURE_H
