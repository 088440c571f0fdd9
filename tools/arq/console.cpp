// console: error lines, printable names, the progress line and the
// terminal questions of arq.
#include "common/printable.h"
#include "common/signals.h"
#include "console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

namespace arq {

namespace {

constexpr uint64_t LONG_WORK = 1 << 20;  // bytes: below this no progress line

}  // namespace

std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void Error(const std::string &archive, const std::string &subject, const std::string &text) {
  std::string line = "arq: ";
  if (!archive.empty()) line += PrintableName(archive) + ": ";
  if (!subject.empty()) line += PrintableName(subject) + ": ";
  line += text + "\n";
  fputs(line.c_str(), stderr);
}

namespace {

// Waits until the terminal has input; false when a termination signal came
// meanwhile (poll is never resumed after a handler, read would be).
bool WaitForInput(int fd) {
  struct pollfd wait = {fd, POLLIN, 0};
  while (poll(&wait, 1, -1) < 0) {
    if (errno != EINTR || CaughtSignal() != 0) return false;
  }
  return true;
}

}  // namespace

bool Ask(const std::string &question, std::string *answer, bool hidden) {
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct termios saved;
  bool restore = false;
  if (hidden && tcgetattr(fd, &saved) == 0) {
    struct termios quiet = saved;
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
    ssize_t ignored = write(fd, "\n", 1);
    (void)ignored;
  }
  close(fd);
  return ok && got == 1;
}

bool ReadFirstLine(const std::string &path, std::string *line) {
  std::ifstream in(path, std::ios::binary);
  if (!in || !std::getline(in, *line)) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

void Progress::Start(const std::string &verb, const std::string &name, uint64_t total) {
  Done();
  label_ = verb + " " + PrintableName(name);
  total_ = total;
  lastPercent_ = -1;
  shown_ = total >= LONG_WORK && isatty(STDERR_FILENO);
  Update(0);
}

void Progress::Update(uint64_t done) {
  if (!shown_ || total_ == 0) return;
  int percent = static_cast<int>(done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  fprintf(stderr, "\r%s %3d%%", label_.c_str(), percent > 100 ? 100 : percent);
  fflush(stderr);
}

void Progress::Done() {
  if (!shown_) return;
  fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 6, "");
  fflush(stderr);
  shown_ = false;
}

}  // namespace arq
