// Test helper: runs a built program in a new session (so it has no
// controlling terminal and can ask nobody), with extra environment
// variables, and captures what it writes and its exit status.
#ifndef TESTS_PROGRAM_H
#define TESTS_PROGRAM_H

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
};

// With killAfter, the program gets SIGKILL that long after it was started
// unless it has ended by then.
ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                         const std::vector<std::pair<std::string, std::string>> &environment = {},
                         std::optional<std::chrono::microseconds> killAfter = std::nullopt);

}  // namespace testing_support

#endif  // TESTS_PROGRAM_H
