// files.h: how the shell services put a file in place; internal to platform/shell.
#ifndef PLATFORM_SHELL_FILES_H
#define PLATFORM_SHELL_FILES_H

#include <sys/types.h>

#include <string>

// Creates a directory and its missing parents with the mode; false on failure.
[[nodiscard]] bool ShellMakeDirectories(const std::string &path, mode_t mode);
// Writes text to a new file beside path (created exclusively), flushes it and
// puts it in place: over an existing file when replace is set, else only when
// path is still free. Nothing is left behind on failure.
[[nodiscard]] bool ShellPlaceFile(const std::string &path, const std::string &text, mode_t mode, bool replace);

#endif  // PLATFORM_SHELL_FILES_H
