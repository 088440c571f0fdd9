// objects: desktop objects as freedesktop entries. The class, title, setup
// string and location come from the setup script, so they are data: the file
// name is one safe name (never a path), and every value is written by the
// Desktop Entry quoting rules.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "dos/dos.h"
#include "shell/files.h"
#include "shell/shell.h"

namespace {

// KEY=VALUE pairs of a setup string, separated by ";".
std::map<std::string, std::string> ParseSetup(const char *setup) {
  std::map<std::string, std::string> pairs;
  std::string text = setup != nullptr ? setup : "";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(start, end - start);
    size_t equals = pair.find('=');
    if (equals != std::string::npos) {
      std::string key = pair.substr(0, equals);
      for (char &c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      pairs[key] = pair.substr(equals + 1);
    }
    start = end + 1;
  }
  return pairs;
}

std::string HomeBased(const char *variable, const char *fallback) {
  const char *value = getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char *home = getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/" + fallback;
}

// Entries of an install by root go where every user's menu finds them, not
// into root's own home: the first of the system's data directories
// (XDG_DATA_DIRS, /usr/local/share when unset), unless XDG_DATA_HOME names
// a directory of its own.
bool SystemWide() {
  const char *own = getenv("XDG_DATA_HOME");
  return geteuid() == 0 && (own == nullptr || own[0] != '/');
}

std::string DataDirectory() {
  if (!SystemWide()) return HomeBased("XDG_DATA_HOME", ".local/share");
  const char *dirs = getenv("XDG_DATA_DIRS");
  std::string first = dirs != nullptr ? std::string(dirs).substr(0, std::string(dirs).find(':')) : "";
  while (first.size() > 1 && first.back() == '/') first.pop_back();
  return first.size() > 1 && first[0] == '/' ? first : "/usr/local/share";
}

// The Categories value: the setup string's CATEGORIES, its names separated
// by "," or blanks (";" ends the pair), each of letters, digits and "-";
// "Utility;" when it names none.
std::string CategoriesOf(const std::string &given) {
  std::string out, name;
  auto flush = [&] {
    if (!name.empty()) out += name + ";";
    name.clear();
  };
  bool plain = true;
  for (char c : given) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == ',' || c == ' ' || c == '\t') {
      if (plain) flush();
      name.clear();
      plain = true;
    } else if (isalnum(u) || c == '-') {
      name += c;
    } else {
      plain = false;  // a name with anything else is left out
    }
  }
  if (plain) flush();
  return out.empty() ? "Utility;" : out;
}

