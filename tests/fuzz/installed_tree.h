// installed_tree: a small installed product for the fuzz targets of the
// journal and the manifest: files below a root, one folder that is a link
// to a directory outside it, and files outside. The inputs name paths as
// "@ROOT@/..." and "@OUTSIDE@/...", which are replaced by the tree's own
// before the input is read, so that the undo and the removal act inside the
// scratch directory only. After them, Check says whether anything went that
// the input did not name with its size and CRC-32.
#ifndef TESTS_FUZZ_INSTALLED_TREE_H
#define TESTS_FUZZ_INSTALLED_TREE_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace fuzz {

struct TreeFile {
  std::string path;  // absolute
  std::string bytes;
};

struct InstalledTree {
  std::string top, root, outside;
  std::vector<TreeFile> files;           // below root and outside
  std::vector<std::string> directories;  // below root, absolute
};

// Makes the tree anew below the scratch directory.
InstalledTree MakeInstalledTree();
// The input with "@ROOT@" and "@OUTSIDE@" replaced by the tree's paths.
std::string WithTreePaths(const InstalledTree &tree, const uint8_t *data, size_t size);
// True when path lies below the tree (or is its top).
bool InTree(const InstalledTree &tree, const std::string &path);
// Stops with a finding when a file of the tree is gone or changed although
// removable(path, size, crc) says no such file was allowed to go, or a
// directory is gone that removableDirectory(path) does not allow.
void CheckTree(const InstalledTree &tree, const std::function<bool(const std::string &, uint64_t, uint32_t)> &removable,
               const std::function<bool(const std::string &)> &removableDirectory);
// The CRC-32 of the file's bytes.
uint32_t TreeCrc(const std::string &bytes);

}  // namespace fuzz

#endif  // TESTS_FUZZ_INSTALLED_TREE_H
