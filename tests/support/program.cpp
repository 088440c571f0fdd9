// Test helper: a program run through posix_spawn in its own session.
#include "program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

// Starts a program on pipes, reads them to their end and only then collects its exit status.
// RunProgram passes one ProgramResult through Drain and Reap after Spawn has given it a process
// id; RunUntilFirstLine uses the same Spawn and Reap, but reads its one line itself. Both close
// their write ends right after Spawn, since a pipe reports its end only when no process holds it
// open for writing.
extern char **environ;

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Reads both pipes to their end; kills the program at the deadline when armed.
void Drain(int outFd, int errFd, pid_t pid, bool armed, Clock::time_point deadline, int signal,
           ProgramResult *result) {
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    struct timespec wait {};
    if (armed) {
      // A deadline already past gives a wait of zero, so ppoll returns at once. 1,500,000,000 ns
      // left become 1 s and 500,000,000 ns.
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
      if (left < 0) left = 0;
      wait.tv_sec = static_cast<time_t>(left / 1000000000);
      wait.tv_nsec = static_cast<long>(left % 1000000000);
    }
    int ready = ppoll(fds, 2, armed ? &wait : nullptr, nullptr);
    if (ready < 0) break;
    if (ready == 0 && armed) {
      // kill also succeeds on a program that has ended but is not yet reaped, so killed is
      // provisional here and RunProgram corrects it for SIGKILL. The pid cannot belong to another
      // process yet, as Reap runs later. Reading goes on without a time limit, to keep what was
      // written before the signal.
      result->killed = kill(pid, signal) == 0;
      armed = false;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too: a pipe without writers may report it without POLLIN, and read then
      // returns the 0 that closes it.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result->out : result->err).append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        // ppoll skips an entry with a negative descriptor.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// Starts program in a session of its own, stdin /dev/null, stdout and stderr
// into out and err; closeInChild are closed in it. The process id, or -1.
pid_t Spawn(const std::string &program, const std::vector<std::string> &arguments,
            const std::vector<std::pair<std::string, std::string>> &environment, int out, int err,
            std::initializer_list<int> closeInChild) {
  std::vector<std::string> envText;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // The "=" belongs to the comparison: replacing PATH must not drop a variable such as PATHS.
    for (const auto &[name, value] : environment) replaced = replaced || entry.rfind(name + "=", 0) == 0;
    if (!replaced) envText.push_back(entry);
  }
  for (const auto &[name, value] : environment) envText.push_back(name + "=" + value);
  std::vector<char *> argv = {const_cast<char *>(program.c_str())};
  for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  // The pointers are taken once envText is complete, as a later push_back could move the strings.
  for (std::string &entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  for (int fd : closeInChild) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns an error number and 0 for success.
  return spawned == 0 ? pid : -1;
}

// Waits for pid and notes how it ended.
void Reap(pid_t pid, ProgramResult *result) {
  int status = 0;
  // On failure the result keeps status -1 and signal 0.
  if (waitpid(pid, &status, 0) != pid) return;
  if (WIFEXITED(status)) result->status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

}  // namespace

ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                         const std::vector<std::pair<std::string, std::string>> &environment,
                         std::optional<std::chrono::microseconds> killAfter, int signal) {
  ProgramResult result;
  Clock::time_point deadline = Clock::now() + killAfter.value_or(std::chrono::microseconds(0));
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
  pid_t pid = Spawn(program, arguments, environment, outPipe[1], errPipe[1], {outPipe[0], errPipe[0]});
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  // Reading comes before waiting: a program blocked on a full pipe would never end.
  Drain(outPipe[0], errPipe[0], pid, killAfter.has_value(), deadline, signal, &result);
  Reap(pid, &result);
  // A kill sent just as the program ended did not stop it.
  if (signal == SIGKILL && result.killed && result.signal != SIGKILL) result.killed = false;
  return result;
}

ProgramResult RunUntilFirstLine(const std::string &program, const std::vector<std::string> &arguments,
                                const std::vector<std::pair<std::string, std::string>> &environment) {
  ProgramResult result;
  int lines[2];
  if (pipe(lines) != 0) return result;
  // A small pipe: the program cannot write all its lines before the reader goes.
  (void)fcntl(lines[1], F_SETPIPE_SZ, 4096);
  pid_t pid = Spawn(program, arguments, environment, lines[1], lines[1], {lines[0]});
  close(lines[1]);
  char c = 0;
  // Reads byte by byte, so that out ends exactly with the first newline.
  while (pid >= 0 && read(lines[0], &c, 1) == 1) {
    result.out += c;
    if (c == '\n') break;
  }
  close(lines[0]);  // as "| head -1" does
  // Waits only after the read end is closed; a program blocked on the full pipe would otherwise
  // never finish.
  if (pid >= 0) Reap(pid, &result);
  return result;
}

}  // namespace testing_support
