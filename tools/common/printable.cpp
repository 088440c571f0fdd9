// printable: names from archives and setup scripts, and arguments and lines
// of files echoed in messages, made safe to print on a terminal. Control
// characters (C0, DEL, C1), bytes that are not UTF-8, and the invisible
// Unicode format and separator characters (bidirectional overrides and
// isolates, zero-width characters, line and paragraph separators, the byte
// order mark) are escaped, so that a hostile name can neither send escape
// sequences nor show as another name ("invoice<U+202E>txt.exe" as
// "invoiceexe.txt"). In names, "\" between directories prints as "/".
#include "common/printable.h"

#include <stdio.h>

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

// Characters above U+007F that are shown escaped: C1 controls, and format
// and separator characters that are invisible or reorder what follows.
bool IsHidden(uint32_t code) {
  static const struct {
    uint32_t first, last;
  } ranges[] = {
      {0x0080, 0x009F},    // C1 controls
      {0x00AD, 0x00AD},    // soft hyphen
      {0x061C, 0x061C},    // Arabic letter mark
      {0x180E, 0x180E},    // Mongolian vowel separator
      {0x200B, 0x200F},    // zero-width space, joiners, left-to-right and right-to-left marks
      {0x2028, 0x202E},    // line and paragraph separators, embeddings and overrides
      {0x2060, 0x2064},    // word joiner, invisible operators
      {0x2066, 0x206F},    // isolates, deprecated format characters
      {0xFEFF, 0xFEFF},    // zero-width no-break space (byte order mark)
      {0xFFF9, 0xFFFB},    // interlinear annotation
      {0xE0001, 0xE0001},  // language tag
      {0xE0020, 0xE007F},  // tag characters
  };
  for (const auto &range : ranges)
    if (code >= range.first && code <= range.last) return true;
  return false;
}

std::string Escaped(const std::string &text, bool name) {
  std::string out;
  char escaped[16];
  for (size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    uint32_t code = 0;
    size_t length = c < 0x80 ? 1 : Utf8Sequence(text, at, &code);
    if (c == '\\' && name) {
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
    } else if (c >= 0x80 && IsHidden(code)) {
      snprintf(escaped, sizeof escaped, code > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(code));
      out += escaped;
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out;
}

}  // namespace

std::string PrintableName(const std::string &name) { return Escaped(name, true); }

std::string PrintableText(const std::string &text) { return Escaped(text, false); }
