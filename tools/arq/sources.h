// sources: the files that "arq a" adds, found from the names on its
// command line. Each file keeps the path it was named by, made relative: a
// leading "/" and "../" steps are dropped, and the directory they lead to
// is the one the path is taken from. Folders are entered with -r; links to
// files are stored as the files' content; what cannot be stored (links to
// folders, dangling links, empty folders, devices, FIFOs, folders without
// -r) is reported as left out. Folders are listed in name order, so that an
// archive of the same tree holds its entries in the same order.
#ifndef ARQ_SOURCES_H
#define ARQ_SOURCES_H

#include <sys/stat.h>
#include <time.h>


#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace arq {

// One file to add.
struct Source {
  std::string directory;  // the absolute directory that path is relative to
  std::string path;       // the path stored ("/" between folders)
  std::string shown;      // the file's name as the command line leads to it
  time_t modified = 0;
};

class Sources {
 public:
  // report(shown, text, leftOut): a line about a name; leftOut tells that
  // something was not stored (a failure), else it is a note.
  using Report = std::function<void(const std::string &, const std::string &, bool)>;
  // recurse: -r; junkPaths: -j (two files stored under one name are then
  // told); archive: the archive's own file, never added.
  Sources(bool recurse, bool junkPaths, const std::string &archive, Report report);

  // Adds the files that one name of the command line stands for: a file, a
  // folder, or a pattern ("*", "?", "[...]") in the last part of the name.
  void Add(const std::string &name);
  [[nodiscard]] const std::vector<Source> &files() const { return files_; }
  // The name an entry gets: the path, or with -j its last part.
  [[nodiscard]] std::string StoredName(const Source &source) const;

 private:
  enum class Scope { Named, Whole, Pattern };
  struct Place {
    std::string directory, path, shown;
    [[nodiscard]] std::string Host() const;
    [[nodiscard]] Place Below(const std::string &name) const;
  };
  void Visit(const Place &place, Scope scope, bool follow);
  void Walk(const Place &place, Scope scope, const std::string &pattern);
  void Keep(const Place &place, const struct stat &file);
  void Tell(const Place &place, const std::string &text, bool leftOut);

  bool recurse_;
  bool junkPaths_;
  Report report_;
  struct stat archive_ = {};
  bool archiveExists_ = false;
  size_t told_ = 0;                                        // lines reported so far
  std::map<std::string, std::pair<dev_t, ino_t>> taken_;  // stored names and their files
  std::vector<Source> files_;
};

}  // namespace arq

#endif  // ARQ_SOURCES_H
