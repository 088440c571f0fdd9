// Test helpers: a scratch directory removed with its contents at the end of
// a test, environment variables and the current directory set for a scope,
// and whole-file reads and writes.
#ifndef TESTS_TEMPDIR_H
#define TESTS_TEMPDIR_H

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string &relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Sets (or with nullopt unsets) a variable; the old value comes back at scope end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the current directory for a scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string &directory);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd &) = delete;
  ScopedCwd &operator=(const ScopedCwd &) = delete;

 private:
  std::string old_;
};

void WriteFile(const std::string &path, const std::string &content, mode_t mode = 0644);
std::string ReadFile(const std::string &path);
bool Exists(const std::string &path);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string &path);
// Every regular file below root: its path relative to root -> its content
// (empty when root does not exist; links are not followed).
std::map<std::string, std::string> FilesBelow(const std::string &root);
void MakeDirs(const std::string &path);
// The permission bits (and set-id and sticky bits) of a file; 0 when it cannot be read.
mode_t ModeOf(const std::string &path);

}  // namespace testing_support

#endif  // TESTS_TEMPDIR_H
