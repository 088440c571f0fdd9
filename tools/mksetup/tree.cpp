// tree: expands the TREE lines of a setup script into DIRECTORY and FILE
// records (see tree.h) and fills in the size of each component that holds
// one. Every other line is kept byte for byte. The folders walked are the
// vendor's; names that a record line cannot hold (a line end, or ";" in a
// FILE record) are problems, never written into the script.
#include "tree.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <set>

#include "inputs.h"
#include "setup/parser/entries.h"
#include "setup/parser/parser.h"

namespace {

constexpr uint64_t LARGEST_SIZE = 0xFFFFFFFFull;  // a COMPONENT size is 32-bit

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string Cleaned(const std::string &line) {
  std::string clean = line;
  UtilsCleanLine(clean.data());
  return clean.c_str();
}

std::string WithBackslashes(std::string path) {
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

// The first folder of each entry name, letter case ignored.
std::set<std::string> TopFolders(const std::vector<Packed> &files) {
  std::set<std::string> folders;
  for (const Packed &file : files)
    if (size_t slash = file.entry.find('/'); slash != std::string::npos)
      folders.insert(QsFoldEntryName(file.entry.substr(0, slash)));
  return folders;
}

class Expansion {
 public:
  Expansion(const std::string &scriptPath, std::vector<Packed> *files)
      : scriptPath_(scriptPath), files_(files), taken_(TopFolders(*files)) {
    size_t slash = scriptPath.find_last_of('/');
    scriptFolder_ = slash == std::string::npos ? "." : scriptPath.substr(0, slash == 0 ? 1 : slash);
  }

  ExpandedScript Run(const std::string &text) {
    std::vector<std::string> lines = SplitLines(text);
    bool records = true;
    for (size_t i = 0; i < lines.size(); ++i) {
      int number = static_cast<int>(i) + 1;
      if (i < 2 || !records) {
        Emit(lines[i], number);
        continue;
      }
      std::string clean = Cleaned(lines[i]);
      QsLineKind kind = QsClassifyLine(clean.c_str());
      if (kind == QS_LINE_END) records = false;
      if (kind == QS_LINE_END || kind == QS_LINE_COMPONENT || kind == QS_LINE_OPTION) FinishComponent();
      if (kind == QS_LINE_COMPONENT) StartOwner(true);
      if (kind == QS_LINE_OPTION) StartOwner(false);
      if (kind == QS_LINE_FILE) CountFile(clean);
      if (kind == QS_LINE_OTHER && clean.compare(0, 5, "TREE;") == 0) {
        ExpandTree(clean, number);
        result_.expanded = true;
      } else {
        Emit(lines[i], number);
      }
    }
    FinishComponent();
    for (const std::string &line : out_) result_.text += line;
    return result_;
  }

 private:
  std::string Where(int number) const { return scriptPath_ + ":" + std::to_string(number); }

  void Emit(const std::string &line, int number) {
    out_.push_back(line);
    result_.origins.push_back(number);
  }

  void StartOwner(bool component) {
    owned_ = true;
    inComponent_ = component;
    componentLine_ = out_.size();
    componentHasTree_ = false;
    componentFiles_ = 0;
  }

  void CountFile(const std::string &clean) {
    FileRecord record{};
    // A line read only in part counts as the setup reads it; the script check warns of it.
    (void)QsParseFile(clean.c_str(), &record);
    componentFiles_ += record.size;
  }

  // Writes the sum of its files into the size field of a component that holds a TREE line.
  void FinishComponent() {
    if (!inComponent_ || !componentHasTree_) return;
    inComponent_ = false;
    std::string &line = out_[componentLine_];
    std::string where = Where(result_.origins[componentLine_]);
    if (componentFiles_ > LARGEST_SIZE) {
      Problem(where, "the component's files add up to " + std::to_string(componentFiles_) +
                         " bytes, more than its size field holds (4 GiB - 1)");
      return;
    }
    // COMPONENT;bits;types;size;...: the size lies between the third and the fourth ";".
    size_t start = 0;
    for (int separators = 0; separators < 3 && start != std::string::npos; ++separators)
      start = line.find(';', separators == 0 ? 0 : start + 1);
    size_t end = start == std::string::npos ? start : line.find(';', start + 1);
    if (end == std::string::npos) {
      Problem(where, "the COMPONENT line has no size field for its TREE files");
      return;
    }
    line.replace(start + 1, end - start - 1, std::to_string(componentFiles_));
  }

  // The entry names' first folder for a tree: the source folder's name, made unique.
  std::string Prefix(const std::string &source) {
    char real[PATH_MAX];
    std::string name = realpath(source.c_str(), real) != nullptr ? real : source;
    name = name.substr(name.find_last_of('/') + 1);
    if (name.empty() || !QsSafeEntryName(name.c_str())) name = "tree";
    std::string prefix = name;
    for (int n = 2; taken_.count(QsFoldEntryName(prefix)) != 0; ++n) prefix = name + "-" + std::to_string(n);
    taken_.insert(QsFoldEntryName(prefix));
    return prefix;
  }

  // A name a generated record line cannot hold; empty when it can.
  static std::string LineFault(const std::string &name, bool fileRecord) {
    if (name.find_first_of("\r\n") != std::string::npos) return "the name holds a line end";
    if (fileRecord && name.find(';') != std::string::npos) return "the name holds \";\", which a FILE record cannot";
    return {};
  }

  void EmitRecord(const std::string &record, int number) { Emit(record + "\n", number); }

  void ExpandTree(const std::string &clean, int number) {
    size_t split = clean.find(';', 5);
    std::string source = split == std::string::npos ? "" : clean.substr(5, split - 5);
    std::string target = split == std::string::npos ? "" : clean.substr(split + 1);
    while (target.size() > 1 && (target.back() == '\\' || target.back() == '/')) target.pop_back();
    if (source.empty() || target.empty()) {
      Problem(Where(number), "a TREE line reads TREE;SOURCE-FOLDER;TARGET");
      return;
    }
    if (!owned_) Problem(Where(number), "a TREE line before any COMPONENT or OPTION: the setup would ignore it");
    std::string folder = source[0] == '/' ? source : scriptFolder_ + "/" + source;
    struct stat status;
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      Problem(Where(number), "TREE source " + folder + " is not a folder");
      return;
    }
    std::string prefix = Prefix(folder);
    TreeListing listing;
    ListTree(folder, prefix + "/", &listing);
    EmitRecord("DIRECTORY;" + target, number);
    for (const std::string &below : listing.folders) {
      if (std::string fault = LineFault(below, false); !fault.empty()) Problem(folder + "/" + below, fault);
      else EmitRecord("DIRECTORY;" + target + "\\" + WithBackslashes(below), number);
    }
    for (const Packed &file : listing.files) AddFileRecord(file, prefix, target, number);
    files_->insert(files_->end(), listing.files.begin(), listing.files.end());
    componentHasTree_ = true;
  }

  void AddFileRecord(const Packed &file, const std::string &prefix, const std::string &target, int number) {
    std::string installed = target + "\\" + WithBackslashes(file.entry.substr(prefix.size() + 1));
    if (std::string fault = LineFault(file.entry, true); !fault.empty()) {
      Problem(file.path, fault);
    } else if (installed.size() >= QS_PATH_SIZE) {
      Problem(file.path, "its target " + installed.substr(0, 60) + "... is longer than a path may be");
    } else {
      EmitRecord("FILE;0;" + file.entry + ";" + installed + ";" + std::to_string(file.size), number);
      componentFiles_ += file.size;
    }
  }

  std::string scriptPath_, scriptFolder_;
  std::vector<Packed> *files_;
  std::set<std::string> taken_;
  std::vector<std::string> out_;
  ExpandedScript result_;
  bool owned_ = false, inComponent_ = false, componentHasTree_ = false;
  size_t componentLine_ = 0;
  uint64_t componentFiles_ = 0;
};

}  // namespace

ExpandedScript ExpandTrees(const std::string &scriptPath, const std::string &text, std::vector<Packed> *files) {
  return Expansion(scriptPath, files).Run(text);
}
