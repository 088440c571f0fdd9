// Test helper: a check in a child with a private tmpfs of a given size.
#include "smallfs.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Forks a child that mounts the tmpfs and runs the check, so that neither the mount nor the
// check's changes to memory reach the test process. The child sends its message through a pipe and
// its verdict as exit status: 0 passed, 1 failed, NOT_RUN when the mount failed. The parent reads
// the pipe to its end before it waits.
constexpr int NOT_RUN = 77;

bool MountPrivately(const std::string &mountPoint, size_t sizeBytes) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  // Without this, a mount in the new namespace could spread back to the parent's where "/" is
  // shared.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  mkdir(mountPoint.c_str(), 0755);
  std::string options = "size=" + std::to_string(sizeBytes);
  return mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

}  // namespace

SmallFsResult RunOnSmallFileSystem(const std::string &mountPoint, size_t sizeBytes,
                                   const std::function<bool(const std::string &, std::string *)> &check) {
  SmallFsResult result;
  int channel[2];
  if (pipe(channel) != 0) return result;
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    int status = NOT_RUN;
    std::string message = "the small file system could not be mounted";
    if (MountPrivately(mountPoint, sizeBytes)) {
      message.clear();
      status = check(mountPoint, &message) ? 0 : 1;
    }
    ssize_t ignored = write(channel[1], message.data(), message.size());
    (void)ignored;
    // _exit skips the exit handlers and stream flushing inherited from the test process.
    _exit(status);
  }
  close(channel[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(channel[0], buffer, sizeof buffer)) > 0) result.message.append(buffer, static_cast<size_t>(got));
  close(channel[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return result;
  result.ran = WEXITSTATUS(status) != NOT_RUN;
  result.passed = WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace testing_support
