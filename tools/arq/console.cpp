// console: error and note lines, printable names, the progress line, the
// terminal questions of arq, and the bounded reading of a password file.
#include "common/printable.h"
#include "common/signals.h"
#include "console.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace arq {

namespace {

// Carries arq's messages, questions and progress between the program and the terminal. Error and
// Note lines are put together by Line and go to stderr, while Say and WriteOutput use stdout; one
// verbosity setting, shared by the whole process, decides which are left out. Ask talks to the
// controlling terminal directly, and ReadPasswordFile takes a secret from a file and wipes its
// string copies. A Progress object is used in the order Start, Update, Done, and Start closes a
// line left open.
constexpr uint64_t LONG_WORK = 1 << 20;  // bytes: below this no progress line

Verbosity verbosity = Verbosity::Normal;

// Only the archive and subject are made printable here; the text is written as the caller gives
// it.
void Line(FILE *stream, const std::string &archive, const std::string &subject, const std::string &text) {
  std::string line = "arq: ";
  if (!archive.empty()) line += PrintableText(archive) + ": ";
  if (!subject.empty()) line += PrintableText(subject) + ": ";
  line += text + "\n";
  fputs(line.c_str(), stream);
}

// Reads at most size bytes from fd; the count read, or -1.
ssize_t ReadUpTo(int fd, char *buffer, size_t size) {
  size_t got = 0;
  // A single read may return less than was asked for, so the loop goes on until the buffer is full
  // or the file ends. A read interrupted by a signal is repeated.
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

void SetVerbosity(Verbosity chosen) { verbosity = chosen; }
Verbosity CurrentVerbosity() { return verbosity; }

std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: 1234567 gets one with 6 left
    // and one with 3 left, giving 1,234,567. The test of i keeps 123 from becoming ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string SystemErrorText(int error) {
  std::string text = strerror(error);
  // The cast is needed because tolower is undefined for negative values, which a plain char may
  // hold.
  if (!text.empty()) text[0] = static_cast<char>(tolower(static_cast<unsigned char>(text[0])));
  return text;
}

void Error(const std::string &archive, const std::string &subject, const std::string &text) {
  Line(stderr, archive, subject, text);
}

void Note(const std::string &archive, const std::string &subject, const std::string &text) {
  if (verbosity != Verbosity::Quiet) Line(stderr, archive, subject, text);
}

void Say(const std::string &line) {
  if (verbosity != Verbosity::Quiet) printf("%s\n", line.c_str());
}

void SayVerbose(const std::string &line) {
  if (verbosity == Verbosity::Verbose) printf("%s\n", line.c_str());
}

bool WriteOutput(const void *bytes, size_t count, int *error) {
  // write goes past the buffer of stdio, so text printed earlier has to leave first or it would
  // appear after these bytes.
  fflush(stdout);
  const char *next = static_cast<const char *>(bytes);
  while (count > 0) {
    ssize_t put = write(STDOUT_FILENO, next, count);
    if (put < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno; it is reported as EIO, since trying again could loop
    // forever.
    if (put <= 0) {
      *error = put < 0 ? errno : EIO;
      return false;
    }
    next += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

namespace {

// Waits until the terminal has input; false when a termination signal came
// meanwhile (poll is never resumed after a handler, read would be).
bool WaitForInput(int fd) {
  struct pollfd wait = {fd, POLLIN, 0};
  while (poll(&wait, 1, -1) < 0) {
    // Other signals, such as a change of the window size, only repeat the wait.
    if (errno != EINTR || CaughtSignal() != 0) return false;
  }
  return true;
}

// A refusal: the reason into why; false.
bool Refused(std::string *why, const std::string &reason) {
  *why = reason;
  return false;
}

}  // namespace

bool Ask(const std::string &question, std::string *answer, bool hidden) {
  // The terminal is opened by name, so a question still reaches the user when standard input or
  // output is redirected.
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct termios saved;
  bool restore = false;
  if (hidden && tcgetattr(fd, &saved) == 0) {
    struct termios quiet = saved;
    // Only the echo is switched off; the terminal's line editing, such as erasing a character,
    // keeps working.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    restore = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  bool ok = write(fd, question.data(), question.size()) == static_cast<ssize_t>(question.size());
  answer->clear();
  char c = 0;
  ssize_t got = 0;
  while (ok && WaitForInput(fd) && (got = read(fd, &c, 1)) == 1 && c != '\n') answer->push_back(c);
  if (restore) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    // The user's Enter was not echoed either, so the cursor is moved to a new line here.
    ssize_t ignored = write(fd, "\n", 1);
    (void)ignored;
  }
  close(fd);
  return ok && got == 1;
}

bool ReadPasswordFile(const std::string &path, std::string *password, std::string *why) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Refused(why, SystemErrorText(errno));
  struct stat status;
  // Checked on the open descriptor, not on the path, so the file tested is the file read.
  bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (!regular) {
    close(fd);
    return Refused(why, "not a regular file (a password file must be one)");
  }
  // The line, its line end, and one byte more tell whether the line fits.
  char buffer[PASSWORD_LINE_MAX + 3];
  ssize_t got = ReadUpTo(fd, buffer, sizeof buffer);
  // Saved now because close may change errno.
  int error = errno;
  close(fd);
  if (got < 0) return Refused(why, SystemErrorText(error));
  std::string text(buffer, static_cast<size_t>(got));
  memset(buffer, 0, sizeof buffer);
  size_t end = text.find('\n');
  // Without a newline end is npos, and substr takes the whole text.
  std::string line = text.substr(0, end);
  Wipe(&text);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A line of 1,024 bytes ending in "\r\n" has its newline at index 1,025 and fits once the "\r"
  // is gone. Without a newline the count read decides, so 1,025 bytes are refused.
  bool fits = end != std::string::npos ? line.size() <= PASSWORD_LINE_MAX : static_cast<size_t>(got) <= PASSWORD_LINE_MAX;
  if (!fits) {
    Wipe(&line);
    return Refused(why, "the first line is longer than " + Grouped(PASSWORD_LINE_MAX) + " bytes");
  }
  if (line.empty()) return Refused(why, "the first line is empty: no password");
  *password = line;
  Wipe(&line);
  return true;
}

void Wipe(std::string *secret) {
  // Through a volatile pointer the zeros are really stored; plain writes to a string about to be
  // discarded could be optimized away.
  volatile char *p = secret->data();
  for (size_t i = 0; i < secret->size(); ++i) p[i] = '\0';
  secret->clear();
}

void Progress::Start(const std::string &verb, const std::string &name, uint64_t total) {
  // Has to run before label_ changes, because the old line is blanked by the length of its label.
  Done();
  label_ = verb + " " + PrintableName(name);
  total_ = total;
  // No percentage equals -1, so the Update(0) below draws the line at once.
  lastPercent_ = -1;
  shown_ = total >= LONG_WORK && verbosity != Verbosity::Quiet && isatty(STDERR_FILENO);
  Update(0);
}

void Progress::Update(uint64_t done) {
  if (!shown_ || total_ == 0) return;
  int percent = static_cast<int>(done * 100 / total_);
  // The line is redrawn only when the whole percentage changes, however often Update is called.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  fprintf(stderr, "\r%s %3d%%", label_.c_str(), percent > 100 ? 100 : percent);
  fflush(stderr);
}

void Progress::Done() {
  if (!shown_) return;
  // The blanks cover the label and the five columns of " 100%", with one to spare; the last "\r"
  // puts the cursor back at the start.
  fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 6, "");
  fflush(stderr);
  // A second Done then prints nothing.
  shown_ = false;
}

}  // namespace arq
