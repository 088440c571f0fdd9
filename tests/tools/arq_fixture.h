// Test base for the arq command-line tests: arq run as a program without a
// terminal, in a scratch directory that is its current directory, with UTC
// times and its own TMPDIR; and what is left behind.
#ifndef TESTS_TOOLS_ARQ_FIXTURE_H
#define TESTS_TOOLS_ARQ_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "arqbuild.h"
#include "built_programs.h"
#include "program.h"
#include "scratch_fixture.h"

class ArqTest : public ScratchDriveTest {
 protected:
  testing_support::ProgramResult Arq(const std::vector<std::string> &arguments,
                                     std::vector<std::pair<std::string, std::string>> environment = {}) {
    environment.emplace_back("TZ", "UTC");
    environment.emplace_back("TMPDIR", scratch_ / "tmp");
    testing_support::MakeDirs(scratch_ / "tmp");
    return testing_support::RunProgram(testing_support::kArq, arguments, environment);
  }
  // Nothing of arq's own is left in the scratch area.
  void ExpectNoLeftovers() {
    EXPECT_TRUE(testing_support::ListDir(scratch_ / "tmp").empty());
    for (const std::string &name : testing_support::ListDir(scratch_.path()))
      EXPECT_FALSE(name.rfind("CX", 0) == 0 && name.find(".$$$") != std::string::npos) << name;
  }
};

#endif  // TESTS_TOOLS_ARQ_FIXTURE_H