// A string value of an entry: no line breaks, "\" escaped.
std::string EntryString(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

// One argument of Exec: quoted when it holds a reserved character; "%" doubled.
std::string ExecArgument(const std::string &argument) {
  static const char reserved[] = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
  std::string out = quote ? "\"" : "";
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// The Exec line of a program with its arguments (already split).
std::string ExecLine(const std::string &program, const std::vector<std::string> &arguments) {
  std::string line = ExecArgument(ShellHostName(program));
  for (const std::string &argument : arguments) line += " " + ExecArgument(ShellHostName(argument));
  return line;
}

std::string ProgramEntry(const char *title, const std::map<std::string, std::string> &setup,
                         const std::vector<std::string> &arguments) {
  auto value = [&setup](const char *key) {
    auto found = setup.find(key);
    return found != setup.end() ? found->second : std::string();
  };
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EntryString(title != nullptr && *title ? title : "Program") + "\n";
  text += "Exec=" + EntryString(ExecLine(value("EXENAME"), arguments)) + "\n";
  if (!value("STARTUPDIR").empty()) text += "Path=" + EntryString(ShellHostName(value("STARTUPDIR"))) + "\n";
  if (!value("ICONFILE").empty()) text += "Icon=" + EntryString(ShellHostName(value("ICONFILE"))) + "\n";
  text += "Categories=" + CategoriesOf(value("CATEGORIES")) + "\n";
  text += "Terminal=false\n";
  return text;
}

// The pairs of a setup string with every value but PARAMETERS filled in, and
// the arguments of PARAMETERS, each filled in; false when one does not fit.
bool ExpandSetup(const char *setup, const ShellExpand &expand, std::map<std::string, std::string> *pairs,
                 std::vector<std::string> *arguments) {
  *pairs = ParseSetup(setup);
  for (auto &[key, value] : *pairs) {
    if (key == "PARAMETERS") continue;
    std::string expanded;
    if (!expand(value, &expanded)) return false;
    value = expanded;
  }
  auto parameters = pairs->find("PARAMETERS");
  if (parameters == pairs->end()) return true;
  for (const std::string &argument : ShellSplitParameters(parameters->second)) {
    std::string expanded;
    if (!expand(argument, &expanded)) return false;
    arguments->push_back(expanded);
  }
  return true;
}

std::string FolderEntry(const char *title) {
  return "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=" +
         EntryString(title != nullptr && *title ? title : "Folder") + "\n";
}

}  // namespace

std::string ShellObjectFileName(const char *title, const char *setup, const char *extension) {
  std::map<std::string, std::string> pairs = ParseSetup(setup);
  std::string source = pairs.count("OBJECTID") != 0 ? pairs["OBJECTID"] : (title != nullptr ? title : "");
  std::string name;
  for (char c : source) {
    unsigned char u = static_cast<unsigned char>(c);
    if (isalnum(u) || c == '-' || c == '_' || c == '.') name += c;
    else if (u >= 0x20 && !name.empty() && name.back() != '-') name += '-';
  }
  while (!name.empty() && (name.front() == '.' || name.front() == '-')) name.erase(0, 1);
  while (!name.empty() && name.back() == '-') name.pop_back();
  if (name.empty()) name = "object";
  if (name.size() > 200) name.resize(200);
  return "veltrane-" + name + extension;
}

namespace {

bool IsFolder(const char *classname) { return classname != nullptr && strcasecmp(classname, "WPFolder") == 0; }

bool OnDesktop(const char *classname, const char *location) {
  return !IsFolder(classname) && location != nullptr && strcasecmp(location, "<WP_DESKTOP>") == 0;
}

}  // namespace

std::vector<std::string> ShellObjectFiles(const char *classname, const char *title, const char *setup,
                                          const char *location) {
  bool folder = IsFolder(classname);
  std::string file = ShellObjectFileName(title, setup, folder ? ".directory" : ".desktop");
  std::string data = DataDirectory();
  std::vector<std::string> files{data + (folder ? "/desktop-directories/" : "/applications/") + file};
  // A system-wide install has no user whose desktop it could go on.
  if (OnDesktop(classname, location) && !SystemWide())
    files.push_back(HomeBased("XDG_DESKTOP_DIR", "Desktop") + "/" + file);
  return files;
}

HOBJECT ShellCreateObjectExpanding(const char *classname, const char *title, const char *setup, const char *location,
                                   ULONG flags, const ShellExpand &expand) {
  bool folder = IsFolder(classname);
  std::map<std::string, std::string> pairs;
  std::vector<std::string> arguments;
  if (!folder && !ExpandSetup(setup, expand, &pairs, &arguments)) return 0;
  std::string text = folder ? FolderEntry(title) : ProgramEntry(title, pairs, arguments);
  bool replace = (flags & CO_REPLACEIFEXISTS) != 0;
  std::vector<std::string> files = ShellObjectFiles(classname, title, setup, location);
  // The menu entry decides; the desktop's copy follows it when it can.
  for (size_t i = 0; i < files.size(); ++i) {
    std::string directory = files[i].substr(0, files[i].rfind('/'));
    bool placed = ShellMakeDirectories(directory, 0755) && ShellPlaceFile(files[i], text, 0644, replace);
    if (i == 0 && !placed) return 0;
  }
  static HOBJECT next = 1;
  return next++;
}

HOBJECT WinCreateObject(const char *classname, const char *title, const char *setup, const char *location,
                        ULONG flags) {
  return ShellCreateObjectExpanding(classname, title, setup, location, flags,
                                    [](const std::string &text, std::string *expanded) {
                                      *expanded = text;
                                      return true;
                                    });
}
