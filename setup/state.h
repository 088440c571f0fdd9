// state.h: the setup state, one process-wide record of a run, and the records
// of the setup script. Every part of the setup program reads and writes these
// directly; the main thread writes them, except that the copy worker reads the
// component list and `dest` while the Copying panel is on top.
#ifndef SETUP_STATE_H
#define SETUP_STATE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>

#include "dos/dos.h"
#include "pm/pm.h"
#include "shell/shell.h"

// Field sizes, terminating NUL included. Texts that are only shown are cut to
// their field; paths (and texts that become paths) use the host's path size and
// a value that does not fit fails its record instead of naming another file.
constexpr size_t QS_NAME_SIZE = 256;      // prodname, title: 255 characters
constexpr size_t QS_VERSION_SIZE = 16;    // prodversion: 15 characters
constexpr size_t QS_PATH_SIZE = DOS_PATH_SIZE;
constexpr size_t QS_SHORT_SIZE = 64;      // component and file names, classes, titles: 63
constexpr size_t QS_DESC_SIZE = 512;      // component description: 511
constexpr size_t QS_OPTION_SIZE = 576;    // option name: 575

// Install types, matched as bits against a component's `types`.
enum : int32_t { QS_TYPICAL = 1, QS_COMPACT = 2, QS_CUSTOM = 4 };

// A product may carry tens of thousands of files: directory and file records
// hold their paths in strings of the length they have (at most
// QS_PATH_SIZE - 1 characters), not in buffers of the largest path.
struct DirRecord {
  std::string path;
  std::string fullpath;
  DirRecord *next;
};

struct FileRecord {
  char name[QS_SHORT_SIZE];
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

constexpr int QS_PANEL_COUNT = 10;

// The setup state.
extern char prodname[QS_NAME_SIZE];
extern char prodversion[QS_VERSION_SIZE];
extern char title[QS_NAME_SIZE];
extern char dest[QS_PATH_SIZE];
extern char tempdir[QS_PATH_SIZE];
extern const char *holdtemp;
extern char srcfile[QS_PATH_SIZE];
extern char insfile[QS_PATH_SIZE];
extern int32_t itype;
extern int32_t upgrade;
extern int32_t older;
extern CompRecord *comp;
extern OptRecord *opt;
extern uint64_t disktotal;
extern int32_t cur;
extern uint32_t buts;
extern int32_t finished;
extern HWND Main;
extern HWND Panels[QS_PANEL_COUNT];
extern HSWITCH hswitch;
extern HAB Hab;
extern HMQ Hmq;
extern HBITMAP check;
extern HBITMAP nocheck;
extern PFNWP OldCompListProc;

// How the run ends (exit status): 0 after Finish, 1 declined or exited, 2
// aborted, or a file that could not be installed in a run without a person.
enum QsOutcome : int { QS_FINISHED = 0, QS_DECLINED = 1, QS_ABORTED = 2 };
extern std::atomic<int> qsFileFailures;  // failed copies of this run
extern bool qsUnattended;                 // no person answers (unattended or response file)
extern std::string qsUninstaller;         // the uninstall program this run placed, below `dest`; empty for none

// Puts the setup state back to its start values and frees the script's records.
void QsResetState();

// Copies text into a field of size bytes, cut to fit (texts that are only shown).
void QsCopyCut(char *field, size_t size, const char *text);
// Copies text into a field only when it fits whole; false (field emptied) when not.
bool QsCopyWhole(char *field, size_t size, const char *text);

#endif  // SETUP_STATE_H
