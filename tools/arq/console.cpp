// console: error lines, printable names, the progress line and the
// terminal questions of arq.
#include "console.h"

#include <fcntl.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

namespace arq {

namespace {

constexpr uint64_t LONG_WORK = 1 << 20;  // bytes: below this no progress line

}  // namespace

namespace {

// The length of the valid UTF-8 sequence at text[at] (a character above
// U+007F), or 0; *code receives the character.
size_t Utf8Sequence(const std::string &text, size_t at, uint32_t *code) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  uint32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

}  // namespace

std::string Printable(const std::string &name) {
  std::string out;
  char escaped[12];
  for (size_t at = 0; at < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[at]);
    uint32_t code = 0;
    size_t length = c < 0x80 ? 1 : Utf8Sequence(name, at, &code);
    if (c == '\\') {
      out += '/';
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else if (length == 0) {
      snprintf(escaped, sizeof escaped, "\\x%02X", c);  // not UTF-8
      out += escaped;
      length = 1;
    } else if (c >= 0x80 && code < 0xA0) {
      snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));  // a C1 control
      out += escaped;
    } else {
      out.append(name, at, length);
    }
    at += length;
  }
  return out;
}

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
  if (!archive.empty()) line += Printable(archive) + ": ";
  if (!subject.empty()) line += Printable(subject) + ": ";
  line += text + "\n";
  fputs(line.c_str(), stderr);
}

bool HaveTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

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
  while (ok && (got = read(fd, &c, 1)) == 1 && c != '\n') answer->push_back(c);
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
  label_ = verb + " " + Printable(name);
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
