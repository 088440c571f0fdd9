// inputs.h (internal): the files mksetup packs, found from its inputs, and
// the checks of the inputs themselves (names, the output, the stub).
#ifndef TOOLS_MKSETUP_INPUTS_H
#define TOOLS_MKSETUP_INPUTS_H

#include <string>
#include <vector>

#include "mksetup.h"

// A folder's content: its folders (paths below it, parents first) and its
// files, each named prefix + its path below the folder.
struct TreeListing {
  std::vector<std::string> folders;
  std::vector<Packed> files;
};

// Walks a folder in name order, each folder once (by device and inode).
// A symbolic link to a file inside the folder is packed as that file's
// content, with a warning; a link that leaves the folder, a link to a
// folder, a dangling link and anything but a regular file is a problem.
void ListTree(const std::string &root, const std::string &prefix, TreeListing *listing);
// Adds the files of one input: a file by itself under its base name, a
// folder's files under their paths below it.
void CollectInput(const std::string &path, std::vector<Packed> *files);
// Sorts the entries after the first (setup.ins) by name, letter case
// ignored, and reports names that cannot be entries and names that two
// files share or that differ only in case.
void SortAndCheckNames(std::vector<Packed> *files);
// Reports an output that already exists as one of the inputs (the same
// device and inode): writing it would replace a file being packed.
void CheckOutputIsNoInput(const std::string &output, const std::vector<std::string> &others,
                          const std::vector<Packed> &files);
// True when the file is an ELF executable (ET_EXEC, or ET_DYN with an entry
// point, as position-independent programs are); *why says what it is not.
[[nodiscard]] bool IsElfExecutable(const std::string &path, std::string *why);

#endif  // TOOLS_MKSETUP_INPUTS_H
