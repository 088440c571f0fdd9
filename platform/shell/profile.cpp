// profile: the per-user profile as an INI file. The file is read whole and
// written whole to a new file beside it that is then renamed over it, so a
// crash leaves the old or the new profile, never a mix. Its content is
// untrusted: lines that are not sections or keys are kept as they are.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>

#include "shell/files.h"
#include "shell/shell.h"

namespace {

bool NeedsEscape(const std::string &text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // "\" needs escaping only where it would read as the start of an escape.
  if (c == '\\') return i + 1 < text.size() && text[i + 1] == 'x';
  if (c < 0x20 || c == 0x7F || c == '[' || c == ']' || c == '=' || c == ';' || c == '#')
    return true;
  // Outer blanks would be lost to the trimming of the reader.
  return c == ' ' && (i == 0 || i + 1 == text.size());
}

std::string Escape(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!NeedsEscape(text, i)) {
      out += text[i];
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Unescape(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
        HexDigit(text[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Trim(const std::string &text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// One line of the file as understood: a section, a key, or anything else.
struct Line {
  enum Kind { SECTION, KEY, OTHER } kind;
  std::string name;   // section or key, unescaped
  std::string value;  // key's value, unescaped
  std::string raw;    // for OTHER
};

Line Parse(const std::string &raw) {
  std::string text = Trim(raw);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    return Line{Line::SECTION, Unescape(text.substr(1, text.size() - 2)), "", raw};
  size_t equals = text.find('=');
  if (!text.empty() && text[0] != ';' && text[0] != '#' && equals != std::string::npos)
    return Line{Line::KEY, Unescape(Trim(text.substr(0, equals))), Unescape(Trim(text.substr(equals + 1))), raw};
  return Line{Line::OTHER, "", "", raw};
}

std::vector<Line> ReadProfile() {
  std::vector<Line> lines;
  std::ifstream in(ShellProfilePath());
  std::string raw;
  while (std::getline(in, raw)) lines.push_back(Parse(raw));
  return lines;
}

bool FindValue(const char *application, const char *key, std::string *value) {
  if (application == nullptr || key == nullptr) return false;
  bool inSection = false;
  for (const Line &line : ReadProfile()) {
    if (line.kind == Line::SECTION) inSection = line.name == application;
    if (inSection && line.kind == Line::KEY && line.name == key) {
      *value = line.value;
      return true;
    }
  }
  return false;
}

// The file's lines in sections: the lines before the first section header
// come first, with no header.
struct Section {
  const Line *header = nullptr;
  std::vector<const Line *> lines;
};

std::vector<Section> Sections(const std::vector<Line> &lines) {
  std::vector<Section> sections(1);
  for (const Line &line : lines) {
    if (line.kind == Line::SECTION) sections.push_back(Section{&line, {}});
    else sections.back().lines.push_back(&line);
  }
  return sections;
}

// Writes key = *value into the application's section; value NULL removes the
// key, and the section's header once the section holds no key.
bool WriteValue(const char *application, const char *key, const std::string *value) {
  if (application == nullptr || key == nullptr) return false;
  std::vector<Line> lines = ReadProfile();
  std::string line = value != nullptr ? Escape(key) + "=" + Escape(*value) + "\n" : std::string();
  std::string out;
  bool written = false;
  for (const Section &section : Sections(lines)) {
    bool ours = section.header != nullptr && section.header->name == application;
    std::string body;
    bool keys = false;
    for (const Line *entry : section.lines) {
      if (ours && entry->kind == Line::KEY && entry->name == key) {
        if (!written) body += line;
        keys = keys || (!written && value != nullptr);
        written = true;
        continue;
      }
      keys = keys || entry->kind == Line::KEY;
      body += entry->raw + "\n";
    }
    if (ours && !written && value != nullptr) {
      body += line;
      keys = written = true;
    }
    if (section.header != nullptr && (keys || !ours)) out += section.header->raw + "\n";
    out += body;
  }
  if (!written && value != nullptr) out += "[" + Escape(application) + "]\n" + line;
  std::string path = ShellProfilePath();
  return ShellMakeDirectories(path.substr(0, path.rfind('/')), 0700) && ShellPlaceFile(path, out, 0600, true);
}

}  // namespace

std::string ShellProfilePath() {
  const char *config = getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char *home = getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/veltrane/user.ini";
}

ULONG PrfQueryProfileString(HINI, const char *application, const char *key, const char *fallback, char *buffer,
                            ULONG length) {
  if (buffer == nullptr || length == 0) return 0;
  std::string value;
  if (!FindValue(application, key, &value)) value = fallback != nullptr ? fallback : "";
  size_t copied = std::min<size_t>(value.size(), length - 1);
  memcpy(buffer, value.data(), copied);
  buffer[copied] = '\0';
  return static_cast<ULONG>(copied);
}

bool PrfQueryProfileData(HINI, const char *application, const char *key, void *buffer, ULONG *length) {
  std::string value;
  if (buffer == nullptr || length == nullptr || *length != 4 || !FindValue(application, key, &value)) return false;
  if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long number = strtoull(value.c_str(), nullptr, 10);
  if (number > 0xFFFFFFFFull) return false;
  auto *bytes = static_cast<unsigned char *>(buffer);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(number >> (8 * i));
  return true;
}

std::vector<std::string> ShellProfileApplications() {
  std::vector<std::string> applications;
  for (const Line &line : ReadProfile())
    if (line.kind == Line::SECTION) applications.push_back(line.name);
  return applications;
}

bool PrfWriteProfileString(HINI, const char *application, const char *key, const char *text) {
  if (text == nullptr) return WriteValue(application, key, nullptr);
  std::string value = text;
  return WriteValue(application, key, &value);
}

bool PrfWriteProfileData(HINI, const char *application, const char *key, const void *data, ULONG length) {
  if (data == nullptr || length != 4) return false;
  const auto *bytes = static_cast<const unsigned char *>(data);
  uint32_t number = 0;
  for (int i = 0; i < 4; ++i) number |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  std::string value = std::to_string(number);
  return WriteValue(application, key, &value);
}
