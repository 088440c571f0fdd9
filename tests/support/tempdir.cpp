// Test helpers: scratch directories, scoped environment and directory, files.
#include "tempdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Gives tests a directory to work in and puts the surroundings back through destructors, beside
// small helpers that write, read and list files. TempDir stores its path with links resolved, so
// that it agrees with what getcwd reports. ScopedEnv and ScopedCwd record the old state in the
// constructor and restore it in the destructor, so nested scopes must end in reverse order.
TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/arqtest.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  char real[PATH_MAX];
  path_ = realpath(pattern.c_str(), real) != nullptr ? real : pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only files and directories made by a test must not stop the cleanup.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    if (!it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before the change, since setenv may invalidate the pointer; an empty
  // old_ means the variable was unset.
  if (const char *old = getenv(name_.c_str())) old_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd(const std::string &directory) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(directory.c_str()) != 0) throw std::runtime_error("chdir failed");
  old_ = cwd;
}

ScopedCwd::~ScopedCwd() {
  // A destructor cannot report failure by throwing, and later tests would run in the wrong
  // directory.
  if (chdir(old_.c_str()) != 0) abort();
}

void WriteFile(const std::string &path, const std::string &content, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes the content before the mode changes.
  out.close();
  chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool Exists(const std::string &path) {
  struct stat status;
  // lstat does not follow links, so a dangling link exists too.
  return lstat(path.c_str(), &status) == 0;
}

std::map<std::string, std::string> FilesBelow(const std::string &root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  std::error_code error;
  // Tested first, because the iterator below throws on a missing root.
  if (!fs::is_directory(root, error)) return files;
  for (const auto &item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file() && !item.is_symlink())
      files[fs::relative(item.path(), root).string()] = ReadFile(item.path().string());
  return files;
}

std::vector<std::string> ListDir(const std::string &path) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(path.c_str())) {
    while (struct dirent *item = readdir(dir)) {
      std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

void MakeDirs(const std::string &path) { std::filesystem::create_directories(path); }

mode_t ModeOf(const std::string &path) {
  struct stat status;
  // 07777 removes the file type: 0100644 becomes 0644.
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

}  // namespace testing_support
