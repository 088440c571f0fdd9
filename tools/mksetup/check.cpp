// check: reads the (expanded) script as the setup will, with its parser, and
// checks each record against the files packed; the FILE records give the
// order in which the setup asks for the entries. A bare base name in a FILE
// record stands for the one entry below some folder with that base name, as
// the setup's bridge finds it; several such entries are a problem.
#include "check.h"

#include <stdio.h>
#include <string.h>

#include <set>

#include "setup/parser/entries.h"
#include "setup/parser/parser.h"

namespace {

constexpr size_t UNNAMED_SHOWN = 20;  // files without a FILE record named one by one; the rest counted

struct ComponentSum {
  std::string where, name;
  uint64_t declared = 0, files = 0;
};

// The script read line by line as the setup reads it, with the number of
// the script line each piece comes from.
class ScriptReader {
 public:
  ScriptReader(const std::string &path, const ExpandedScript &script)
      : path_(path), script_(script), file_(fmemopen(const_cast<char *>(script.text.data()), script.text.size(), "rb")),
        line_(QS_RECORD_LINE_SIZE) {}
  ~ScriptReader() {
    if (file_ != nullptr) fclose(file_);
  }
  ScriptReader(const ScriptReader &) = delete;
  ScriptReader &operator=(const ScriptReader &) = delete;

  // The next piece of at most size - 1 bytes; false at the end.
  bool Next(size_t size) {
    if (file_ == nullptr || !QsReadLine(file_, line_.data(), size)) return false;
    index_ = next_;
    if (strchr(line_.data(), '\n') != nullptr) ++next_;
    return true;
  }
  // The piece ended before its line did (it was cut at the buffer's size).
  bool Cut() const { return strchr(line_.data(), '\n') == nullptr && !feof(file_); }
  char *Text() { return line_.data(); }
  std::string Where() const {
    int number = index_ < script_.origins.size() ? script_.origins[index_] : static_cast<int>(index_) + 1;
    return path_ + ":" + std::to_string(number);
  }

 private:
  std::string path_;
  const ExpandedScript &script_;
  FILE *file_;
  std::vector<char> line_;
  size_t index_ = 0, next_ = 0;
};

class Checker {
 public:
  Checker(const std::string &path, const ExpandedScript &script, const std::vector<Packed> &files)
      : reader_(path, script), files_(files), path_(path), text_(script.text) {
    for (const Packed &file : files) {
      QsIndexEntry(&entries_, file.entry);
      sizes_[QsFoldEntryName(file.entry)] = &file;
    }
  }

  AskedOrder Run() {
    CheckHead();
    CheckRecords();
    WarnUnnamed();
    WarnMissingSection("BEGINLEGALAGREEMENT", "ENDLEGALAGREEMENT", "license", "License");
    WarnMissingSection("BEGINREADME", "ENDREADME", "readme", "Readme");
    return asked_;
  }

 private:
  void CheckHead() {
    if (!reader_.Next(QS_NAME_LINE_SIZE)) Problem(reader_.Where(), "the script has no product name");
    else if (reader_.Cut()) Warning(reader_.Where(), "the product name is longer than 254 characters");
    if (!reader_.Next(QS_VERSION_LINE_SIZE)) Problem(reader_.Where(), "the script has no version line");
    else if (reader_.Cut()) Warning(reader_.Where(), "the version is longer than 14 characters");
  }

  void CheckRecords() {
    ComponentSum component;
    bool owner = false;
    std::vector<std::string> *askedHere = &asked_.byComponents;
    while (reader_.Next(QS_RECORD_LINE_SIZE)) {
      char *line = reader_.Text();
      QsLineKind kind = QsClassifyLine(line);
      if (kind == QS_LINE_END) break;
      UtilsCleanLine(line);
      if (kind == QS_LINE_COMPONENT) {
        CheckSum(component);
        CompRecord record{};
        if (!QsParseComponent(line, &record)) Warning(reader_.Where(), "the setup reads this component only in part");
        component = ComponentSum{reader_.Where(), record.name, record.size, 0};
        owner = true;
        askedHere = &asked_.byComponents;
      } else if (kind == QS_LINE_OPTION) {
        CheckSum(component);
        component = ComponentSum{};
        owner = true;
        askedHere = &asked_.byOptions;
      } else if (kind == QS_LINE_OTHER && line[0] != '\0') {
        Warning(reader_.Where(), "the setup ignores this line");
      } else if (kind != QS_LINE_COMMENT && kind != QS_LINE_OTHER) {
        if (!owner) Warning(reader_.Where(), "the setup ignores this record: no COMPONENT or OPTION line above it");
        else CheckRecord(line, kind, component.where.empty() ? nullptr : &component, askedHere);
      }
    }
    CheckSum(component);
  }

