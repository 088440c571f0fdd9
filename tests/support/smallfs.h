// Test helper: runs a check in a child process that has its own mount
// namespace with a small tmpfs mounted at a fresh directory, so that a full
// drive can be met for real. Needs the right to mount (root, or user
// namespaces); without it the check is reported as not run.
#ifndef TESTS_SMALLFS_H
#define TESTS_SMALLFS_H

#include <functional>
#include <string>

namespace testing_support {

struct SmallFsResult {
  bool ran = false;      // the small file system could be mounted
  bool passed = false;   // the check returned true
  std::string message;   // what the check reported
};

// check(mountPoint, &message) runs in the child; mountPoint has sizeBytes of room.
SmallFsResult RunOnSmallFileSystem(const std::string &mountPoint, size_t sizeBytes,
                                   const std::function<bool(const std::string &, std::string *)> &check);

}  // namespace testing_support

#endif  // TESTS_SMALLFS_H
