// console: what arq says and asks on the terminal: error lines, names made
// printable, numbers with separators, a progress line, and the questions for
// passwords, overwriting and diskettes. Passwords are read without echo and
// never printed.
#ifndef ARQ_CONSOLE_H
#define ARQ_CONSOLE_H

#include <stdint.h>

#include <string>

namespace arq {

// A count with "," between groups of three digits.
std::string Grouped(uint64_t value);

// One line on stderr: "arq: ARCHIVE: SUBJECT: TEXT" (empty parts left out).
void Error(const std::string &archive, const std::string &subject, const std::string &text);

// Asks on the terminal; the answer without its line end, or false when there
// is no terminal or input ended. With hidden set nothing typed is echoed.
bool Ask(const std::string &question, std::string *answer, bool hidden = false);
// The first line of a file (a password file); false when it cannot be read.
bool ReadFirstLine(const std::string &path, std::string *line);

// A progress line on stderr, shown only when stderr is a terminal and the
// work is long (at least minimum bytes); Done() clears it.
class Progress {
 public:
  void Start(const std::string &verb, const std::string &name, uint64_t total);
  void Update(uint64_t done);
  void Done();

 private:
  bool shown_ = false;
  std::string label_;
  uint64_t total_ = 0;
  int lastPercent_ = -1;
};

}  // namespace arq

#endif  // ARQ_CONSOLE_H
