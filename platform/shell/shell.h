// shell.h: the desktop shell services of the setup program on a freedesktop
// system: the per-user profile (an INI file), desktop objects (.desktop
// entries and menu directories), program starts in a new session without a
// shell, and the task list.
#ifndef PLATFORM_SHELL_H
#define PLATFORM_SHELL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "pm/pm.h"

// ---------------------------------------------------------------------------
// Profile: $XDG_CONFIG_HOME/veltrane/user.ini (default ~/.config/...), one
// section per application, one line per key. Names and values come back
// exactly as written (blanks, "[", "]", "=", ";", "#" and control characters
// are escaped in the file). Every write replaces the file atomically.
// ---------------------------------------------------------------------------
typedef uintptr_t HINI;
constexpr HINI HINI_USERPROFILE = 0xFFFFFFFFu;

// The profile file in use.
[[nodiscard]] std::string ShellProfilePath();
// Copies the value (or the default when the key is missing) into buffer, cut
// to length - 1 bytes and a NUL; the length copied, which callers need not
// look at: the text is the answer, and a missing key reads as the default.
ULONG PrfQueryProfileString(HINI ini, const char *application, const char *key, const char *fallback,
                            char *buffer, ULONG length);
// 4-byte values are kept as decimal numbers. False (buffer unchanged) when the
// key is missing or does not hold a value of *length bytes.
[[nodiscard]] bool PrfQueryProfileData(HINI ini, const char *application, const char *key, void *buffer, ULONG *length);
// NULL text removes the key (and the application's section once it holds no key).
[[nodiscard]] bool PrfWriteProfileString(HINI ini, const char *application, const char *key, const char *text);
// The names of the applications (sections) of the profile, in file order.
[[nodiscard]] std::vector<std::string> ShellProfileApplications();
// Only 4-byte values (little-endian integers) are stored.
[[nodiscard]] bool PrfWriteProfileData(HINI ini, const char *application, const char *key, const void *data,
                                       ULONG length);

// ---------------------------------------------------------------------------
// Desktop objects. A program object ("WPProgram" or any class but a folder)
// becomes $XDG_DATA_HOME/applications/veltrane-NAME.desktop, also put on the
// desktop ($XDG_DESKTOP_DIR, default ~/Desktop) when its location is
// "<WP_DESKTOP>"; a folder ("WPFolder") becomes a menu directory in
// $XDG_DATA_HOME/desktop-directories. As root (without XDG_DATA_HOME) both go
// into the system's data directory, the first of XDG_DATA_DIRS
// (/usr/local/share by default), and nothing onto a desktop. NAME is the
// setup string's OBJECTID, or else the title, made one safe file name. The
// setup string's EXENAME, PARAMETERS, STARTUPDIR and ICONFILE give Exec, Path
// and Icon, with drive-letter names mapped to host paths and quoted by the
// entry rules; CATEGORIES ("Office,WordProcessor": "," since ";" ends a
// setting) gives Categories, "Utility;" when it is not given.
// ---------------------------------------------------------------------------
typedef uintptr_t HOBJECT;
constexpr ULONG CO_FAILIFEXISTS = 0;
constexpr ULONG CO_REPLACEIFEXISTS = 2;
// 0 when the object exists already (CO_FAILIFEXISTS) or cannot be written.
[[nodiscard]] HOBJECT WinCreateObject(const char *classname, const char *title, const char *setup, const char *location,
                                      ULONG flags);
// Fills in the tokens of one value: a setup string's value or one argument
// of a program. False when the result does not fit (the object or the start
// then fails).
using ShellExpand = std::function<bool(const std::string &text, std::string *expanded)>;
// WinCreateObject with the setup string split into its KEY=VALUE pairs, and
// the value of PARAMETERS into its arguments, before expand fills in each
// value and each argument: whatever expand puts in (";", "=", quotes,
// blanks) stays inside its value and never makes another pair or argument.
[[nodiscard]] HOBJECT ShellCreateObjectExpanding(const char *classname, const char *title, const char *setup,
                                                 const char *location, ULONG flags, const ShellExpand &expand);
// The files WinCreateObject writes for an object: its menu entry (or menu
// directory), then its copy on the desktop when it has one.
[[nodiscard]] std::vector<std::string> ShellObjectFiles(const char *classname, const char *title, const char *setup,
                                                        const char *location);
// The file name (without directory) an object of that title and setup string gets.
[[nodiscard]] std::string ShellObjectFileName(const char *title, const char *setup, const char *extension);

// ---------------------------------------------------------------------------
// Program start. The parameter text is split at blanks, double quotes keeping
// blanks inside an argument; drive-letter names are mapped to host paths. A
// bare program name is looked up on PATH (empty and "." entries skipped). The
// program runs in a new session with /dev/null as input (and as output when
// quietOutput is set), gets no descriptor of the setup, and is not waited for.
// ---------------------------------------------------------------------------
struct STARTDATA {
  uint16_t Length;
  uint16_t Related;
  uint16_t FgBg;
  uint16_t TraceOpt;
  const char *PgmTitle;
  const char *PgmName;
  const char *PgmInputs;
  uint16_t SessionType;
  uint16_t PgmControl;
};
constexpr uint16_t SSF_RELATED_INDEPENDENT = 0, SSF_RELATED_CHILD = 1;
constexpr uint16_t SSF_FGBG_FORE = 0, SSF_FGBG_BACK = 1;
constexpr uint16_t SSF_TYPE_WINDOWABLEVIO = 2, SSF_TYPE_PM = 3;
constexpr uint16_t SSF_CONTROL_VISIBLE = 0, SSF_CONTROL_INVISIBLE = 1;

// 0, or an error number of dos.h (ERROR_FILE_NOT_FOUND when the program is not found).
[[nodiscard]] uint32_t DosStartSession(const STARTDATA *start, ULONG *session, pid_t *process);
// DosStartSession with the parameter text split into arguments before
// expand fills in each one, so that what expand puts in (blanks, quotes)
// never makes another argument. ERROR_INVALID_PARAMETER when an argument
// does not fit.
[[nodiscard]] uint32_t ShellStartExpanding(const STARTDATA *start, const ShellExpand &expand, ULONG *session,
                                           pid_t *process);
// Sends started programs' output to /dev/null (a terminal front end owns the screen).
void ShellQuietPrograms(bool quiet);
[[nodiscard]] std::vector<std::string> ShellSplitParameters(const std::string &parameters);
// A drive-letter name ("C:\APPS\X") as its host path; any other text unchanged.
[[nodiscard]] std::string ShellHostName(const std::string &name);

// ---------------------------------------------------------------------------
// Task list: the entries of this process (a window title a desktop may show).
// ---------------------------------------------------------------------------
enum : ULONG { SWL_INVISIBLE = 0x01, SWL_JUMPABLE = 0x02, SWL_VISIBLE = 0x04 };
struct SWCNTRL {
  HWND hwnd;
  HWND hwndIcon;
  uintptr_t hprog;
  ULONG idProcess;
  ULONG idSession;
  ULONG uchVisibility;
  ULONG fbJump;
  char szSwtitle[256];
  ULONG bProgType;
};
typedef uintptr_t HSWITCH;
[[nodiscard]] HSWITCH WinAddSwitchEntry(const SWCNTRL *entry);
ULONG WinRemoveSwitchEntry(HSWITCH entry);
// The titles of the entries now in the list.
[[nodiscard]] std::vector<std::string> ShellSwitchTitles();

#endif  // PLATFORM_SHELL_H
