// inputs: finds the files mksetup packs. A file given by itself is stored
// under its base name; the files below a folder under their paths below it
// ("doc/README"). The walk visits each folder once (by device and inode), so
// a folder reached again through a mount cannot make it loop, and follows no
// link to a folder; a link to a file inside the folder is packed as a copy of
// that file, one that leaves the folder is refused, so no outside file is
// packed unseen. It also checks the names, the output and the stub.
#include "inputs.h"

#include <dirent.h>
#include <elf.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <set>
#include <utility>

#include "cx.h"
#include "elf/elfimage.h"
#include "elf/elfimage.h"
#include "setup/parser/parser.h"

namespace {

constexpr uint64_t LARGEST_ENTRY = 0xFFFFFFFFull;  // an entry's sizes are 32-bit

struct Walk {
  std::string root;      // the folder as given
  std::string realRoot;  // and with its links resolved
  std::string prefix;
  std::set<std::pair<dev_t, ino_t>> visited;
  TreeListing *listing;
};

const char *BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// True when path (resolved) lies below root (resolved).
bool LiesBelow(const std::string &path, const std::string &root) {
  if (root == "/") return path.size() > 1;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// The permission a file is installed with: an entry records the owner's
// bits only, and the setup gives 0644, or 0755 with the run bit, less the
// write bits without the owner's.
mode_t InstalledPermission(mode_t mode) {
  mode_t permission = (mode & S_IXUSR) ? 0755 : 0644;
  return (mode & S_IWUSR) ? permission : permission & ~static_cast<mode_t>(0222);
}

void AddFile(std::vector<Packed> *files, const std::string &path, const std::string &entry, const struct stat &status) {
  if (static_cast<uint64_t>(status.st_size) > LARGEST_ENTRY) {
    Problem(path, "larger than 4 GiB: an entry cannot hold it");
    return;
  }
  mode_t mode = status.st_mode & 0777, installed = InstalledPermission(mode);
  if ((installed & ~mode) != 0) {
    char text[96];
    snprintf(text, sizeof text, "mode %04o is installed as %04o (an entry keeps the owner's bits only)",
             static_cast<unsigned>(mode), static_cast<unsigned>(installed));
    Warning(path, text);
  }
  files->push_back(Packed{entry, path, static_cast<uint64_t>(status.st_size), status.st_mode, status.st_dev,
                          status.st_ino});
}

// A symbolic link met by the walk: packed as the file it names when that
// file lies inside the folder, else refused.
void AddLink(Walk &walk, const std::string &path, const std::string &relative) {
  struct stat target;
  char real[PATH_MAX];
  if (stat(path.c_str(), &target) != 0 || realpath(path.c_str(), real) == nullptr) {
    Problem(path, "a symbolic link that leads nowhere: not packed");
  } else if (S_ISDIR(target.st_mode)) {
    Problem(path, std::string("a symbolic link to the folder ") + real + ": refused (links to folders are not followed)");
  } else if (!LiesBelow(real, walk.realRoot)) {
    Problem(path, std::string("a symbolic link to ") + real + ", outside " + walk.root + ": refused");
  } else if (!S_ISREG(target.st_mode)) {
    Problem(path, "not a regular file");
  } else {
    Warning(path, std::string("a symbolic link to ") + (real + walk.realRoot.size() + (walk.realRoot == "/" ? 0 : 1)) +
                      ": packed as a copy of that file's content");
    AddFile(&walk.listing->files, path, walk.prefix + relative, target);
  }
}

std::vector<std::string> SortedNames(DIR *directory) {
  std::vector<std::string> names;
  while (dirent *entry = readdir(directory))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  std::sort(names.begin(), names.end());
  return names;
}

void WalkFolder(Walk &walk, const std::string &path, const std::string &relative) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    Problem(path, strerror(errno));
    return;
  }
  if (!walk.visited.insert({status.st_dev, status.st_ino}).second) {
    Warning(path, "this folder was reached before (a loop through a mount): walked once");
    return;
  }
  DIR *directory = opendir(path.c_str());
  if (directory == nullptr) {
    Problem(path, strerror(errno));
    return;
  }
  std::vector<std::string> names = SortedNames(directory);
  closedir(directory);
  for (const std::string &name : names) {
    std::string child = path + "/" + name;
    std::string below = relative.empty() ? name : relative + "/" + name;
    struct stat found;
    if (lstat(child.c_str(), &found) != 0) {
      Problem(child, strerror(errno));
    } else if (S_ISLNK(found.st_mode)) {
      AddLink(walk, child, below);
    } else if (S_ISDIR(found.st_mode)) {
      walk.listing->folders.push_back(below);
      WalkFolder(walk, child, below);
    } else if (S_ISREG(found.st_mode)) {
      AddFile(&walk.listing->files, child, walk.prefix + below, found);
    } else {
      Problem(child, "not a regular file");
    }
  }
}

