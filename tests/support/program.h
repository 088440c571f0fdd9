// Test helper: runs a built program in a new session (so it has no
// controlling terminal and can ask nobody), with extra environment
// variables, and captures what it writes and its exit status.
#ifndef TESTS_PROGRAM_H
#define TESTS_PROGRAM_H

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
  bool killed = false;  // the kill time came before the program ended
  int signal = 0;       // the signal that ended the program, 0 when it exited
};

// With killAfter, the program gets the signal (SIGKILL unless another is
// named) that long after it was started unless it has ended by then. For
// SIGKILL, killed tells that the signal ended it; for another signal, that
// it was sent while the program ran.
ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                         const std::vector<std::pair<std::string, std::string>> &environment = {},
                         std::optional<std::chrono::microseconds> killAfter = std::nullopt, int signal = SIGKILL);

// Runs the program with stdout and stderr into one small pipe whose reader
// goes away after the first line, as "| head -1" does: out holds that line.
ProgramResult RunUntilFirstLine(const std::string &program, const std::vector<std::string> &arguments,
                                const std::vector<std::pair<std::string, std::string>> &environment = {});

}  // namespace testing_support

#endif  // TESTS_PROGRAM_H
