// Fuzz target: the manifest reader, the uninstall's plan and the removal. The
// input is a manifest whose paths name a small installed tree (a folder in
// it is a link to files outside). Whatever the manifest says, the removal
// never takes a file it does not name below its root with its size and
// CRC-32 (so never one reached through the link), and never a directory it
// does not name; a plan never holds a path that is not plain, nor a protected
// root. Only plans whose root lies in the tree are carried out.
#include <stdlib.h>

#include "fuzz_support.h"
#include "installed_tree.h"
#include "setup/manifest.h"
#include "setup/uninstall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool prepared = [] {
    setenv("HOME", fuzz::Scratch().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (fuzz::Scratch() + "/config").c_str(), 1);
    return true;
  }();
  (void)prepared;
  fuzz::InstalledTree tree = fuzz::MakeInstalledTree();
  QsManifest manifest;
  std::string error;
  if (!QsParseManifest(fuzz::WithTreePaths(tree, data, size), &manifest, &error)) return 0;
  QsRemoval removal;
  std::string why;
  if (!QsPlanRemoval(manifest, &removal, &why)) return 0;
  fuzz::Require(!QsProtectedPath(removal.root), "a protected root was planned");
  for (const QsManifestFile &file : removal.files) fuzz::Require(QsPlainRelativePath(file.path), "a path not plain");
  for (const std::string &directory : removal.directories)
    fuzz::Require(directory == "." || QsPlainRelativePath(directory), "a directory not plain");
  if (!fuzz::InTree(tree, removal.root)) return 0;
  std::string root = removal.root;
  (void)QsRemove(removal, manifest.product, false);  // the tree below tells what was removed
  auto joined = [&](const std::string &relative) { return relative == "." ? root : root + "/" + relative; };
  fuzz::CheckTree(
      tree,
      [&](const std::string &path, uint64_t bytes, uint32_t crc) {
        for (const QsManifestFile &file : removal.files)
          if (joined(file.path) == path && file.size == bytes && file.crc == crc) return true;
        return false;
      },
      [&](const std::string &path) {
        for (const std::string &directory : removal.directories)
          if (joined(directory) == path) return true;
        return false;
      });
  return 0;
}
