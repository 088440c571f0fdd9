// session: program starts and the task list. The program name and its
// parameters come from the setup script: they are passed as an argument
// vector to posix_spawn, never through a shell.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "dos/dos.h"
#include "shell/shell.h"

// Starts programs as separate processes and keeps a list of window titles for this process. A
// start goes through ShellStartExpanding: FindProgram settles the path, ShellSplitParameters cuts
// the parameter text, each piece is expanded and mapped to a host name, and only then is the child
// spawned. DosStartSession is the same path with an expander that changes nothing. The title list
// is shared state behind SwitchLock, and the quiet flag is atomic, so it is read without that
// lock.
extern char **environ;

namespace {

std::atomic<bool> quietPrograms{false};

bool IsExecutableFile(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file to run: a name with a directory or drive as mapped; a bare name
// from PATH, whose empty and "." entries are skipped (no program is taken
// from the current directory by accident).
std::string FindProgram(const std::string &program) {
  if (program.empty()) return "";
  if (program.find('/') != std::string::npos || program.find('\\') != std::string::npos ||
      dos_DriveOfName(program.c_str()) >= 0) {
    char host[DOS_PATH_SIZE];
    if (dos_HostPath(program.c_str(), host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return "";
    return host;
  }
  const char *path = getenv("PATH");
  std::string entries = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // With "<=" an empty last entry still gets its turn. For "/a:/b" (size 5) start goes 0, 3, 6,
  // and 6 ends the loop.
  while (start <= entries.size()) {
    size_t end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    std::string directory = entries.substr(start, end - start);
    // The test for a leading "/" also drops relative entries such as "bin", which would depend on
    // the current directory.
    if (!directory.empty() && directory != "." && directory[0] == '/' && IsExecutableFile(directory + "/" + program))
      return directory + "/" + program;
    start = end + 1;
  }
  return "";
}

std::mutex &SwitchLock() {
  static std::mutex lock;
  return lock;
}

// Hands out a reference to the shared list, so a caller must hold SwitchLock for as long as it
// uses it.
std::vector<std::pair<HSWITCH, std::string>> &Switches() {
  static std::vector<std::pair<HSWITCH, std::string>> entries;
  return entries;
}

// The started program inherits no descriptor above 2.
void CloseInherited(posix_spawn_file_actions_t *actions) {
#if __GLIBC_PREREQ(2, 34)
  posix_spawn_file_actions_addclosefrom_np(actions, 3);
#else
  // Older C libraries (the portable setup program's): every descriptor open now.
  DIR *open = opendir("/proc/self/fd");
  if (open == nullptr) return;
  while (dirent *entry = readdir(open)) {
    int fd = atoi(entry->d_name);
    // "." and ".." become 0 in atoi and fall out with the standard descriptors. The directory's
    // own descriptor is left out because closedir has closed it before the spawn.
    if (fd > 2 && fd != dirfd(open)) posix_spawn_file_actions_addclose(actions, fd);
  }
  closedir(open);
#endif
}

}  // namespace

std::string ShellHostName(const std::string &name) {
  if (dos_DriveOfName(name.c_str()) < 0) return name;
  char host[DOS_PATH_SIZE];
  // A drive name that cannot be mapped is passed on as written instead of failing the start.
  if (dos_HostPath(name.c_str(), host, sizeof host, DOS_RESOLVE_EXISTING) != 0) return name;
  return host;
}

std::vector<std::string> ShellSplitParameters(const std::string &parameters) {
  std::vector<std::string> arguments;
  std::string current;
  // started tells an empty quoted argument from no argument: a "b c" "" gives three arguments, the
  // last one empty. Quotes may also open inside a word, so x"y z" is the one argument xy z, and an
  // unclosed quote runs to the end of the text.
  bool quoted = false, started = false;
  for (char c : parameters) {
    if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (started) arguments.push_back(current);
      current.clear();
      started = false;
    } else {
      current += c;
      started = true;
    }
  }
  if (started) arguments.push_back(current);
  return arguments;
}

void ShellQuietPrograms(bool quiet) { quietPrograms = quiet; }

uint32_t DosStartSession(const STARTDATA *start, ULONG *session, pid_t *process) {
  return ShellStartExpanding(
      start,
      [](const std::string &text, std::string *expanded) {
        *expanded = text;
        return true;
      },
      session, process);
}

uint32_t ShellStartExpanding(const STARTDATA *start, const ShellExpand &expand, ULONG *session, pid_t *process) {
  if (start == nullptr || start->PgmName == nullptr) return ERROR_INVALID_PARAMETER;
  std::string program = FindProgram(start->PgmName);
  // Checked here because FindProgram only maps a name that has a directory or drive; it tests the
  // file itself only for names found on PATH.
  if (program.empty() || !IsExecutableFile(program)) return ERROR_FILE_NOT_FOUND;
  std::vector<std::string> arguments{program};
  for (const std::string &argument : ShellSplitParameters(start->PgmInputs != nullptr ? start->PgmInputs : "")) {
    std::string expanded;
    if (!expand(argument, &expanded)) return ERROR_INVALID_PARAMETER;
    // Mapping comes after expansion, so a drive name that expand puts in is mapped too.
    arguments.push_back(ShellHostName(expanded));
  }
  std::vector<char *> argv;
  // argv points into the strings of arguments, so that vector must be complete by now and stay
  // unchanged until the spawn returns.
  for (std::string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (quietPrograms) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  CloseInherited(&actions);
  // The program starts with no signal blocked and every one at its default,
  // whatever the setup blocks or catches for itself.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The signal mask and the default set have no effect without their flags here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  int failed = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so the two destroy calls above cannot overwrite
  // it.
  if (failed != 0) return dos_ErrorFromErrno(failed);
  // POSIX_SPAWN_SETSID makes the child the leader of its session, so its pid is also the session's
  // id.
  if (session != nullptr) *session = static_cast<ULONG>(child);
  if (process != nullptr) *process = child;
  return NO_ERROR;
}

HSWITCH WinAddSwitchEntry(const SWCNTRL *entry) {
  if (entry == nullptr) return 0;
  static HSWITCH next = 1;
  std::lock_guard<std::mutex> hold(SwitchLock());
  // strnlen stops at the end of the array, so a title that fills szSwtitle without a NUL is still
  // read within bounds.
  Switches().emplace_back(next, std::string(entry->szSwtitle, strnlen(entry->szSwtitle, sizeof entry->szSwtitle)));
  // Handles count up from 1, which leaves 0 to mean failure. The lock guards next as well as the
  // list.
  return next++;
}

ULONG WinRemoveSwitchEntry(HSWITCH entry) {
  std::lock_guard<std::mutex> hold(SwitchLock());
  for (auto it = Switches().begin(); it != Switches().end(); ++it)
    if (it->first == entry) {
      // erase invalidates the iterator, so the loop must be left at once.
      Switches().erase(it);
      return 0;
    }
  return 1;
}

std::vector<std::string> ShellSwitchTitles() {
  std::lock_guard<std::mutex> hold(SwitchLock());
  std::vector<std::string> titles;
  for (const auto &entry : Switches()) titles.push_back(entry.second);
  return titles;
}
