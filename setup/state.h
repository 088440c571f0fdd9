// state.h: the setup state, one process-wide record of a run, which owns the
// records of the setup script (setup/parser/records.h). Every part of the setup program reads and writes these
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
#include "setup/parser/parser.h"
#include "shell/shell.h"

static_assert(QS_PATH_SIZE == DOS_PATH_SIZE, "record paths are host paths");

// Install types, matched as bits against a component's `types`.
enum : int32_t { QS_TYPICAL = 1, QS_COMPACT = 2, QS_CUSTOM = 4 };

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

#endif  // SETUP_STATE_H
