// Support of the fuzz targets: one private scratch directory per process
// (removed at exit), files written from an input, directory listing and
// removal, and an engine put back to its process-start state before each
// input, so that no input depends on the one before it.
#ifndef TESTS_FUZZ_SUPPORT_H
#define TESTS_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace fuzz {

// The process's scratch directory: made on first use in TMPDIR, else /dev/shm,
// else /tmp; removed with its contents when the process exits normally.
const std::string &Scratch();
// Writes size bytes to path (created or truncated); aborts when that fails,
// since every later result would be meaningless.
void WriteBytes(const std::string &path, const uint8_t *data, size_t size);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> List(const std::string &directory);
// Removes path and everything below it; symbolic links are removed, never followed.
void RemoveTree(const std::string &path);
// Makes an empty directory at path (removing what stood there).
void MakeEmptyDirectory(const std::string &path);
// Closes every engine handle, resets the engine's process-wide state and runs cxInit.
void ResetEngine();
// Stops the fuzzer with a finding when the condition does not hold.
void Require(bool condition, const char *what);

}  // namespace fuzz

#endif  // TESTS_FUZZ_SUPPORT_H