// Why a name cannot be stored as an entry; empty when it can.
std::string EntryNameFault(const std::string &entry) {
  if (entry.size() > CX_STORED_NAME_MAX) return "the name is longer than 254 characters";
  if (entry.find('\\') != std::string::npos) return "the name holds \"\\\", which entry names take as a folder separator";
  if (!QsSafeEntryName(entry.c_str())) return "the name cannot be an entry name";
  return {};
}

bool SameFile(const struct stat &status, const Packed &file) {
  return status.st_dev == file.device && status.st_ino == file.inode;
}

}  // namespace

void ListTree(const std::string &root, const std::string &prefix, TreeListing *listing) {
  char real[PATH_MAX];
  if (realpath(root.c_str(), real) == nullptr) {
    Problem(root, strerror(errno));
    return;
  }
  Walk walk{root, real, prefix, {}, listing};
  WalkFolder(walk, root, "");
}

void CollectInput(const std::string &path, std::vector<Packed> *files) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    Problem(path, strerror(errno));
  } else if (S_ISDIR(status.st_mode)) {
    TreeListing listing;
    ListTree(path, "", &listing);
    files->insert(files->end(), listing.files.begin(), listing.files.end());
  } else if (!S_ISREG(status.st_mode)) {
    Problem(path, "not a regular file");
  } else {
    AddFile(files, path, BaseName(path), status);
  }
}

void SortAndCheckNames(std::vector<Packed> *files) {
  std::stable_sort(files->begin() + 1, files->end(), [](const Packed &a, const Packed &b) {
    int order = strcasecmp(a.entry.c_str(), b.entry.c_str());
    return order != 0 ? order < 0 : a.entry < b.entry;
  });
  for (size_t i = 1; i < files->size(); ++i) {
    const Packed &file = (*files)[i];
    if (std::string fault = EntryNameFault(file.entry); !fault.empty()) Problem(file.path, fault);
    const Packed &before = (*files)[i - 1];
    if (i < 2 || strcasecmp(file.entry.c_str(), before.entry.c_str()) != 0) continue;
    if (file.entry == before.entry)
      Problem(file.path, "the entry name " + file.entry + " is also that of " + before.path);
    else
      Problem(file.path, "the entry name " + file.entry + " differs from that of " + before.path + " only in case");
  }
}

void CheckOutputIsNoInput(const std::string &output, const std::vector<std::string> &others,
                          const std::vector<Packed> &files) {
  struct stat out;
  if (stat(output.c_str(), &out) != 0) return;
  for (const std::string &other : others) {
    struct stat status;
    if (stat(other.c_str(), &status) == 0 && status.st_dev == out.st_dev && status.st_ino == out.st_ino) {
      Problem(output, "the output is also the input " + other + ": writing it would replace what is read");
      return;
    }
  }
  for (const Packed &file : files)
    if (SameFile(out, file)) {
      Problem(output, "the output is also the input " + file.path + ": writing it would replace what is packed");
      return;
    }
}

bool IsElfExecutable(const std::string &path, std::string *why) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *why = strerror(errno);
    return false;
  }
  ElfReadAt read = [file](uint64_t offset, void *buffer, size_t length) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && fread(buffer, 1, length, file) == length;
  };
  ElfHeader header{};
  ElfHeaderResult result = elf_ReadHeader(read, &header);
  fclose(file);
  const unsigned char nativeOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  if (result == ELF_NOT_ELF) *why = "not an ELF file";
  else if (result == ELF_CUT) *why = "a cut ELF file";
  else if (result != ELF_HEADER_OK || header.data != nativeOrder) *why = "an ELF file for another kind of machine";
  else if (header.type == ET_EXEC || (header.type == ET_DYN && header.entry != 0)) return true;
  else *why = "an ELF file that is no program (a library or an object)";
  return false;
}