  void CheckRecord(const char *line, QsLineKind kind, ComponentSum *component, std::vector<std::string> *asked) {
    bool complete = true;
    if (kind == QS_LINE_FILE) {
      FileRecord record{};
      complete = QsParseFile(line, &record);
      if (component != nullptr) component->files += record.size;
      if (record.name[0] != '\0') CheckFileEntry(record, asked);
    } else if (kind == QS_LINE_DIRECTORY) {
      DirRecord record{};
      complete = QsParseDirectory(line, &record);
    } else if (kind == QS_LINE_OBJECT) {
      ObjectRecord record{};
      complete = QsParseObject(line, &record);
    } else if (kind == QS_LINE_EXECUTE) {
      ExecRecord record{};
      complete = QsParseExecute(line, &record);
    }
    if (!complete)
      Warning(reader_.Where(), "the setup reads this record only in part (a field is empty, missing or not a number)");
  }

  void CheckFileEntry(const FileRecord &record, std::vector<std::string> *asked) {
    std::string entry;
    std::vector<std::string> candidates;
    switch (QsFindEntry(entries_, record.name, &entry, &candidates)) {
      case QS_ENTRY_MISSING:
        Problem(reader_.Where(), std::string("FILE entry ") + record.name + " is not packed");
        return;
      case QS_ENTRY_AMBIGUOUS:
        Problem(reader_.Where(), std::string("FILE entry ") + record.name + " could be any of " + List(candidates) +
                                     ": name it with its folder");
        return;
      case QS_ENTRY_FOUND: break;
    }
    asked->push_back(entry);
    named_.insert(QsFoldEntryName(entry));
    const Packed *packed = sizes_[QsFoldEntryName(entry)];
    if (packed->size != record.size)
      Warning(reader_.Where(), std::string("FILE ") + record.name + " says " + std::to_string(record.size) +
                                   " bytes, the file has " + std::to_string(packed->size));
  }

  static std::string List(const std::vector<std::string> &names) {
    std::string text;
    for (const std::string &name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
  }

  static void CheckSum(const ComponentSum &component) {
    if (!component.where.empty() && component.declared != component.files)
      Warning(component.where, "component " + component.name + " has size " + std::to_string(component.declared) +
                                   ", its files add up to " + std::to_string(component.files));
  }

  // Packed files that no FILE record names are carried but never installed.
  void WarnUnnamed() {
    size_t unnamed = 0;
    for (size_t i = 1; i < files_.size(); ++i) {
      if (named_.count(QsFoldEntryName(files_[i].entry)) != 0) continue;
      if (++unnamed <= UNNAMED_SHOWN)
        Warning(files_[i].path, "packed as " + files_[i].entry + ", but no FILE record names it: it is never installed");
    }
    if (unnamed > UNNAMED_SHOWN)
      Warning(path_, std::to_string(unnamed - UNNAMED_SHOWN) + " more packed files that no FILE record names");
  }

  // The License and Readme panels are always shown; without its section a
  // panel shows an empty text (the License panel asks to accept it).
  void WarnMissingSection(const char *begin, const char *end, const char *what, const char *panel) {
    if (text_.find(begin) != std::string::npos) return;
    Warning(path_, std::string("no ") + what + " (" + begin + " ... " + end + "): the " + panel +
                       " panel shows an empty text");
  }

  ScriptReader reader_;
  const std::vector<Packed> &files_;
  std::string path_;
  const std::string &text_;
  QsEntryIndex entries_;
  std::unordered_map<std::string, const Packed *> sizes_;
  std::set<std::string> named_;
  AskedOrder asked_;
};

}  // namespace

AskedOrder CheckScript(const std::string &path, const ExpandedScript &script, const std::vector<Packed> &files) {
  return Checker(path, script, files).Run();
}
