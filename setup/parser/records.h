// records.h: the in-memory form of the setup script: component and option
// records with their directory, file, object and execute lists, each a singly
// linked list in file order, and the sizes of their fields.
#ifndef SETUP_PARSER_RECORDS_H
#define SETUP_PARSER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Field sizes, terminating NUL included. Texts that are only shown are cut to
// their field; paths (and texts that become paths) use the host's path size
// (PATH_MAX) and a value that does not fit fails its record instead of naming
// another file.
constexpr size_t QS_NAME_SIZE = 256;      // prodname, title: 255 characters
constexpr size_t QS_VERSION_SIZE = 16;    // prodversion: 15 characters
constexpr size_t QS_PATH_SIZE = 4096;
constexpr size_t QS_SHORT_SIZE = 64;      // component names, classes, titles: 63
constexpr size_t QS_DESC_SIZE = 512;      // component description: 511
constexpr size_t QS_OPTION_SIZE = 576;    // option name: 575
// A file record's entry name: an archive entry name holds at most 254
// characters (folders included), so every stored name fits.
constexpr size_t QS_ENTRY_SIZE = 255;

// A product may carry tens of thousands of files: directory and file records
// hold their paths in strings of the length they have (at most
// QS_PATH_SIZE - 1 characters), not in buffers of the largest path.
struct DirRecord {
  std::string path;
  std::string fullpath;
  DirRecord *next;
};

struct FileRecord {
  char name[QS_ENTRY_SIZE];
  std::string target;
  std::string fulltarget;
  uint32_t size;
  uint32_t flags;  // bit 0: keep an existing target
  FileRecord *next;
};

struct ObjectRecord {
  char classname[QS_SHORT_SIZE];
  char objtitle[QS_SHORT_SIZE];
  char setupstr[QS_PATH_SIZE];
  char fullsetupstr[QS_PATH_SIZE];
  char location[QS_PATH_SIZE];
  ObjectRecord *next;
};

struct ExecRecord {
  char program[QS_PATH_SIZE];
  char params[QS_PATH_SIZE];
  char fullparams[QS_PATH_SIZE];
  ExecRecord *next;
};

// What a component and an option both carry.
struct ActionLists {
  DirRecord *dirs;
  FileRecord *files;
  ObjectRecord *objects;
  ExecRecord *executes;
};

struct CompRecord : ActionLists {
  char name[QS_SHORT_SIZE];
  char desc[QS_DESC_SIZE];
  uint32_t bits;
  uint32_t types;
  uint32_t size;
  int32_t selected;
  CompRecord *next;
};

struct OptRecord : ActionLists {
  char name[QS_OPTION_SIZE];
  OptRecord *next;
};

#endif  // SETUP_PARSER_RECORDS_H
