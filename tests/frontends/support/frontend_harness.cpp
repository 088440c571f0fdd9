// The front-end test base (see frontend_harness.h).
#include "frontend_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "built_programs.h"

using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::WriteFile;
using testing_support::kMksetup;

namespace {

const std::string kSample = ARQ_SOURCE_DIR "/examples/alpha-writer";
// Enough small files that copying lasts long enough to be seen and
// resized (about a second here; files are placed by a rename each and the
// worker does not wait for its status texts to be shown).
constexpr int SLOW_FILES = 5000;

}  // namespace

// Both directories must exist before a setup starts, since SetupEnvironment names them as its home
// and its TMP.
void FrontEndTest::SetUp() {
  MakeDirs(Home());
  MakeDirs(scratch_ / "tmp");
}

// Ends and reaps whatever Finish did not. SIGKILL also ends a child that RunFor left stopped, so
// the waitpid cannot hang on it.
void FrontEndTest::TearDown() {
  for (pid_t child : started_) {
    if (kill(child, 0) == 0) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

// The paths go to the shell in single quotes, so none may contain one. A failed pack is reported
// with mksetup's own messages, but the test goes on and still gets the path.
std::string FrontEndTest::Pack(const std::string &name, const std::string &script, const std::string &files) {
  std::string out = scratch_ / name;
  int status = 0;
  std::string log = Shell("'" + kMksetup + "' -o '" + out + "' --script '" + script + "' '" + files + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << log;
  return out;
}

std::string FrontEndTest::SampleSetup() { return Pack("alpha.run", kSample + "/setup.ins", kSample + "/files"); }

std::string FrontEndTest::SampleScript() { return ReadFile(kSample + "/setup.ins"); }

std::string FrontEndTest::SampleWithScript(const std::string &name, const std::string &script) {
  WriteFile(scratch_ / (name + ".ins"), script);
  return Pack(name + ".run", scratch_ / (name + ".ins"), kSample + "/files");
}

std::string FrontEndTest::SlowSetup() {
  std::string files = scratch_ / "slow-files";
  MakeDirs(files);
  Shell("cp '" + kSample + "/files/'* '" + files + "/'");
  std::string script = ReadFile(kSample + "/setup.ins");
  // The size given is the sum of the files below: 5000 files of 100 bytes make 500000. Change the
  // length of a file and both this total and the 100 in its FILE line must follow.
  std::string component = "COMPONENT;4;7;" + std::to_string(SLOW_FILES * 100) +
                          ";Examples;Many small examples.\nDIRECTORY;<INSTALLDEST>\\examples\n";
  for (int i = 0; i < SLOW_FILES; ++i) {
    // Counting from 1000 keeps each number at four digits, ex1000 to ex5999.
    std::string name = "ex" + std::to_string(1000 + i) + ".txt";
    WriteFile(files + "/" + name, std::string(100, static_cast<char>('a' + i % 26)));
    component += "FILE;0;" + name + ";<INSTALLDEST>\\examples\\" + name + ";100\n";
  }
  // The component goes in before the script's first "---" line; a script without one makes insert
  // throw.
  script.insert(script.find("---\n"), component);
  WriteFile(scratch_ / "slow.ins", script);
  return Pack("slow.run", scratch_ / "slow.ins", files);
}

std::vector<std::string> FrontEndTest::SetupEnvironment(const std::vector<std::string> &extra) const {
  std::vector<std::string> environment{"PATH=/usr/bin:/bin",
                                       "HOME=" + Home(),
                                       "ARQ_DRIVE_C=" + Home(),
                                       "XDG_CONFIG_HOME=" + Home() + "/.config",
                                       "XDG_DATA_HOME=" + Home() + "/.local/share",
                                       "XDG_DESKTOP_DIR=" + Home() + "/Desktop",
                                       "TMP=" + (scratch_ / "tmp")};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

// The program is named by its path, as posix_spawn does not search PATH, and the command must not
// be empty.
pid_t FrontEndTest::Start(const std::vector<std::string> &command, const std::vector<std::string> &environment,
                          const std::string &output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Errors join the output file; this has to come after the open, because the actions run in
  // order.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The pointer arrays need writable strings that stay in place until the spawn, hence the copies.
  std::vector<std::string> args(command), env(environment);
  std::vector<char *> argv, envp;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string &variable : env) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  // A failed start is never recorded: kill with -1 in TearDown would signal every process it may.
  if (child > 0) started_.push_back(child);
  return child;
}

// On time-out the child stays in the list for TearDown. A child ended by a signal gives 128 plus
// its number, so SIGKILL gives 137.
int FrontEndTest::Finish(pid_t child, int seconds) {
  int status = 0;
  bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, seconds);
  if (!ended) return -1;
  // Once reaped, the id may be reused by another process, so TearDown must not see it.
  started_.erase(std::remove(started_.begin(), started_.end(), child), started_.end());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string FrontEndTest::Shell(const std::string &command, int *status) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // pclose waits for the command, and is called only once its output has been read to the end.
  int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

bool FrontEndTest::WaitUntil(const std::function<bool()> &ready, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look, for a condition that came true during the final sleep.
  return ready();
}

// The setup is left stopped on return, so the caller has to send SIGCONT to let it finish.
void FrontEndTest::RunFor(pid_t setup, int milliseconds) {
  kill(setup, SIGCONT);
  usleep(static_cast<useconds_t>(milliseconds) * 1000);
  kill(setup, SIGSTOP);
}

bool FrontEndTest::HaveProgram(const std::string &name) {
  int status = 0;
  Shell("command -v " + name + " >/dev/null 2>&1", &status);
  return status == 0;
}
