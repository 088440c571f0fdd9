// mksetup.h (internal): what the parts of mksetup share: a file to pack and
// the reporting of problems (the output is not written) and warnings.
#ifndef TOOLS_MKSETUP_H
#define TOOLS_MKSETUP_H

#include <stdint.h>
#include <sys/types.h>

#include <string>

struct Packed {
  std::string entry;  // stored name: the path below its folder ("doc/README") or a base name
  std::string path;   // host file
  uint64_t size;
  mode_t mode;
  dev_t device;
  ino_t inode;
};

// "where: error: text" on stderr; counts the problem.
void Problem(const std::string &where, const std::string &text);
// "where: warning: text" on stderr.
void Warning(const std::string &where, const std::string &text);
// Problems reported so far.
[[nodiscard]] int ProblemCount();

#endif  // TOOLS_MKSETUP_H
