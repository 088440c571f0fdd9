// check.h (internal): the check of a (expanded) setup script against the
// files packed, with the setup's own parser, and the order in which the
// setup asks for the entries.
#ifndef TOOLS_MKSETUP_CHECK_H
#define TOOLS_MKSETUP_CHECK_H

#include <string>
#include <vector>

#include "mksetup.h"
#include "tree.h"

// The entry names the FILE records ask for, in the order the setup asks:
// every component's files in script order, then the options' files. Each is
// the name of a packed entry (a bare base name resolved to its entry).
struct AskedOrder {
  std::vector<std::string> byComponents, byOptions;
};

// Checks every line the setup reads. Problems: a FILE record whose entry is
// not packed, or whose bare base name fits several entries. Warnings: a
// record read only in part, a size that differs from the file's, a component
// whose size is not the sum of its files, a line the setup ignores, a packed
// file that no FILE record names, a script without a license or a readme.
[[nodiscard]] AskedOrder CheckScript(const std::string &path, const ExpandedScript &script,
                                     const std::vector<Packed> &files);

#endif  // TOOLS_MKSETUP_CHECK_H
