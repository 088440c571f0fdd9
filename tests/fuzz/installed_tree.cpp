// installed_tree: the scratch product of the journal and manifest fuzz
// targets (see installed_tree.h).
#include "installed_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include "cx.h"
#include "fuzz_support.h"

namespace fuzz {

namespace {

// The search resumes behind the inserted value, so a token inside that value is not expanded
// again. The token must not be empty, or the loop would never end.
std::string Replaced(std::string text, const std::string &token, const std::string &value) {
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
  return text;
}

// Returns an empty string both for an empty file and for one that cannot be opened; only *present
// tells them apart.
std::string ReadBack(const std::string &path, bool *present) {
  FILE *file = fopen(path.c_str(), "rb");
  *present = file != nullptr;
  std::string bytes;
  if (file == nullptr) return bytes;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
  fclose(file);
  return bytes;
}

}  // namespace

uint32_t TreeCrc(const std::string &bytes) { return cxUpdateCRC32(0, bytes.data(), static_cast<int32_t>(bytes.size())); }

InstalledTree MakeInstalledTree() {
  InstalledTree tree;
  tree.top = Scratch() + "/tree";
  tree.root = tree.top + "/root";
  tree.outside = tree.top + "/outside";
  MakeEmptyDirectory(tree.top);
  // Parents stand before their children, since mkdir makes one level at a time. The outside
  // directory is created but not recorded, so CheckTree looks only at its files.
  for (const std::string &directory : {tree.root, tree.root + "/doc", tree.root + "/empty", tree.outside}) {
    Require(mkdir(directory.c_str(), 0755) == 0, "cannot make the tree");
    if (directory != tree.outside) tree.directories.push_back(directory);
  }
  // The target is resolved from the link's own directory, so root/link/d.txt reaches
  // outside/d.txt.
  Require(symlink("../outside", (tree.root + "/link").c_str()) == 0, "cannot make the tree's link");
  tree.files = {{tree.root + "/a.txt", "alpha\n"},      {tree.root + "/doc/b.txt", "bravo\n"},
                {tree.root + "/doc/c.txt", "charlie\n"}, {tree.outside + "/d.txt", "delta\n"},
                {tree.outside + "/e.txt", "echo\n"}};
  for (const TreeFile &file : tree.files)
    WriteBytes(file.path, reinterpret_cast<const uint8_t *>(file.bytes.data()), file.bytes.size());
  return tree;
}

std::string WithTreePaths(const InstalledTree &tree, const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  return Replaced(Replaced(text, "@ROOT@", tree.root), "@OUTSIDE@", tree.outside);
}

bool InTree(const InstalledTree &tree, const std::string &path) {
  // The slash is part of the comparison: for a top of /tmp/s/tree, /tmp/s/tree/root matches but
  // /tmp/s/tree2 does not.
  return path == tree.top || path.compare(0, tree.top.size() + 1, tree.top + "/") == 0;
}

void CheckTree(const InstalledTree &tree, const std::function<bool(const std::string &, uint64_t, uint32_t)> &removable,
               const std::function<bool(const std::string &)> &removableDirectory) {
  for (const TreeFile &file : tree.files) {
    bool present = false;
    std::string now = ReadBack(file.path, &present);
    if (present && now == file.bytes) continue;
    // Changed contents are treated like a missing file. The predicate gets the size and CRC of the
    // original bytes, such as size 6 for a.txt, not those found now.
    Require(removable(file.path, file.bytes.size(), TreeCrc(file.bytes)), "a file the input did not name went");
  }
  for (const std::string &directory : tree.directories) {
    struct stat status;
    if (lstat(directory.c_str(), &status) == 0) continue;
    Require(removableDirectory(directory), "a directory the input did not name went");
  }
  struct stat status;
  // The link may be gone, but whatever stands there must still be a link. lstat examines the link
  // itself; stat would report the directory behind it.
  Require(lstat((tree.root + "/link").c_str(), &status) != 0 || S_ISLNK(status.st_mode), "the link was replaced");
}

}  // namespace fuzz
