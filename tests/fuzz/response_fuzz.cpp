// Fuzz target: the response-file reader. Whatever the file holds, what it
// gives back is a list of actions, each one line that begins with a known
// verb, or a refusal with its reason.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pm/backends/headless/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz::Scratch() + "/answers.txt";
  fuzz::WriteBytes(path, data, size);
  std::vector<std::string> actions;
  std::string error;
  if (!PmReadResponseFile(path, &actions, &error)) {
    fuzz::Require(!error.empty(), "a refusal without a reason");
    return 0;
  }
  static const char *const verbs[] = {"press", "type", "select", "tick", "untick", "show"};
  for (const std::string &action : actions) {
    fuzz::Require(action.find('\n') == std::string::npos, "an action of two lines");
    std::string verb = action.substr(0, action.find(' '));
    bool known = false;
    for (const char *name : verbs) known = known || verb == name;
    fuzz::Require(known, "an action with an unknown verb");
  }
  return 0;
}
