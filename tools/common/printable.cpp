// printable: names from archives and setup scripts made safe to print on a
// terminal. Control characters (C0, DEL, C1) and bytes that are not UTF-8
// are escaped, so a hostile name cannot send escape sequences; "\" between
// directories prints as "/".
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

}  // namespace

std::string PrintableName(const std::string &name) {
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

