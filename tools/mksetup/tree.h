// tree.h (internal): the lines mksetup expands and the setup never sees.
//
//   TREE;SOURCE-FOLDER;TARGET
//
// inside a COMPONENT (or an OPTION) stands for the folder's content: one
// DIRECTORY record for TARGET and one for each folder below it, then one FILE
// record per file, in name order. The entries are named by their paths below
// the source folder, behind the folder's own name ("doc/README" for
// TREE;files/doc;<INSTALLDEST>\doc; a name that another TREE line took
// already gets "-2", "-3", ...). A relative SOURCE-FOLDER is taken from the
// script's folder. A component holding a TREE line gets its size filled in
// from its files. The stored setup.ins is the expanded script: plain script,
// as every setup program reads it.
#ifndef TOOLS_MKSETUP_TREE_H
#define TOOLS_MKSETUP_TREE_H

#include <string>
#include <vector>

#include "mksetup.h"

struct ExpandedScript {
  std::string text;
  std::vector<int> origins;  // per line of text: the number of the script line it comes from
  bool expanded = false;     // the script held TREE lines
};

// Expands the TREE lines of a script's text, adding the files of each tree to
// files. Problems are reported with the script's path and line.
[[nodiscard]] ExpandedScript ExpandTrees(const std::string &scriptPath, const std::string &text,
                                         std::vector<Packed> *files);

#endif  // TOOLS_MKSETUP_TREE_H
