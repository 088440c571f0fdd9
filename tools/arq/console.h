// console: what arq says and asks on the terminal: error and note lines,
// names made printable, numbers with separators, a progress line, and the
// questions for passwords, overwriting and diskettes. Passwords are read
// without echo, or from a regular file with a bound, and never printed.
#ifndef ARQ_CONSOLE_H
#define ARQ_CONSOLE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace arq {

// How much arq says besides errors: -q nothing, -v a line per file.
enum class Verbosity { Quiet, Normal, Verbose };
void SetVerbosity(Verbosity verbosity);
[[nodiscard]] Verbosity CurrentVerbosity();

// A count with "," between groups of three digits.
[[nodiscard]] std::string Grouped(uint64_t value);
// The text of a system error number: "no such file or directory".
[[nodiscard]] std::string SystemErrorText(int error);

// One line on stderr: "arq: ARCHIVE: SUBJECT: TEXT" (empty parts left out;
// the archive and the subject, host names or entry names in the form arq
// shows them, are made printable).
void Error(const std::string &archive, const std::string &subject, const std::string &text);
// The same for a note that is no failure; left out with -q.
void Note(const std::string &archive, const std::string &subject, const std::string &text);
// A line on stdout (a summary, or with -v a line per file); left out with -q.
void Say(const std::string &line);
// With -v only: a line on stdout.
void SayVerbose(const std::string &line);
// Writes bytes to standard output whole (after what stdio holds). False when
// the output refused them, with the system's reason in *error.
[[nodiscard]] bool WriteOutput(const void *bytes, size_t count, int *error);

// Asks on the terminal; the answer without its line end, or false when there
// is no terminal or input ended. With hidden set nothing typed is echoed.
[[nodiscard]] bool Ask(const std::string &question, std::string *answer, bool hidden = false);

// The longest password line taken from a file, in bytes.
constexpr size_t PASSWORD_LINE_MAX = 1024;
// Reads the password from the first line of path, which must be a regular
// file (opened without blocking, so that a FIFO cannot hold arq); the line
// may end in "\n" or "\r\n" and must hold 1 to PASSWORD_LINE_MAX bytes. False,
// with the reason in why ("not a regular file..."), when it cannot be used.
[[nodiscard]] bool ReadPasswordFile(const std::string &path, std::string *password, std::string *why);
// Overwrites a secret before its memory is given back.
void Wipe(std::string *secret);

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
